#include "views/PulseIndexesForm.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analysis/AnalysisResults.h"
#include "analysis/IndexTable.h"
#include "analysis/PulseIndexes.h"
#include "plot/G2dGraph.h"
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

}  // namespace

TPulseIndexesForm::TPulseIndexesForm(PGFiles& record, AnalysisResults& results, QWidget* parent)
    : PanelForm(QStringLiteral("PulseIndexesForm"), parent),
      record_(record),
      results_(results),
      graph_(std::make_unique<G2dGraph>()) {
  G2dChannel& channel = graph_->AddChannel(MString(u"Пульсовая волна"));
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
  pbLayout->addWidget(box);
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
  auto* markersLayout = new QVBoxLayout(markersBox);
  markersLayout->addWidget(picture, 1);
  markersLayout->addLayout(buttonRow);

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
  start_ = start;
  end_ = end;
  DrawFragment();
  RecomputeIndexes();
}

void TPulseIndexesForm::ClearResults() {
  indextable::Reset(results_.pulseTable);
  indexgrid::Fill(*grid_, results_.pulseTable, false);
}

void TPulseIndexesForm::LeavePanel() {
  SelectMarker(-1);
  ReleaseButtons();
}

void TPulseIndexesForm::ReleaseButtons() {
  for (QPushButton* b : buttons_) b->setChecked(false);
}

bool TPulseIndexesForm::PrepareGraph(QPaintDevice* canvas, int dpi, const QRect& rect) {
  if (canvas == nullptr || rect.width() < 2 || rect.height() < 2) return false;
  graph_->SetZeroLine(kG2dZeroMiddle, 0.0);
  graph_->Layout(canvas, dpi, 1.0, 1.0, rect);
  // A fragment whose end is not after its start has nothing to spread over
  // the width: the graph stays empty.
  if (!(end_ > start_)) return false;
  graph_->SetSpan(end_ - start_, kVerticalSpan);
  graph_->SetScrollMode(kG2dScroll, 0.0);
  return true;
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
  m.position = std::clamp(x, 0, std::max(0, box_->width() - 1));
  graph_->Paint();
}

void TPulseIndexesForm::RecomputeIndexes() {
  double times[kMarkers];
  double amplitudes[kMarkers];
  for (int i = 0; i < kMarkers; ++i) {
    times[i] = MarkerTime(i);
    amplitudes[i] = MarkerAmplitude(i);
  }
  ComputePulseIndexes(results_.pulseTable, times, amplitudes, PatientHeight(record_.Properties()));
  indexgrid::Fill(*grid_, results_.pulseTable, false);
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
