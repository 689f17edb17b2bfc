// The fourteen windows of the application, in the order they are created.
// The secondary windows and what the program shares with them.
#pragma once

struct AnalysisResults;
class DiagnoseManager;
class PanelForm;
class TAboutForm;
class TDiagMatrixForm;
class TDeviceForm;
class TExportForm;
class THeartRateForm;
class THelpForm;
class TLogForm;
class TMainForm;
class TPatientForm;
class TPrintForm;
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
  TPrintForm* print = nullptr;
  TAboutForm* about = nullptr;
  TDiagMatrixForm* diagMatrix = nullptr;
  THelpForm* help = nullptr;
  TExportForm* exportText = nullptr;
  // Owned by KavenorApp: the analysis results of the current record.
  AnalysisResults* analysis = nullptr;
  // Owned by KavenorApp: the diagnosis database, for the editor and the report.
  DiagnoseManager* diagnosis = nullptr;
};
