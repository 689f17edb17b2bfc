// The automation objects joined to the program's windows: the device object
// drives the main window's connect and disconnect commands and reads the
// device session's acquisition; the record object works on the session's
// record file. A client may open a record only while the program is idle with
// no new record ready and no dialog waiting for the user; the record it opens
// becomes the main window's current record in every view. GUI thread only.
#pragma once

#include <memory>

#include "automation/dbus/AutomationServer.h"

struct AppForms;

// The forms and the session must outlive the server.
std::unique_ptr<AutomationServer> MakeAppAutomation(const AppForms& forms);
