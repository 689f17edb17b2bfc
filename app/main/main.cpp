// kavenor: the desktop program of the photoplethysmograph.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>

#include "app/CommandLine.h"
#include "app/KavenorApp.h"
#include "app/MainForm.h"
#include "app/RibbonIcons.h"
#include "app/UpdatePrompt.h"
#include "core/Version.h"

namespace {

// The folder's bytes as the system gives them (a name need not be UTF-8).
std::string CurrentFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

}  // namespace

int main(int argc, char** argv) {
  {
    // Answered before any window or display is needed: a script or a manual
    // page generator asks this on a machine without a desktop.
    std::vector<std::string> all;
    for (int i = 1; i < argc; ++i) all.emplace_back(argv[i]);
    const StartArguments asked = ParseStartArguments(all, nullptr);
    if (asked.help) {
      std::fputs(StartUsage(), stdout);
      return 0;
    }
    if (asked.version) {
      std::printf("%s\n", KavenorVersionText());
      return 0;
    }
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kavenor"));
  QApplication::setWindowIcon(KavenorIcon());
  // The main window's close ends the program, whatever else is open (help).
  QApplication::setQuitOnLastWindowClosed(false);

  try {
    // QApplication has taken its own options out of argv.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const StartArguments start = ParseStartArguments(args, std::getenv("KAVENOR_SIMULATED_SENSOR"));

    AppOptions options;
    options.simulatedSensor = start.simulatedSensor;
    options.automationStart = start.automation;
    // A shell's relative path means the folder Kavenor was started in.
    options.commandLinePath =
        AbsoluteCommandLinePath(start.commandLinePath, CurrentFolder());
    KavenorApp app(options);
    // The update check is the closing sequence's last step.
    TMainForm* form = &app.MainForm();
    form->SetUpdateCheck([form] { RunUpdateCheckAtClose(form, form->Settings().UpdateCheckOn()); });
    QObject::connect(&app.MainForm(), &TMainForm::closed, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    // A logout or shutdown ends the program as its close does, the record first.
    app.HandleSessionEnd();
    app.StartAutomation();
    app.Show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Kavenor"), QString::fromLocal8Bit(e.what()));
    return 1;
  }
}
