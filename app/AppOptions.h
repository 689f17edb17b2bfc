// How the program is put together at start-up. The defaults are the program's
// own run; tests replace the device side with a simulated unit on a clock of
// their own, and the dialogs with answers of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/MString.h"
#include "device/HidBackend.h"
#include "device/MJvUSB.h"

class MClock;

struct AppOptions {
  // The transport finds the simulated sensor unit in place of real units.
  bool simulatedSensor = false;
  // Started for an automation client: the main window is shown minimised.
  bool automationStart = false;
  // The HID layer; null: the hidapi backend, or the simulated unit above.
  std::shared_ptr<HidBackend> backend;
  // Paces the acquisition, the transport and the graphs; null: the system clock.
  MClock* clock = nullptr;
  // The transport's options (its clock defaults to the clock above).
  UsbTransportOptions transport;
  // The 200 ms wait of "Отключить"; null: sleep.
  UsbWait disconnectWait;
  // Seconds since 1970 for the record files; null: the system's time.
  std::function<std::int64_t()> wallClock;
  // The help folder with its trailing "/"; empty: "Help/" beside the program.
  MString helpFolder;
  // The command line without the program's name, quotes removed.
  MString commandLinePath;
};
