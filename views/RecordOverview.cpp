#include "views/RecordOverview.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QPainter>
#include <QPolygonF>

#include "storage/PGFiles.h"
#include "views/FragmentRules.h"

namespace {

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
// Rates outside this range are not heart rates (a stored rate of 0 before the
// first beat, a damaged entry).
constexpr double kLowestRate = 20.0;
constexpr double kHighestRate = 300.0;
constexpr float kMinAxisSpan = 20.0f;

const QColor kStoredColour(0, 128, 0);
const QColor kBeatColour(0, 114, 178);
const QColor kWindowColour(213, 94, 0);
const QColor kFragmentColour(0, 158, 115, 60);

}  // namespace

int OverviewData::BinOf(double t) const {
  if (Empty() || !std::isfinite(t)) return -1;
  const int bins = static_cast<int>(storedRate.size());
  const int b = static_cast<int>((t - first) / (last - first) * bins);
  return b < 0 || b >= bins ? (b == bins ? bins - 1 : -1) : b;
}

OverviewData BuildOverview(const std::vector<PGStatus>& statuses, const BeatList& beats, double first,
                           double last) {
  OverviewData d;
  d.first = first;
  d.last = last;
  if (d.Empty()) return d;
  // A bin holds a few beats at least, so that a short record's curves do not
  // fall apart into single beats.
  const int bins = static_cast<int>(
      std::clamp((last - first) / OverviewData::kMinBinSeconds, 1.0, static_cast<double>(OverviewData::kBins)));
  d.storedRate.assign(static_cast<size_t>(bins), kNone);
  d.beatRate.assign(static_cast<size_t>(bins), kNone);
  d.spans = beats.spans;
  std::vector<double> sum(static_cast<size_t>(bins), 0.0);
  std::vector<int> count(static_cast<size_t>(bins), 0);
  const auto average = [&](std::vector<float>& out) {
    for (int b = 0; b < bins; ++b) {
      out[static_cast<size_t>(b)] = count[static_cast<size_t>(b)] > 0
                                        ? static_cast<float>(sum[static_cast<size_t>(b)] / count[static_cast<size_t>(b)])
                                        : kNone;
      sum[static_cast<size_t>(b)] = 0;
      count[static_cast<size_t>(b)] = 0;
    }
  };
  for (const PGStatus& s : statuses) {
    const double rate = s.heartRate / 100.0;
    if (rate < kLowestRate || rate > kHighestRate) continue;
    const int b = d.BinOf(s.recordTime / 1000.0);
    if (b < 0) continue;
    sum[static_cast<size_t>(b)] += rate;
    ++count[static_cast<size_t>(b)];
  }
  average(d.storedRate);
  for (const Beat& beat : beats.beats) {
    if (!IsKept(beat.status) || !(beat.interval > 0)) continue;
    const double rate = 60.0 / beat.interval;
    if (rate < kLowestRate || rate > kHighestRate) continue;
    const int b = d.BinOf(beat.fiducialTime);
    if (b < 0) continue;
    sum[static_cast<size_t>(b)] += rate;
    ++count[static_cast<size_t>(b)];
  }
  average(d.beatRate);
  // The axis holds the 1st to the 99th percentile of both curves' bins, so
  // that a single wild bin does not flatten the day.
  std::vector<float> all;
  for (const auto* v : {&d.storedRate, &d.beatRate})
    for (float r : *v)
      if (std::isfinite(r)) all.push_back(r);
  if (!all.empty()) {
    std::sort(all.begin(), all.end());
    d.low = all[all.size() / 100];
    d.high = all[all.size() - 1 - all.size() / 100];
    if (d.high - d.low < kMinAxisSpan) {
      const float mid = (d.high + d.low) / 2;
      d.low = mid - kMinAxisSpan / 2;
      d.high = mid + kMinAxisSpan / 2;
    }
  }
  return d;
}

// --- Reader ---

OverviewReader::~OverviewReader() { Cancel(); }

bool OverviewReader::Start(const MString& path) {
  Cancel();
  auto file = std::make_shared<PGFiles>();
  if (!file->Open(path)) return false;
  done_.store(false);
  worker_ = std::thread([this, file] {
    file->ReadTimeline(nullptr, &statuses_);
    first_ = file->FirstMarkTime() >= 0 ? file->FirstMarkTime() : file->StartTime();
    last_ = lastSample_ = file->EndTime();
    // The samples after the last time mark (a few seconds) are the record's too.
    if (file->StartTime() < file->EndTime() && file->SeekTime(file->EndTime())) {
      double values[100], times[100];
      for (int n; (n = file->ReadSamples(values, times, 100)) > 0;) lastSample_ = times[n - 1];
    }
    file->CloseWithoutSaving();
    done_.store(true, std::memory_order_release);
  });
  return true;
}

void OverviewReader::Cancel() {
  // Reading the entries cannot be interrupted; it takes a fraction of a second
  // even for a day's record.
  if (worker_.joinable()) worker_.join();
  statuses_.clear();
}

std::vector<PGStatus> OverviewReader::Take(double* first, double* last, double* lastSample) {
  if (worker_.joinable()) worker_.join();
  if (first != nullptr) *first = first_;
  if (last != nullptr) *last = last_;
  if (lastSample != nullptr) *lastSample = lastSample_;
  return std::move(statuses_);
}

// --- Widget ---

RecordOverview::RecordOverview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OverviewPB"));
  setMinimumHeight(48);
  setCursor(Qt::PointingHandCursor);
}

bool RecordOverview::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  QString text = QStringLiteral("Вся запись: ЧСС записанная (зелёная) и по ударам (синяя); щелчок — перейти");
  if (!data_.Empty())
    text = QString::fromStdString(fragment::ClockText(TimeAt(help->pos().x()))) + QStringLiteral(" — ") + text;
  QToolTip::showText(help->globalPos(), text, this);
  return true;
}

void RecordOverview::SetData(OverviewData data) {
  data_ = std::move(data);
  curvesDirty_ = true;
  update();
}

void RecordOverview::SetWindow(double from, double to) {
  windowFrom_ = from;
  windowTo_ = to;
  update();
}

void RecordOverview::SetFragment(double from, double to) {
  fragmentShown_ = std::isfinite(from) && std::isfinite(to);
  fragmentFrom_ = from;
  fragmentTo_ = to;
  update();
}

double RecordOverview::TimeAt(double x) const {
  if (data_.Empty() || width() <= 0) return data_.first;
  return data_.first + std::clamp(x / width(), 0.0, 1.0) * (data_.last - data_.first);
}

double RecordOverview::XOf(double t) const {
  if (data_.Empty()) return 0.0;
  return (t - data_.first) / (data_.last - data_.first) * width();
}

void RecordOverview::Draw(QPainter& painter, const QRect& rect) const {
  painter.save();
  painter.fillRect(rect, QColor(250, 250, 250));
  painter.setPen(QColor(200, 200, 200));
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  if (data_.Empty()) {
    painter.setPen(QColor(120, 120, 120));
    painter.drawText(rect, Qt::AlignCenter, QStringLiteral("Обзор всей записи: чтение…"));
    painter.restore();
    return;
  }
  const double w = rect.width();
  const double span = data_.last - data_.first;
  const auto x = [&](double t) { return rect.left() + (t - data_.first) / span * w; };
  const double top = rect.top() + 3, height = rect.height() - 16;  // the time labels below
  const auto y = [&](double rate) {
    return top + height - (rate - data_.low) / (data_.high - data_.low) * height;
  };
  for (const UnusableSpan& s : data_.spans) {
    const double x0 = x(s.from), x1 = std::max(x(s.to), x0 + 1);
    painter.fillRect(QRectF(x0, rect.top(), x1 - x0, rect.height()), QColor(90, 90, 90, 80));
  }
  if (fragmentShown_) {
    const double x0 = x(std::min(fragmentFrom_, fragmentTo_)), x1 = x(std::max(fragmentFrom_, fragmentTo_));
    painter.fillRect(QRectF(x0, rect.top(), std::max(2.0, x1 - x0), rect.height()), kFragmentColour);
  }
  // The curves, one point a column (the mean of its bins), drawn into an image
  // kept until the data or the size change: a press on the strip redraws only
  // the window's frame over it.
  if (curves_.size() != rect.size() || curvesDirty_) {
    curves_ = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
    curves_.fill(Qt::transparent);
    QPainter p(&curves_);
    const int bins = static_cast<int>(data_.storedRate.size());
    const int columns = std::max(1, rect.width());
    const auto curve = [&](const std::vector<float>& rates, const QColor& colour, int width) {
      QPolygonF run;
      const auto flush = [&] {
        if (run.size() == 1) run.append(run.front() + QPointF(1, 0));
        // A wider line is the one-pixel line drawn again a pixel lower: a
        // wide pen would go through the stroker, some fifty times slower.
        for (int k = 0; k < width && !run.isEmpty(); ++k) p.drawPolyline(run.translated(0, k));
        run.clear();
      };
      p.setPen(QPen(colour, 1));
      for (int c = 0; c < columns; ++c) {
        const int b0 = static_cast<int>(static_cast<int64_t>(c) * bins / columns);
        const int b1 = std::max(b0 + 1, static_cast<int>(static_cast<int64_t>(c + 1) * bins / columns));
        double sum = 0;
        int n = 0;
        for (int b = b0; b < b1 && b < bins; ++b) {
          const float r = rates[static_cast<size_t>(b)];
          if (std::isfinite(r)) {
            sum += r;
            ++n;
          }
        }
        if (n == 0) {
          flush();
          continue;
        }
        run.append(QPointF(c + 0.5, std::clamp(y(sum / n), top, top + height) - rect.top()));
      }
      flush();
    };
    curve(data_.storedRate, kStoredColour, 2);
    curve(data_.beatRate, kBeatColour, 1);
    curvesDirty_ = false;
  }
  painter.drawImage(rect.topLeft(), curves_);
  // The window: at least 3 pixels wide, so that it shows on a day.
  const double x0 = x(windowFrom_), x1 = std::max(x(windowTo_), x0 + 3);
  painter.setPen(QPen(kWindowColour, 2));
  painter.setBrush(QColor(213, 94, 0, 40));
  painter.drawRect(QRectF(x0, rect.top() + 1, x1 - x0, rect.height() - 2));
  // Ticks of record time at a step that leaves room for their labels.
  QFont small = painter.font();
  small.setPointSize(7);
  painter.setFont(small);
  const QFontMetrics metrics(small);
  static constexpr double kSteps[] = {1, 5, 10, 30, 60, 300, 600, 1800, 3600, 7200, 10800, 21600};
  const double labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 16;
  double step = kSteps[std::size(kSteps) - 1];
  for (double candidate : kSteps) {
    if (candidate / span * w >= labelWidth) {
      step = candidate;
      break;
    }
  }
  painter.setPen(QColor(150, 150, 150));
  for (double t = std::ceil(data_.first / step) * step; t <= data_.last; t += step) {
    const double tx = x(t);
    painter.drawLine(QPointF(tx, rect.bottom() - 4), QPointF(tx, rect.bottom()));
    const QString label = QString::fromStdString(fragment::ClockText(t));
    // Clear of the rate axis's labels at the left edge and of the right edge.
    if (tx > rect.left() + labelWidth / 2 && tx + metrics.horizontalAdvance(label) + 2 < rect.right())
      painter.drawText(QPointF(tx + 2, rect.bottom() - 2), label);
  }
  painter.setPen(QColor(80, 80, 80));
  painter.drawText(rect.adjusted(3, 1, -3, -1), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("%1 /мин").arg(static_cast<int>(data_.high)));
  painter.drawText(rect.adjusted(3, 1, -3, -12), Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("%1 /мин").arg(static_cast<int>(data_.low)));
  painter.restore();
}

void RecordOverview::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  Draw(painter, rect());
}

void RecordOverview::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !data_.Empty()) emit jumpRequested(TimeAt(event->position().x()));
}

void RecordOverview::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && !data_.Empty()) emit jumpRequested(TimeAt(event->position().x()));
}
