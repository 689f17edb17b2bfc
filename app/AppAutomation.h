// The automation objects joined to the program's windows: the device object
// drives the main window's connect and disconnect commands and reads the
// device window's acquisition; the record object works on the device window's
// record file and stops a running recording before it opens a file. What
// shows a record opened this way is set on Record().SetOpened. GUI thread only.
#pragma once

#include <memory>

#include "automation/dbus/AutomationServer.h"

struct AppForms;

// The forms must outlive the server.
std::unique_ptr<AutomationServer> MakeAppAutomation(const AppForms& forms);
