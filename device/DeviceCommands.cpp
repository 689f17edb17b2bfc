#include "device/DeviceCommands.h"

#include <chrono>
#include <thread>

#include "core/EventLog.h"
#include "device/DeviceProtocol.h"

bool ConnectDevice(MJvUSB& transport) {
  transport.Enumerate();
  if (transport.IsConnected()) return true;
  LogAppend(MString(u"Устройство не обнаружено!"));
  return false;
}

void DisconnectDevice(MJvUSB& transport, const UsbWait& wait) {
  if (!transport.IsConnected()) return;
  transport.QueueCommand(kCmdStop, 0, nullptr);
  if (wait) wait(200);
  else std::this_thread::sleep_for(std::chrono::milliseconds(200));
  transport.Disconnect();
}
