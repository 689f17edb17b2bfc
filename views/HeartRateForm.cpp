#include "views/HeartRateForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/ContourPoints.h"
#include "analysis/PulseIndexes.h"
#include "plot/G2dChannel.h"
#include "storage/PGFiles.h"
#include "views/FragmentRules.h"
#include "views/base/GraphBox.h"
#include "views/RecordGraphs.h"

namespace {

const QColor kRateTextColour(0, 0, 255);
const QColor kBeatRateColour(0, 114, 178);
// A stored rate below this is no rate (0 before the first beat).
constexpr double kNoRate = 1.0;

// The figures of the rates given; count 0 when there are none.
HeartRateSummary Summarise(const std::vector<double>& rates) {
  HeartRateSummary s;
  if (rates.empty()) return s;
  double sum = 0;
  s.minimum = s.maximum = rates.front();
  for (double r : rates) {
    sum += r;
    s.minimum = std::min(s.minimum, r);
    s.maximum = std::max(s.maximum, r);
  }
  s.count = static_cast<int>(rates.size());
  s.mean = sum / s.count;
  return s;
}

QString Figure(double v) { return QString::number(v, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')); }
// Width given to a rate label, millimetres.
constexpr double kRateLabelMm = 8.0;

const QColor kTrendFirstColour(170, 0, 0);
const QColor kTrendSecondColour(0, 120, 60);
const QColor kTrendWindowColour(225, 232, 245);
// The trend's defaults: the stiffness index and the ageing index.
constexpr int kTrendFirstDefault = 5;
constexpr int kTrendSecondDefault = 4;

QString ContourName(int i) {
  return QString::fromUtf16(kContourIndexTexts[std::clamp(i, 0, kContourIndexCount - 1)].name);
}

}  // namespace

THeartRateForm::THeartRateForm(PGFiles& record, QWidget* parent)
    : PanelForm(QStringLiteral("HeartRateForm"), parent), record_(record) {
  recordgraphs::AddSignalChannel(signal_);
  SetUpRateChannel(rate_);
  // The two graphs share their time axis: its labels above and below the pair.
  signal_.labelsBottom = false;
  rate_.labelsTop = false;
  inform_ = [this](const QString& text) { QMessageBox::information(this, QStringLiteral("Kavenor"), text); };

  auto* layout = new QVBoxLayout(ContainerPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  summaryLabel_ = new QLabel(ContainerPanel());
  summaryLabel_->setObjectName(QStringLiteral("RateSummaryLabel"));
  summaryLabel_->setTextFormat(Qt::RichText);
  summaryLabel_->setContentsMargins(6, 3, 6, 3);
  layout->addWidget(summaryLabel_);

  auto* pbPanel = new QWidget(ContainerPanel());
  pbPanel->setObjectName(QStringLiteral("PBPanel"));
  auto* pbLayout = new QVBoxLayout(pbPanel);
  pbLayout->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Vertical, pbPanel);
  splitter_->setObjectName(QStringLiteral("PBSplitter"));
  splitter_->setChildrenCollapsible(false);
  signalBox_ = new GraphBox(splitter_);
  signalBox_->setObjectName(QStringLiteral("SignalPB"));
  signalBox_->setCursor(Qt::PointingHandCursor);
  signalBox_->setMinimumHeight(kMinPaintBoxHeight);
  rateBox_ = new GraphBox(splitter_);
  rateBox_->setObjectName(QStringLiteral("RatePB"));
  rateBox_->setCursor(Qt::PointingHandCursor);
  rateBox_->setMinimumHeight(kMinPaintBoxHeight);
  splitter_->addWidget(signalBox_);
  splitter_->addWidget(rateBox_);
  {
    auto* trendPanel = new QWidget(splitter_);
    trendPanel->setObjectName(QStringLiteral("TrendPanel"));
    auto* trendLayout = new QVBoxLayout(trendPanel);
    trendLayout->setContentsMargins(0, 0, 0, 0);
    trendLayout->setSpacing(0);
    auto* controls = new QWidget(trendPanel);
    controls->setAutoFillBackground(true);
    QPalette paper = controls->palette();
    paper.setColor(QPalette::Window, Qt::white);
    controls->setPalette(paper);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(new QLabel(QStringLiteral("Тренд контура по минутам:"), controls));
    trendFirst_ = new QComboBox(controls);
    trendFirst_->setObjectName(QStringLiteral("TrendIndexBox"));
    trendSecond_ = new QComboBox(controls);
    trendSecond_->setObjectName(QStringLiteral("TrendSecondBox"));
    trendSecond_->addItem(QStringLiteral("—"), -1);
    for (int i = 0; i < kContourIndexCount; ++i) {
      trendFirst_->addItem(ContourName(i), i);
      trendSecond_->addItem(ContourName(i), i);
    }
    trendFirst_->setCurrentIndex(kTrendFirstDefault);
    trendSecond_->setCurrentIndex(kTrendSecondDefault + 1);
    for (auto [box, colour] : {std::pair{trendFirst_, kTrendFirstColour}, std::pair{trendSecond_, kTrendSecondColour}}) {
      QPalette p = box->palette();
      p.setColor(QPalette::ButtonText, colour);
      p.setColor(QPalette::Text, colour);
      box->setPalette(p);
      row->addWidget(box);
      connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { trendBox_->update(); });
    }
    trendProgress_ = new QProgressBar(controls);
    trendProgress_->setObjectName(QStringLiteral("TrendProgress"));
    trendProgress_->setRange(0, 100);
    trendProgress_->setMaximumWidth(160);
    trendProgress_->setVisible(false);
    row->addWidget(trendProgress_);
    trendStatus_ = new QLabel(controls);
    trendStatus_->setObjectName(QStringLiteral("TrendStatus"));
    row->addWidget(trendStatus_, 1);
    trendLayout->addWidget(controls);
    trendBox_ = new GraphBox(trendPanel);
    trendBox_->setObjectName(QStringLiteral("TrendPB"));
    trendBox_->setCursor(Qt::PointingHandCursor);
    trendBox_->setMinimumHeight(kMinTrendBoxHeight);
    trendLayout->addWidget(trendBox_, 1);
    splitter_->addWidget(trendPanel);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    splitter_->setStretchFactor(2, 1);
    trendBox_->SetPainter([this](QPainter& painter) { PaintTrend(painter); });
    trendTimer_ = new QTimer(this);
    trendTimer_->setInterval(kTrendPollMs);
    connect(trendTimer_, &QTimer::timeout, this, &THeartRateForm::PollTrend);
  }
  pbLayout->addWidget(splitter_);
  layout->addWidget(pbPanel, 1);

  auto* scrollPanel = new QWidget(ContainerPanel());
  scrollPanel->setObjectName(QStringLiteral("ScrollPanel"));
  scrollPanel->setAutoFillBackground(true);
  QPalette white = scrollPanel->palette();
  white.setColor(QPalette::Window, Qt::white);
  scrollPanel->setPalette(white);
  auto* bottom = new QHBoxLayout(scrollPanel);
  bottom->setContentsMargins(4, 2, 4, 2);
  scroll_ = new QScrollBar(Qt::Horizontal, scrollPanel);
  scroll_->setObjectName(QStringLiteral("RecScrollBar"));
  scroll_->setRange(0, 0);
  bottom->addWidget(scroll_, 1);
  bottom->addWidget(new QLabel(QStringLiteral("Уменьш."), scrollPanel));
  zoomLabel_ = new QLabel(QStringLiteral("1.0"), scrollPanel);
  zoomLabel_->setObjectName(QStringLiteral("ZoomLabel"));
  zoomLabel_->setMinimumWidth(24);
  bottom->addWidget(zoomLabel_);
  zoomBox_ = new QSpinBox(scrollPanel);
  zoomBox_->setObjectName(QStringLiteral("ZoomUpDown"));
  zoomBox_->setRange(fragment::kZoomMin, fragment::kZoomMax);
  zoomBox_->setValue(1);
  bottom->addWidget(zoomBox_);
  layout->addWidget(scrollPanel);

  for (GraphBox* box : {signalBox_, rateBox_}) {
    connect(box, &GraphBox::leftPressed, this, &THeartRateForm::MousePressed);
    connect(box, &GraphBox::leftDragged, this, &THeartRateForm::MouseDragged);
  }
  signalBox_->SetPainter([this](QPainter& painter) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!signal_.Picture().isNull()) signal_.Paint(painter);
  });
  rateBox_->SetPainter([this](QPainter& painter) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (rate_.Picture().isNull()) return;
    rate_.Paint(painter);
    PaintBeatRate(painter, rate_);
  });
  // Resizing the window or moving the splitter lays the graphs out again.
  auto relayout = [this] {
    if (shown_) Layout();
  };
  signalBox_->SetResized(relayout);
  rateBox_->SetResized(relayout);
  scroller_.Attach(scroll_, {[this](double time) { DrawAt(time); }, [this] { return windowStart_; },
                             [this](int pixels) { return signal_.PixelsToUnits(pixels, 0); }});
  connect(scroll_, &QScrollBar::valueChanged, this, &THeartRateForm::ScrollChanged);
  connect(zoomBox_, qOverload<int>(&QSpinBox::valueChanged), this, &THeartRateForm::ZoomChanged);
}

THeartRateForm::~THeartRateForm() = default;

void THeartRateForm::SetUpRateChannel(G2dGraph& graph) {
  G2dChannel& c = graph.AddChannel(MString(u"ЧСС"));
  c.xLabel = MString(u"Время");
  c.yLabel = MString(u"ЧСС, уд./мин.");
  c.lineColour = recordgraphs::kRateColour;
  c.lineWidthMm = 0.7f;
  c.mode = kG2dScroll;
}

double THeartRateForm::WindowWidth() const {
  const double w = signal_.VisibleSpan();
  return w > 0 ? w : fragment::ZoomWindow(zoom_, end_ - start_);
}

double THeartRateForm::RateSpan() const {
  double spread = std::max(summary_.maximum - summary_.mean, summary_.mean - summary_.minimum);
  if (beatSummary_.count > 0) {
    // The beat-to-beat rate, around the same middle, fits as well.
    spread = std::max({spread, beatSummary_.maximum - summary_.mean, summary_.mean - beatSummary_.minimum});
  }
  return std::max(2.2 * spread, kMinRateSpan);
}

void THeartRateForm::SummariseBeats() {
  std::vector<double> rates;
  const BeatList* list = beats_ ? beats_() : nullptr;
  beatsSeen_ = list != nullptr ? list->beats.size() : 0;
  if (list != nullptr) {
    for (const Beat& b : list->beats)
      if (IsKept(b.status) && b.interval > 0 && b.fiducialTime >= start_ && b.fiducialTime <= end_)
        rates.push_back(60.0 / b.interval);
  }
  beatSummary_ = Summarise(rates);
}

void THeartRateForm::ShowSummaryText() {
  QString text = summary_.count > 0 ? QStringLiteral("ЧСС фрагмента: средняя <b>%1</b>, мин. <b>%2</b>, макс. <b>%3</b> уд./мин")
                                          .arg(Figure(summary_.mean), Figure(summary_.minimum), Figure(summary_.maximum))
                                    : QStringLiteral("ЧСС фрагмента: не записана");
  text += QStringLiteral(" <span style=\"color:#008000\">(записанная — зелёная линия)</span>");
  if (beatSummary_.count > 0) {
    text += QStringLiteral("; по ударам: средняя <b>%1</b>, мин. <b>%2</b>, макс. <b>%3</b> "
                           "<span style=\"color:#0072b2\">(синие точки)</span>")
                .arg(Figure(beatSummary_.mean), Figure(beatSummary_.minimum), Figure(beatSummary_.maximum));
  }
  summaryLabel_->setText(text);
}

void THeartRateForm::PaintBeatRate(QPainter& painter, const G2dGraph& rate) {
  const BeatList* list = beats_ ? beats_() : nullptr;
  if (shown_ && (list != nullptr ? list->beats.size() : 0) != beatsSeen_) {
    // The beats came (or changed) after the fragment was shown.
    SummariseBeats();
    ShowSummaryText();
  }
  const recordgraphs::ChannelFrame f = recordgraphs::FrameOf(rate, 0);
  if (list == nullptr || !f.Valid()) return;
  const double left = f.T(f.left);
  painter.save();
  painter.setClipRect(QRectF(f.left, f.top, f.width, f.height));
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPointF previous;
  bool joined = false;
  const auto& beats = list->beats;
  auto it = std::lower_bound(beats.begin(), beats.end(), left,
                             [](const Beat& b, double t) { return b.fiducialTime < t; });
  for (; it != beats.end() && it->fiducialTime <= f.origin; ++it) {
    if (!IsKept(it->status) || !(it->interval > 0)) {
      joined = false;
      continue;
    }
    const QPointF p(f.X(it->fiducialTime), f.Y(60.0 / it->interval));
    if (joined) {
      painter.setPen(QPen(kBeatRateColour, 1.0));
      painter.drawLine(previous, p);
    }
    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(kBeatRateColour);
    painter.drawEllipse(p, 3.0, 3.0);
    previous = p;
    joined = true;
  }
  painter.restore();
}

bool THeartRateForm::ShowFragment(double start, double end) {
  start_ = start;
  end_ = end;
  {
    // The stored entries of the fragment that are rates.
    std::vector<double> rates;
    for (const HeartRatePoint& p : ReadHeartRateSeries(record_, start, end))
      if (p.rate >= kNoRate) rates.push_back(p.rate);
    summary_ = rates.empty() ? SummariseHeartRate(record_, start, end) : Summarise(rates);
    if (rates.empty() && summary_.mean < kNoRate) summary_ = HeartRateSummary();
    SummariseBeats();
  }
  if (!(end > start)) {
    summaryLabel_->clear();
    StopTrend();
    trend_.clear();
    trendBox_->update();
    if (inform_) inform_(QStringLiteral("Пожалуйста, укажите фрагмент записи для анализа!"));
    return false;
  }
  ShowSummaryText();
  // The view opens on the fragment: its start at the left edge, zoom 1.
  zoom_ = fragment::kZoomMin;
  {
    const QSignalBlocker block(zoomBox_);
    zoomBox_->setValue(zoom_);
  }
  zoomLabel_->setText(QString::number(zoom_));
  const fragment::ScrollRange range = fragment::FragmentRange(start, end, fragment::ZoomWindow(zoom_, end - start));
  {
    const QSignalBlocker block(scroll_);
    scroll_->setRange(range.minimum, range.maximum);
    scroll_->setValue(range.minimum);
  }
  shown_ = true;
  Layout();
  trendWanted_ = true;
  StartTrend();
  return true;
}

void THeartRateForm::StartTrend() {
  trendJob_.Cancel();
  trendTaken_ = true;
  trend_.clear();
  const BeatList* list = beats_ ? beats_() : nullptr;
  trendBeats_ = list != nullptr ? list->beats.size() : 0;
  trendPath_ = record_.Path();
  if (trendWanted_) {
    // Polled also while there are no beats yet: the trend starts when they come.
    trendTimer_->start();
    if (trendBeats_ > 0 && record_.IsOpen() &&
        trendJob_.Start(trendPath_, *list, start_, end_, kTrendEvery, PatientHeight(record_.Properties())))
      trendTaken_ = false;
  }
  ShowTrendStatus();
  trendBox_->update();
}

void THeartRateForm::StopTrend() {
  trendWanted_ = false;
  trendTimer_->stop();
  trendJob_.Cancel();
  trendTaken_ = true;
  ShowTrendStatus();
}

void THeartRateForm::PollTrend() {
  if (!trendWanted_) {
    trendTimer_->stop();
    return;
  }
  const BeatList* list = beats_ ? beats_() : nullptr;
  const size_t count = list != nullptr ? list->beats.size() : 0;
  if (count != trendBeats_ || !(record_.Path() == trendPath_)) {
    // Another record, or the beats came or changed: the trend is of them.
    StartTrend();
    return;
  }
  if (trendTaken_) return;
  if (trendJob_.Done()) {
    trendTaken_ = true;
    trendJob_.Take(trend_);
    ShowTrendStatus();
    trendBox_->update();
  } else {
    trendProgress_->setValue(static_cast<int>(trendJob_.Progress() * 100.0));
  }
}

void THeartRateForm::ShowTrendStatus() {
  const bool running = TrendRunning();
  trendProgress_->setVisible(running);
  if (running) {
    trendProgress_->setValue(static_cast<int>(trendJob_.Progress() * 100.0));
    trendStatus_->setText(QStringLiteral("расчёт средних волн по минутам…"));
  } else if (!trendWanted_) {
    trendStatus_->setText(QString());
  } else if (trend_.empty()) {
    trendStatus_->setText(trendBeats_ == 0 ? QStringLiteral("ждём разметку ударов") : QStringLiteral("нет минут"));
  } else {
    const auto ok = std::count_if(trend_.begin(), trend_.end(), [](const ContourTrendWindow& w) { return w.ok; });
    trendStatus_->setText(QStringLiteral("точки найдены в %1 из %2 мин.").arg(ok).arg(trend_.size()));
  }
}

void THeartRateForm::PaintTrend(QPainter& painter) {
  const QRectF all(trendBox_->rect());
  painter.fillRect(all, Qt::white);
  if (!(end_ > start_)) return;
  const QFontMetricsF fm(painter.font());
  const double margin = fm.horizontalAdvance(QStringLiteral("-0,000")) + 10.0;
  const QRectF plot(all.left() + margin, all.top() + fm.height() + 4.0, all.width() - 2.0 * margin,
                    all.height() - 2.0 * fm.height() - 8.0);
  if (plot.width() < 10.0 || plot.height() < 10.0) return;
  const double span = end_ - start_;
  const auto X = [&](double t) { return plot.left() + (t - start_) / span * plot.width(); };
  // The window the graphs above show.
  const double w0 = std::clamp(windowStart_, start_, end_), w1 = std::clamp(windowStart_ + WindowWidth(), start_, end_);
  painter.fillRect(QRectF(X(w0), plot.top(), std::max(1.0, X(w1) - X(w0)), plot.height()), kTrendWindowColour);
  painter.setPen(QPen(Qt::gray, 1.0));
  painter.drawRect(plot);
  // Ticks at whole minutes, as many as fit.
  const double minutes = span / 60.0;
  double step = 1.0;
  for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 180.0, 360.0})
    if ((step = s) * 8.0 >= minutes) break;
  painter.setPen(Qt::black);
  for (double m = std::ceil(start_ / 60.0 / step) * step; m * 60.0 <= end_ + 1e-9; m += step) {
    const double x = X(m * 60.0);
    painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3.0));
    const QString label = m >= 60.0 ? QStringLiteral("%1:%2").arg(static_cast<int>(m) / 60).arg(static_cast<int>(m) % 60, 2, 10, QLatin1Char('0'))
                                    : QStringLiteral("%1 мин").arg(m, 0, 'g', 4);
    painter.drawText(QRectF(x - 40.0, plot.bottom() + 3.0, 80.0, fm.height()), Qt::AlignHCenter | Qt::AlignTop, label);
  }
  trendBox_->setToolTip(QString());
  if (trend_.empty()) return;

  struct Series {
    int index;
    QColor colour;
    bool right;
  };
  std::vector<Series> series{{trendFirst_->currentData().toInt(), kTrendFirstColour, false}};
  if (trendSecond_->currentData().toInt() >= 0) series.push_back({trendSecond_->currentData().toInt(), kTrendSecondColour, true});
  painter.setRenderHint(QPainter::Antialiasing, true);
  QString missing;
  for (const Series& s : series) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const ContourTrendWindow& w : trend_) {
      const ContourValue& v = ContourIndexAt(w.indexes, s.index);
      if (!w.ok || !v.known) {
        if (missing.isEmpty()) missing = QString::fromStdString(w.ok ? v.reason : w.reason);
        continue;
      }
      lo = std::min(lo, v.value);
      hi = std::max(hi, v.value);
    }
    const QString name = ContourName(s.index);
    painter.setPen(s.colour);
    painter.drawText(QRectF(plot.left(), all.top() + 2.0, plot.width(), fm.height()),
                     (s.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, name);
    if (!(hi >= lo)) continue;
    // A flat series still gets a scale: a tenth of its value either side.
    const double pad = hi > lo ? (hi - lo) * 0.1 : std::max(std::fabs(hi) * 0.1, 0.01);
    lo -= pad;
    hi += pad;
    const auto Y = [&](double v) { return plot.bottom() - (v - lo) / (hi - lo) * plot.height(); };
    const QRectF axis = s.right ? QRectF(plot.right() + 3.0, plot.top() - fm.height() / 2, margin - 4.0, plot.height() + fm.height())
                                : QRectF(all.left() + 1.0, plot.top() - fm.height() / 2, margin - 4.0, plot.height() + fm.height());
    const Qt::Alignment side = s.right ? Qt::AlignLeft : Qt::AlignRight;
    painter.drawText(axis, side | Qt::AlignTop, QLocale().toString(hi - pad, 'g', 3));
    painter.drawText(axis, side | Qt::AlignBottom, QLocale().toString(lo + pad, 'g', 3));
    painter.save();
    painter.setClipRect(plot);
    QPointF previous;
    bool joined = false;
    for (const ContourTrendWindow& w : trend_) {
      const ContourValue& v = ContourIndexAt(w.indexes, s.index);
      if (!w.ok || !v.known) {
        joined = false;
        continue;
      }
      const QPointF p(X((w.from + w.to) / 2.0), Y(v.value));
      if (joined) {
        painter.setPen(QPen(s.colour, 1.5));
        painter.drawLine(previous, p);
      }
      painter.setPen(Qt::NoPen);
      painter.setBrush(s.colour);
      painter.drawEllipse(p, 2.5, 2.5);
      previous = p;
      joined = true;
    }
    painter.restore();
  }
  // Why the line breaks: the first reason met.
  if (!missing.isEmpty()) trendBox_->setToolTip(QStringLiteral("Нет значения в части минут: ") + missing);
}

void THeartRateForm::Layout() {
  const double w = fragment::ZoomWindow(zoom_, end_ - start_);
  if (!(w > 0)) return;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int dpi = G2dScreenDpi();
    signal_.Layout(signalBox_, dpi, 1.0, 1.0, signalBox_->rect());
    signal_.SetSpan(w, kAmplitudeSpan);
    recordgraphs::UseWindowMode(signal_);
    // The mean rate in the middle.
    rate_.SetZeroLine(kG2dZeroMiddle, -summary_.mean);
    rate_.Layout(rateBox_, dpi, 1.0, 1.0, rateBox_->rect());
    rate_.SetSpan(w, RateSpan());
    recordgraphs::UseWindowMode(rate_);
  }
  DrawAt(scroll_->value());
}

double THeartRateForm::Fill(G2dGraph& signal, G2dGraph& rate, double time) {
  const double w = signal.VisibleSpan() > 0 ? signal.VisibleSpan() : fragment::ZoomWindow(zoom_, end_ - start_);
  double start = time;
  if (start > end_ - w / 2) start = end_ - w / 2;
  if (start < start_) start = start_;
  if (!record_.IsOpen() || !record_.SeekTime(start)) return std::numeric_limits<double>::quiet_NaN();
  const double viewEnd = start + w;
  signal.Clear();
  rate.Clear();
  G2dChannel* rateChannel = rate.GetChannel(0);
  rateChannel->Grid().ClearTexts();

  // The entries of the window, and the first one after it (or the record's last).
  const std::vector<HeartRatePoint> series = ReadHeartRateSeries(record_, start, viewEnd);
  std::vector<double> xs;
  std::vector<double> ys;
  // The rate is stored five times a second and changes once a beat: a value
  // is written where it changes (starting there, over the new level), and not
  // closer to the last one (or to the right edge) than a label is wide, so
  // that the labels stay legible.
  const double labelGap = rate.PixelsToUnits(rateChannel->MmToPixels(kRateLabelMm), 0);
  int64_t labelled = -1;
  double labelledAt = -1e300;
  double lastRate = std::numeric_limits<double>::quiet_NaN();
  for (const HeartRatePoint& p : series) {
    if (p.rate < kNoRate) continue;  // no beat yet: no rate to draw
    lastRate = p.rate;
    if (p.time > viewEnd) break;
    if (xs.empty()) {
      // The curve begins at the left edge.
      xs.push_back(start);
      ys.push_back(p.rate);
    }
    xs.push_back(p.time);
    ys.push_back(p.rate);
    const auto whole = static_cast<int64_t>(p.rate);
    if (whole == labelled || p.time - labelledAt < labelGap || viewEnd - p.time < labelGap) continue;
    G2dText& text = rateChannel->Grid().AddText(MString::FromInt64(whole), p.time, p.rate,
                                                kG2dAlignLeft | kG2dAlignBottom, false, kRateTextColour, false);
    text.fontSize = 10;
    labelled = whole;
    labelledAt = p.time;
  }

  record_.SeekTime(start);
  const recordgraphs::WindowRead read = recordgraphs::ReadWindow(signal, 0, record_, viewEnd, false);
  if (std::isfinite(lastRate) && read.samples > 0 && (xs.empty() || read.lastTime > xs.back())) {
    // The rate curve reaches the right end of the pulse wave.
    if (xs.empty()) {
      xs.push_back(start);
      ys.push_back(lastRate);
    }
    xs.push_back(read.lastTime);
    ys.push_back(lastRate);
  }
  // Point by point, as the entries come: a single batch spanning the whole
  // window would put its first point just off the left edge.
  for (size_t i = 0; i < xs.size(); ++i) rate.AddPoint(0, xs[i], ys[i]);
  rate.AddPoint(0, viewEnd, std::numeric_limits<double>::quiet_NaN());
  return start;
}

bool THeartRateForm::DrawAt(double time) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const double start = Fill(signal_, rate_, time);
  if (std::isnan(start)) return false;
  windowStart_ = start;
  signal_.Paint();
  rate_.Paint();
  // The shaded window follows the graphs.
  trendBox_->update();
  return true;
}

bool THeartRateForm::DrawInto(QPainter& painter, const QRect& signalRect, const QRect& rateRect, int dpi) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (painter.device() == nullptr || !(end_ > start_)) return false;
  G2dGraph signal;
  G2dGraph rate;
  recordgraphs::AddSignalChannel(signal);
  SetUpRateChannel(rate);
  signal.labelsBottom = false;
  rate.labelsTop = false;
  const double w = WindowWidth();
  signal.Layout(painter.device(), dpi, 1.0, 1.0, signalRect);
  signal.SetSpan(w, kAmplitudeSpan);
  recordgraphs::UseWindowMode(signal);
  rate.SetZeroLine(kG2dZeroMiddle, -summary_.mean);
  rate.Layout(painter.device(), dpi, 1.0, 1.0, rateRect);
  rate.SetSpan(w, RateSpan());
  recordgraphs::UseWindowMode(rate);
  if (std::isnan(Fill(signal, rate, windowStart_))) return false;
  signal.Paint(painter);
  rate.Paint(painter);
  return true;
}

void THeartRateForm::ScrollChanged(int value) { scroller_.ScrollChanged(value); }

void THeartRateForm::MousePressed(int x) { scroller_.Pressed(x); }

void THeartRateForm::MouseDragged(int x) { scroller_.Dragged(x); }

void THeartRateForm::ZoomChanged(int value) {
  if (!fragment::ZoomAccepted(zoom_, value, end_ - start_)) {
    const QSignalBlocker block(zoomBox_);
    zoomBox_->setValue(zoom_);
    return;
  }
  zoom_ = value;
  zoomLabel_->setText(QString::number(zoom_));
  if (shown_) Layout();
}
