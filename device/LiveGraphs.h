// What the acquisition feeds to the live monitor's two graphs: the preview (raw
// values on the live clock, the heart-rate text and the amplifier text) and the
// record view (cleaned values on the record clock, only while recording). The
// live monitor implements it on the GUI thread; every call comes from the
// device session's render and system ticks. The defaults do nothing, so a
// headless run needs no graphs at all.
#pragma once

#include "core/MString.h"

class LiveGraphs {
public:
  virtual ~LiveGraphs() = default;

  // The acquisition was attached to a transport: lay the graphs out for their boxes.
  virtual void Attached() {}
  // One raw sample (0 ... 1023) at `liveTime` seconds.
  virtual void PreviewSample(double liveTime, double raw) { (void)liveTime; (void)raw; }
  // Every 200 ms: the whole-number heart rate; the preview's texts are to be redrawn.
  virtual void PreviewHeartRate(int beatsPerMinute) { (void)beatsPerMinute; }
  // Every gain-control step: "HFamp=...; LFamp=...; DC=...".
  virtual void PreviewAmplifiers(const MString& text) { (void)text; }
  // A recording starts (its first batch, at record time 0).
  virtual void RecordClear() {}
  // A batch of cleaned samples at their record times.
  virtual void RecordSamples(const double* times, const double* values, int count) {
    (void)times;
    (void)values;
    (void)count;
  }
  // The render timer's drawing step, after the messages were processed.
  virtual void Draw() {}
};
