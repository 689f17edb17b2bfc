#include "device/DeviceAcquisition.h"

#include <cstring>

#include "core/Clock.h"
#include "core/EventLog.h"
#include "device/DeviceProtocol.h"
#include "device/LiveGraphs.h"
#include "device/MJvUSB.h"
#include "device/RecordingWorkflow.h"
#include "storage/PGFiles.h"

namespace {

constexpr double kSamplePeriod = 0.01;

// Re-entry guard of a timer handler.
class Busy {
public:
  explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
  ~Busy() { flag_ = false; }

private:
  bool& flag_;
};

}  // namespace

DeviceAcquisition::DeviceAcquisition(MClock& clock) : clock_(clock) {
  filter_.ClearResponse();
  filter_.AddResponsePoint(0.0, 6.0);
  filter_.AddResponsePoint(1.0, 8.0);
  rawSamples_.SetMaxSize(1000);
}

DeviceAcquisition::~DeviceAcquisition() { Detach(); }

std::uint32_t DeviceAcquisition::NowMs() const {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock_.Micro() * 0.001));
}

void DeviceAcquisition::Attach(MJvUSB* transport, LiveGraphs* graphs) {
  transport_ = transport;
  graphs_ = graphs;
  if (transport_ != nullptr) {
    MJvUSB* usb = transport_;
    usb->SetOnConnected([usb] { usb->QueueCommand(kCmdStart, 0, nullptr); });
    usb->QueueCommand(kCmdStart, 0, nullptr);
  }
  if (graphs_ != nullptr) graphs_->Attached();
}

void DeviceAcquisition::Detach() {
  // The transport may live on for a moment; it must not call back into us.
  if (transport_ != nullptr) transport_->SetOnConnected(nullptr);
  transport_ = nullptr;
  graphs_ = nullptr;
}

void DeviceAcquisition::RenderTimerTick() {
  if (renderBusy_) return;
  Busy busy(renderBusy_);
  if (transport_ != nullptr) {
    if (transport_->OutgoingCount() < 2) transport_->QueueCommand(kCmdSamples, 0, nullptr);
    if (transport_->IncomingCount() > 0) ProcessMessages();
  }
  if (graphs_ != nullptr) graphs_->Draw();
}

void DeviceAcquisition::ProcessMessages() {
  std::uint8_t data[255];
  while (transport_ != nullptr) {
    const UsbCmd* m = transport_->PeekReceived();
    if (m == nullptr) break;
    const std::uint8_t id = m->id;
    const int length = m->length;
    if (length > 0) std::memcpy(data, m->data.data(), static_cast<size_t>(length));
    transport_->RemoveReceived(m);
    HandleMessage(id, data, length);
  }
}

void DeviceAcquisition::HandleMessage(std::uint8_t id, const std::uint8_t* data, int length) {
  LogAppend(MString("In ComID = ") + MString::FromInt64(id));
  LogAppend(MString("In DLen  = ") + MString::FromInt64(length));
  if (data == nullptr && length > 0) return;
  switch (id) {
    case kMsgCarrierLevel:
      if (length == 2) carrierLevel_ = data[0] + 256 * data[1];
      break;
    case kMsgSamples:
      HandleSamples(data, length);
      break;
    case kMsgCarrierAmp:
      if (length == 1) hfAmp_ = data[0];
      break;
    default:  // 2 and 3 belong to the transport, 4 and the rest are ignored
      break;
  }
}

void DeviceAcquisition::HandleSamples(const std::uint8_t* data, int length) {
  DecodedSamples decoded;
  if (!DecodeSamplesMessage(data, length, &decoded)) return;
  HandleSample(decoded.raw[0]);
  const std::uint32_t now = NowMs();
  const bool gather = static_cast<std::uint32_t>(now - windowStart_) > 500u;
  for (int i = 1; i < decoded.count; ++i) {
    HandleSample(decoded.raw[i]);
    if (gather) {
      const double x = NormalisedSample(decoded.raw[i]);
      if (x < minSample_) minSample_ = x;
      if (x > maxSample_) maxSample_ = x;
    }
  }
  AfterSamples(now);
}

void DeviceAcquisition::HandleSample(int raw) {
  liveTime_ += kSamplePeriod;
  ++samplesDecoded_;
  if (graphs_ != nullptr) graphs_->PreviewSample(liveTime_, raw);
  const unsigned short stored = static_cast<unsigned short>(raw);
  rawSamples_.Push(&stored, sizeof stored);  // dropped when the queue is full
  const double x = NormalisedSample(raw);
  filter_.Push(&x, &liveTime_, 1);
}

void DeviceAcquisition::AfterSamples(std::uint32_t now) {
  int k = filter_.ReadyCount();
  if (k < 5) return;
  if (k > kMaxBatch) k = kMaxBatch;
  if (!filter_.Pop(batchValues_, batchTimes_, k)) return;
  estimator_.Update(batchTimes_, batchValues_, k);
  bool recording = recording_ != nullptr && recording_->IsRecording();
  if (static_cast<std::uint32_t>(now - statusTick_) > 200u) {
    const double rate = estimator_.rate();
    heartRate_ = static_cast<float>(rate);
    if (graphs_ != nullptr) graphs_->PreviewHeartRate(static_cast<int>(rate));
    if (recording) {
      // A failed write stops the recording there and then.
      const bool ok = recording_->Record().WriteStatus(rate, lfCode_, static_cast<std::uint8_t>(hfAmp_));
      recording = recording_->Written(ok);
    }
    statusTick_ = now;
  }
  if (recording) {
    double t = recording_->RecordTime();
    if (t == 0.0 && graphs_ != nullptr) graphs_->RecordClear();
    for (int i = 0; i < k; ++i) {
      batchTimes_[i] = t;
      t += kSamplePeriod;
    }
    recording_->SetRecordTime(t);
    const bool ok = recording_->Record().WriteSamples(batchValues_, k, kSamplePeriod);
    if (recording_->Written(ok)) {
      samplesRecorded_ += k;
      if (graphs_ != nullptr) graphs_->RecordSamples(batchTimes_, batchValues_, k);
    }
  }
}

void DeviceAcquisition::SystemTimerTick() {
  if (systemBusy_ || transport_ == nullptr) return;
  Busy busy(systemBusy_);
  transport_->PollDevices();
  if (transport_ == nullptr || !transport_->IsConnected()) return;
  ++sysTick_;
  if (sysTick_ == 1) transport_->QueueCommand(kCmdCarrierLevel, 0, nullptr);
  if (sysTick_ == 3) transport_->QueueCommand(kCmdCarrierAmp, 0, nullptr);
  if (sysTick_ > 4) {
    sysTick_ = 0;
    GainControlStep();
  }
}

void DeviceAcquisition::GainControlStep() {
  const int old = lfCode_;
  const int code = GainControlCode(carrierLevel_, minSample_, maxSample_, estimator_.rate(), old);
  lfCode_ = static_cast<std::uint8_t>(code);
  if (code != old && transport_ != nullptr) {
    const std::uint8_t byte = lfCode_;
    transport_->QueueCommand(kCmdSetLfCode, 1, &byte);
  }
  minSample_ = 1000000.0;
  maxSample_ = -1000000.0;
  windowStart_ = NowMs();
  lfAmp_ = 255 - code;
  if (graphs_ != nullptr) graphs_->PreviewAmplifiers(AmplifierLabel(hfAmp_, lfAmp_, carrierLevel_));
}

std::vector<std::uint16_t> DeviceAcquisition::TakeRawSamples() {
  rawSamples_.Enter();
  const int n = rawSamples_.ItemCount();
  std::vector<std::uint16_t> out(static_cast<size_t>(n));
  if (n > 0) std::memcpy(out.data(), rawSamples_.Data(), static_cast<size_t>(n) * sizeof(std::uint16_t));
  rawSamples_.Clear();
  rawSamples_.Leave();
  return out;
}
