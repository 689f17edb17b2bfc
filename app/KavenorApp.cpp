#include "app/KavenorApp.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/AboutForm.h"
#include "app/AppAutomation.h"
#include "app/DeviceForm.h"
#include "app/HelpForm.h"
#include "app/LogForm.h"
#include "app/MainForm.h"
#include "app/QtText.h"
#include "app/StandardDialogs.h"
#include "analysis/AnalysisResults.h"
#include "core/Clock.h"
#include "diagnosis/DiagnoseManager.h"
#include "report/PrintForm.h"
#include "views/DiagMatrixForm.h"

KavenorApp::KavenorApp(const AppOptions& options) : minimised_(options.automationStart) {
  InstallQtRussian();
  MClock& clock = options.clock != nullptr ? *options.clock : SystemClock();
  forms_.analysis = new AnalysisResults();
  forms_.diagnosis = new DiagnoseManager(DefaultSharedDatabasePath(), DefaultUserDatabasePath());
  forms_.main = new TMainForm(options, forms_);
  forms_.log = new TLogForm();
  forms_.device = new TDeviceForm(clock, options.wallClock);
  forms_.showRecord = new PanelForm(QStringLiteral("ShowRecordForm"));
  forms_.heartRate = new PanelForm(QStringLiteral("HeartRateForm"));
  forms_.variability = new PanelForm(QStringLiteral("VariabilityForm"));
  forms_.pulseIndexes = new PanelForm(QStringLiteral("PulseIndexesForm"));
  forms_.patient = new PanelForm(QStringLiteral("PatientForm"));
  forms_.moreVariability = new PanelForm(QStringLiteral("MoreVariabilityForm"));
  {
    // The report reads the current record's patient card, both index tables
    // and the main window's title at each rendering.
    TPrintForm::Hooks hooks;
    AppForms* forms = &forms_;
    hooks.collect = [forms] {
      report::ReportInputs in;
      in.patient = report::PatientData::FromProperties(forms->device->Record().Properties());
      in.pulseTable = &forms->analysis->PulseTable();
      in.variabilityTable = &forms->analysis->VariabilityTable();
      in.programTitle = forms->main->windowTitle();
      return in;
    };
    hooks.diagnosisText = [forms] { return ToQString(forms->diagnosis->AutoDiagnosisText()); };
    if (options.wallClock) {
      const auto wallClock = options.wallClock;
      hooks.now = [wallClock] { return QDateTime::fromSecsSinceEpoch(wallClock()); };
    }
    forms_.print = new TPrintForm(std::move(hooks));
  }
  forms_.about = new TAboutForm();
  forms_.diagMatrix = new TDiagMatrixForm(*forms_.diagnosis, options.wallClock);
  forms_.help = new THelpForm();
  forms_.exportText = new PanelForm(QStringLiteral("ExportForm"));

  // The measurement to diagnose: the analyses' tables and the age on the
  // patient card of the current record.
  TDeviceForm* device = forms_.device;
  forms_.diagnosis->SetSources({&forms_.analysis->PulseTable(), &forms_.analysis->VariabilityTable(),
                                [device] { return PatientAge(device->Record().Properties()); }});

  TLogForm* log = forms_.log;
  forms_.main->SetLeaveStep(log->ContainerPanel(), [log] { log->StopRefresh(); });
  // The log's panel is shown in the main window; its own window stays hidden.
  log->SetDialogOwner(forms_.main);
}

namespace {

template <typename T>
void Destroy(T*& form) {
  delete form;
  form = nullptr;
}

}  // namespace

KavenorApp::~KavenorApp() {
  automation_.reset();  // no calls into windows that are going
  forms_.main->Shutdown();
  forms_.main->ReleasePanel();
  // Reverse order of creation; the main window goes last, after the device
  // window has closed a record still open.
  Destroy(forms_.exportText);
  Destroy(forms_.help);
  Destroy(forms_.diagMatrix);
  Destroy(forms_.about);
  Destroy(forms_.print);
  Destroy(forms_.moreVariability);
  Destroy(forms_.patient);
  Destroy(forms_.pulseIndexes);
  Destroy(forms_.variability);
  Destroy(forms_.heartRate);
  Destroy(forms_.showRecord);
  Destroy(forms_.device);
  Destroy(forms_.log);
  Destroy(forms_.main);
  Destroy(forms_.diagnosis);
  Destroy(forms_.analysis);
}

void KavenorApp::Show() {
  TMainForm* main = forms_.main;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), main->size());
    frame.moveCenter(screen->availableGeometry().center());
    main->move(frame.topLeft());
  }
  if (minimised_) {
    main->showMinimized();
  } else {
    main->show();
  }
}

bool KavenorApp::StartAutomation() {
  if (automation_) return true;
  automation_ = MakeAppAutomation(forms_);
  return automation_->Start(QDBusConnection::sessionBus()) != AutomationStart::kNoBus;
}
