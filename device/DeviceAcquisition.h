// The device link's logic without its graphs: speaks the unit's command
// language through the transport, decodes the samples, cleans them with the
// rejection filter, follows the heart rate, keeps the pulse-wave amplifier in
// range, records while the recording workflow says so, and feeds the live
// graphs and the values the device automation object reads.
//
// Threads: everything runs on the GUI thread, driven by the device session's
// render tick (20 ms, RenderTimerTick) and system tick (500 ms,
// SystemTimerTick); the raw-sample queue is guarded by its own lock for the
// automation object. The clock gives the millisecond ticks; it, the transport,
// the graphs and the workflow must outlive their attachment.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/HeartRateEstimator.h"
#include "analysis/MRejectionFilter.h"
#include "device/threads/MQueue.h"

class LiveGraphs;
class MClock;
class MJvUSB;
class RecordingWorkflow;

class DeviceAcquisition {
public:
  static constexpr int kMaxBatch = 100;

  // What the device session starts with: the filter's gain curve
  // (0 at 6 Hz, 1 at 8 Hz) and the raw-sample queue's limit (8192 bytes).
  explicit DeviceAcquisition(MClock& clock);
  DeviceAcquisition(const DeviceAcquisition&) = delete;
  DeviceAcquisition& operator=(const DeviceAcquisition&) = delete;
  ~DeviceAcquisition();

  // The recording workflow whose state and record clock govern the writing;
  // null records nothing. Each write's result goes back to it, so the first
  // failed one stops the recording.
  void SetRecording(RecordingWorkflow* recording) { recording_ = recording; }

  // Main window shown: remembers both, makes every new connection start with
  // command 12 and queues one at once; graphs may be null.
  void Attach(MJvUSB* transport, LiveGraphs* graphs);
  // Main window closing: no more device processing or drawing.
  void Detach();
  MJvUSB* Transport() const { return transport_; }

  // Render timer: asks for samples while fewer than two commands wait,
  // processes the received messages, then lets the graphs draw.
  void RenderTimerTick();
  // System timer: watches the device list, and while a unit is connected asks
  // for the carrier level (step 1) and amplifier value (step 3) and runs a
  // gain-control step every fifth tick.
  void SystemTimerTick();

  // Values for the automation object.
  MQueueT<unsigned short>& RawSamples() { return rawSamples_; }
  // All queued raw samples, oldest first; the queue is emptied (under its lock).
  std::vector<std::uint16_t> TakeRawSamples();
  float HeartRate() const { return heartRate_; }
  int CarrierLevel() const { return carrierLevel_; }
  int HfAmp() const { return hfAmp_; }
  int LfAmp() const { return lfAmp_; }

  // State, for the live monitor and for tests.
  int LfCode() const { return lfCode_; }
  double LiveTime() const { return liveTime_; }
  double MinSample() const { return minSample_; }
  double MaxSample() const { return maxSample_; }
  const HeartRateEstimator& Estimator() const { return estimator_; }
  const MRejectionFilter& Filter() const { return filter_; }
  long long SamplesDecoded() const { return samplesDecoded_; }
  // Samples written into the record without a failure.
  long long SamplesRecorded() const { return samplesRecorded_; }

  // One received message, as the render timer handles it after taking it from
  // the queue (logged, then dispatched on its identifier).
  void HandleMessage(std::uint8_t id, const std::uint8_t* data, int length);
  // One gain-control step (the fifth system tick).
  void GainControlStep();

private:
  std::uint32_t NowMs() const;
  void ProcessMessages();
  void HandleSamples(const std::uint8_t* data, int length);
  void HandleSample(int raw);
  void AfterSamples(std::uint32_t now);

  MClock& clock_;
  MJvUSB* transport_ = nullptr;
  LiveGraphs* graphs_ = nullptr;
  RecordingWorkflow* recording_ = nullptr;

  double liveTime_ = 0.0;
  MQueueT<unsigned short> rawSamples_;
  MRejectionFilter filter_;
  HeartRateEstimator estimator_;
  int carrierLevel_ = 0;
  int hfAmp_ = 0;
  std::uint8_t lfCode_ = 255;
  int lfAmp_ = 0;
  float heartRate_ = 0.0f;
  double minSample_ = 1000000.0;
  double maxSample_ = -1000000.0;
  std::uint32_t windowStart_ = 0;
  std::uint32_t statusTick_ = 0;
  int sysTick_ = 0;
  bool renderBusy_ = false;
  bool systemBusy_ = false;
  double batchTimes_[kMaxBatch];
  double batchValues_[kMaxBatch];
  long long samplesDecoded_ = 0;
  long long samplesRecorded_ = 0;
};
