// The fourteen windows of the application, in the order they are created.
// The secondary windows and what the program shares with them.
#pragma once

struct AnalysisResults;
class DeviceSession;
class DiagnoseManager;
class QTimer;
class TAboutForm;
class TDiagMatrixForm;
class TDeviceForm;
class TExportForm;
class THeartRateForm;
class THelpForm;
class TLogForm;
class TMainForm;
class TMoreVariabilityForm;
class TPatientForm;
class TPrintForm;
class TPulseIndexesForm;
class TShowRecordForm;
class TVariabilityForm;

struct AppForms {
  TMainForm* main = nullptr;
  TLogForm* log = nullptr;
  TDeviceForm* device = nullptr;
  TShowRecordForm* showRecord = nullptr;
  THeartRateForm* heartRate = nullptr;
  TVariabilityForm* variability = nullptr;
  TPulseIndexesForm* pulseIndexes = nullptr;
  TPatientForm* patient = nullptr;
  TMoreVariabilityForm* moreVariability = nullptr;
  TPrintForm* print = nullptr;
  TAboutForm* about = nullptr;
  TDiagMatrixForm* diagMatrix = nullptr;
  THelpForm* help = nullptr;
  TExportForm* exportText = nullptr;
  // Owned by KavenorApp: the device session, with the record object, the
  // recording workflow, the acquisition and the transport, and the timers
  // that drive it (the main window stops the render timer on the other tabs).
  DeviceSession* session = nullptr;
  QTimer* renderTimer = nullptr;
  QTimer* systemTimer = nullptr;
  // Owned by KavenorApp: the analysis results of the current record.
  AnalysisResults* analysis = nullptr;
  // Owned by KavenorApp: the diagnosis database, for the editor and the report.
  DiagnoseManager* diagnosis = nullptr;
};
