#include "views/PulseIndexesForm.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analysis/AnalysisResults.h"
#include "analysis/IndexTable.h"
#include "analysis/ContourPoints.h"
#include "analysis/PulseBeatDetector.h"
#include "analysis/PulseIndexes.h"
#include "core/qt/QtText.h"
#include "plot/G2dGraph.h"
#include "plot/G2dGrid.h"
#include "storage/PGFiles.h"
#include "views/IndexGrid.h"

namespace {

constexpr int kBatch = 100;
constexpr double kVerticalSpan = 2.0;

// The drawing surface of the graph: its owner paints it and hears the mouse.
class GraphBox : public QWidget {
 public:
  explicit GraphBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(200, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  QSize sizeHint() const override { return QSize(640, 480); }
  std::function<void(QPainter&)> paint;
  std::function<void(int x)> pressOrDrag;
  std::function<void()> released;
  std::function<void()> resized;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (paint) paint(painter);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && pressOrDrag) pressOrDrag(static_cast<int>(event->position().x()));
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if ((event->buttons() & Qt::LeftButton) && pressOrDrag) pressOrDrag(static_cast<int>(event->position().x()));
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (released) released();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (resized) resized();
  }
};

// A pulse wave with its five characteristic points, as a guide to placing the
// markers: foot, systolic peak, dicrotic notch, dicrotic wave, end of the cycle.
class PulsePicture : public QWidget {
 public:
  explicit PulsePicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PulsePicture"));
    setMinimumSize(140, 90);
    setToolTip(QStringLiteral("B1 – начало сердечного цикла, B2 – максимальное расширение сосуда, "
                              "B3 – протодиастолический период, B4 – начало диастолы, "
                              "B5 – завершение сердечного цикла"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const QRectF area = QRectF(rect()).adjusted(14, 16, -14, -18);
    const auto at = [&area](double x, double y) {
      return QPointF(area.left() + x * area.width(), area.bottom() - y * area.height());
    };
    // Points in the unit square: x along the cycle, y the height of the wave.
    const QPointF b1 = at(0.02, 0.05), b2 = at(0.22, 0.98), b3 = at(0.45, 0.48), b4 = at(0.55, 0.58),
                  b5 = at(0.98, 0.05);
    QPainterPath wave(b1);
    wave.cubicTo(at(0.10, 0.08), at(0.14, 0.95), b2);
    wave.cubicTo(at(0.30, 1.0), at(0.38, 0.55), b3);
    wave.cubicTo(at(0.49, 0.44), at(0.51, 0.60), b4);
    wave.cubicTo(at(0.65, 0.56), at(0.82, 0.12), b5);
    p.setPen(QPen(QColor(220, 0, 0), 2.0));
    p.drawPath(wave);
    const QPointF points[5] = {b1, b2, b3, b4, b5};
    const QPointF labelOffsets[5] = {{-4, -8}, {-8, -6}, {-6, 16}, {2, -8}, {-14, -8}};
    QFont font = p.font();
    font.setPointSize(8);
    font.setBold(true);
    p.setFont(font);
    for (int i = 0; i < 5; ++i) {
      p.setPen(QPen(Qt::black, 1.0));
      p.setBrush(Qt::white);
      p.drawEllipse(points[i], 3.0, 3.0);
      p.drawText(points[i] + labelOffsets[i], QStringLiteral("B%1").arg(i + 1));
    }
  }
};

// The average beat of the last proposal with its ±1 SD band and the proposed
// points, or its second derivative with the waves a ... e.
class ContourView : public QWidget {
 public:
  enum Mode { kWave, kSecondDerivative };
  ContourView(QWidget* parent, const FragmentContour& contour, Mode mode)
      : QWidget(parent), contour_(contour), mode_(mode) {
    setMinimumSize(200, mode == kWave ? 120 : 90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  QSize sizeHint() const override { return QSize(640, mode_ == kWave ? 200 : 130); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const AverageBeat& avg = contour_.average;
    QFont font = p.font();
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(Qt::black);
    const int line = p.fontMetrics().height();
    if (avg.Empty()) {
      p.drawText(6, line, contour_.single ? QStringLiteral("Точки предложены на одиночной волне фрагмента")
                                          : QStringLiteral("Средняя пульсовая волна не построена"));
      return;
    }
    std::vector<double> y = avg.mean, low, high;
    std::vector<double> unused, second;
    if (mode_ == kSecondDerivative) {
      SmoothedDerivatives(avg.mean.data(), avg.mean.size(), avg.sampleRate,
                          std::max(1, static_cast<int>(kSmoothingHalfWidth * avg.sampleRate + 0.5)), &unused,
                          &low, &second);
      y = second;
    }
    double top = -1e300, bottom = 1e300;
    for (size_t i = 0; i < y.size(); ++i) {
      const double spread = mode_ == kWave ? avg.sd[i] : 0.0;
      top = std::max(top, y[i] + spread);
      bottom = std::min(bottom, y[i] - spread);
    }
    if (!(top > bottom)) top = bottom + 1.0;
    const QRectF area = QRectF(rect()).adjusted(8, line + 6, -8, -8);
    const double first = avg.TimeAt(0), last = avg.TimeAt(y.size() - 1);
    const auto at = [&](double t, double v) {
      return QPointF(area.left() + (t - first) / (last - first) * area.width(),
                     area.bottom() - (v - bottom) / (top - bottom) * area.height());
    };
    if (mode_ == kWave) {
      QPolygonF band;
      for (size_t i = 0; i < y.size(); ++i) band << at(avg.TimeAt(i), y[i] + avg.sd[i]);
      for (size_t i = y.size(); i-- > 0;) band << at(avg.TimeAt(i), y[i] - avg.sd[i]);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 0, 0, 45));
      p.drawPolygon(band);
    } else {
      p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DashLine));
      p.drawLine(at(first, 0.0), at(last, 0.0));
    }
    QPolygonF curve;
    for (size_t i = 0; i < y.size(); ++i) curve << at(avg.TimeAt(i), y[i]);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(mode_ == kWave ? QColor(220, 0, 0) : QColor(0, 60, 200), 1.5));
    p.drawPolyline(curve);

    const ContourProposal& pr = contour_.proposal;
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    const auto valueAt = [&](double t) {
      const double q = (t - first) / (last - first) * static_cast<double>(y.size() - 1);
      const size_t i = std::min(y.size() - 2, static_cast<size_t>(std::max(0.0, q)));
      const double f = std::clamp(q - static_cast<double>(i), 0.0, 1.0);
      return y[i] * (1.0 - f) + y[i + 1] * f;
    };
    const char* const kWaves = "abcde";
    for (int k = 0; k < 5 && pr.ok; ++k) {
      const WavePoint& w = mode_ == kWave ? pr.points[k] : pr.waves[k];
      if (!w.found) continue;
      const QPointF c = at(w.time, mode_ == kWave ? w.value : valueAt(w.time));
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(Qt::white);
      p.drawEllipse(c, 3.0, 3.0);
      const QString label = mode_ == kWave ? QStringLiteral("B%1").arg(k + 1) : QString(QChar(kWaves[k]));
      // Above a high point, below a low one, inside the box either way.
      const double above = c.y() - 5.0, below = c.y() + 4.0 + p.fontMetrics().ascent();
      const bool low = c.y() > area.center().y();
      double ly = low ? above : below;
      if (mode_ == kWave) ly = k % 2 ? below : above;
      ly = std::clamp(ly, static_cast<double>(p.fontMetrics().ascent() + line), static_cast<double>(height() - 3));
      p.drawText(QPointF(c.x() + 4, ly), label);
    }
    p.setFont(font);
    p.setPen(Qt::black);
    QString caption;
    if (mode_ == kWave) {
      const QLocale locale;
      caption = QStringLiteral("Средняя пульсовая волна фрагмента %1–%2 с: %3 уд., полоса ±1 СКО; "
                               "отброшено по качеству %4, по форме %5")
                    .arg(locale.toString(contour_.from, 'f', 1), locale.toString(contour_.to, 'f', 1))
                    .arg(avg.used)
                    .arg(avg.lowQuality)
                    .arg(avg.unlike);
    } else {
      caption = QStringLiteral("Вторая производная средней волны (волны a–e)");
    }
    p.drawText(6, line, caption);
  }

 private:
  const FragmentContour& contour_;
  Mode mode_;
};

}  // namespace

TPulseIndexesForm::TPulseIndexesForm(PGFiles& record, AnalysisResults& results, QWidget* parent)
    : PanelForm(QStringLiteral("PulseIndexesForm"), parent),
      record_(record),
      results_(results),
      graph_(std::make_unique<G2dGraph>()) {
  // The curve runs from edge to edge of its area: amplitude labels inside
  // that area would be written over its ends.
  graph_->labelsLeft = false;
  graph_->labelsRight = false;
  G2dChannel& channel = graph_->AddChannel(MString(u"Пульсовая волна"));
  // The fragment is drawn in one go: a time label at either end of the trace
  // is moved inside rather than cut by the edge.
  channel.Grid().labelsInside = true;
  channel.xLabel = MString(u"Время");
  channel.yLabel = MString(u"Ампл., ед.");
  channel.lineColour = QColor(255, 0, 0);
  channel.lineWidthMm = 0.7f;
  for (int i = 0; i < kMarkers; ++i) {
    G2dMarker& m = channel.AddMarker();
    m.label = MString::FromUtf8("B" + std::to_string(i + 1));
    m.colour = QColor(0, 0, 0);
    m.widthMm = 0.6f;
    m.visible = true;
    m.position = 0.0;
  }

  QWidget* panel = ContainerPanel();
  auto* splitter = new QSplitter(Qt::Horizontal, panel);
  splitter->setChildrenCollapsible(false);

  auto* pbPanel = new QWidget(splitter);
  pbPanel->setObjectName(QStringLiteral("PBPanel"));
  auto* box = new GraphBox(pbPanel);
  box->setObjectName(QStringLiteral("MainPB"));
  box_ = box;
  auto* pbLayout = new QVBoxLayout(pbPanel);
  pbLayout->setContentsMargins(0, 0, 0, 0);
  pbLayout->addWidget(box, 3);
  averageBox_ = new ContourView(pbPanel, contour_, ContourView::kWave);
  averageBox_->setObjectName(QStringLiteral("AverageBeatPB"));
  sdppgBox_ = new ContourView(pbPanel, contour_, ContourView::kSecondDerivative);
  sdppgBox_->setObjectName(QStringLiteral("SdppgPB"));
  pbLayout->addWidget(averageBox_, 2);
  pbLayout->addWidget(sdppgBox_, 1);
  averageBox_->hide();
  sdppgBox_->hide();
  box->paint = [this](QPainter& painter) { PaintBox(painter); };
  box->pressOrDrag = [this](int x) { MouseAt(x); };
  box->released = [this] { RecomputeIndexes(); };
  box->resized = [this] {
    SelectMarker(-1);
    ReleaseButtons();
    DrawFragment();
  };

  auto* controls = new QWidget(splitter);
  controls->setObjectName(QStringLiteral("ControlsPanel"));
  controls->setMinimumWidth(150);
  auto* markersBox = new QGroupBox(QStringLiteral("Маркеры"), controls);
  auto* picture = new PulsePicture(markersBox);
  auto* buttonRow = new QHBoxLayout();
  buttonRow->setSpacing(2);
  for (int i = 0; i < kMarkers; ++i) {
    auto* b = new QPushButton(QStringLiteral("B%1").arg(i + 1), markersBox);
    b->setObjectName(QStringLiteral("B%1Button").arg(i + 1));
    b->setCheckable(true);
    b->setMinimumWidth(28);
    b->setToolTip(QString::fromUtf16(kPulsePointDescriptions[i]));
    buttons_[i] = b;
    buttonRow->addWidget(b);
    // One group in which at most one button is down and all may be up.
    connect(b, &QPushButton::clicked, this, [this, i](bool down) {
      if (down) {
        for (int j = 0; j < kMarkers; ++j)
          if (j != i) buttons_[j]->setChecked(false);
        SelectMarker(i);
      } else {
        SelectMarker(-1);
      }
      graph_->Paint();
    });
  }
  auto* autoButton = new QPushButton(QStringLiteral("Расставить автоматически"), markersBox);
  autoButton->setObjectName(QStringLiteral("AutoPointsBtn"));
  autoButton->setToolTip(QStringLiteral("Предложить точки B1–B5 на средней пульсовой волне фрагмента; "
                                        "любую точку можно затем передвинуть"));
  connect(autoButton, &QPushButton::clicked, this, [this] { PlacePointsAutomatically(); });
  autoInfo_ = new QLabel(markersBox);
  autoInfo_->setObjectName(QStringLiteral("AutoPointsInfo"));
  autoInfo_->setWordWrap(true);
  autoInfo_->hide();  // shown with a text: an empty line would push the hint down
  hint_ = new QLabel(markersBox);
  hint_->setObjectName(QStringLiteral("MarkersHint"));
  hint_->setWordWrap(true);
  hint_->hide();
  auto* markersLayout = new QVBoxLayout(markersBox);
  markersLayout->addWidget(picture, 1);
  markersLayout->addLayout(buttonRow);
  markersLayout->addWidget(autoButton);
  markersLayout->addWidget(autoInfo_);
  markersLayout->addWidget(hint_);

  auto* indexesBox = new QGroupBox(QStringLiteral("Индексы ПВ"), controls);
  grid_ = indexgrid::Make(indexesBox);
  grid_->setColumnWidth(0, 190);
  grid_->horizontalHeader()->setStretchLastSection(true);
  auto* indexesLayout = new QVBoxLayout(indexesBox);
  indexesLayout->setContentsMargins(4, 4, 4, 4);
  indexesLayout->addWidget(grid_);

  auto* controlsLayout = new QVBoxLayout(controls);
  controlsLayout->setContentsMargins(0, 0, 0, 0);
  controlsLayout->addWidget(markersBox);
  controlsLayout->addWidget(indexesBox, 1);

  splitter->addWidget(pbPanel);
  splitter->addWidget(controls);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(splitter);
}

TPulseIndexesForm::~TPulseIndexesForm() = default;

G2dMarker& TPulseIndexesForm::Marker(int index) const { return *graph_->GetChannel(0)->Marker(index); }

double TPulseIndexesForm::MarkerTime(int index) const {
  if (index < 0 || index >= kMarkers) return 0.0;
  const G2dMarker& m = Marker(index);
  return m.pixelPositioned ? m.valueX : m.position;
}

double TPulseIndexesForm::MarkerAmplitude(int index) const {
  if (index < 0 || index >= kMarkers) return 0.0;
  return Marker(index).valueY;
}

void TPulseIndexesForm::ShowPulseIndexes(double start, double end) {
  // Markers placed on another wave would measure this one at times that are
  // not on it (or give amplitudes of a curve no longer drawn).
  if (!shown_ || start != start_ || end != end_) ResetMarkers();
  start_ = start;
  end_ = end;
  shown_ = true;
  DrawFragment();
  RecomputeIndexes();
}

void TPulseIndexesForm::ClearResults() {
  indextable::Reset(results_.pulseTable);
  ResetMarkers();
  indexgrid::Fill(*grid_, results_.pulseTable, false);
}

void TPulseIndexesForm::ForgetProposal() {
  contour_ = FragmentContour();
  indextable::Reset(contourTable_);
  for (bool& a : auto_) a = false;
  autoInfo_->clear();
  autoInfo_->setToolTip(QString());
  autoInfo_->hide();
  averageBox_->hide();
  sdppgBox_->hide();
}

void TPulseIndexesForm::ResetMarkers() {
  SelectMarker(-1);
  ReleaseButtons();
  for (int i = 0; i < kMarkers; ++i) {
    G2dMarker& m = Marker(i);
    m.pixelPositioned = false;
    m.position = 0.0;
    m.valueX = 0.0;
    m.valueY = 0.0;
    placed_[i] = false;
  }
  ForgetProposal();
  shown_ = false;
  hint_->hide();
}

void TPulseIndexesForm::LeavePanel() {
  SelectMarker(-1);
  ReleaseButtons();
}

void TPulseIndexesForm::ReleaseButtons() {
  for (QPushButton* b : buttons_) b->setChecked(false);
}

bool TPulseIndexesForm::PrepareGraph(QPaintDevice* canvas, int dpi, const QRect& rect) {
  traceArea_ = rect;
  if (canvas == nullptr || rect.width() < 2 || rect.height() < 2) return false;
  graph_->SetZeroLine(kG2dZeroMiddle, 0.0);
  graph_->Layout(canvas, dpi, 1.0, 1.0, rect);
  // A fragment whose end is not after its start has nothing to spread over
  // the width: the graph stays empty.
  if (!(end_ > start_)) return false;
  graph_->SetSpan(end_ - start_, kVerticalSpan);
  // The labels depend on the height only: measured on the whole box, they
  // give the width of the two columns the trace leaves them.
  const G2dGrid& grid = graph_->GetChannel(0)->Grid();
  QImage scratch(1, 1, QImage::Format_ARGB32);
  scratch.setDotsPerMeterX(qRound(canvas->logicalDpiX() / 0.0254));
  scratch.setDotsPerMeterY(qRound(canvas->logicalDpiY() / 0.0254));
  QPainter measure(&scratch);
  measure.setFont(grid.LabelFont());
  int widest = 0;
  for (const G2dGrid::AxisLabel& label : grid.YLabels(measure.fontMetrics().height())) {
    widest = std::max(widest, LabelWidth(measure, label.text));
  }
  measure.end();
  const int gutter = widest + 2 * grid.LabelInset();
  if (rect.width() - 2 * gutter >= rect.width() / 2) {
    traceArea_ = rect.adjusted(gutter, 0, -gutter, 0);
    graph_->Layout(canvas, dpi, 1.0, 1.0, traceArea_);
    graph_->SetSpan(end_ - start_, kVerticalSpan);
  }
  graph_->SetScrollMode(kG2dScroll, 0.0);
  return true;
}

void TPulseIndexesForm::DrawSideLabels(QPainter& painter) const {
  const G2dChannel& channel = *graph_->GetChannel(0);
  const G2dGrid& grid = channel.Grid();
  if (channel.Height() <= 0) return;
  painter.save();
  painter.setFont(grid.LabelFont());
  painter.setPen(Qt::black);
  const int inset = grid.LabelInset();
  // The bitmap may be smaller than the area on a large page.
  const double rows = static_cast<double>(traceArea_.height()) / channel.Height();
  for (const G2dGrid::AxisLabel& label : grid.YLabels(painter.fontMetrics().height())) {
    const int y = traceArea_.top() + static_cast<int>(label.y * rows);
    DrawLabel(painter, label.text, traceArea_.left() - inset - LabelWidth(painter, label.text), y);
    DrawLabel(painter, label.text, traceArea_.right() + 1 + inset, y);
  }
  painter.restore();
}

void TPulseIndexesForm::FillGraph() {
  if (!record_.SeekTime(start_)) return;
  graph_->Clear();
  double values[kBatch];
  double times[kBatch];
  for (;;) {
    const int n = record_.ReadSamples(values, times, kBatch);
    if (n <= 0) break;
    int keep = 0;
    while (keep < n && times[keep] <= end_) ++keep;
    if (keep > 0) graph_->AddPoints(0, times, keep, values);
    if (keep < n) break;
  }
}

void TPulseIndexesForm::DrawFragment() {
  if (!PrepareGraph(box_, G2dScreenDpi(), box_->rect())) {
    graph_->Paint();
    return;
  }
  FillGraph();
  graph_->Paint();
}

void TPulseIndexesForm::PaintBox(QPainter& painter) {
  if (graph_->Picture().isNull()) {
    painter.fillRect(box_->rect(), Qt::white);
    return;
  }
  if (traceArea_ != box_->rect()) {
    painter.fillRect(box_->rect(), Qt::white);
    DrawSideLabels(painter);
  }
  graph_->Paint(painter);
}

void TPulseIndexesForm::FixAtItsTime(G2dMarker& m) const {
  // The time under the pixel, a millionth of a pixel on: rounding must not put
  // the fixed marker one column to the left of where it stood.
  const double xScale = graph_->GetChannel(0)->XScale();
  m.position = m.valueX + (xScale > 0 ? 1e-6 / xScale : 0.0);
  m.pixelPositioned = false;
}

void TPulseIndexesForm::SelectMarker(int index) {
  if (index < -1 || index >= kMarkers) return;
  for (int i = 0; i < kMarkers; ++i) {
    G2dMarker& m = Marker(i);
    if (i == index) {
      if (!m.pixelPositioned) {
        m.pixelPositioned = true;
        m.position = m.column;
      }
    } else if (m.pixelPositioned) {
      FixAtItsTime(m);
    }
  }
  selected_ = index;
}

void TPulseIndexesForm::MouseAt(int x) {
  if (selected_ < 0) return;
  G2dMarker& m = Marker(selected_);
  m.pixelPositioned = true;
  m.position = std::clamp(x - traceArea_.left(), 0, std::max(0, traceArea_.width() - 1));
  auto_[selected_] = false;
  placed_[selected_] = true;
  graph_->Paint();
}

void TPulseIndexesForm::RecomputeIndexes() {
  double times[kMarkers] = {};
  double amplitudes[kMarkers] = {};
  // Only markers placed on this fragment count: until all five are, the table
  // stays empty (as for points out of order).
  bool all = true;
  for (int i = 0; i < kMarkers; ++i) {
    all = all && placed_[i];
    times[i] = MarkerTime(i);
    amplitudes[i] = MarkerAmplitude(i);
  }
  if (all) {
    ComputePulseIndexes(results_.pulseTable, times, amplitudes, PatientHeight(record_.Properties()));
  } else {
    indextable::Reset(results_.pulseTable);
  }
  // An empty grid says why: the markers of an earlier fragment were put back.
  QStringList waiting;
  for (int i = 0; i < kMarkers; ++i)
    if (!placed_[i]) waiting << QStringLiteral("B%1").arg(i + 1);
  hint_->setText(QStringLiteral("Индексы считаются по точкам этого фрагмента. Не поставлены: ") +
                 waiting.join(QStringLiteral(", ")));
  hint_->setVisible(shown_ && !waiting.isEmpty());
  indexgrid::Fill(*grid_, results_.pulseTable, false);
  if (contour_.proposal.ok) {
    FillContourTable();
    if (results_.pulseTable.Count() > 0) AppendContourRows();
  }
}

bool TPulseIndexesForm::PlacedAutomatically(int index) const {
  return index >= 0 && index < kMarkers && auto_[index];
}

BeatList TPulseIndexesForm::FragmentBeats(const std::vector<double>& times, const std::vector<double>& values) const {
  // The last extraction's beats, corrected and with their quality, when they
  // cover the fragment.
  const BeatList& extracted = results_.variability.Beats();
  int inside = 0;
  for (const Beat& b : extracted.beats)
    if (b.time >= start_ && b.time <= end_ && IsKept(b.status)) ++inside;
  if (inside >= 2) return extracted;
  BeatList found;
  const double rate = MedianSampleRate(times.data(), times.size());
  if (rate <= 0.0) return found;
  PulseBeatDetector detector(rate);
  detector.Feed(times.data(), values.data(), static_cast<int>(times.size()));
  detector.Finish();
  for (const DetectedBeat& d : detector.Detected()) {
    Beat b;
    b.time = d.time;
    b.fiducialTime = d.fiducialTime;
    b.quality = d.quality;
    found.beats.push_back(b);
  }
  found.spans = detector.Spans();
  return found;
}

bool TPulseIndexesForm::PlacePointsAutomatically() {
  std::vector<double> times, values;
  if (end_ > start_ && record_.SeekTime(start_)) {
    double v[kBatch], t[kBatch];
    for (;;) {
      const int n = record_.ReadSamples(v, t, kBatch);
      if (n <= 0) break;
      int keep = 0;
      while (keep < n && t[keep] <= end_) ++keep;
      // The seek may land before the fragment's start.
      for (int i = 0; i < keep; ++i) {
        if (t[i] < start_) continue;
        times.push_back(t[i]);
        values.push_back(v[i]);
      }
      if (keep < n) break;
    }
  }
  FragmentContour proposal =
      ProposeOnFragment(times.data(), values.data(), times.size(), FragmentBeats(times, values), start_, end_, true);
  const bool partial = !proposal.proposal.ok && proposal.proposal.points[1].found;
  if (!proposal.proposal.ok && !partial) {
    autoInfo_->setText(proposal.proposal.reason == "no diastolic wave"
                           ? QStringLiteral("Точки не найдены: диастолическая волна не выражена")
                           : QStringLiteral("Точки не найдены: во фрагменте нет целой пульсовой волны"));
    autoInfo_->setToolTip(QString::fromStdString(proposal.proposal.reason));
    autoInfo_->show();
    return false;
  }
  contour_ = std::move(proposal);
  SelectMarker(-1);
  ReleaseButtons();
  for (int i = 0; i < kMarkers; ++i) {
    // Without a diastolic wave B3 and B4 stay where the user has them.
    if (!contour_.proposal.points[i].found) continue;
    G2dMarker& m = Marker(i);
    m.pixelPositioned = false;
    m.position = contour_.times[i];
    auto_[i] = true;
    placed_[i] = true;
  }
  const QString which = partial ? QStringLiteral("Точки B1, B2 и B5") : QStringLiteral("Точки");
  QString info = contour_.single
                     ? which + QStringLiteral(" предложены на одиночной волне")
                     : which + QStringLiteral(" предложены на средней волне из %1 уд.").arg(contour_.average.used);
  if (partial)
    info.prepend(QStringLiteral("Диастолическая волна не выражена: B3 и B4 не найдены, поставьте их вручную.\n"));
  const MString caution = ContourCaution(contour_.proposal);
  if (!caution.IsEmpty()) info += QLatin1Char('\n') + ToQString(caution);
  autoInfo_->setText(info);
  autoInfo_->setToolTip(QString());
  autoInfo_->show();
  averageBox_->setVisible(!contour_.single);
  sdppgBox_->setVisible(!contour_.single);
  averageBox_->update();
  sdppgBox_->update();
  // The drawing finds the amplitudes under the markers.
  DrawFragment();
  RecomputeIndexes();
  return true;
}

void TPulseIndexesForm::FillContourTable() {
  MVarArray indexes;
  PublishContourIndexes(indexes, ComputeContourIndexes(contour_.proposal, PatientHeight(record_.Properties())));
  indextable::Reset(contourTable_);
  // Short enough for the grid's column: which points the user placed, which
  // the proposal.
  QStringList byHand, proposed;
  for (int i = 0; i < kMarkers; ++i) (auto_[i] ? proposed : byHand) << QStringLiteral("B%1").arg(i + 1);
  QString placement;
  if (byHand.isEmpty())
    placement = QStringLiteral("B1–B5 авто");
  else if (proposed.isEmpty())
    placement = QStringLiteral("B1–B5 вручную");
  else
    placement = QStringLiteral("вручную: ") + byHand.join(QStringLiteral(", ")) + QStringLiteral("; авто: ") +
                proposed.join(QStringLiteral(", "));
  indextable::Add(contourTable_, MString(u"Расстановка точек"), MVariant(ToMString(placement)), MString(u"-"),
                  MString(u"Авто: точка стоит там, куда ее поставила автоматическая расстановка"));
  const AverageBeat& avg = contour_.average;
  const QLocale locale;
  indextable::Add(contourTable_, MString(u"Волн в средней ПВ"), MVariant(contour_.single ? 1 : avg.used), MString(u"-"),
                  ToMString(QStringLiteral("Фрагмент %1–%2 с; ")
                                .arg(locale.toString(contour_.from, 'f', 1), locale.toString(contour_.to, 'f', 1)) +
                            (contour_.single
                                 ? QStringLiteral("одиночная волна")
                                 : QStringLiteral("отброшено по качеству: %1, по форме (корреляция < %2): %3")
                                       .arg(avg.lowQuality)
                                       .arg(locale.toString(AverageBeatSettings().minCorrelation, 'g', 2))
                                       .arg(avg.unlike))));
  for (int i = 0; i < indexes.Count(); ++i) {
    const MVarArray& e = *indexes.At(i);
    indextable::Add(contourTable_, e.Key().ToString(), e.At(0)->Value(), e.At(1)->Value().ToString(),
                    e.At(2)->Value().ToString());
  }
}

void TPulseIndexesForm::AppendContourRows() {
  const int first = grid_->rowCount();
  grid_->setRowCount(first + contourTable_.Count());
  for (int i = 0; i < contourTable_.Count(); ++i) {
    const MVarArray& e = *contourTable_.At(i);
    const QString hint = ToQString(e.At(2)->Value().ToString());
    auto* name = new QTableWidgetItem(ToQString(e.Key().ToString()));
    auto* value = new QTableWidgetItem(ToQString(e.At(0)->Value().ToString()));
    name->setToolTip(hint);
    value->setToolTip(hint);
    grid_->setItem(first + i, 0, name);
    grid_->setItem(first + i, 1, value);
  }
}

void TPulseIndexesForm::DrawInto(QPainter& painter, const QRect& rect, int dpi) {
  // On the page every marker stands at its time, a following one included.
  bool following[kMarkers];
  double pixels[kMarkers];
  for (int i = 0; i < kMarkers; ++i) {
    G2dMarker& m = Marker(i);
    following[i] = m.pixelPositioned;
    pixels[i] = m.position;
    if (m.pixelPositioned) FixAtItsTime(m);
  }
  const G2dMarker saved[kMarkers] = {Marker(0), Marker(1), Marker(2), Marker(3), Marker(4)};
  if (PrepareGraph(painter.device(), dpi, rect)) {
    FillGraph();
    if (traceArea_ != rect) {
      painter.fillRect(rect, Qt::white);
      DrawSideLabels(painter);
    }
    graph_->Paint(painter);
  }
  for (int i = 0; i < kMarkers; ++i) {
    G2dMarker& m = Marker(i);
    // The page's drawing must not move what the screen shows.
    m = saved[i];
    m.pixelPositioned = following[i];
    m.position = pixels[i];
  }
  DrawFragment();
}
