// The device automation object: lets another program connect the sensor, take
// the raw samples received since its last call and read the live heart rate
// and amplifier values. It keeps no state of its own beyond the description of
// its last exception; every method reads or drives the program's one device
// link through the hooks it is given. GUI thread only (GetRawData takes the
// raw-sample queue's own lock). A null out pointer yields E_POINTER before
// anything happens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "automation/HResult.h"

class DeviceAcquisition;

struct CoDeviceLink {
  // Whether the USB transport object exists (it lives while the main window
  // is shown), and whether a unit is connected through it.
  std::function<bool()> transportExists;
  std::function<bool()> connected;
  // The main window's "Подключить" and "Отключить" commands. Either may throw;
  // Disconnect turns that into DISP_E_EXCEPTION.
  std::function<void()> connect;
  std::function<void()> disconnect;
  // The acquisition whose values and raw-sample queue are read; must outlive
  // the object.
  DeviceAcquisition* acquisition = nullptr;
};

class TCoDeviceImpl {
public:
  explicit TCoDeviceImpl(CoDeviceLink link);

  // 1 connected, 0 not; E_FAIL with 0 while the transport does not exist.
  HRESULT IsConnected(std::int32_t* RetIsCon);
  // Runs "Подключить", then reports as IsConnected does (S_OK also when no
  // unit was found); E_FAIL with 0 without the transport.
  HRESULT Connect(std::int32_t* RetIsCon);
  // Runs "Отключить"; E_FAIL without the transport, DISP_E_EXCEPTION when the
  // command threw (its message in ErrorDescription()).
  HRESULT Disconnect();
  // Every raw value queued since the last call, oldest first, widened to 32
  // bits; the queue is emptied. Empty when nothing arrived.
  HRESULT GetRawData(std::vector<std::int32_t>* RetData);
  // The live values; the last ones seen (0 at start) without a unit.
  HRESULT GetHeartRate(float* RetHR);
  HRESULT GetDcOffset(std::int32_t* RetOffs);
  HRESULT GetHfAmp(std::int32_t* RetAmp);
  HRESULT GetLfAmp(std::int32_t* RetAmp);

  // The message of the last exception turned into DISP_E_EXCEPTION.
  const std::string& ErrorDescription() const { return errorDescription_; }

private:
  bool TransportExists() const;
  std::int32_t ConnectedFlag() const;

  CoDeviceLink link_;
  std::string errorDescription_;
};
