// The fourteen windows of the application, in the order they are created.
// The windows of the record viewer, the analysis views, the patient card, the
// report and the text export are empty panels until
// their own code joins them.
#pragma once

struct AnalysisResults;
class DiagnoseManager;
class PanelForm;
class TAboutForm;
class TDiagMatrixForm;
class TDeviceForm;
class THelpForm;
class TLogForm;
class TMainForm;
class TPrintForm;

struct AppForms {
  TMainForm* main = nullptr;
  TLogForm* log = nullptr;
  TDeviceForm* device = nullptr;
  PanelForm* showRecord = nullptr;
  PanelForm* heartRate = nullptr;
  PanelForm* variability = nullptr;
  PanelForm* pulseIndexes = nullptr;
  PanelForm* patient = nullptr;
  PanelForm* moreVariability = nullptr;
  TPrintForm* print = nullptr;
  TAboutForm* about = nullptr;
  TDiagMatrixForm* diagMatrix = nullptr;
  THelpForm* help = nullptr;
  PanelForm* exportText = nullptr;
  // Owned by KavenorApp: the analysis results of the current record.
  AnalysisResults* analysis = nullptr;
  // Owned by KavenorApp: the diagnosis database, for the editor and the report.
  DiagnoseManager* diagnosis = nullptr;
};
