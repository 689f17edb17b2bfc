// hidapi (hidraw) backend. Linux hands out the report descriptor of a hidraw
// device in sysfs; the feature report length is computed from it as HID class
// drivers report FeatureReportByteLength (the longest feature report plus the
// report ID byte). Pure helpers are exposed for tests. Reading and writing a
// unit needs access to its /dev/hidraw node (a udev rule for 16c0:05df).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/HidBackend.h"

// The longest feature report of a report descriptor in bytes, plus the report
// ID byte (which counts even when the device uses no report IDs); 0 when the
// descriptor declares no feature report; -1 for a malformed descriptor (an
// item cut off by its end, or a report beyond 65,535 bytes).
int FeatureReportLengthFromDescriptor(const std::uint8_t* descriptor, std::size_t size);

// "/sys/class/hidraw/hidrawN/device/report_descriptor" for "/dev/hidrawN";
// empty for any other path.
std::string HidrawDescriptorPath(const std::string& devicePath);

// The list stamp of the hidraw nodes named in `classFolder` (hidraw*), each
// with the inode number of its node in `devFolder`: a replugged unit gets a new
// node even when it takes the same name. Missing folders count as empty.
std::uint64_t HidrawListStamp(const std::string& classFolder, const std::string& devFolder);

class HidapiBackend : public HidBackend {
public:
  HidapiBackend();
  ~HidapiBackend() override;

  std::vector<HidDeviceInfo> Enumerate() override;
  // Built from the hidraw nodes present (names and inode numbers).
  std::uint64_t ListStamp() override;
  std::unique_ptr<HidDevice> Open(const HidDeviceInfo& info) override;

private:
  bool initialised_ = false;
};
