// The HID layer under the transport: enumeration with identity, check-out of a
// device, and feature reports with report ID 0. Implementations: the hidapi
// backend (hidraw) and the simulated sensor. Backend objects are used from the
// GUI thread (Enumerate, ListStamp, Open); an opened HidDevice is used by the
// transport's worker thread, and IsGone may be asked from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/MString.h"

class MClock;
class SimulatedHidBackend;
struct SimulatedSensorSettings;

struct HidDeviceInfo {
  std::string path;  // the backend's name of the device, unique while it is plugged
  unsigned short vendorId = 0;
  unsigned short productId = 0;
  MString manufacturer;
  MString product;
};

// One checked-out device; destroying it checks it in.
class HidDevice {
public:
  virtual ~HidDevice() = default;

  const HidDeviceInfo& Info() const { return info_; }

  // The feature report length L in bytes, report ID byte included; 0 or less
  // when the device has no feature report.
  virtual int FeatureReportLength() = 0;
  // Reads one feature report of `length` bytes with report ID 0 into buffer
  // (buffer[0] is the report ID). False on failure.
  virtual bool GetFeature(std::uint8_t* buffer, int length) = 0;
  // Writes one feature report of `length` bytes (buffer[0] = 0). False on failure.
  virtual bool SetFeature(const std::uint8_t* buffer, int length) = 0;
  // True once the device has been unplugged; a gone device never comes back
  // (a replugged unit is a new device).
  virtual bool IsGone() = 0;
  // The backend's own words about the last failed transfer (hidapi's
  // hid_error), UTF-8, for the log; empty when it has none. Asked by the
  // thread that made the transfer.
  virtual std::string TransferErrorText() { return std::string(); }

protected:
  explicit HidDevice(HidDeviceInfo info) : info_(std::move(info)) {}

private:
  HidDeviceInfo info_;
};

// Why a device could not be opened.
struct HidOpenError {
  bool denied = false;  // the system refused access: no permission on the device node
  std::string text;     // the backend's own words (hidapi's error text), UTF-8; may be empty
};

class HidBackend {
public:
  virtual ~HidBackend() = default;

  // The HID devices present now, in the system's order.
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // A cheap value that changes whenever the device list may have changed; the
  // transport enumerates again only then.
  virtual std::uint64_t ListStamp() = 0;
  // Checks a listed device out; null when it cannot be opened, and then the
  // reason in *error when that is given.
  std::unique_ptr<HidDevice> Open(const HidDeviceInfo& info, HidOpenError* error = nullptr) {
    HidOpenError ignored;
    return OpenDevice(info, error != nullptr ? *error : ignored);
  }

protected:
  // Open's work: fills `error` on a failure.
  virtual std::unique_ptr<HidDevice> OpenDevice(const HidDeviceInfo& info, HidOpenError& error) = 0;
};

// The system's HID devices through hidapi (hidraw).
std::shared_ptr<HidBackend> CreateHidapiBackend();

// The backend the application runs on: the real devices, or one simulated
// sensor unit (plugged in at once) driven by `clock`, which must outlive the
// backend.
enum class HidBackendKind { Hidapi, Simulated };
std::shared_ptr<HidBackend> CreateHidBackend(HidBackendKind kind, MClock& clock);
