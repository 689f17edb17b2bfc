/*
 * Sets up QCustomPlot charts in one common style, renders them into a rectangle of another
 * painter, and adds three plottables with their own drawing: a cloud of coloured discs, bars with
 * a colour each, and a line coloured by its key. Data is put in first and drawn at a later replot,
 * when it is turned into pixels. The cloud and the bars can merge what falls on the same pixels,
 * so long recordings stay quick to paint. DrawInto runs the same drawing code for other targets.
 */
#include "views/ChartKit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QHash>
#include <QImage>
#include <QPainter>

namespace chartkit {

QCustomPlot* MakeChart(const QString& objectName, const QString& hint, QWidget* parent) {
  auto* chart = new QCustomPlot(parent);
  chart->setObjectName(objectName);
  chart->setToolTip(hint);
  chart->setBackground(Qt::white);
  chart->legend->setVisible(false);
  chart->setNoAntialiasingOnDrag(true);
  chart->setMinimumSize(160, 120);
  for (QCPAxis* axis : {chart->xAxis, chart->yAxis, chart->xAxis2, chart->yAxis2}) {
    axis->setBasePen(QPen(QColor(90, 90, 90)));
    axis->setTickPen(QPen(QColor(90, 90, 90)));
    axis->setSubTickPen(QPen(QColor(150, 150, 150)));
    axis->grid()->setPen(QPen(QColor(225, 225, 225), 0, Qt::SolidLine));
  }
  return chart;
}

void FixAxis(QCPAxis* axis, double lower, double upper, double step, const QString& title) {
  QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
  ticker->setTickStep(step);
  // With ssNone the ticker uses the step as given and does not thin out crowded labels, so the
  // step has to suit the range. Ticks fall on multiples of the step counted from zero: 5 to 30
  // with step 10 is marked at 10, 20 and 30.
  ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
  axis->setTicker(ticker);
  axis->setSubTicks(false);
  axis->setRange(lower, upper);
  axis->setLabel(title);
}

// The chart is laid out at its 96 dpi size and enlarged: 900 x 600 pixels at 300 dpi give a scale
// of 3.125 and a layout of 288 x 192. A dpi of zero or less counts as 96, and an empty rectangle
// draws nothing.
void DrawInto(QCustomPlot& chart, QPainter& painter, const QRect& rect, int dpi) {
  if (rect.width() < 1 || rect.height() < 1) return;
  const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
  const int width = std::max(1, static_cast<int>(std::lround(rect.width() / scale)));
  const int height = std::max(1, static_cast<int>(std::lround(rect.height() / scale)));
  // Composed on an image of the rectangle's own pixels at 96 dpi fonts, scaled
  // up by the painter, so that the chart looks the same on any target.
  QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
  const int dotsPerMetre = static_cast<int>(std::lround(96.0 / 0.0254));
  image.setDotsPerMeterX(dotsPerMetre);
  image.setDotsPerMeterY(dotsPerMetre);
  image.fill(Qt::white);
  {
    QCPPainter p(&image);
    // The ratio is taken from the rounded layout size, not from scale, so the chart fills the
    // image to its last pixel: 1001 pixels at 300 dpi give a layout of 320 and a ratio of 3.128.
    p.scale(static_cast<double>(rect.width()) / width, static_cast<double>(rect.height()) / height);
    chart.toPainter(&p, width, height);
  }
  painter.drawImage(rect.topLeft(), image);
  // toPainter laid the chart out for the other size; the screen gets its own
  // layout back at the next replot.
  chart.replot(QCustomPlot::rpQueuedReplot);
}

// The points must come in ascending x, because the true passed to setData tells the graph they are
// sorted already. The peak starts at zero, so an empty or wholly negative curve returns 0, which
// FitFromZero accepts.
double SetCurve(QCPGraph* graph, const std::vector<ChartPoint>& points) {
  QVector<double> keys, values;
  double peak = 0.0;
  for (const ChartPoint& p : points) {
    keys.append(p.x);
    values.append(p.y);
    peak = std::max(peak, p.y);
  }
  graph->setData(keys, values, true);
  return peak;
}

// Leaves a tenth of headroom: a highest value of 50 gives 0 to 55. Zero or less gives 0 to 1,
// since an axis needs a range of some width.
void FitFromZero(QCPAxis* axis, double highest) { axis->setRange(0.0, highest > 0.0 ? highest * 1.1 : 1.0); }

}  // namespace chartkit

// --- PointCloud ---

PointCloud::PointCloud(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis) {
  setAntialiasedFill(false);
}

void PointCloud::SetPoints(std::vector<Point> points) { points_ = std::move(points); }

double PointCloud::selectTest(const QPointF& pos, bool onlySelectable, QVariant* details) const {
  (void)pos;
  (void)onlySelectable;
  (void)details;
  return -1;
}

QCPRange PointCloud::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const {
  // Starts inverted, so the first accepted point sets both ends. Zero belongs to neither sign
  // domain, as a logarithmic axis cannot show it.
  QCPRange range(std::numeric_limits<double>::max(), -std::numeric_limits<double>::max());
  foundRange = false;
  for (const Point& p : points_) {
    if ((inSignDomain == QCP::sdPositive && p.key <= 0) || (inSignDomain == QCP::sdNegative && p.key >= 0))
      continue;
    range.lower = std::min(range.lower, p.key);
    range.upper = std::max(range.upper, p.key);
    foundRange = true;
  }
  return foundRange ? range : QCPRange();
}

QCPRange PointCloud::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain, const QCPRange& inKeyRange) const {
  // A default range is QCustomPlot's way of asking for all keys.
  const bool restricted = inKeyRange != QCPRange();
  QCPRange range(std::numeric_limits<double>::max(), -std::numeric_limits<double>::max());
  foundRange = false;
  for (const Point& p : points_) {
    if (restricted && !inKeyRange.contains(p.key)) continue;
    if ((inSignDomain == QCP::sdPositive && p.value <= 0) || (inSignDomain == QCP::sdNegative && p.value >= 0))
      continue;
    range.lower = std::min(range.lower, p.value);
    range.upper = std::max(range.upper, p.value);
    foundRange = true;
  }
  return foundRange ? range : QCPRange();
}

void PointCloud::draw(QCPPainter* painter) {
  if (mKeyAxis.isNull() || mValueAxis.isNull() || points_.empty()) return;
  const QRect clip = clipRect();
  if (clip.isEmpty()) return;
  const int width = clip.width() + 1;
  const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(clip.height() + 1);
  // A day holds some 100,000 beats, most of them on a few hundred pixels: a
  // disc is drawn once per pixel and colour, in one pass per colour (a
  // round-capped point of the disc's width is the disc).
  QHash<QRgb, int> slotOf;
  std::vector<std::vector<bool>> taken;
  std::vector<QVector<QPointF>> discs;
  std::vector<QRgb> colours;
  for (const Point& p : points_) {
    const QPointF at = coordsToPixels(p.key, p.value);
    const long x = std::lround(at.x()) - clip.left();
    const long y = std::lround(at.y()) - clip.top();
    if (x < 0 || y < 0 || x >= width || y > clip.height()) continue;
    // The key includes alpha, so equal colours of different transparency get separate passes.
    // Translucent points that share a pixel and a colour are drawn once and do not add up to a
    // darker disc.
    const QRgb rgba = p.colour.rgba();
    auto slot = slotOf.find(rgba);
    if (slot == slotOf.end()) {
      slot = slotOf.insert(rgba, static_cast<int>(colours.size()));
      colours.push_back(rgba);
      // One bit per pixel for each colour: a 1000 x 700 plot takes about 88 KB per colour, so the
      // number of distinct colours has to stay small.
      taken.emplace_back(cells, false);
      discs.emplace_back();
    }
    const size_t cell = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    std::vector<bool>& seen = taken[static_cast<size_t>(slot.value())];
    if (seen[cell]) continue;
    seen[cell] = true;
    discs[static_cast<size_t>(slot.value())].append(at);
  }
  applyScattersAntialiasingHint(painter);
  painter->setBrush(Qt::NoBrush);
  // Colours are painted in the order they first appeared, so where discs overlap the later colour
  // lies on top, whatever the order of the points.
  for (size_t i = 0; i < colours.size(); ++i) {
    painter->setPen(QPen(QColor::fromRgba(colours[i]), diameter_, Qt::SolidLine, Qt::RoundCap));
    painter->drawPoints(discs[i].constData(), static_cast<int>(discs[i].size()));
  }
}

void PointCloud::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
  painter->setPen(QPen(Qt::black, diameter_, Qt::SolidLine, Qt::RoundCap));
  painter->drawPoint(rect.center());
}

// --- ColouredBars ---

ColouredBars::ColouredBars(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPBars(keyAxis, valueAxis) {}

void ColouredBars::draw(QCPPainter* painter) {
  if (mKeyAxis.isNull() || mValueAxis.isNull() || mDataContainer->isEmpty()) return;
  QCPBarsDataContainer::const_iterator begin, end;
  getVisibleDataBounds(begin, end);
  if (begin == end) return;
  const QRect clip = clipRect();
  const int columns = clip.width() + 2;

  applyDefaultAntialiasingHint(painter);
  const auto first = mDataContainer->constBegin();
  // Single colours appear only while the visible bars are no more than the pixel columns; past
  // that the common brush is used. The index counts from the first bar of all the data, not the
  // first visible one, so colours stay with their bars when the view moves.
  if (end - begin <= columns) {
    for (auto it = begin; it != end; ++it) {
      const size_t index = static_cast<size_t>(it - first);
      painter->setPen(mPen);
      painter->setBrush(index < colours_.size() ? QBrush(colours_[index]) : mBrush);
      painter->drawPolygon(getBarRect(it->key, it->value).normalized());
    }
    return;
  }

  // More bars than pixel columns: per column the highest top and lowest bottom
  // of the bars that touch it, drawn as one bar.
  std::vector<double> tops(static_cast<size_t>(columns), std::numeric_limits<double>::max());
  std::vector<double> bottoms(static_cast<size_t>(columns), -std::numeric_limits<double>::max());
  for (auto it = begin; it != end; ++it) {
    const QRectF bar = getBarRect(it->key, it->value).normalized();
    if (!std::isfinite(bar.left()) || !std::isfinite(bar.right())) continue;
    // Column 0 is the pixel left of the clip rectangle, hence the + 1 here and the - 1 when
    // drawing. With the clip starting at 50, a bar from 52.3 to 54.8 touches columns 3 to 5,
    // painted at pixels 52 to 54. A bar wholly outside gives from > to and is passed over.
    const long from = std::max<long>(0, std::lround(std::floor(bar.left())) - clip.left() + 1);
    const long to = std::min<long>(columns - 1, std::lround(std::floor(bar.right())) - clip.left() + 1);
    for (long c = from; c <= to; ++c) {
      const size_t i = static_cast<size_t>(c);
      tops[i] = std::min(tops[i], bar.top());
      bottoms[i] = std::max(bottoms[i], bar.bottom());
    }
  }
  painter->setAntialiasing(false);
  painter->setPen(Qt::NoPen);
  painter->setBrush(mBrush);
  for (int c = 0; c < columns; ++c) {
    const size_t i = static_cast<size_t>(c);
    // A column that no bar touched still holds its inverted starting values.
    if (tops[i] > bottoms[i]) continue;
    painter->drawRect(QRectF(clip.left() + c - 1, tops[i], 1.0, bottoms[i] - tops[i]));
  }
}

// --- BandLine ---

BandLine::BandLine(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

void BandLine::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
  if (lines.size() < 2 || !colourOf_ || mKeyAxis.isNull()) {
    QCPGraph::drawLinePlot(painter, lines);
    return;
  }
  applyDefaultAntialiasingHint(painter);
  QPen pen = mPen;
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  // Runs of segments of one colour are drawn as one polyline.
  int runStart = 0;
  // The points are already in pixels, so the key is worked back from x, which needs a horizontal
  // key axis. A segment takes the colour of its starting point.
  QColor runColour = colourOf_(mKeyAxis->pixelToCoord(lines[0].x()));
  const auto flush = [&](int endIndex) {
    pen.setColor(runColour);
    painter->setPen(pen);
    painter->drawPolyline(lines.constData() + runStart, endIndex - runStart + 1);
  };
  // The last point starts no segment, so its colour is not asked for. Neighbouring runs share a
  // point and leave no gap: with five points, the first two red and the next two blue, flush(2)
  // draws points 0 to 2 in red and the final call 2 to 4 in blue.
  for (int i = 1; i < lines.size() - 1; ++i) {
    const QColor c = colourOf_(mKeyAxis->pixelToCoord(lines[i].x()));
    if (c != runColour) {
      flush(i);
      runStart = i;
      runColour = c;
    }
  }
  flush(static_cast<int>(lines.size()) - 1);
}
