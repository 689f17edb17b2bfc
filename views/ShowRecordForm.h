// The record viewer: a 5 s window of the open record on the plotting graph,
// the stored heart rate written along the curve, the scroll bar RecScrollBar,
// dragging with the mouse, and the two fragment markers ("Начало", "Конец")
// that follow the middle of the window while their ribbon button is down and
// stay at their time otherwise. The fragment the analysis views take is the
// time range between the markers.
//
// The record object is shared (the device window owns it); the main window
// supplies the current record path, the fragment buttons and what happens
// around opening through Hooks. Drawing is serialised by the view's lock; GUI
// thread only. Nothing here shows a message: failures leave the window empty.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "analysis/BeatEdits.h"
#include "analysis/BeatList.h"
#include "core/MString.h"
#include "plot/G2dGraph.h"
#include "views/FragmentRules.h"
#include "views/GraphScroller.h"
#include "views/base/GraphBox.h"
#include "views/base/PanelForm.h"
#include "views/RecordGraphs.h"
#include "storage/PGFiles.h"
#include "storage/PGFilesSurveyJob.h"

class BeatExtractionJob;
class OverviewReader;
class PGFiles;
class QLabel;
class QLineEdit;
class QPushButton;
class RecordOverview;
class QAbstractButton;
class QAction;
class QFileDialog;
class QMenu;
class QScrollBar;
class QTimer;
struct AnalysisResults;

class TShowRecordForm : public PanelForm {
  Q_OBJECT

public:
  static constexpr double kSpan = 5.0;           // seconds across the window, at first
  static constexpr double kAmplitudeSpan = 2.0;  // signal units top to bottom

  struct Hooks {
    std::function<MString()> currentPath;
    std::function<void(const MString&)> setCurrentPath;
    // A record opened with the dialog that has a time range (the recent list).
    std::function<void(const MString&)> recordOpened;
    // The analysis results were forgotten (views that keep their own copy).
    std::function<void()> resultsCleared;
    // The open dialog RecOD: the chosen path, empty when cancelled.
    std::function<QString()> askRecordPath;
    // The beats changed by an edit, an undo or a redo (views showing figures
    // of the beats recompute).
    std::function<void()> beatsEdited;
  };

  // A mark within this many pixels of the mouse is the one it acts on.
  static constexpr int kHitPixels = 7;
  static constexpr double kMarkPixels = 12.0;

  TShowRecordForm(PGFiles& record, AnalysisResults& results, QWidget* parent = nullptr);
  ~TShowRecordForm() override;

  // Hooks left empty keep what they replace (the dialog) or do nothing.
  void SetHooks(const Hooks& hooks);
  // The main window's toggle buttons SelFragStartButton and SelFragEndButton;
  // the viewer reads them, presses one from its menu, releases both and writes
  // the markers' times into their captions. Not owned.
  void SetFragmentButtons(QAbstractButton* start, QAbstractButton* end);

  // Asks for a record and opens it: the current path, hidden markers, the
  // analysis results forgotten, scrolling to one full window before the end.
  // False when the dialog was cancelled.
  bool OpenRecordWithDialog();
  // Shows the current record (the dialog when there is none); markers and
  // results stay.
  void ShowOpenedRecord();
  // Redraws the window starting near `time`; false when the record cannot be
  // sought (not open).
  bool DrawAt(double time);
  // Reactions to the fragment buttons.
  void StartButtonToggled();
  void EndButtonToggled();
  // The pop-up items: the marker jumps to the middle of the window and follows.
  void StartMarkerHere();
  void EndMarkerHere();
  // Both markers fixed where they are and both buttons released (leaving the panel).
  void FixMarkers();
  // A different record is about to be shown: markers hidden, scroll bar to 0,
  // buttons released.
  void ForgetRecord();

  // The fragment: the markers' times (the time under a following marker).
  double FragmentStart() const;
  double FragmentEnd() const;
  bool StartMarkerVisible() const;
  bool EndMarkerVisible() const;
  bool StartMarkerFollows() const;
  bool EndMarkerFollows() const;
  // Start of the window shown, seconds.
  double WindowStart() const { return windowStart_; }
  double Span() const;
  // The window's width (fragment::kViewerSpans, 5 s to 5 min), its middle kept.
  void SetViewSpan(double seconds);
  double ViewSpan() const { return span_; }
  void ZoomIn();
  void ZoomOut();
  // Shows the window around `time` (the overview strip's press).
  void JumpTo(double time);
  // "Вся запись": the markers at the record's first and last sample, fixed.
  void SelectWholeRecord();
  // The fragment's ends typed (hh:mm:ss, fragment::ParseClock): the marker
  // visible and fixed there, held to the record. False for a text that is not
  // a time (the edit then shows the marker's time again).
  bool SetFragmentStartText(const QString& text);
  bool SetFragmentEndText(const QString& text);
  // Record time of the first and of the last sample (after the last time
  // mark; known once the overview's reader is done, the last mark till then).
  double FirstSampleTime() const { return firstSample_; }
  double LastSampleTime() const { return lastSample_; }
  RecordOverview* Overview() const { return overview_; }
  // The wave of the window as last drawn.
  const recordgraphs::WindowSamples& WindowWave() const { return samples_; }
  // Waits for the overview's reading of the record and builds it.
  void WaitForOverview();
  // The walk over the whole record that opening leaves to a worker (its
  // properties after a crash, its index of marks) is under way; the window
  // shows its progress meanwhile and stays usable.
  bool OpenUnderWay() const { return survey_ && survey_->Started(); }
  // Waits for that walk and takes what it found: the properties (with the
  // beat edits among them) and the index. Beat edits wait for it first.
  void WaitForOpen();
  QLabel* OpenProgressLabel() const { return openProgress_; }

  // Draws the current window, with its markers, into `rect` of any painter at
  // `dpi` (the report places the graph on its page). Moves the record's read
  // position. False when nothing could be read.
  bool DrawInto(QPainter& painter, const QRect& rect, int dpi);

  // --- Beats ---
  // The automatic beats with the user's edits; empty until the extraction
  // of the record shown has finished.
  const BeatList& Beats() const { return beats_; }
  const BeatEdits& Edits() const { return edits_; }
  bool BeatsReady() const { return beatsReady_; }
  // Waits for the extraction under way and takes its beats.
  void WaitForBeats();
  // Beats found elsewhere in place of the extraction's (the edits are laid
  // over them as over the extracted ones): tests and demonstrations.
  void UseAutomaticBeats(BeatList beats);
  // A beat at the fiducial of the pulse nearest `time`; refused (false) when
  // a kept beat is already there or no record is open.
  bool AddBeatAt(double time);
  // The beat nearest `time` (within BeatEdits::kMatchSeconds) deleted.
  bool DeleteBeatAt(double time);
  // The beat nearest `from` moved to `to`.
  bool MoveBeat(double from, double to);
  bool UndoEdit();
  bool RedoEdit();
  // Box pixel of a time and back (the graph as last drawn).
  double PixelAt(double time) const;
  double TimeAtPixel(double x) const;
  // The index in Beats() of the shown beat (not deleted) whose mark lies
  // within kHitPixels of box column `x`; -1 when none.
  int BeatNear(double x) const;
  // What the tooltip at box column `x` says: the span's reason or the beat's
  // status; empty when there is nothing.
  QString ToolTipAt(double x) const;
  QAction* AddBeatItem() const { return addBeatItem_; }
  QAction* DeleteBeatItem() const { return deleteBeatItem_; }
  QAction* MoveBeatItem() const { return moveBeatItem_; }
  // The pop-up menu's items act on this box column (set by the pop-up).
  void SetMenuColumn(double x) { menuX_ = x; }

  G2dGraph& Graph() { return graph_; }
  GraphBox* MainPB() const { return box_; }
  QScrollBar* RecScrollBar() const { return scroll_; }
  QMenu* PopupMenu() const { return popup_; }
  QFileDialog* RecOD();

  // The mouse, as the paint box reports it (public for the tests).
  void MousePressed(int x);
  void MouseDragged(int x);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void StartBeats();
  void RebuildOverview();
  void UpdateOverviewMarks();
  void FindSampleRange();
  void ApplyShownRange();
  bool SetMarkerText(G2dMarker* marker, const QString& text);
  int RateTextMargin() const;
  void PollBeats();
  void TakeBeats();
  // After Open: the walk over the whole record started on a worker.
  void StartSurvey(bool properties);
  void TakeSurvey();
  void LoadEdits();
  // After an edit: saved into the record, the list rebuilt, the box redrawn.
  void EditsChanged();
  void PaintBeats(QPainter& painter);
  void ShowPopup(const QPoint& at);
  void LayoutAndDraw();
  void DrawFirstWindow();
  void ScrollChanged(int value);
  void SetScrollQuietly(int value);
  void ApplyRange(const fragment::ScrollRange& range, int position);
  void Repaint();
  void UpdateCaptions();
  void ButtonToggled(G2dMarker* own, G2dMarker* other, QAbstractButton* button);
  void MarkerHere(G2dMarker* marker, QAbstractButton* button, void (TShowRecordForm::*reaction)());
  void Follow(G2dMarker* marker);
  static void Fix(G2dMarker* marker);
  static double TimeOf(const G2dMarker* marker);
  bool PushMarkers();

  PGFiles& record_;
  AnalysisResults& results_;
  Hooks hooks_;
  G2dGraph graph_;
  G2dMarker* start_ = nullptr;
  G2dMarker* end_ = nullptr;
  GraphBox* box_ = nullptr;
  QScrollBar* scroll_ = nullptr;
  QMenu* popup_ = nullptr;
  QFileDialog* openDialog_ = nullptr;
  QAbstractButton* startButton_ = nullptr;
  QAbstractButton* endButton_ = nullptr;
  std::recursive_mutex lock_;
  double windowStart_ = 0.0;
  GraphScroller scroller_;
  // The graph's picture has been painted since it was last composed; later
  // paints (the marks alone changed) draw it as it is.
  bool pictureDrawn_ = false;

  std::unique_ptr<BeatExtractionJob> job_;
  std::unique_ptr<PGFilesSurveyJob> survey_;
  QLabel* openProgress_ = nullptr;
  // The record's beat edits are still to be read (its properties were not
  // found yet when it was opened).
  bool editsPending_ = false;
  QTimer* poll_ = nullptr;
  MString beatsPath_;  // the record the beats (being) extracted belong to
  double beatsEnd_ = 0.0;
  bool beatsReady_ = false;
  BeatList automatic_;
  BeatList beats_;
  BeatEdits edits_;
  recordgraphs::WindowSamples samples_;  // the window's wave, for the marks
  QAction* addBeatItem_ = nullptr;
  QAction* deleteBeatItem_ = nullptr;
  QAction* moveBeatItem_ = nullptr;
  RecordOverview* overview_ = nullptr;
  std::unique_ptr<OverviewReader> overviewReader_;
  std::vector<PGStatus> statuses_;
  double overviewFirst_ = 0.0, overviewLast_ = 0.0;
  bool statusesReady_ = false;
  double span_ = kSpan;
  double firstSample_ = 0.0, lastSample_ = 0.0;
  double knownLastSample_ = 0.0;  // as the overview's reader found it
  // Just after the record's last sample, as found at opening: up to a few
  // seconds past its last time mark, and so past EndTime.
  double samplesEnd_ = 0.0;
  QPushButton* zoomIn_ = nullptr;
  QPushButton* zoomOut_ = nullptr;
  QLabel* zoomLabel_ = nullptr;
  QPushButton* wholeButton_ = nullptr;
  QLineEdit* startEdit_ = nullptr;
  QLineEdit* endEdit_ = nullptr;
  QAction* undoItem_ = nullptr;
  QAction* redoItem_ = nullptr;
  double menuX_ = 0.0;
  // A mark being dragged: its beat's fiducial, and the box column it is at.
  bool draggingBeat_ = false;
  double dragFrom_ = 0.0;
  double dragX_ = 0.0;
  double dragPressX_ = 0.0;
};
