// What the analysis charts share: the look of a chart (white, no legend, a hint,
// axis titles), drawing a chart into a rectangle of any painter at a given
// resolution (the report places the charts on its page), and three series the
// plotting library lacks: points with a colour each, bars with a colour each
// that stay fast with tens of thousands of bars, and a line coloured piecewise.
// The chart owns its series (QCustomPlot's rule). GUI thread only.
#pragma once

#include <functional>
#include <vector>

#include <QColor>
#include <QString>
#include <qcustomplot.h>

#include "analysis/VariabilitySample.h"

class QPainter;

namespace chartkit {

// A chart in the views' style: white, no legend, the hint as tooltip, the
// object name for tests and the report.
QCustomPlot* MakeChart(const QString& objectName, const QString& hint, QWidget* parent);
// An axis fixed to lower ... upper with ticks every `step`.
void FixAxis(QCPAxis* axis, double lower, double upper, double step, const QString& title);

// Draws the chart into `rect` of `painter` as it would look on a 96 dpi screen
// scaled to `dpi`: texts and lines keep their physical size. The chart on the
// screen is not changed.
void DrawInto(QCustomPlot& chart, QPainter& painter, const QRect& rect, int dpi);

// The line's data from points sorted by x (none when `points` is empty).
// Returns the highest y, 0 when none lies above 0.
double SetCurve(QCPGraph* graph, const std::vector<ChartPoint>& points);
// `axis` from 0 to a tenth above `highest`; 0 ... 1 when `highest` is not above 0.
void FitFromZero(QCPAxis* axis, double highest);

}  // namespace chartkit

// Points drawn as small discs, each with a colour of its own.
class PointCloud : public QCPAbstractPlottable {
  Q_OBJECT

 public:
  struct Point {
    double key;
    double value;
    QColor colour;
  };

  PointCloud(QCPAxis* keyAxis, QCPAxis* valueAxis);

  void SetPoints(std::vector<Point> points);
  const std::vector<Point>& Points() const { return points_; }
  // Disc diameter in pixels of a 96 dpi screen.
  void SetDiameter(double pixels) { diameter_ = pixels; }

  double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;
  QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
  QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                         const QCPRange& inKeyRange = QCPRange()) const override;

 protected:
  void draw(QCPPainter* painter) override;
  void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

 private:
  std::vector<Point> points_;
  double diameter_ = 3.0;
};

// Bars with an optional colour each (in key order; the brush for the rest).
// Bars narrower than two pixels are merged into one-pixel columns, so a chart
// of a day's beats draws in a few milliseconds.
class ColouredBars : public QCPBars {
  Q_OBJECT

 public:
  ColouredBars(QCPAxis* keyAxis, QCPAxis* valueAxis);

  // Colour of the bar at each index of the data, in key order.
  void SetColours(std::vector<QColor> colours) { colours_ = std::move(colours); }
  const std::vector<QColor>& Colours() const { return colours_; }

 protected:
  void draw(QCPPainter* painter) override;

 private:
  std::vector<QColor> colours_;
};

// A line whose segments take their colour from the key at their start.
class BandLine : public QCPGraph {
  Q_OBJECT

 public:
  BandLine(QCPAxis* keyAxis, QCPAxis* valueAxis);
  void SetColourOf(std::function<QColor(double key)> colourOf) { colourOf_ = std::move(colourOf); }
  QColor ColourAt(double key) const { return colourOf_ ? colourOf_(key) : pen().color(); }

 protected:
  void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;

 private:
  std::function<QColor(double)> colourOf_;
};
