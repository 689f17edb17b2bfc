#include "automation/TCoDeviceImpl.h"

#include <exception>
#include <utility>

#include "device/DeviceAcquisition.h"

TCoDeviceImpl::TCoDeviceImpl(CoDeviceLink link) : link_(std::move(link)) {}

bool TCoDeviceImpl::TransportExists() const { return link_.transportExists && link_.transportExists(); }

std::int32_t TCoDeviceImpl::ConnectedFlag() const { return link_.connected && link_.connected() ? 1 : 0; }

HRESULT TCoDeviceImpl::IsConnected(std::int32_t* RetIsCon) {
  if (RetIsCon == nullptr) return E_POINTER;
  if (!TransportExists()) {
    *RetIsCon = 0;
    return E_FAIL;
  }
  *RetIsCon = ConnectedFlag();
  return S_OK;
}

HRESULT TCoDeviceImpl::Connect(std::int32_t* RetIsCon) {
  if (RetIsCon == nullptr) return E_POINTER;
  if (!TransportExists()) {
    *RetIsCon = 0;
    return E_FAIL;
  }
  if (link_.connect) link_.connect();
  *RetIsCon = ConnectedFlag();
  return S_OK;
}

HRESULT TCoDeviceImpl::Disconnect() {
  if (!TransportExists()) return E_FAIL;
  try {
    if (link_.disconnect) link_.disconnect();
  } catch (const std::exception& e) {
    errorDescription_ = e.what();
    return DISP_E_EXCEPTION;
  } catch (...) {
    errorDescription_ = "unknown exception";
    return DISP_E_EXCEPTION;
  }
  return S_OK;
}

HRESULT TCoDeviceImpl::GetRawData(std::vector<std::int32_t>* RetData) {
  if (RetData == nullptr) return E_POINTER;
  RetData->clear();
  if (link_.acquisition == nullptr) return S_OK;
  const std::vector<std::uint16_t> raw = link_.acquisition->TakeRawSamples();
  RetData->assign(raw.begin(), raw.end());
  return S_OK;
}

HRESULT TCoDeviceImpl::GetHeartRate(float* RetHR) {
  if (RetHR == nullptr) return E_POINTER;
  *RetHR = link_.acquisition != nullptr ? link_.acquisition->HeartRate() : 0.0f;
  return S_OK;
}

HRESULT TCoDeviceImpl::GetDcOffset(std::int32_t* RetOffs) {
  if (RetOffs == nullptr) return E_POINTER;
  *RetOffs = link_.acquisition != nullptr ? link_.acquisition->CarrierLevel() : 0;
  return S_OK;
}

HRESULT TCoDeviceImpl::GetHfAmp(std::int32_t* RetAmp) {
  if (RetAmp == nullptr) return E_POINTER;
  *RetAmp = link_.acquisition != nullptr ? link_.acquisition->HfAmp() : 0;
  return S_OK;
}

HRESULT TCoDeviceImpl::GetLfAmp(std::int32_t* RetAmp) {
  if (RetAmp == nullptr) return E_POINTER;
  *RetAmp = link_.acquisition != nullptr ? link_.acquisition->LfAmp() : 0;
  return S_OK;
}
