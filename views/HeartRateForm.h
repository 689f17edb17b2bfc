// The heart-rate view: a fragment of the record as two stacked graphs that
// scroll together, the pulse wave above ("Плетизмограмма") and the stored heart
// rate below ("ЧСС", each entry labelled with its value) with the beat-to-beat
// rate of the viewer's beats (60 / interval, the user's edits included) beside
// it, and a zoom that widens the window in steps of 5 s up to the fragment's
// length. The fragment's mean, minimum and maximum rate are written above the
// graphs. A stored rate of 0 (before the first beat) is no rate: neither drawn
// nor counted. Each ShowFragment opens at the fragment's start, zoom 1. The fragment
// is taken anew at every ShowFragment. The record object is shared (the device
// window owns it). Drawing is serialised by the view's lock; GUI thread only.
//
// Under the rate a small graph shows the contour trend of the fragment: the
// indexes of each minute's average beat (analysis/AverageBeat.h), one or two
// chosen in the combos, the minutes' points joined (a minute without a value
// breaks the line), the window the graphs show shaded. It is computed by a
// ContourTrendJob once the beats are there, its progress shown meanwhile; a
// new fragment, changed beats or another record start it again, and StopTrend
// (the panel left) or the view's end cancel it.
#pragma once

#include <functional>
#include <mutex>

#include <QString>

#include "analysis/BeatList.h"
#include "analysis/ContourTrendJob.h"
#include "analysis/HeartRateSeries.h"
#include "plot/G2dGraph.h"
#include "views/GraphScroller.h"
#include "views/base/GraphBox.h"
#include "views/base/PanelForm.h"

class PGFiles;
class QComboBox;
class QLabel;
class QProgressBar;
class QTimer;
class QScrollBar;
class QSpinBox;
class QSplitter;

class THeartRateForm : public PanelForm {
  Q_OBJECT

public:
  static constexpr double kAmplitudeSpan = 2.0;
  // The rate graph spans 2.2 times the larger distance of the extremes from
  // the mean; never less than this many beats per minute, so that a flat rate
  // still has a scale.
  static constexpr double kMinRateSpan = 4.0;
  static constexpr int kMinPaintBoxHeight = 100;
  static constexpr int kMinTrendBoxHeight = 80;
  static constexpr double kTrendEvery = 60.0;  // seconds: one point a minute

  explicit THeartRateForm(PGFiles& record, QWidget* parent = nullptr);
  ~THeartRateForm() override;

  // How the view tells the user something (a message box; tests replace it).
  void SetInform(std::function<void(const QString&)> inform) { inform_ = std::move(inform); }
  // Where the beats come from (the record viewer's, edits included); none
  // when not set or when it gives null.
  void SetBeats(std::function<const BeatList*()> beats) { beats_ = std::move(beats); }

  // Takes the fragment, computes its rate figures, sets up the scroll bar and
  // draws. A fragment whose end is not after its start is refused with
  // "Пожалуйста, укажите фрагмент записи для анализа!" (false).
  bool ShowFragment(double start, double end);
  // Spans from the zoom and the rate figures, then DrawAt(scroll position).
  void Layout();
  // Draws both graphs from `time`; false when the record cannot be sought.
  bool DrawAt(double time);
  // Draws the current window of both graphs into two rectangles of any
  // painter at `dpi` (the report). Moves the record's read position.
  bool DrawInto(QPainter& painter, const QRect& signalRect, const QRect& rateRect, int dpi);

  double FragmentStart() const { return start_; }
  double FragmentEnd() const { return end_; }
  // The stored rate's figures of the fragment (entries of 0 left out).
  const HeartRateSummary& Summary() const { return summary_; }
  // The beat-to-beat rate's figures of the fragment (count 0 without beats).
  const HeartRateSummary& BeatSummary() const { return beatSummary_; }
  QLabel* RateSummaryLabel() const { return summaryLabel_; }
  double WindowStart() const { return windowStart_; }
  // Width of the window, seconds.
  double WindowWidth() const;
  int Zoom() const { return zoom_; }

  G2dGraph& SignalGraph() { return signal_; }
  G2dGraph& RateGraph() { return rate_; }
  GraphBox* SignalPB() const { return signalBox_; }
  GraphBox* RatePB() const { return rateBox_; }
  QScrollBar* RecScrollBar() const { return scroll_; }
  QSpinBox* ZoomUpDown() const { return zoomBox_; }
  QLabel* ZoomLabel() const { return zoomLabel_; }

  void MousePressed(int x);
  void MouseDragged(int x);

  // The contour trend. The combos' items are the contour indexes in table
  // order (the second's first item "—", none); item data the index's place.
  GraphBox* TrendPB() const { return trendBox_; }
  QComboBox* TrendIndexBox() const { return trendFirst_; }
  QComboBox* TrendSecondBox() const { return trendSecond_; }
  QProgressBar* TrendProgress() const { return trendProgress_; }
  QLabel* TrendStatusLabel() const { return trendStatus_; }
  // The windows of the last finished trend; empty while one is computed.
  const std::vector<ContourTrendWindow>& Trend() const { return trend_; }
  bool TrendRunning() const { return trendJob_.Started() && !trendTaken_; }
  // Cancels a trend under way; the next ShowFragment starts it again.
  void StopTrend();
  // Polls the job (the view's timer does it every kTrendPollMs): shows its
  // progress, takes a finished trend, starts one when the beats have come.
  void PollTrend();
  static constexpr int kTrendPollMs = 100;

private:
  void ZoomChanged(int value);
  void ScrollChanged(int value);
  double Fill(G2dGraph& signal, G2dGraph& rate, double time);
  void SetUpRateChannel(G2dGraph& graph);
  double RateSpan() const;
  void PaintBeatRate(QPainter& painter, const G2dGraph& rate);
  // The beat-to-beat figures from the beats as they are now, and the text.
  void SummariseBeats();
  void ShowSummaryText();
  void StartTrend();
  void PaintTrend(QPainter& painter);
  void ShowTrendStatus();

  PGFiles& record_;
  std::function<void(const QString&)> inform_;
  std::function<const BeatList*()> beats_;
  HeartRateSummary beatSummary_;
  size_t beatsSeen_ = 0;  // beats in the list the figures were taken from
  QLabel* summaryLabel_ = nullptr;
  G2dGraph signal_;
  G2dGraph rate_;
  GraphBox* signalBox_ = nullptr;
  GraphBox* rateBox_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QScrollBar* scroll_ = nullptr;
  QSpinBox* zoomBox_ = nullptr;
  QLabel* zoomLabel_ = nullptr;
  std::recursive_mutex lock_;
  double start_ = 0.0;
  double end_ = 0.0;
  HeartRateSummary summary_;
  int zoom_ = 1;
  double windowStart_ = 0.0;
  GraphScroller scroller_;
  bool shown_ = false;

  QComboBox* trendFirst_ = nullptr;
  QComboBox* trendSecond_ = nullptr;
  QProgressBar* trendProgress_ = nullptr;
  QLabel* trendStatus_ = nullptr;
  GraphBox* trendBox_ = nullptr;
  QTimer* trendTimer_ = nullptr;
  ContourTrendJob trendJob_;
  bool trendTaken_ = true;     // the job's result taken (or none started)
  bool trendWanted_ = false;   // a trend of the fragment is to be computed
  size_t trendBeats_ = 0;      // beats in the list the trend was started on
  MString trendPath_;          // the record it was started on
  std::vector<ContourTrendWindow> trend_;
};
