#include "plot/G2dChannel.h"

#include "plot/G2dUtil.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QScreen>

#include <algorithm>
#include <cmath>

double G2dPixelsPerMm(int dpi) { return dpi * 0.039370078740157; }

int G2dScreenDpi() {
  if (qGuiApp != nullptr) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const int dpi = static_cast<int>(std::lround(screen->logicalDotsPerInch()));
      if (dpi > 0) return dpi;
    }
  }
  return 96;
}

G2dChannel::G2dChannel(const MString& channelTitle) : title(channelTitle), grid_(*this) {
  pxPerMm_ = G2dPixelsPerMm(G2dScreenDpi());
  gap = static_cast<int>(std::max(1.0, 10 * pxPerMm_));
}

double G2dChannel::MmToPixels(double mm) const { return std::max(1.0, mm * pxPerMm_); }

double G2dChannel::LeftEdgeValue() const {
  if (!(xScale_ > 0)) return origin_;
  return origin_ - width_ / xScale_;
}

G2dMarker& G2dChannel::AddMarker() {
  auto* marker = new G2dMarker;
  markers_.Add(marker);
  return *marker;
}

void G2dChannel::Reset() {
  origin_ = 0.0;
  points_.clear();
  penUp_ = true;
  grid_.Reset();
}

void G2dChannel::Layout(QImage* canvas, const QRect& area, int dpi, double xMmPerUnit,
                        double yMmPerUnit) {
  canvas_ = canvas;
  area_ = area;
  width_ = std::max(0, area.width());
  height_ = std::max(0, area.height());
  pxPerMm_ = G2dPixelsPerMm(dpi);
  xScale_ = xMmPerUnit * pxPerMm_;
  yScale_ = yMmPerUnit * pxPerMm_;
  span_ = xScale_ != 0 ? width_ / xScale_ : 0.0;
  if (span_ == 0 || !std::isfinite(span_)) span_ = 1.0;
  grid_.Layout(canvas, area, xScale_, yScale_, dpi);
  points_.clear();
  Reset();
}

void G2dChannel::ShiftPoints(long long shift) {
  // Newest first; the first point pushed off the left edge stays as the start of
  // the visible line, everything older goes.
  long long i = static_cast<long long>(points_.size()) - 1;
  for (; i >= 0; --i) {
    points_[i].x = G2dClampInt(points_[i].x - shift);
    if (points_[i].x < 0) break;
  }
  if (i > 0) points_.erase(points_.begin(), points_.begin() + i);
}

void G2dChannel::AddPoints(const double* xs, int count, const double* ys) {
  if (canvas_ == nullptr || xs == nullptr || ys == nullptr || count < 1) return;
  if (!(xScale_ > 0) || width_ <= 0) return;
  const long long w = width_ - gap;
  const double last = xs[count - 1];
  long long f = G2dTrunc((last - origin_) * xScale_);
  if (mode == kG2dScroll) {
    if (f < 0) {
      origin_ = xs[0];
      f = 0;
    } else if (f > w) {
      origin_ = xs[0];
      penUp_ = true;
      f = w;
    }
  }
  if (f == 0) return;

  if (mode == kG2dPage) {
    const double pagesPerUnit = xScale_ / width_;
    // The batch's page comes from the very column its last point gets, so that a
    // point and its page never disagree; the origin is a page start or a pixel
    // step from one, and must not fall a page short through rounding.
    const long long h = G2dTrunc(xScale_ * last) / width_;
    const long long l = G2dTruncSnap(origin_ * pagesPerUnit);
    if (h - l >= 1) {
      origin_ = h / pagesPerUnit;
      ShiftPoints((h - l) * width_);
    } else if (h - l < 0) {
      points_.clear();
    }
  } else if (mode == kG2dScroll) {
    if (f == w) {
      points_.clear();
    } else {
      ShiftPoints(f);
    }
  } else {
    // Erase the old trace just ahead of the pen.
    const long long e = (G2dTrunc(last * xScale_) + gap) % width_;
    for (size_t i = 1; i < points_.size(); ++i) {
      if (points_[i].x > e) {
        points_.erase(points_.begin(), points_.begin() + static_cast<long>(i));
        break;
      }
    }
  }

  const long long g = G2dTrunc((last - origin_) * xScale_);
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    long long x;
    if (mode == kG2dScroll) {
      x = G2dTrunc(w - g + xScale_ * (xs[i] - origin_));
    } else {
      x = G2dTrunc(xScale_ * xs[i]) % width_;
      if (!points_.empty() && x < points_.back().x) penUp_ = true;  // the trace wrapped
    }
    const long long y = G2dTrunc(height_ - (zeroOffset_ + yScale_ * ys[i]));
    if (x < 0) continue;
    const int px = G2dClampInt(x);
    const int py = G2dClampInt(y);
    if (!points_.empty() && points_.back().x == px && points_.back().y == py) continue;
    if (points_.size() == points_.capacity()) points_.reserve(points_.size() + 100);
    points_.push_back({px, py, penUp_ ? 1 : 0});
    penUp_ = false;
  }
  origin_ += g / xScale_;
}

void G2dChannel::Draw() {
  if (canvas_ == nullptr || canvas_->isNull() || xScale_ == 0) return;
  grid_.UpdateGridStrip(origin_ + gap / xScale_);
  QPainter painter(canvas_);
  painter.translate(area_.topLeft());
  grid_.Compose(painter);
  for (int i = 0; i < grid_.TextCount();) {
    const G2dText* text = grid_.Text(i);
    if (!text->fixed && !grid_.DrawText(painter, *text) && text->autoRemove) {
      grid_.DeleteText(i);
      continue;
    }
    ++i;
  }
  DrawCurve(painter);
  DrawMarkers(painter);
}

void G2dChannel::DrawCurve(QPainter& painter) const {
  if (points_.empty()) return;
  QPen pen(lineColour);
  pen.setWidth(static_cast<int>(lineWidthMm * pxPerMm_));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);

  std::vector<QPoint> stroke;
  stroke.reserve(points_.size());
  auto flush = [&]() {
    if (stroke.size() >= 2) painter.drawPolyline(stroke.data(), static_cast<int>(stroke.size()));
    stroke.clear();
  };
  for (size_t i = 0; i < points_.size(); ++i) {
    if (i > 0 && points_[i].startsStroke) flush();
    stroke.emplace_back(points_[i].x, points_[i].y);
  }
  flush();

  // The moving pen tip.
  const int r = static_cast<int>(2 * lineWidthMm * pxPerMm_);
  if (r > 0 && r < gap) {
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(points_.back().x, points_.back().y), r, r);
    painter.setBrush(Qt::NoBrush);
  }
}

int G2dChannel::CurveRowAt(int column) const {
  for (size_t i = 0; i + 1 < points_.size(); ++i) {
    const G2dPoint& p = points_[i];
    const G2dPoint& q = points_[i + 1];
    if (p.x <= column && column <= q.x) {
      if (q.x == p.x) return q.y;
      const long long row = static_cast<long long>(column - p.x) * (q.y - p.y) / (q.x - p.x) + p.y;
      return G2dClampInt(row);
    }
  }
  // No curve under the marker: the zero row.
  return G2dClampInt(G2dTrunc(height_ - zeroOffset_));
}

void G2dChannel::DrawMarkers(QPainter& painter) {
  for (int i = 0; i < markers_.Count(); ++i) {
    G2dMarker& marker = *markers_[i];
    if (marker.pixelPositioned && xScale_ > 0) {
      marker.valueX = origin_ - (width_ - marker.position) / xScale_;
    }
    if (!marker.visible) continue;
    const long long column = marker.pixelPositioned
                                 ? G2dTrunc(marker.position)
                                 : G2dTrunc(width_ - (origin_ - marker.position) * xScale_);
    if (column < 0 || column > width_ - 1) continue;
    marker.column = static_cast<int>(column);
    const int row = CurveRowAt(marker.column);
    if (yScale_ != 0) marker.valueY = (height_ - row - zeroOffset_) / yScale_;

    const int e = static_cast<int>(marker.widthMm * pxPerMm_);
    const int x = marker.column - e / 2;
    QPen pen(marker.colour);
    pen.setWidth(e);
    painter.setPen(pen);
    painter.drawLine(x, 30, x, height_ - 30);
    if (e > 0) {
      painter.setBrush(Qt::white);
      painter.drawEllipse(QPoint(x, 30), e, e);
      painter.drawEllipse(QPoint(x, height_ - 30), e, e);
      painter.setBrush(Qt::NoBrush);
    }
    const int half = static_cast<int>(5 * pxPerMm_);
    painter.drawLine(x - half, row, x + half, row);

    const QString label = G2dQString(marker.label);
    if (label.isEmpty()) continue;
    QFont font;
    font.setPointSize(std::max(1, static_cast<int>(2 * marker.widthMm + 8)));
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    const int w = metrics.horizontalAdvance(label);
    painter.setPen(marker.colour);
    painter.save();
    painter.translate(x + e, (height_ + w) / 2);
    painter.rotate(-90);
    painter.drawText(0, metrics.ascent(), label);
    painter.restore();
  }
}
