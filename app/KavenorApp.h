// Start-up and end of the application: owns the device session and the two
// timers that drive it (render 20 ms, system 500 ms, running from start-up
// on), creates the fourteen windows in their order, which hold references to
// the session, wires the main window to the others, and at the end closes the
// device link, returns the shown panel to its window, destroys the windows and
// last the session, which closes a record still open. The end of the desktop
// session and the signals that ask the program to end close the record first
// (HandleSessionEnd). GUI thread only; needs a QApplication.
#pragma once

#include <memory>

#include "app/AppForms.h"
#include "app/AppOptions.h"
#include "device/DeviceSession.h"

class AutomationServer;
class QTimer;
class QuitSignals;

class KavenorApp {
public:
  explicit KavenorApp(const AppOptions& options);
  ~KavenorApp();
  KavenorApp(const KavenorApp&) = delete;
  KavenorApp& operator=(const KavenorApp&) = delete;

  const AppForms& Forms() const { return forms_; }
  TMainForm& MainForm() const { return *forms_.main; }
  // Centres the main window on the screen and shows it (its first show starts
  // the device link); minimised when started for an automation client.
  void Show();
  // Publishes the automation objects on the session bus (and takes the
  // service name unless another Kavenor has it). Once; false without a bus.
  bool StartAutomation();

  // From now on SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, a closed
  // terminal) close the record and then the main window, without the update
  // check; the session manager's request to save forces the record to the
  // disk (the logout may yet be cancelled, so a recording goes on); the
  // application's quit closes the record. Once.
  void HandleSessionEnd();
  // The recording stops and the record closes with its properties, as "Стоп"
  // does; nothing when none is open.
  void CloseRecord();
  // The record's properties and samples forced to the disk; a recording goes on.
  void CommitData();

private:
  DeviceSession session_;
  std::unique_ptr<QTimer> renderTimer_;
  std::unique_ptr<QTimer> systemTimer_;
  AppForms forms_;
  bool minimised_ = false;
  std::unique_ptr<AutomationServer> automation_;
  std::unique_ptr<QuitSignals> quitSignals_;
};
