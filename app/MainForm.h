// The main window: the ribbon with its commands, the client panel that shows
// one secondary window's panel at a time (ShowPanel), the settings file with
// the recent records, the twice-a-second interface state, the device link's
// start when the window is first shown and the closing sequence. The device
// session and the other windows are reached through AppForms; the current
// record path is the session's recording workflow's. GUI thread only.
#pragma once

#include <functional>
#include <map>

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include "app/AppOptions.h"
#include "app/AppSettings.h"
#include "app/RibbonIcons.h"
#include "core/Clock.h"
#include "report/ReportPage.h"

class GraphBox;
class QAction;
class QFileDialog;
class QTimer;
class QToolButton;
class RecordingWorkflow;
class Ribbon;
struct AppForms;

class TMainForm : public QWidget {
  Q_OBJECT

public:
  static constexpr int kInterfaceMs = 500;
  static constexpr int kClientWidth = 724;
  static constexpr int kClientHeight = 501;
  static constexpr int kPreviewWidth = 301;
  static constexpr int kPreviewHeight = 64;

  // Ribbon tabs.
  enum Tab { kDeviceTab = 0, kInstrumentsTab = 1, kDiagnosisTab = 2 };

  // The dialogs, replaceable for tests.
  struct Prompts {
    // The save dialog of "Новая" (RecSaveDialog): the chosen path, empty when cancelled.
    std::function<QString()> recordPath;
    // A Yes/No question: true for "Да".
    std::function<bool(const QString& title, const QString& text)> confirm;
    // The record viewer's open dialog (RecOD): the chosen path, empty when cancelled.
    std::function<QString()> openRecordPath;
    // An information box.
    std::function<void(const QString& text)> inform;
  };

  // The other windows are reached through `forms`, which the start-up fills
  // before the window is shown.
  TMainForm(const AppOptions& options, const AppForms& forms, QWidget* parent = nullptr);
  ~TMainForm() override;

  // --- Panels ---
  void ShowPanel(QWidget* panel);
  QWidget* ShownPanel() const { return shown_; }
  // What runs when `panel` is replaced by another one.
  void SetLeaveStep(QWidget* panel, std::function<void()> step);
  // Puts the shown panel back into its own window (before the windows go).
  void ReleasePanel();

  // --- Settings and recent records ---
  void UpdateRecentList(const MString& path);
  void SaveSettings();
  AppSettings& Settings() { return settings_; }
  // Where the window opens: the `saved` place when at least its top strip of
  // 120 × 40 pixels lies on one of `screens` (then sized down to that screen),
  // else 80 % of `primary` centred on it, never below the client size the
  // screen allows. Rectangles are client areas as QWidget::geometry gives them.
  static QRect OpeningGeometry(const WindowPlace* saved, const QRect& primary, const QList<QRect>& screens);
  // Puts the window at its opening place from the settings (maximised again
  // when it was), before it is shown.
  void PlaceOnScreen();

  // --- State ---
  // The device session's.
  RecordingWorkflow& Recording() const;
  const QString& HelpFolder() const { return helpFolder_; }
  const QString& HelpFile() const { return helpFile_; }
  const MString& CommandLinePath() const { return commandLinePath_; }
  Ribbon* MainRibbon() const { return ribbon_; }
  QWidget* ContainerPanel() const { return container_; }
  GraphBox* DevPreviewPaintBox() const { return preview_; }
  QTimer* InterfaceTimer() const { return interfaceTimer_; }
  QAction* Action(const QString& name) const;
  QFileDialog* RecSaveDialog();

  void SetPrompts(const Prompts& prompts);
  // The last step of the closing sequence (the update check).
  void SetUpdateCheck(std::function<void()> check) { updateCheck_ = std::move(check); }

  // --- Handlers ---
  void InterfaceTimerTick();
  // Asked by the ribbon before the active tab changes.
  bool TabChanging(int newTab);
  void UsbEnum();
  void UsbDisconnect();
  void RecNewFile();
  void RecStart();
  void RecPause();
  void RecStop();
  // F5: stop the recording under way, or start one.
  void RecStartStop();
  void LogShow();
  void LogClear();
  void LogSave();
  void ShowHelp();
  void ShowAbout();
  void Print();
  void Exit();
  void RecentItemChosen(const QString& path);
  // The diagnosis editor's commands.
  void ExportDiagDB();
  void ImportDiagDB();
  void DiagAdd();
  void DiagUpdate();
  void DiagDelete();
  // Record and analysis commands.
  void OpenRecord();
  void ShowOpenedRecord();
  void ShowHeartRate();
  void ShowRateVariability();
  void ShowIndexes();
  void PatientInfo();
  void ExportRecToText();
  // A record another program opened through the automation: it becomes the
  // current record in every view, as a recent item does, with the fragment and
  // the analyses forgotten and a panel that showed something of the previous
  // record replaced by the viewer. The unit stays connected. The record
  // already current (and open) is left as it is. Only while idle with no
  // record being written. True when the record object is open on it.
  bool OpenClientRecord(const MString& path);
  // A second start of the program handed over its record, which
  // OpenClientRecord has opened: it joins the recent list and is shown in the
  // viewer, the window in front.
  void ShowHandedRecord(const MString& path);
  // The record a second start handed over was refused: says why, after the
  // bus call has been answered.
  void TellHandOverRefused(const MString& path, const MString& reason);
  // Restores and raises the window (a second start without a record).
  void BringToFront();
  // A record dropped onto the window: opened as a recent item is, unless a
  // recording is under way or ready (then the user is told why not). True
  // when it became the current record.
  bool OpenDroppedRecord(const MString& path);
  // A click on SelFragStartButton (start) or SelFragEndButton.
  void FragmentButtonClicked(bool start);
  // True when a record is open for analysis and both fragment markers are set;
  // otherwise tells the user what is missing.
  bool FragmentChecked();
  // Wires the record viewer and the record views to this window (start-up).
  void ConnectRecordViews();
  // The fragments the variability and pulse-indexes analyses were last asked
  // for; unset once the views were told to forget their results.
  struct AnalysedFragments {
    report::Span pulse, variability;
  };
  const AnalysedFragments& Analysed() const { return analysed_; }
  // The closing sequence without hiding the window: device link detached and
  // destroyed, settings saved. Runs once.
  void Shutdown();

signals:
  // The window was closed; the application ends.
  void closed();
  // The analysis views were told to forget their results (another record,
  // or the viewer's fragment gone).
  void analysisCleared();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void BuildActions();
  void BuildRibbon();
  // The ribbon's two controls that are not buttons.
  QWidget* MakePreview();
  QWidget* MakeFragmentButtons();
  void FirstShow();
  void SetHelpFile(const QString& name);
  void ViewCurrentRecord();
  // Idle, the record closed with its properties; says so when they are lost.
  void LeaveRecording();
  void ForgetAnalysis();
  void ClearAnalysisViews();
  void Inform(const QString& text);
  QAction* MakeAction(const char* name, const QString& caption, RibbonGlyph glyph, void (TMainForm::*handler)());

  AppOptions options_;
  const AppForms& forms_;
  MSystemClock systemClock_;
  MClock* clock_;
  AppSettings settings_;
  Prompts prompts_;
  std::function<void()> updateCheck_;
  AnalysedFragments analysed_;

  Ribbon* ribbon_ = nullptr;
  QWidget* container_ = nullptr;
  GraphBox* preview_ = nullptr;
  QTimer* interfaceTimer_ = nullptr;
  QObject* actionManager_ = nullptr;
  QFileDialog* recSaveDialog_ = nullptr;
  QToolButton* fragStart_ = nullptr;
  QToolButton* fragEnd_ = nullptr;

  QWidget* shown_ = nullptr;
  QWidget* shownParent_ = nullptr;
  std::map<QWidget*, std::function<void()>> leaveSteps_;

  QString baseCaption_;
  QString helpFolder_;
  QString helpFile_;
  MString commandLinePath_;
  bool shownOnce_ = false;
  bool shutDown_ = false;
  bool interfaceBusy_ = false;
};
