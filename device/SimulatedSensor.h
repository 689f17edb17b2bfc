// A simulated sensor unit that speaks the unit's protocol from the device side,
// and a HID backend that offers such units. The unit acknowledges every host
// report (message 2), now and then asks for a repeat (message 3) without
// executing the commands, and answers command 5 with its carrier level, 7 with
// its carrier amplifier value and 6 with samples messages: a synthetic pulse
// wave at 100 samples per second on the given clock, amplified by the gain its
// amplifier code (command 9) sets, as 10-bit raw values that clip at 0 and
// 1023. Commands 10 and 12 are accepted; 12 also drops samples nobody fetched.
// Faults can be injected for tests. Every member is thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/PulseWaveGenerator.h"
#include "device/HidBackend.h"
#include "device/UsbProtocol.h"

class MClock;

struct SimulatedSensorSettings {
  unsigned short vendorId = kSensorVendorId;
  unsigned short productId = kSensorProductId;
  MString manufacturer = kSensorManufacturer;
  MString product = kSensorProduct;
  int featureLength = 65;     // report bytes, report ID included
  double heartRate = 70.0;    // mean rate of the generated pulse wave
  std::uint64_t seed = 1;
  int carrierLevel = 400;     // message 5; the host's working range is 301 ... 499
  int hfAmp = 120;            // message 7
  int initialLfCode = 128;    // amplifier code until the host sends one
  int repeatEvery = 50;       // every n-th host report gets a repeat request; 0: never
  int corruptEvery = 0;       // every n-th message sent has a wrong checksum; 0: never
  int backlogLimit = 1000;    // samples kept for the host at most; the oldest go first
};

class SimulatedSensor {
public:
  // The gain of the pulse-wave amplifier for a code (larger code, less gain).
  static double Gain(int lfCode) { return (255 - lfCode) / 64.0; }

  SimulatedSensor(const SimulatedSensorSettings& settings, MClock& clock, std::string path);
  SimulatedSensor(const SimulatedSensor&) = delete;
  SimulatedSensor& operator=(const SimulatedSensor&) = delete;

  HidDeviceInfo Info() const;
  int FeatureLength() const;

  // The wire, as the host sees it: a host report written to the unit, and the
  // unit's next report read by the host. False when a failure was injected.
  bool ReceiveReport(const std::uint8_t* report, int length);
  bool SendReport(std::uint8_t* report, int length);

  // Plugging. A replugged unit is a new device: handles of the old one stay gone.
  void Unplug();
  void Replug();
  bool Plugged() const;
  unsigned Generation() const;

  // Fault injection.
  void CorruptNextMessages(int count);
  void FailNextReads(int count);
  void FailNextWrites(int count);
  void SetCarrierLevel(int level);

  // Observation.
  int LfCode() const;
  int Executed(int commandId) const;      // commands carried out, by identifier
  int RepeatRequests() const;             // reports answered with message 3
  int CorruptedMessages() const;          // messages sent with a wrong checksum
  long long SamplesSent() const;
  int ClippedSamples() const;             // raw 0 or 1023 produced
  double GeneratedRate() const;           // mean rate of the beats produced so far

private:
  void Produce();
  void Execute(const std::uint8_t* report, const UsbReportMessage& m);
  bool AddMessage(std::uint8_t* report, int length, int* p, std::uint8_t id, const std::uint8_t* data, int n);

  mutable std::mutex mutex_;
  SimulatedSensorSettings settings_;
  MClock& clock_;
  std::string path_;
  PulseWaveGenerator generator_;
  double startMicro_;
  long long produced_ = 0;
  std::deque<std::uint16_t> backlog_;
  int lfCode_;
  int carrierLevel_;
  int repeatEvery_;
  bool plugged_ = true;
  unsigned generation_ = 1;
  // What the next report says.
  int reply_ = 0;  // 0 nothing, 2 acknowledgement, 3 repeat request
  bool wantCarrier_ = false;
  bool wantHf_ = false;
  bool wantSamples_ = false;
  // Counters and faults.
  int reportsReceived_ = 0;
  int messagesSent_ = 0;
  int corruptNext_ = 0;
  int failReads_ = 0;
  int failWrites_ = 0;
  int executed_[256] = {};
  int repeatRequests_ = 0;
  int corrupted_ = 0;
  long long samplesSent_ = 0;
  int clipped_ = 0;
};

// Offers simulated units; a unit added is plugged in at once. Its path is
// "sim:" + its number.
class SimulatedHidBackend : public HidBackend {
public:
  explicit SimulatedHidBackend(MClock& clock);

  std::shared_ptr<SimulatedSensor> AddSensor(const SimulatedSensorSettings& settings);
  std::shared_ptr<SimulatedSensor> Sensor(int index) const;

  std::vector<HidDeviceInfo> Enumerate() override;
  std::uint64_t ListStamp() override;

protected:
  std::unique_ptr<HidDevice> OpenDevice(const HidDeviceInfo& info, HidOpenError& error) override;

private:
  mutable std::mutex mutex_;
  MClock& clock_;
  std::vector<std::shared_ptr<SimulatedSensor>> sensors_;
};
