#include "app/KavenorApp.h"

#include <QGuiApplication>
#include <QAction>
#include <QSessionManager>
#include <QTimer>

#include <memory>

#include "app/AboutForm.h"
#include "app/AppAutomation.h"
#include "app/DeviceForm.h"
#include "app/HelpForm.h"
#include "app/LogForm.h"
#include "app/MainForm.h"
#include "app/QuitSignals.h"
#include "app/RecordingLog.h"
#include "core/qt/QtText.h"
#include "app/StandardDialogs.h"
#include "analysis/AnalysisResults.h"
#include "analysis/IndexIds.h"
#include "core/Clock.h"
#include "analysis/StandardHrv.h"
#include "diagnosis/DiagnoseManager.h"
#include "report/PrintForm.h"
#include "views/DiagMatrixForm.h"
#include "views/ExportForm.h"
#include "views/HeartRateForm.h"
#include "views/MoreVariabilityForm.h"
#include "views/PatientForm.h"
#include "views/PulseIndexesForm.h"
#include "views/ShowRecordForm.h"
#include "views/VariabilityForm.h"

namespace {

MClock& ClockOf(const AppOptions& options) { return options.clock != nullptr ? *options.clock : SystemClock(); }

}  // namespace

KavenorApp::KavenorApp(const AppOptions& options)
    : session_(ClockOf(options), options.wallClock), minimised_(options.automationStart) {
  InstallQtRussian();
  forms_.session = &session_;
  // The session's two timers, running from now on; the main window stops the
  // render timer while another tab than the device tab is active.
  renderTimer_ = std::make_unique<QTimer>();
  renderTimer_->setObjectName(QStringLiteral("RenderTimer"));
  renderTimer_->setInterval(DeviceSession::kRenderMs);
  renderTimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(renderTimer_.get(), &QTimer::timeout, renderTimer_.get(), [this] { session_.RenderTick(); });
  systemTimer_ = std::make_unique<QTimer>();
  systemTimer_->setObjectName(QStringLiteral("SystemTimer"));
  systemTimer_->setInterval(DeviceSession::kSystemMs);
  QObject::connect(systemTimer_.get(), &QTimer::timeout, systemTimer_.get(), [this] { session_.SystemTick(); });
  forms_.renderTimer = renderTimer_.get();
  forms_.systemTimer = systemTimer_.get();
  forms_.analysis = new AnalysisResults();
  forms_.diagnosis = new DiagnoseManager(DefaultSharedDatabasePath(), DefaultUserDatabasePath());
  {
    // Limits may name the standard figures and the own tables' numbers by id
    // too; the editor lists the ids, and so keeps such limits when it saves.
    std::vector<MString> ids;
    for (const std::string& id : StandardIndexIds()) ids.push_back(MString::FromUtf8(id));
    for (const MString& id : OwnIndexIdKeys()) ids.push_back(id);
    for (const MString& id : ContourIndexIdKeys()) ids.push_back(id);
    forms_.diagnosis->AddFeatureKeys(ids);
  }
  forms_.main = new TMainForm(options, forms_);
  forms_.log = new TLogForm();
  forms_.device = new TDeviceForm(session_);
  renderTimer_->start();
  systemTimer_->start();
  PGFiles& record = session_.Record();
  forms_.showRecord = new TShowRecordForm(record, *forms_.analysis);
  forms_.heartRate = new THeartRateForm(record);
  // The beat-to-beat rate of the beats the viewer shows, the user's edits included.
  forms_.heartRate->SetBeats([viewer = forms_.showRecord]() -> const BeatList* {
    return viewer->BeatsReady() ? &viewer->Beats() : nullptr;
  });
  forms_.variability = new TVariabilityForm(record, *forms_.analysis);
  forms_.pulseIndexes = new TPulseIndexesForm(record, *forms_.analysis);
  RecordingWorkflow& recording = session_.Recording();
  forms_.patient = new TPatientForm(record, [&recording] { return recording.CurrentPath(); });
  forms_.moreVariability = new TMoreVariabilityForm(*forms_.analysis);
  {
    // The report reads the current record's patient card, both index tables
    // and the main window's title at each rendering.
    TPrintForm::Hooks hooks;
    AppForms* forms = &forms_;
    hooks.collect = [forms] {
      report::ReportInputs in;
      in.patient = report::PatientData::FromProperties(forms->session->Record().Properties());
      in.pulseTable = &forms->analysis->PulseTable();
      in.variabilityTable = &forms->analysis->VariabilityTable();
      in.standard = &forms->analysis->standard;
      in.programTitle = forms->main->windowTitle();
      // The graphs of the analysis views, drawn into their sections.
      TPulseIndexesForm* pulse = forms->pulseIndexes;
      in.contourTable = &pulse->ContourTable();
      TVariabilityForm* hrv = forms->variability;
      TMoreVariabilityForm* details = forms->moreVariability;
      // What the variability figures came from: the view's last sample.
      report::SetBeatSummary(in, forms->analysis->variability, hrv->SampleStart(), hrv->SampleEnd());
      const TShowRecordForm* viewer = forms->showRecord;
      if (viewer->StartMarkerVisible() && viewer->EndMarkerVisible())
        in.fragment = report::Span::Of(viewer->FragmentStart(), viewer->FragmentEnd());
      // The fragments the two analyses were last asked for, so that the
      // report can tell results of the viewer's fragment from those of an
      // earlier one.
      const TMainForm::AnalysedFragments& analysed = forms->main->Analysed();
      in.pulseFragment = analysed.pulse;
      in.variabilityFragment = analysed.variability;
      if (analysed.variability.set) in.variabilitySample = report::Span::Of(hrv->SampleStart(), hrv->SampleEnd());
      const auto dots = [](double dpi) { return static_cast<int>(dpi + 0.5); };
      in.pulseWave = [pulse, dots](QPainter& p, const QRect& r, double dpi) { pulse->DrawInto(p, r, dots(dpi)); };
      in.rhythmogram = [hrv, dots](QPainter& p, const QRect& r, double dpi) { hrv->DrawRateChart(p, r, dots(dpi)); };
      in.histogram = [hrv, dots](QPainter& p, const QRect& r, double dpi) { hrv->DrawSpectChart(p, r, dots(dpi)); };
      in.scatter = [hrv, dots](QPainter& p, const QRect& r, double dpi) { hrv->DrawScatChart(p, r, dots(dpi)); };
      in.spectrum = [details, dots](QPainter& p, const QRect& r, double dpi) { details->DrawFFTChart(p, r, dots(dpi)); };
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
  forms_.exportText = new TExportForm(record);

  // The measurement to diagnose: the analyses' tables and the age on the
  // patient card of the current record.
  forms_.diagnosis->SetSources({&forms_.analysis->PulseTable(), &forms_.analysis->VariabilityTable(),
                                [&record] { return PatientAge(record.Properties()); }, &forms_.analysis->standardTable,
                                &forms_.pulseIndexes->ContourTable()});

  TLogForm* log = forms_.log;
  forms_.main->SetLeaveStep(log->ContainerPanel(), [log] { log->StopRefresh(); });
  // The log's panel is shown in the main window; its own window stays hidden.
  log->SetDialogOwner(forms_.main);
  forms_.main->ConnectRecordViews();

  // The variability views switch between themselves; the pulse-indexes view
  // lets go of its markers when its panel is left.
  TMainForm* main = forms_.main;
  TVariabilityForm* variability = forms_.variability;
  TMoreVariabilityForm* moreVariability = forms_.moreVariability;
  TPulseIndexesForm* pulseIndexes = forms_.pulseIndexes;
  const auto showPanel = [main](PanelForm* form) { main->ShowPanel(form->ContainerPanel()); };
  variability->SetShowPanel(showPanel);
  moreVariability->SetShowPanel(showPanel);
  variability->SetDetailsForm(moreVariability);
  main->SetLeaveStep(pulseIndexes->ContainerPanel(), [pulseIndexes] { pulseIndexes->LeavePanel(); });
  // The stiffness index is made from the height on the card.
  QObject::connect(forms_.patient, &TPatientForm::CardSaved, pulseIndexes, &TPulseIndexesForm::PatientCardChanged);
  THeartRateForm* heartRate = forms_.heartRate;
  main->SetLeaveStep(heartRate->ContainerPanel(), [heartRate] { heartRate->StopTrend(); });

  // The recording's start, pause, resumption and stop go to the event log:
  // looked for after each recording command and on every interface tick, so
  // that a change made through automation is logged too.
  const auto recordingLog = std::make_shared<RecordingLog>();
  const auto checkRecording = [recordingLog, &recording] {
    recordingLog->Check(recording.State(), recording.CurrentPath(), recording.RecordTime());
  };
  checkRecording();
  for (const char* name : {"RecStartAction", "RecPauseAction", "RecStopAction"})
    if (QAction* action = main->Action(QString::fromLatin1(name)))
      QObject::connect(action, &QAction::triggered, main, checkRecording);
  QObject::connect(main->InterfaceTimer(), &QTimer::timeout, main, checkRecording);
}

namespace {

template <typename T>
void Destroy(T*& form) {
  delete form;
  form = nullptr;
}

}  // namespace

KavenorApp::~KavenorApp() {
  quitSignals_.reset();
  automation_.reset();  // no calls into windows that are going
  forms_.main->Shutdown();
  forms_.main->ReleasePanel();
  // Reverse order of creation, the main window last; the session, which
  // closes a record still open, outlives them all.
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
  main->PlaceOnScreen();
  if (minimised_) {
    main->showMinimized();
  } else {
    main->show();
  }
}

void KavenorApp::CloseRecord() {
  RecordingWorkflow& recording = session_.Recording();
  if (recording.State() != kRecordingIdle || session_.Record().IsOpen()) recording.Stop();
}

void KavenorApp::CommitData() {
  PGFiles& record = session_.Record();
  if (!record.IsOpen()) return;
  record.SaveProperties();
  record.Sync();
}

void KavenorApp::HandleSessionEnd() {
  if (quitSignals_) return;
  quitSignals_ = std::make_unique<QuitSignals>();
  TMainForm* main = forms_.main;
  QObject::connect(quitSignals_.get(), &QuitSignals::received, main, [this, main](int) {
    CloseRecord();
    main->SetUpdateCheck(nullptr);  // no waiting on the network at a logout
    main->close();
  });
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (application == nullptr) return;
#ifndef QT_NO_SESSIONMANAGER
  QObject::connect(application, &QGuiApplication::commitDataRequest, main, [this](QSessionManager&) { CommitData(); });
#endif
  QObject::connect(application, &QCoreApplication::aboutToQuit, main, [this] { CloseRecord(); });
}

bool KavenorApp::StartAutomation() {
  if (automation_) return true;
  automation_ = MakeAppAutomation(forms_);
  return automation_->Start(QDBusConnection::sessionBus()) != AutomationStart::kNoBus;
}
