// kavenor: the desktop program of the photoplethysmograph.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>

#include "app/CommandLine.h"
#include "app/KavenorApp.h"
#include "app/MainForm.h"
#include "app/RibbonIcons.h"
#include "app/UpdatePrompt.h"

int main(int argc, char** argv) {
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
    options.commandLinePath = start.commandLinePath;
    KavenorApp app(options);
    // The update check is the closing sequence's last step.
    TMainForm* form = &app.MainForm();
    form->SetUpdateCheck([form] { RunUpdateCheckAtClose(form); });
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
