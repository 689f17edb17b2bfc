// kavenor: the desktop program of the photoplethysmograph.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>

#include "app/CommandLine.h"
#include "app/KavenorApp.h"
#include "app/MainForm.h"
#include "core/qt/QtText.h"
#include "app/RibbonIcons.h"
#include "app/UpdatePrompt.h"
#include "automation/dbus/AutomationServer.h"
#include "core/SysUtils.h"
#include "core/Version.h"

namespace {

// The folder's bytes as the system gives them (a name need not be UTF-8).
std::string CurrentFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

// One program per desktop session: when one runs, this start hands it its
// record (or only brings it to the front) and ends with the exit status
// returned; -1: no program runs, or it did not answer, and this one starts.
int HandOverToRunningProgram(const MString& path) {
  const bool record = IsRecordCommandLine(path) && PathExists(path);
  QString message;
  const HandOver handed =
      AutomationServer::HandOverToRunning(QDBusConnection::sessionBus(), record ? ToQString(path) : QString(), &message);
  switch (handed) {
    case HandOver::kHandedOver:
      return 0;
    case HandOver::kNotOpened:
      std::fprintf(stderr, "kavenor: the running Kavenor did not open %s: it is not a record\n", path.Utf8().c_str());
      return 1;
    case HandOver::kRefused:
      // The running window says so as well, where the user looks.
      std::fprintf(stderr, "kavenor: the running Kavenor did not open %s: %s\n", path.Utf8().c_str(),
                   message.toLocal8Bit().constData());
      return 1;
    case HandOver::kFailed:
      std::fprintf(stderr, "kavenor: the running Kavenor did not answer (%s); starting another one\n",
                   message.toLocal8Bit().constData());
      return -1;
    case HandOver::kNoneRunning:
      return -1;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  {
    // Answered before any window or display is needed: a script or a manual
    // page generator asks this on a machine without a desktop.
    const StartArguments asked = ParseStartArguments(Arguments(argc, argv), nullptr);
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
    const StartArguments start = ParseStartArguments(Arguments(argc, argv), std::getenv("KAVENOR_SIMULATED_SENSOR"));
    // A shell's relative path means the folder Kavenor was started in.
    const MString path = AbsoluteCommandLinePath(start.commandLinePath, CurrentFolder());
    // The bus starts an automation start only when no program runs.
    if (!start.automation) {
      const int handed = HandOverToRunningProgram(path);
      if (handed >= 0) return handed;
    }

    AppOptions options;
    options.simulatedSensor = start.simulatedSensor;
    options.automationStart = start.automation;
    options.commandLinePath = path;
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
