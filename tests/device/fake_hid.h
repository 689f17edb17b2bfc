// A scripted HID backend for transport tests: devices that hand out queued
// reports and record every report written to them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "device/UsbProtocol.h"

struct FakeUnit {
  HidDeviceInfo info;
  int featureLength = 65;
  bool plugged = true;
  int generation = 1;  // a new generation makes earlier handles gone (replugged in place)
  int failReads = 0;   // the next reads that fail
  int failWrites = 0;  // the next writes that fail
  std::string failText;      // the backend's words about a failed transfer
  bool refuseOpen = false;   // Open fails with openError
  HidOpenError openError;
  int readCalls = 0;
  int writeCalls = 0;
  std::deque<std::vector<std::uint8_t>> toRead;     // reports the host will read
  std::vector<std::vector<std::uint8_t>> written;   // reports the host wrote
  std::mutex mutex;
};

class FakeHidDevice : public HidDevice {
public:
  explicit FakeHidDevice(std::shared_ptr<FakeUnit> unit)
      : HidDevice(unit->info), unit_(std::move(unit)), generation_(unit_->generation) {}
  int FeatureReportLength() override {
    std::lock_guard<std::mutex> lock(unit_->mutex);
    return unit_->featureLength;
  }
  bool GetFeature(std::uint8_t* buffer, int length) override {
    std::lock_guard<std::mutex> lock(unit_->mutex);
    ++unit_->readCalls;
    if (unit_->failReads > 0) {
      --unit_->failReads;
      return false;
    }
    buffer[0] = 0;
    buffer[1] = 1;
    if (!unit_->toRead.empty()) {
      const std::vector<std::uint8_t> r = unit_->toRead.front();
      unit_->toRead.pop_front();
      for (int i = 0; i < length && i < static_cast<int>(r.size()); ++i) buffer[i] = r[static_cast<size_t>(i)];
    }
    return true;
  }
  bool SetFeature(const std::uint8_t* buffer, int length) override {
    std::lock_guard<std::mutex> lock(unit_->mutex);
    ++unit_->writeCalls;
    if (unit_->failWrites > 0) {
      --unit_->failWrites;
      return false;
    }
    unit_->written.emplace_back(buffer, buffer + length);
    return true;
  }
  bool IsGone() override {
    std::lock_guard<std::mutex> lock(unit_->mutex);
    return !unit_->plugged || unit_->generation != generation_;
  }
  std::string TransferErrorText() override {
    std::lock_guard<std::mutex> lock(unit_->mutex);
    return unit_->failText;
  }

private:
  std::shared_ptr<FakeUnit> unit_;
  int generation_;
};

class FakeHidBackend : public HidBackend {
public:
  std::shared_ptr<FakeUnit> Add(const MString& manufacturer = kSensorManufacturer,
                                const MString& product = kSensorProduct,
                                unsigned short vid = kSensorVendorId, unsigned short pid = kSensorProductId) {
    auto u = std::make_shared<FakeUnit>();
    // Units stay in units_ after Unplug, so the index gives each one a path of its own: fake:0,
    // then fake:1.
    u->info.path = "fake:" + std::to_string(units_.size());
    u->info.vendorId = vid;
    u->info.productId = pid;
    u->info.manufacturer = manufacturer;
    u->info.product = product;
    units_.push_back(u);
    ++stamp_;
    return u;
  }
  void Unplug(const std::shared_ptr<FakeUnit>& u) {
    std::lock_guard<std::mutex> lock(u->mutex);
    u->plugged = false;
    ++stamp_;
  }
  std::vector<HidDeviceInfo> Enumerate() override {
    ++enumerations;
    std::vector<HidDeviceInfo> list;
    for (auto& u : units_) {
      if (u->plugged) list.push_back(u->info);
    }
    return list;
  }
  // Moves on Add and Unplug only; a raised generation leaves it as it was, so such a replug shows
  // only through IsGone.
  std::uint64_t ListStamp() override { return stamp_; }

  int enumerations = 0;
  int opens = 0;

protected:
  std::unique_ptr<HidDevice> OpenDevice(const HidDeviceInfo& info, HidOpenError& error) override {
    ++opens;
    for (auto& u : units_) {
      if (!u->plugged || u->info.path != info.path) continue;
      if (u->refuseOpen) {
        error = u->openError;
        return nullptr;
      }
      return std::make_unique<FakeHidDevice>(u);
    }
    error.text = "no such unit";
    return nullptr;
  }

private:
  std::vector<std::shared_ptr<FakeUnit>> units_;
  std::uint64_t stamp_ = 1;
};

// A device report carrying the given messages (each: id, data).
inline std::vector<std::uint8_t> DeviceReport(
    const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& messages, int length = 65) {
  // Byte 0 stays zero and byte 1 is filled in last, so messages start at 2. Each takes three bytes
  // plus its data, and together they must fit in length.
  std::vector<std::uint8_t> r(static_cast<size_t>(length), 0);
  size_t p = 2;
  for (const auto& m : messages) {
    r[p] = UsbChecksum(m.first, static_cast<std::uint8_t>(m.second.size()), m.second.data());
    r[p + 1] = m.first;
    r[p + 2] = static_cast<std::uint8_t>(m.second.size());
    for (size_t i = 0; i < m.second.size(); ++i) r[p + 3 + i] = m.second[i];
    p += 3 + m.second.size();
  }
  // The index of the last byte used, not a count: one message with two data bytes moves p from 2
  // to 7 and gives 6.
  r[1] = static_cast<std::uint8_t>(p - 1);
  return r;
}
