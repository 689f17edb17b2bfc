#include "app/KavenorApp.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/AboutForm.h"
#include "app/DeviceForm.h"
#include "app/HelpForm.h"
#include "app/LogForm.h"
#include "app/MainForm.h"
#include "analysis/AnalysisResults.h"
#include "core/Clock.h"
#include "views/ExportForm.h"
#include "views/HeartRateForm.h"
#include "views/PatientForm.h"
#include "views/ShowRecordForm.h"

KavenorApp::KavenorApp(const AppOptions& options) {
  MClock& clock = options.clock != nullptr ? *options.clock : SystemClock();
  forms_.analysis = new AnalysisResults();
  forms_.main = new TMainForm(options, forms_);
  forms_.log = new TLogForm();
  forms_.device = new TDeviceForm(clock, options.wallClock);
  PGFiles& record = forms_.device->Record();
  forms_.showRecord = new TShowRecordForm(record, *forms_.analysis);
  forms_.heartRate = new THeartRateForm(record);
  forms_.variability = new PanelForm(QStringLiteral("VariabilityForm"));
  forms_.pulseIndexes = new PanelForm(QStringLiteral("PulseIndexesForm"));
  RecordingWorkflow& recording = forms_.device->Recording();
  forms_.patient = new TPatientForm(record, [&recording] { return recording.CurrentPath(); });
  forms_.moreVariability = new PanelForm(QStringLiteral("MoreVariabilityForm"));
  forms_.print = new PanelForm(QStringLiteral("PrintForm"));
  forms_.about = new TAboutForm();
  forms_.diagMatrix = new PanelForm(QStringLiteral("DiagMatrixForm"));
  forms_.help = new THelpForm();
  forms_.exportText = new TExportForm(record);

  TLogForm* log = forms_.log;
  forms_.main->SetLeaveStep(log->ContainerPanel(), [log] { log->StopRefresh(); });
  forms_.main->ConnectRecordViews();
}

namespace {

template <typename T>
void Destroy(T*& form) {
  delete form;
  form = nullptr;
}

}  // namespace

KavenorApp::~KavenorApp() {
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
  Destroy(forms_.analysis);
}

void KavenorApp::Show() {
  TMainForm* main = forms_.main;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), main->size());
    frame.moveCenter(screen->availableGeometry().center());
    main->move(frame.topLeft());
  }
  main->show();
}
