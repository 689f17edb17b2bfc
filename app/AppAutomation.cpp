#include "app/AppAutomation.h"

#include "app/AppForms.h"
#include "app/DeviceForm.h"
#include "app/MainForm.h"
#include "device/MJvUSB.h"
#include "device/RecordingWorkflow.h"

std::unique_ptr<AutomationServer> MakeAppAutomation(const AppForms& forms) {
  TMainForm* main = forms.main;
  TDeviceForm* device = forms.device;
  CoDeviceLink link;
  link.transportExists = [main] { return main->Transport() != nullptr; };
  link.connected = [main] { return main->Transport() != nullptr && main->Transport()->IsConnected(); };
  link.connect = [main] { main->UsbEnum(); };
  link.disconnect = [main] { main->UsbDisconnect(); };
  link.acquisition = &device->Acquisition();
  auto server = std::make_unique<AutomationServer>(std::move(link), device->Record());
  // A recording whose file is closed under it would go on recording nothing.
  server->Record().SetBeforeOpen([device] {
    RecordingWorkflow& recording = device->Recording();
    if (recording.State() != kRecordingIdle) recording.Stop();
  });
  return server;
}
