// The live monitor: the two graphs the acquisition feeds. The preview (raw
// values on the live clock, the last 3 s, with the heart rate and the
// amplifier values written over it) sits in the ribbon's preview box; the
// record view (cleaned values on the record clock, 6 s wide) fills the device
// panel and advances only while a recording runs. The heart rate is shown only
// once the estimator has settled, and only while fresh: when no rate came for
// kRateStaleSeconds (the unit disconnected or stopped sending) the text goes
// back to "HR". GUI thread only; the boxes must outlive their attachment.
#pragma once

#include <functional>

#include "device/LiveGraphs.h"
#include "plot/G2dGraph.h"

class QPainter;
class QWidget;
class RecordingWorkflow;

class LiveMonitor : public LiveGraphs {
public:
  static constexpr double kPreviewSeconds = 3.0;
  static constexpr double kPreviewRawSpan = 1024.0;
  static constexpr double kRecordSeconds = 6.0;
  static constexpr double kRecordSpan = 2.0;
  static constexpr double kRateStaleSeconds = 1.0;

  // Builds both graphs with their channels, colours and texts.
  LiveMonitor(const MClock& clock, const RecordingWorkflow& recording);

  // The boxes the graphs draw into; null forgets one. The record box is set
  // once, the preview box at every attachment.
  void SetPreviewBox(QWidget* box) { previewBox_ = box; }
  void SetRecordBox(QWidget* box) { recordBox_ = box; }
  // Whether the device panel is shown in the main window (the record view
  // advances only then).
  void SetPanelShown(std::function<bool()> shown) { panelShown_ = std::move(shown); }
  // Whether the live rate has settled (null: always).
  void SetRateSettled(std::function<bool()> settled) { rateSettled_ = std::move(settled); }

  // The paint handlers of the two boxes.
  void PaintPreview(QPainter& painter);
  void PaintRecord(QPainter& painter);
  // The device panel changed its size: the record view is laid out anew.
  void RecordBoxResized();

  G2dGraph& Preview() { return preview_; }
  G2dGraph& RecordView() { return record_; }
  G2dText* HeartRateText() const;
  G2dText* AmplifierText() const;

  // LiveGraphs
  void Attached() override;
  void PreviewSample(double liveTime, double raw) override;
  void PreviewHeartRate(int beatsPerMinute) override;
  void PreviewAmplifiers(const MString& text) override;
  void RecordClear() override;
  void RecordSamples(const double* times, const double* values, int count) override;
  void Draw() override;

private:
  void LayoutPreview();
  void LayoutRecord();
  void ShowNoRate();

  const MClock& clock_;
  const RecordingWorkflow& recording_;
  G2dGraph preview_;
  G2dGraph record_;
  QWidget* previewBox_ = nullptr;
  QWidget* recordBox_ = nullptr;
  std::function<bool()> panelShown_;
  std::function<bool()> rateSettled_;
  bool rateShown_ = false;
  double rateMicro_ = 0.0;  // when the shown rate came
};
