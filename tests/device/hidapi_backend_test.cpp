#include "device/HidapiBackend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "device/UsbProtocol.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A vendor-defined device with one feature report of `count` bytes and no
// report IDs, the way small USB HID gadgets describe themselves.
Bytes VendorFeatureDescriptor(std::uint8_t count) {
  return {0x06, 0x00, 0xFF,  // usage page (vendor)
          0x09, 0x01,        // usage
          0xA1, 0x01,        // collection (application)
          0x15, 0x00,        //   logical minimum 0
          0x26, 0xFF, 0x00,  //   logical maximum 255
          0x75, 0x08,        //   report size 8
          0x95, count,       //   report count
          0x09, 0x00,        //   usage
          0xB2, 0x02, 0x01,  //   feature (data, variable, absolute, buffered bytes)
          0xC0};
}

TEST(FeatureReportLength, FromTheReportDescriptor) {
  struct Case {
    const char* name;
    Bytes descriptor;
    int expected;
  };
  const Case cases[] = {
      {"64 data bytes: the unit's 65", VendorFeatureDescriptor(64), 65},
      {"128 data bytes", VendorFeatureDescriptor(128), 129},
      {"no feature item", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0xC0}, 0},
      {"empty", {}, 0},
      {"bits round up to whole bytes",
       {0x75, 0x01, 0x95, 0x03, 0xB1, 0x02, 0x75, 0x05, 0x95, 0x01, 0xB1, 0x03}, 2},
      {"the longest of several report IDs",
       {0x85, 0x01, 0x75, 0x08, 0x95, 0x07, 0xB1, 0x02, 0x85, 0x02, 0x95, 0x20, 0xB1, 0x02, 0x85, 0x01,
        0x95, 0x02, 0xB1, 0x02},
       33},
      {"push and pop restore the globals",
       {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x40, 0xB4, 0xB1, 0x02}, 5},
      {"a long item is skipped", {0xFE, 0x02, 0x10, 0xB1, 0xB1, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02}, 3},
      {"four-byte report count", {0x75, 0x08, 0x97, 0x10, 0x00, 0x00, 0x00, 0xB1, 0x02}, 17},
      {"item cut off by the end", {0x75, 0x08, 0x96, 0x10}, -1},
      {"long item cut off", {0xFE, 0x05, 0x10, 0x00}, -1},
      {"report beyond 64 KiB", {0x75, 0x20, 0x97, 0x00, 0x00, 0x01, 0x00, 0xB1, 0x02}, -1},
      {"size and count at their 32-bit maximum",
       {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0x02, 0xB1, 0x02}, -1},
      {"a huge count of empty fields", {0x75, 0x00, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0x02}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FeatureReportLengthFromDescriptor(c.descriptor.data(), c.descriptor.size()), c.expected) << c.name;
  }
  EXPECT_EQ(FeatureReportLengthFromDescriptor(nullptr, 0), 0);
  EXPECT_EQ(FeatureReportLengthFromDescriptor(nullptr, 4), -1);
}

TEST(FeatureReportLength, DescriptorPathOfAHidrawNode) {
  EXPECT_EQ(HidrawDescriptorPath("/dev/hidraw3"), "/sys/class/hidraw/hidraw3/device/report_descriptor");
  EXPECT_EQ(HidrawDescriptorPath("/dev/hidraw12"), "/sys/class/hidraw/hidraw12/device/report_descriptor");
  EXPECT_EQ(HidrawDescriptorPath("/dev/hidraw"), "");
  EXPECT_EQ(HidrawDescriptorPath("/dev/hidraw1/../../etc"), "");
  EXPECT_EQ(HidrawDescriptorPath("1-1:1.0"), "");
}

// The stamp changes exactly when the node list may have: a node added, gone,
// or replaced by a new one under the same name (a replugged unit).
TEST(HidapiBackend, ListStampFollowsTheNodes) {
  const recfixture::TempDir base;
  ASSERT_FALSE(base.Path().empty());
  const std::string classDir = base.File("class");
  const std::string devDir = base.File("dev");
  ASSERT_EQ(::mkdir(classDir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(devDir.c_str(), 0700), 0);
  auto touch = [](const std::string& path) { std::ofstream(path) << 'x'; };
  auto node = [&](const char* name, bool present) {
    const std::string entry = classDir + "/" + name;
    const std::string dev = devDir + "/" + name;
    if (present) {
      touch(entry);
      touch(dev);
    } else {
      std::remove(entry.c_str());
      std::remove(dev.c_str());
    }
  };
  auto stamp = [&] { return HidrawListStamp(classDir, devDir); };

  const std::uint64_t none = stamp();
  node("hidraw0", true);
  const std::uint64_t one = stamp();
  EXPECT_NE(one, none);
  EXPECT_EQ(stamp(), one) << "nothing changed";
  touch(classDir + "/event3");  // not a hidraw node
  EXPECT_EQ(stamp(), one);
  node("hidraw1", true);
  const std::uint64_t two = stamp();
  EXPECT_NE(two, one);
  node("hidraw1", false);
  EXPECT_EQ(stamp(), one);
  // Replugged: a new node under the old name (made before the old one goes, so
  // it cannot reuse its inode).
  touch(devDir + "/new");
  ASSERT_EQ(std::rename((devDir + "/new").c_str(), (devDir + "/hidraw0").c_str()), 0);
  EXPECT_NE(stamp(), one);
}

TEST(HidapiBackend, WorksWithoutTheUnit) {
  HidapiBackend backend;
  // Whatever this machine has, the list can be read and watched, and a device
  // that does not exist cannot be opened.
  const std::vector<HidDeviceInfo> devices = backend.Enumerate();
  for (const HidDeviceInfo& d : devices) EXPECT_FALSE(d.path.empty());
  HidDeviceInfo missing;
  missing.path = "/dev/hidraw-none";
  HidOpenError error;
  EXPECT_EQ(backend.Open(missing, &error), nullptr);
  EXPECT_FALSE(error.text.empty());  // a failure always comes with words
  EXPECT_FALSE(error.denied);        // missing, not refused
  EXPECT_EQ(backend.Open(HidDeviceInfo()), nullptr);
}

}  // namespace

namespace {

TEST(HidBackendFactory, OffersTheRealOrOneSimulatedUnit) {
  MManualClock clock;
  const std::shared_ptr<HidBackend> simulated = CreateHidBackend(HidBackendKind::Simulated, clock);
  const std::vector<HidDeviceInfo> units = simulated->Enumerate();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(IsSensorIdentity(units[0].vendorId, units[0].productId, units[0].manufacturer, units[0].product));
  auto device = simulated->Open(units[0]);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->FeatureReportLength(), 65);
  EXPECT_NE(dynamic_cast<HidapiBackend*>(CreateHidBackend(HidBackendKind::Hidapi, clock).get()), nullptr);
}

}  // namespace
