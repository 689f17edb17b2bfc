// Start-up and end of the application's windows: creates the fourteen windows
// in their order, wires the main window to the others, and at the end closes
// the device link, returns the shown panel to its window and destroys the
// windows (the device window last but one, closing a record still open). GUI
// thread only; needs a QApplication.
#pragma once

#include <memory>

#include "app/AppForms.h"
#include "app/AppOptions.h"

class AutomationServer;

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
  // Null until StartAutomation.
  AutomationServer* Automation() const { return automation_.get(); }

private:
  AppForms forms_;
  bool minimised_ = false;
  std::unique_ptr<AutomationServer> automation_;
};
