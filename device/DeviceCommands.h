// The device tab's connection commands without their window side, shared by the
// ribbon, the automation object and headless runs. GUI thread only.
#pragma once

#include "device/MJvUSB.h"

// "Подключить": enumerates; when no unit is connected afterwards, logs
// "Устройство не обнаружено!" (the caller then shows the log). Yields whether a
// unit is connected.
bool ConnectDevice(MJvUSB& transport);

// "Отключить": when connected, queues command 10, waits 200 ms (`wait`, during
// which the worker sends it) and disconnects. A null wait sleeps.
void DisconnectDevice(MJvUSB& transport, const UsbWait& wait = nullptr);
