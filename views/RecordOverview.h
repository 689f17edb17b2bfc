// The whole-record overview strip of the record viewer: the stored heart rate
// and the beat-to-beat rate of the whole record, binned to columns, the spans
// that cannot hold beats, the window shown and the marked fragment; a press
// or a drag on it asks the viewer to show that moment. The binning
// (BuildOverview) is plain arithmetic; the stored rate of a day's record is
// read on a worker thread of its own (OverviewReader) through a handle of its
// own, so that opening stays quick. GUI thread for the widget.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QImage>
#include <QWidget>

#include "analysis/BeatList.h"
#include "core/MString.h"

struct PGStatus;

struct OverviewData {
  static constexpr int kBins = 2048;          // at most
  static constexpr double kMinBinSeconds = 3.0;
  double first = 0.0, last = 0.0;  // the record's range, seconds
  // Per bin, NaN where there is nothing: the mean stored rate (entries of 0,
  // before the first beat, left out) and the mean beat-to-beat rate of the
  // kept intervals (60 / interval), beats per minute.
  std::vector<float> storedRate;
  std::vector<float> beatRate;
  // The rate axis: the range both curves keep within, widened to 20/min at least.
  float low = 50.0f, high = 100.0f;
  std::vector<UnusableSpan> spans;

  bool Empty() const { return !(last > first); }
  int BinOf(double t) const;
};

// Bins the stored rate entries and the beats over first ... last.
OverviewData BuildOverview(const std::vector<PGStatus>& statuses, const BeatList& beats, double first,
                           double last);

// Reads every status entry of a record file on a worker thread. Start, Take,
// Cancel and the destructor belong to the owner thread.
class OverviewReader {
 public:
  OverviewReader() = default;
  ~OverviewReader();
  OverviewReader(const OverviewReader&) = delete;
  OverviewReader& operator=(const OverviewReader&) = delete;

  // False when the file cannot be opened (nothing started).
  bool Start(const MString& path);
  void Cancel();
  bool Started() const { return worker_.joinable(); }
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Waits for the worker; the entries and the record's range (from its first
  // time mark to its last), and the time of its very last sample.
  std::vector<PGStatus> Take(double* first, double* last, double* lastSample = nullptr);

 private:
  std::thread worker_;
  std::vector<PGStatus> statuses_;
  double first_ = 0.0, last_ = 0.0, lastSample_ = 0.0;
  std::atomic<bool> done_{false};
};

class RecordOverview : public QWidget {
  Q_OBJECT

 public:
  explicit RecordOverview(QWidget* parent = nullptr);

  void SetData(OverviewData data);
  const OverviewData& Data() const { return data_; }
  // The window shown and the fragment (either end NaN when not marked).
  void SetWindow(double from, double to);
  void SetFragment(double from, double to);
  // The time under a column and back.
  double TimeAt(double x) const;
  double XOf(double t) const;
  // Drawn into any painter (the widget paints itself through it).
  void Draw(QPainter& painter, const QRect& rect) const;

  QSize sizeHint() const override { return QSize(400, 64); }

 signals:
  // Pressed or dragged at a moment of the record.
  void jumpRequested(double time);

 protected:
  // The tooltip names the time under the mouse.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  OverviewData data_;
  double windowFrom_ = 0.0, windowTo_ = 0.0;
  double fragmentFrom_ = 0.0, fragmentTo_ = 0.0;
  bool fragmentShown_ = false;
  mutable QImage curves_;
  mutable bool curvesDirty_ = true;
};
