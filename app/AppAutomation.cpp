#include "app/AppAutomation.h"

#include <QApplication>

#include "app/AppForms.h"
#include "app/MainForm.h"
#include "device/DeviceSession.h"

std::unique_ptr<AutomationServer> MakeAppAutomation(const AppForms& forms) {
  TMainForm* main = forms.main;
  DeviceSession* session = forms.session;
  CoDeviceLink link;
  link.transportExists = [session] { return session->Transport() != nullptr; };
  link.connected = [session] { return session->Transport() != nullptr && session->Transport()->IsConnected(); };
  link.connect = [main] { main->UsbEnum(); };
  link.disconnect = [main] { main->UsbDisconnect(); };
  link.acquisition = &session->Acquisition();
  auto server = std::make_unique<AutomationServer>(std::move(link), session->Record());
  server->Record().SetOpenRefusal([session] {
    RecordingWorkflow& recording = session->Recording();
    if (recording.State() == kRecordingActive) return OpenRefusal::kRecording;
    if (recording.State() == kRecordingPaused) return OpenRefusal::kPaused;
    // "Начать" would record into (and first empty) the current record.
    if (session->Record().IsWritable()) return OpenRefusal::kNewRecord;
    // A call that arrives while a dialog runs its own event loop: the dialog's
    // answer ("Начать" confirmed, a file chosen) acts on the current record.
    if (QApplication::activeModalWidget() != nullptr) return OpenRefusal::kBusy;
    return OpenRefusal::kNone;
  });
  server->Record().SetOpen([main](const MString& path) { return main->OpenClientRecord(path); });
  InstanceHooks instance;
  instance.shown = [main](const MString& path) { main->ShowHandedRecord(path); };
  instance.refused = [main](const MString& path, const MString& reason) { main->TellHandOverRefused(path, reason); };
  instance.activate = [main] { main->BringToFront(); };
  server->SetInstanceHooks(std::move(instance));
  return server;
}
