#include "device/SimulatedSensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Clock.h"

namespace {

constexpr double kSampleMicro = 10000.0;  // 100 samples per second

PulseWaveSettings WaveSettings(const SimulatedSensorSettings& s) {
  PulseWaveSettings w;
  w.meanRate = s.heartRate;
  w.seed = s.seed;
  // The unit's amplifier and converter clip and quantise, not the wave.
  w.clipLow = -1e9;
  w.clipHigh = 1e9;
  w.quantise = false;
  return w;
}

// A handle on a unit; it stays gone once the unit was unplugged, even after a replug.
class SimulatedDevice : public HidDevice {
public:
  SimulatedDevice(HidDeviceInfo info, std::shared_ptr<SimulatedSensor> sensor)
      : HidDevice(std::move(info)), sensor_(std::move(sensor)), generation_(sensor_->Generation()) {}

  int FeatureReportLength() override { return sensor_->FeatureLength(); }
  bool GetFeature(std::uint8_t* buffer, int length) override {
    return !IsGone() && sensor_->SendReport(buffer, length);
  }
  bool SetFeature(const std::uint8_t* buffer, int length) override {
    return !IsGone() && sensor_->ReceiveReport(buffer, length);
  }
  // The generation test catches an unplug and replug that both happened between two calls, when
  // the unit reports itself plugged again.
  bool IsGone() override { return !sensor_->Plugged() || sensor_->Generation() != generation_; }

private:
  // Must stay declared before generation_: members are initialised in declaration order, and
  // generation_ is read through this pointer.
  std::shared_ptr<SimulatedSensor> sensor_;
  unsigned generation_;
};

}  // namespace

SimulatedSensor::SimulatedSensor(const SimulatedSensorSettings& settings, MClock& clock, std::string path)
    : settings_(settings), clock_(clock), path_(std::move(path)), generator_(WaveSettings(settings)),
      startMicro_(clock.Micro()), lfCode_(settings.initialLfCode), carrierLevel_(settings.carrierLevel),
      repeatEvery_(settings.repeatEvery) {}

HidDeviceInfo SimulatedSensor::Info() const {
  std::lock_guard<std::mutex> lock(mutex_);
  HidDeviceInfo info;
  info.path = path_;
  info.vendorId = settings_.vendorId;
  info.productId = settings_.productId;
  info.manufacturer = settings_.manufacturer;
  info.product = settings_.product;
  return info;
}

int SimulatedSensor::FeatureLength() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.featureLength;
}

// Call with mutex_ held. The target is computed from the start time rather than from the last
// call, so fractions of a period are not lost: 25 ms after the start it is 2 samples, at 30 ms it
// is 3.
void SimulatedSensor::Produce() {
  const double elapsed = clock_.Micro() - startMicro_;
  if (elapsed <= 0) return;
  const long long target = static_cast<long long>(elapsed / kSampleMicro);
  const double gain = Gain(lfCode_);
  for (; produced_ < target; ++produced_) {
    const double x = generator_.Next();
    // 512 is the middle of the 10-bit range. With code 128 the gain is 127 / 64 = 1.984, so a wave
    // value of 0.25 gives 512 + 254 = 766.
    long raw = std::lround(512.0 + 512.0 * x * gain);
    if (raw <= 0 || raw >= 1023) {
      raw = std::clamp(raw, 0L, 1023L);
      ++clipped_;
    }
    backlog_.push_back(static_cast<std::uint16_t>(raw));
    // At least one sample is kept even with a limit of zero or below. The default of 1000 holds
    // the last ten seconds.
    if (static_cast<int>(backlog_.size()) > std::max(1, settings_.backlogLimit)) backlog_.pop_front();
  }
}

// Call with mutex_ held and only for messages whose checksum was verified. Requests are flags, not
// a queue, so the same command sent twice before a read is answered once.
void SimulatedSensor::Execute(const std::uint8_t* report, const UsbReportMessage& m) {
  ++executed_[m.id];
  switch (m.id) {
    case 5: wantCarrier_ = true; break;
    case 6: wantSamples_ = true; break;
    case 7: wantHf_ = true; break;
    case 9:
      // A command without data leaves the gain as it was.
      if (m.length >= 1) lfCode_ = report[m.offset];
      break;
    case 12: backlog_.clear(); break;  // a new connection wants fresh samples
    default: break;                    // 10 and anything else: accepted
  }
}

bool SimulatedSensor::ReceiveReport(const std::uint8_t* report, int length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failWrites_ > 0) {
    --failWrites_;
    return false;
  }
  // Catches up before any command runs, so that samples due by now get the old gain and command 12
  // also discards them.
  Produce();
  UsbDeviceReport parsed;
  if (!ParseDeviceReport(report, std::min(length, settings_.featureLength), &parsed)) return false;
  ++reportsReceived_;
  bool damaged = false;
  // All messages are checked before the first is executed: one damaged message rejects the whole
  // report, and the host can repeat it without running a command twice.
  for (int i = 0; i < parsed.count; ++i) damaged = damaged || !parsed.messages[i].checksumOk;
  if (damaged || (repeatEvery_ > 0 && reportsReceived_ % repeatEvery_ == 0)) {
    // A repeat request is still a successful write; the host learns of it from the next read. An
    // unread earlier reply is overwritten.
    reply_ = 3;
    ++repeatRequests_;
    return true;
  }
  for (int i = 0; i < parsed.count; ++i) Execute(report, parsed.messages[i]);
  reply_ = 2;
  return true;
}

// Appends checksum, identifier, length and data at *p and moves *p behind them. Without room it
// returns false and changes nothing, so the caller can keep the item pending.
bool SimulatedSensor::AddMessage(std::uint8_t* report, int length, int* p, std::uint8_t id,
                                 const std::uint8_t* data, int n) {
  const int room = std::min(length, 255);
  if (room - *p < n + 3) return false;
  std::uint8_t checksum = UsbChecksum(id, static_cast<std::uint8_t>(n), data);
  // Counted after the room check, so an attempt that did not fit does not shift which message
  // corruptEvery hits.
  ++messagesSent_;
  if (corruptNext_ > 0 || (settings_.corruptEvery > 0 && messagesSent_ % settings_.corruptEvery == 0)) {
    if (corruptNext_ > 0) --corruptNext_;
    // XOR with a nonzero value guarantees a checksum that differs from the right one.
    checksum ^= 0xA5;
    ++corrupted_;
  }
  report[*p] = checksum;
  report[*p + 1] = id;
  report[*p + 2] = static_cast<std::uint8_t>(n);
  if (n > 0) std::memcpy(report + *p + 3, data, static_cast<size_t>(n));
  *p += n + 3;
  return true;
}

bool SimulatedSensor::SendReport(std::uint8_t* report, int length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (report == nullptr || length < 2) return false;
  // An injected failure returns before anything pending is consumed, so the following read still
  // delivers it.
  if (failReads_ > 0) {
    --failReads_;
    return false;
  }
  Produce();
  std::memset(report, 0, static_cast<size_t>(length));
  const int size = std::min(length, settings_.featureLength);
  // Bytes 0 and 1 are the report ID and the fill counter, written last.
  int p = 2;
  if (reply_ != 0 && AddMessage(report, size, &p, static_cast<std::uint8_t>(reply_), nullptr, 0)) reply_ = 0;
  if (wantCarrier_) {
    // Low byte first: 400 goes out as 0x90, 0x01.
    const std::uint8_t level[2] = {static_cast<std::uint8_t>(carrierLevel_ & 0xFF),
                                   static_cast<std::uint8_t>((carrierLevel_ >> 8) & 0xFF)};
    if (AddMessage(report, size, &p, 5, level, 2)) wantCarrier_ = false;
  }
  if (wantHf_) {
    const std::uint8_t amp = static_cast<std::uint8_t>(settings_.hfAmp);
    if (AddMessage(report, size, &p, 7, &amp, 1)) wantHf_ = false;
  }
  // Samples: the first in 16 bits, then signed 8-bit steps; a step that does
  // not fit in a byte starts the next message.
  bool answered = false;
  while (wantSamples_ && !backlog_.empty()) {
    const int space = std::min(size, 255) - p - 3;
    // A samples message needs two data bytes for its first value.
    if (space < 2) break;
    const int maxData = std::min(space, 255);
    std::uint8_t data[255];
    int count = 1;
    int prev = backlog_[0];
    data[0] = static_cast<std::uint8_t>(prev & 0xFF);
    data[1] = static_cast<std::uint8_t>(prev >> 8);
    // The sample at index count goes to data[count + 1], since the first takes two bytes. In a
    // 65-byte report holding only an acknowledgement, 57 data bytes remain, enough for 56 samples.
    while (count < static_cast<int>(backlog_.size()) && count + 1 < maxData) {
      const int diff = backlog_[static_cast<size_t>(count)] - prev;
      // For 500, 510, 700 the step 10 is stored, but 190 is not, so 700 opens the next message in
      // full.
      if (diff < -128 || diff > 127) break;
      data[count + 1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(diff));
      prev = backlog_[static_cast<size_t>(count)];
      ++count;
    }
    if (!AddMessage(report, size, &p, 6, data, count + 1)) break;
    // Only samples placed in a message leave the backlog. They leave it even if that message was
    // given a wrong checksum.
    backlog_.erase(backlog_.begin(), backlog_.begin() + count);
    samplesSent_ += count;
    answered = true;
  }
  // With nothing sampled yet the request stays open for the next report.
  if (answered) wantSamples_ = false;
  report[0] = 0;
  // The counter includes itself: a lone acknowledgement ends at p = 5 and gives 4, an empty report
  // gives 1.
  report[1] = static_cast<std::uint8_t>(p - 1);
  return true;
}

void SimulatedSensor::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!plugged_) return;
  Produce();
  plugged_ = false;
}

// The sample count runs on across the gap: with 500 samples produced, the start is set 5 s before
// now, so none are made up for the time unplugged. Injected faults, counters and the carrier level
// also survive.
void SimulatedSensor::Replug() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (plugged_) return;
  plugged_ = true;
  ++generation_;
  // Powered up afresh: nothing buffered, nothing pending, the start-up gain,
  // and sampling resumes from now.
  startMicro_ = clock_.Micro() - static_cast<double>(produced_) * kSampleMicro;
  backlog_.clear();
  lfCode_ = settings_.initialLfCode;
  reply_ = 0;
  wantCarrier_ = wantHf_ = wantSamples_ = false;
}

bool SimulatedSensor::Plugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plugged_;
}

unsigned SimulatedSensor::Generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

// Replaces a count still pending instead of adding to it; zero or less cancels it.
void SimulatedSensor::CorruptNextMessages(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  corruptNext_ = std::max(0, count);
}

void SimulatedSensor::FailNextReads(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failReads_ = std::max(0, count);
}

void SimulatedSensor::FailNextWrites(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failWrites_ = std::max(0, count);
}

void SimulatedSensor::SetCarrierLevel(int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  carrierLevel_ = level;
}

int SimulatedSensor::LfCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lfCode_;
}

int SimulatedSensor::Executed(int commandId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commandId >= 0 && commandId < 256 ? executed_[commandId] : 0;
}

int SimulatedSensor::RepeatRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return repeatRequests_;
}

int SimulatedSensor::CorruptedMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return corrupted_;
}

long long SimulatedSensor::SamplesSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samplesSent_;
}

int SimulatedSensor::ClippedSamples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clipped_;
}

double SimulatedSensor::GeneratedRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generator_.MeanRate();
}

// The clock is kept by reference and handed to each unit, so it must outlive the backend and any
// unit still held elsewhere.
SimulatedHidBackend::SimulatedHidBackend(MClock& clock) : clock_(clock) {}

std::shared_ptr<SimulatedSensor> SimulatedHidBackend::AddSensor(const SimulatedSensorSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Units are not removed from the list, so its size gives an unused number, and an index stays
  // valid.
  auto sensor = std::make_shared<SimulatedSensor>(settings, clock_, "sim:" + std::to_string(sensors_.size()));
  sensors_.push_back(sensor);
  return sensor;
}

std::shared_ptr<SimulatedSensor> SimulatedHidBackend::Sensor(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(sensors_.size())) return nullptr;
  return sensors_[static_cast<size_t>(index)];
}

std::vector<HidDeviceInfo> SimulatedHidBackend::Enumerate() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HidDeviceInfo> list;
  // Unit locks are taken while the backend's is held; units do not call back into the backend, so
  // the order cannot reverse.
  for (const auto& s : sensors_) {
    if (s->Plugged()) list.push_back(s->Info());
  }
  return list;
}

std::uint64_t SimulatedHidBackend::ListStamp() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t stamp = sensors_.size();
  // Unplugging and replugging both alter the stamp: a single unit gives 1000006 at first, 1000005
  // unplugged and 1000008 after the replug, when its generation is 2.
  for (const auto& s : sensors_) stamp = stamp * 1000003u + (s->Plugged() ? 1u : 0u) + 2u * s->Generation();
  return stamp;
}

std::unique_ptr<HidDevice> SimulatedHidBackend::OpenDevice(const HidDeviceInfo& info, HidOpenError& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& s : sensors_) {
    HidDeviceInfo own = s->Info();
    // Only the path selects the unit. The handle shares ownership, so the unit lives on even if
    // the backend goes first.
    if (own.path == info.path && s->Plugged()) return std::make_unique<SimulatedDevice>(own, s);
  }
  error.text = "no such simulated unit";
  return nullptr;
}
