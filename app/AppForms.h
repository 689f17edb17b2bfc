// The fourteen windows of the application, in the order they are created.
// The windows of the variability and pulse-indexes views, the report and the
// diagnosis editor are empty panels until their own code joins them.
#pragma once

struct AnalysisResults;
class PanelForm;
class TAboutForm;
class TDeviceForm;
class TExportForm;
class THeartRateForm;
class THelpForm;
class TLogForm;
class TMainForm;
class TPatientForm;
class TShowRecordForm;

struct AppForms {
  TMainForm* main = nullptr;
  TLogForm* log = nullptr;
  TDeviceForm* device = nullptr;
  TShowRecordForm* showRecord = nullptr;
  THeartRateForm* heartRate = nullptr;
  PanelForm* variability = nullptr;
  PanelForm* pulseIndexes = nullptr;
  TPatientForm* patient = nullptr;
  PanelForm* moreVariability = nullptr;
  PanelForm* print = nullptr;
  TAboutForm* about = nullptr;
  PanelForm* diagMatrix = nullptr;
  THelpForm* help = nullptr;
  TExportForm* exportText = nullptr;
  // Owned by KavenorApp: the analysis results of the current record.
  AnalysisResults* analysis = nullptr;
};
