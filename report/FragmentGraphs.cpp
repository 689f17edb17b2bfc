#include "report/FragmentGraphs.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"

namespace report {
namespace {

struct Range {
  double lo = 0, hi = 1;
};

Range RangeOf(const std::vector<QPointF>& data, bool x, double pad) {
  Range r{1e300, -1e300};
  for (const QPointF& p : data) {
    const double v = x ? p.x() : p.y();
    if (!std::isfinite(v)) continue;
    r.lo = std::min(r.lo, v);
    r.hi = std::max(r.hi, v);
  }
  if (r.lo > r.hi) return Range{0, 1};
  if (r.hi - r.lo < 1e-9) {
    r.lo -= 0.5;
    r.hi += 0.5;
  }
  const double d = (r.hi - r.lo) * pad;
  return Range{r.lo - d, r.hi + d};
}

// A round step giving about `count` divisions.
double Step(const Range& r, int count) {
  const double raw = (r.hi - r.lo) / count;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (raw <= m * mag) return m * mag;
  return 10 * mag;
}

// Axes with a light grid and labelled ticks; maps data into the plot area.
// A trace of more points than the area has pixel columns is drawn through
// the first, lowest, highest and last point of each column, in their order:
// the stroke covers the same pixels as through every point, and a day's
// rhythmogram is a few thousand segments instead of a hundred thousand.
class Axes {
 public:
  Axes(QPainter& p, const QRect& rect, double dpi, Range x, Range y) : p_(p), x_(x), y_(y) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(7 * dpi / 72.0))));
    p.setFont(font);
    const QFontMetrics fm = p.fontMetrics();
    area_ = rect.adjusted(fm.horizontalAdvance(QStringLiteral("0.0000")) + 6, 8, -fm.horizontalAdvance(QStringLiteral("0.00")), -(fm.height() + 4));
    if (area_.width() < 10 || area_.height() < 10) return;
    p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
    const double sx = Step(x, 6), sy = Step(y, 4);
    for (double v = std::ceil(x.lo / sx) * sx; v <= x.hi + 1e-12; v += sx) {
      const int px = X(v);
      p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
      p.drawLine(px, area_.top(), px, area_.bottom());
      p.setPen(Qt::black);
      const QString t = QString::number(v, 'g', 4);
      p.drawText(px - fm.horizontalAdvance(t) / 2, area_.bottom() + 2 + fm.ascent(), t);
    }
    for (double v = std::ceil(y.lo / sy) * sy; v <= y.hi + 1e-12; v += sy) {
      const int py = Y(v);
      p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
      p.drawLine(area_.left(), py, area_.right(), py);
      p.setPen(Qt::black);
      const QString t = QString::number(std::abs(v) < sy * 1e-6 ? 0.0 : v, 'g', 4);
      p.drawText(area_.left() - 4 - fm.horizontalAdvance(t), py - fm.height() / 2 + fm.ascent(), t);
    }
    p.setPen(QPen(Qt::gray, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area_);
    p.setClipRect(area_.adjusted(0, 0, 1, 1), Qt::IntersectClip);
  }
  bool Ok() const { return area_.width() >= 10 && area_.height() >= 10; }
  int X(double v) const { return area_.left() + static_cast<int>((v - x_.lo) / (x_.hi - x_.lo) * area_.width()); }
  int Y(double v) const { return area_.bottom() - static_cast<int>((v - y_.lo) / (y_.hi - y_.lo) * area_.height()); }
  QPointF At(const QPointF& d) const { return QPointF(X(d.x()), Y(d.y())); }
  std::vector<QPointF> Decimated(const std::vector<QPointF>& data) const {
    std::vector<QPointF> out;
    if (data.size() <= static_cast<size_t>(4 * std::max(area_.width(), 1))) {
      out.reserve(data.size());
      for (const QPointF& d : data) out.push_back(At(d));
      return out;
    }
    out.reserve(static_cast<size_t>(4 * area_.width() + 8));
    size_t i = 0;
    while (i < data.size()) {
      const QPointF first = At(data[i]);
      QPointF low = first, high = first, last = first;
      size_t lowAt = i, highAt = i;
      size_t j = i + 1;
      for (; j < data.size(); ++j) {
        const QPointF p = At(data[j]);
        if (p.x() != first.x()) break;
        if (p.y() < low.y()) low = p, lowAt = j;
        if (p.y() > high.y()) high = p, highAt = j;
        last = p;
      }
      out.push_back(first);
      if (lowAt < highAt) {
        if (lowAt != i) out.push_back(low);
        if (highAt != j - 1) out.push_back(high);
      } else if (highAt < lowAt) {
        if (highAt != i) out.push_back(high);
        if (lowAt != j - 1) out.push_back(low);
      }
      if (j - 1 != i) out.push_back(last);
      i = j;
    }
    return out;
  }
  void Line(const std::vector<QPointF>& data, const QColor& color) {
    if (data.size() < 2) return;
    const std::vector<QPointF> drawn = Decimated(data);
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p_.setBrush(Qt::NoBrush);
    if (drawn.size() == data.size()) {
      p_.drawPolyline(drawn.data(), static_cast<int>(drawn.size()));
    } else {
      // Stroked as one path, thousands of segments up and down a column
      // overlap each other and the rasteriser meets them all on every row;
      // as separate segments with round ends it draws the same pixels in a
      // fraction of the time.
      // Through the pixels' centres: a column's own segment then covers its
      // pixel wholly, as the single path did, instead of three quarters of it
      // and of its neighbour.
      const QPointF centre(0.5, 0.5);
      std::vector<QLineF> segments;
      segments.reserve(drawn.size());
      for (size_t i = 1; i < drawn.size(); ++i)
        if (drawn[i] != drawn[i - 1]) segments.emplace_back(drawn[i - 1] + centre, drawn[i] + centre);
      p_.drawLines(segments.data(), static_cast<int>(segments.size()));
    }
    p_.setRenderHint(QPainter::Antialiasing, false);
  }
  // Points as dots of radius 2 px in the brush's colour. Points that fall on
  // one pixel are one dot: a day's scatter diagram has a hundred thousand
  // points on a few tens of thousands of pixels. On a vector device (PDF, a
  // printer) the dots are drawn as one mask at the device's resolution: tens
  // of thousands of ellipses would make a file of megabytes that a viewer
  // draws slowly, while the mask looks the same at any print size.
  void Dots(const std::vector<QPointF>& data, const QColor& color) {
    const int w = area_.width() + 1, h = area_.height() + 1;
    std::vector<bool> taken(static_cast<size_t>(w) * static_cast<size_t>(h), false);
    std::vector<QPoint> dots;
    for (const QPointF& d : data) {
      if (!std::isfinite(d.x()) || !std::isfinite(d.y())) continue;
      const QPoint at = At(d).toPoint();
      const int cx = at.x() - area_.left(), cy = at.y() - area_.top();
      if (cx < -2 || cx > w + 1 || cy < -2 || cy > h + 1) continue;  // wholly outside the clip
      if (cx >= 0 && cx < w && cy >= 0 && cy < h) {
        const size_t k = static_cast<size_t>(cy) * static_cast<size_t>(w) + static_cast<size_t>(cx);
        if (taken[k]) continue;
        taken[k] = true;
      }
      dots.push_back(at);
    }
    const QPaintEngine* engine = p_.paintEngine();
    const double scale = p_.deviceTransform().m11();
    if (engine == nullptr || engine->type() == QPaintEngine::Raster || !(scale > 0.0) ||
        p_.deviceTransform().isRotating()) {
      p_.setPen(Qt::NoPen);
      p_.setBrush(color);
      for (const QPoint& at : dots) p_.drawEllipse(QPointF(at), 2, 2);
      return;
    }
    const QRect box = area_.adjusted(-3, -3, 3, 3);
    const QSize pixels(static_cast<int>(std::ceil(box.width() * scale)), static_cast<int>(std::ceil(box.height() * scale)));
    QImage cover(pixels, QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::transparent);
    {
      QPainter m(&cover);
      m.setRenderHint(QPainter::Antialiasing, true);
      m.setPen(Qt::NoPen);
      m.setBrush(color);
      m.scale(scale, scale);
      m.translate(-box.topLeft());
      for (const QPoint& at : dots) m.drawEllipse(QPointF(at), 2, 2);
    }
    // Lossless: a lossy (JPEG) image would blur the dots' edges.
    p_.save();
    p_.setRenderHint(QPainter::LosslessImageRendering, true);
    p_.drawImage(QRectF(box), cover);
    p_.restore();
  }

 private:
  QPainter& p_;
  Range x_, y_;
  QRect area_;
};

const QColor kWave(0x1F, 0x4E, 0x9A);

}  // namespace

void FragmentGraphs::Install(ReportInputs& inputs) const {
  const auto data = std::make_shared<FragmentGraphs>(*this);
  inputs.pulseWave = [data](QPainter& p, const QRect& r, double dpi) {
    if (data->pulse.empty()) return;
    Axes a(p, r, dpi, RangeOf(data->pulse, true, 0), RangeOf(data->pulse, false, 0.08));
    if (!a.Ok()) return;
    a.Line(data->pulse, kWave);
    for (size_t i = 0; i < data->points.size(); ++i) {
      const QPointF at = a.At(data->points[i]);
      p.setPen(QPen(Qt::red, 1));
      p.setBrush(Qt::red);
      p.drawEllipse(at, 3, 3);
      p.setPen(Qt::black);
      p.drawText(at + QPointF(4, -4), QStringLiteral("B%1").arg(i + 1));
    }
  };
  inputs.rhythmogram = [data](QPainter& p, const QRect& r, double dpi) {
    if (data->rhythm.empty()) return;
    Axes a(p, r, dpi, RangeOf(data->rhythm, true, 0), RangeOf(data->rhythm, false, 0.1));
    if (a.Ok()) a.Line(data->rhythm, kWave);
  };
  inputs.histogram = [data](QPainter& p, const QRect& r, double dpi) {
    if (data->bins.empty()) return;
    Range x = RangeOf(data->bins, true, 0);
    x.lo -= VariabilityInfo::kBinWidth;
    x.hi += VariabilityInfo::kBinWidth;
    Range y{0, RangeOf(data->bins, false, 0).hi * 1.1};
    Axes a(p, r, dpi, x, y);
    if (!a.Ok()) return;
    for (const QPointF& b : data->bins) {
      const int l = a.X(b.x() - 0.02), rt = a.X(b.x() + 0.02);
      p.fillRect(QRect(QPoint(l, a.Y(b.y())), QPoint(rt, a.Y(0))), kWave);
    }
  };
  inputs.spectrum = [data](QPainter& p, const QRect& r, double dpi) {
    if (data->spectrum.empty()) return;
    Range y{0, RangeOf(data->spectrum, false, 0).hi * 1.1};
    Axes a(p, r, dpi, RangeOf(data->spectrum, true, 0), y);
    if (a.Ok()) a.Line(data->spectrum, kWave);
  };
  inputs.scatter = [data](QPainter& p, const QRect& r, double dpi) {
    if (data->scatter.empty()) return;
    Range both = RangeOf(data->scatter, true, 0.05);
    const Range ys = RangeOf(data->scatter, false, 0.05);
    both.lo = std::min(both.lo, ys.lo);
    both.hi = std::max(both.hi, ys.hi);
    Axes a(p, r, dpi, both, both);
    if (!a.Ok()) return;
    a.Dots(data->scatter, kWave);
  };
}

void AddVariability(FragmentGraphs& graphs, const VariabilityInfo& hrv, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, hrv.Count() - 1);
  for (int i = first; i <= last; ++i) {
    const IntervalRecord r = hrv.IntervalAt(i);
    graphs.rhythm.emplace_back(r.time, r.interval);
    if (i < last) graphs.scatter.emplace_back(r.interval, hrv.IntervalAt(i + 1).interval);
  }
  for (int k = 0; k < VariabilityInfo::kBins; ++k) {
    const float centre = k * static_cast<float>(VariabilityInfo::kBinWidth);
    const float count = hrv.HistogramAt(centre);
    if (count > 0) graphs.bins.emplace_back(centre, count);
  }
  for (int i = 1; i <= 200; ++i) {
    const float f = i * 0.0025f;  // up to 0.5 Hz
    graphs.spectrum.emplace_back(f, hrv.PowerAt(f));
  }
}

void AddPulseWave(FragmentGraphs& graphs, PGFiles& record, double from, double to) {
  to = std::min(to, from + 60.0);
  if (!record.IsOpen() || to <= from || !record.SeekTime(from)) return;
  double values[256], times[256];
  for (;;) {
    const int32_t n = record.ReadSamples(values, times, 256);
    if (n <= 0) return;
    for (int32_t i = 0; i < n; ++i) {
      if (times[i] > to) return;
      if (times[i] >= from) graphs.pulse.emplace_back(times[i], values[i]);
    }
  }
}

}  // namespace report
