// The device automation object over a real acquisition and its raw-sample
// queue, with the main window's commands replaced by hooks.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "automation/TCoDeviceImpl.h"
#include "core/Clock.h"
#include "device/DeviceAcquisition.h"
#include "device/DeviceProtocol.h"

namespace {

struct DeviceRig {
  MManualClock clock;
  DeviceAcquisition acquisition{clock};
  bool transport = true;
  bool connected = false;
  int connects = 0;
  int disconnects = 0;
  bool disconnectThrows = false;

  TCoDeviceImpl Make() {
    CoDeviceLink link;
    link.transportExists = [this] { return transport; };
    link.connected = [this] { return connected; };
    link.connect = [this] {
      ++connects;
      connected = true;
    };
    link.disconnect = [this] {
      ++disconnects;
      if (disconnectThrows) throw std::runtime_error("Ошибка отключения");
      connected = false;
    };
    link.acquisition = &acquisition;
    return TCoDeviceImpl(link);
  }

  void Queue(std::uint16_t value) { acquisition.RawSamples().Push(&value, sizeof value); }
};

TEST(CoDevice, WithoutTransportEveryCommandFailsAndNothingRuns) {
  DeviceRig rig;
  rig.transport = false;
  TCoDeviceImpl device = rig.Make();
  std::int32_t flag = 7;
  EXPECT_EQ(device.IsConnected(&flag), E_FAIL);
  EXPECT_EQ(flag, 0);
  flag = 7;
  EXPECT_EQ(device.Connect(&flag), E_FAIL);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(device.Disconnect(), E_FAIL);
  EXPECT_EQ(rig.connects, 0);
  EXPECT_EQ(rig.disconnects, 0);
  // The values need no transport: the last ones seen, 0 at start.
  float rate = -1.0f;
  std::int32_t value = -1;
  EXPECT_EQ(device.GetHeartRate(&rate), S_OK);
  EXPECT_EQ(rate, 0.0f);
  EXPECT_EQ(device.GetDcOffset(&value), S_OK);
  EXPECT_EQ(value, 0);
}

TEST(CoDevice, ConnectRunsTheCommandAndReportsTheLink) {
  DeviceRig rig;
  TCoDeviceImpl device = rig.Make();
  std::int32_t flag = 7;
  EXPECT_EQ(device.IsConnected(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(device.Connect(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(rig.connects, 1);
  EXPECT_EQ(device.Disconnect(), S_OK);
  EXPECT_EQ(device.IsConnected(&flag), S_OK);
  EXPECT_EQ(flag, 0);
}

TEST(CoDevice, AThrowingDisconnectBecomesAnExceptionResultWithItsMessage) {
  DeviceRig rig;
  rig.disconnectThrows = true;
  TCoDeviceImpl device = rig.Make();
  EXPECT_EQ(device.Disconnect(), DISP_E_EXCEPTION);
  EXPECT_EQ(device.ErrorDescription(), "Ошибка отключения");
}

TEST(CoDevice, NullOutPointersChangeNothing) {
  DeviceRig rig;
  TCoDeviceImpl device = rig.Make();
  rig.Queue(512);
  EXPECT_EQ(device.IsConnected(nullptr), E_POINTER);
  EXPECT_EQ(device.Connect(nullptr), E_POINTER);
  EXPECT_EQ(rig.connects, 0);
  EXPECT_EQ(device.GetRawData(nullptr), E_POINTER);
  EXPECT_EQ(rig.acquisition.RawSamples().ItemCount(), 1);  // still queued
  EXPECT_EQ(device.GetHeartRate(nullptr), E_POINTER);
  EXPECT_EQ(device.GetDcOffset(nullptr), E_POINTER);
  EXPECT_EQ(device.GetHfAmp(nullptr), E_POINTER);
  EXPECT_EQ(device.GetLfAmp(nullptr), E_POINTER);
}

TEST(CoDevice, RawDataComesOnceInArrivalOrderWidenedUnsigned) {
  DeviceRig rig;
  TCoDeviceImpl device = rig.Make();
  std::vector<std::int32_t> data{99};
  EXPECT_EQ(device.GetRawData(&data), S_OK);
  EXPECT_TRUE(data.empty());

  for (std::uint16_t v : {0, 1023, 40000, 65535}) rig.Queue(v);
  EXPECT_EQ(device.GetRawData(&data), S_OK);
  EXPECT_EQ(data, (std::vector<std::int32_t>{0, 1023, 40000, 65535}));
  // A second call in a row: only what arrived in between.
  EXPECT_EQ(device.GetRawData(&data), S_OK);
  EXPECT_TRUE(data.empty());
  rig.Queue(7);
  EXPECT_EQ(device.GetRawData(&data), S_OK);
  EXPECT_EQ(data, (std::vector<std::int32_t>{7}));
}

TEST(CoDevice, AFullQueueKeepsItsFirst4096ValuesAndTakesMoreOnceDrained) {
  DeviceRig rig;
  TCoDeviceImpl device = rig.Make();
  for (int i = 0; i < 5000; ++i) rig.Queue(static_cast<std::uint16_t>(i));
  std::vector<std::int32_t> data;
  ASSERT_EQ(device.GetRawData(&data), S_OK);
  ASSERT_EQ(data.size(), 4096u);
  EXPECT_EQ(data.front(), 0);
  EXPECT_EQ(data.back(), 4095);
  rig.Queue(5000);
  ASSERT_EQ(device.GetRawData(&data), S_OK);
  EXPECT_EQ(data, (std::vector<std::int32_t>{5000}));
}

TEST(CoDevice, ValuesAreTheAcquisitions) {
  DeviceRig rig;
  const std::uint8_t level[2] = {0x90, 0x01};  // 400
  rig.acquisition.HandleMessage(kMsgCarrierLevel, level, 2);
  const std::uint8_t amp[1] = {120};
  rig.acquisition.HandleMessage(kMsgCarrierAmp, amp, 1);
  TCoDeviceImpl device = rig.Make();
  std::int32_t value = -1;
  EXPECT_EQ(device.GetDcOffset(&value), S_OK);
  EXPECT_EQ(value, 400);
  EXPECT_EQ(device.GetHfAmp(&value), S_OK);
  EXPECT_EQ(value, 120);
  EXPECT_EQ(device.GetLfAmp(&value), S_OK);
  EXPECT_EQ(value, rig.acquisition.LfAmp());
}

}  // namespace
