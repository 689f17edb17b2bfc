#include "views/HeartRateForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "plot/G2dChannel.h"
#include "storage/PGFiles.h"
#include "views/FragmentRules.h"
#include "views/GraphBox.h"
#include "views/RecordGraphs.h"

namespace {

const QColor kRateTextColour(0, 0, 255);
// Width given to a rate label, millimetres.
constexpr double kRateLabelMm = 8.0;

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

  auto* pbPanel = new QWidget(ContainerPanel());
  pbPanel->setObjectName(QStringLiteral("PBPanel"));
  auto* pbLayout = new QVBoxLayout(pbPanel);
  pbLayout->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Vertical, pbPanel);
  splitter_->setObjectName(QStringLiteral("PBSplitter"));
  splitter_->setChildrenCollapsible(false);
  signalBox_ = new GraphBox(splitter_);
  signalBox_->setObjectName(QStringLiteral("SignalPB"));
  signalBox_->setMinimumHeight(kMinPaintBoxHeight);
  rateBox_ = new GraphBox(splitter_);
  rateBox_->setObjectName(QStringLiteral("RatePB"));
  rateBox_->setMinimumHeight(kMinPaintBoxHeight);
  splitter_->addWidget(signalBox_);
  splitter_->addWidget(rateBox_);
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
    if (!rate_.Picture().isNull()) rate_.Paint(painter);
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
  const double spread = std::max(summary_.maximum - summary_.mean, summary_.mean - summary_.minimum);
  return std::max(2.2 * spread, kMinRateSpan);
}

bool THeartRateForm::ShowFragment(double start, double end) {
  start_ = start;
  end_ = end;
  summary_ = SummariseHeartRate(record_, start, end);
  if (!(end > start)) {
    if (inform_) inform_(QStringLiteral("Пожалуйста, укажите фрагмент записи для анализа!"));
    return false;
  }
  const fragment::ScrollRange range = fragment::FragmentRange(start, end, WindowWidth());
  {
    const QSignalBlocker block(scroll_);
    scroll_->setRange(range.minimum, range.maximum);
    scroll_->setValue(fragment::ClampPosition(scroll_->value(), range));
  }
  shown_ = true;
  Layout();
  return true;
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
  for (const HeartRatePoint& p : series) {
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
  if (!series.empty() && read.samples > 0 && (xs.empty() || read.lastTime > xs.back())) {
    // The rate curve reaches the right end of the pulse wave.
    if (xs.empty()) {
      xs.push_back(start);
      ys.push_back(series.back().rate);
    }
    xs.push_back(read.lastTime);
    ys.push_back(series.back().rate);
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
