#include "plot/G2dChannel.h"

#include "plot/G2dUtil.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QScreen>

#include <algorithm>
#include <climits>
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
  span_ = G2dSpan(width_, xScale_);
  grid_.Layout(canvas, area, xScale_, yScale_, dpi);
  canvasCurrent_ = false;
  points_.clear();
  drawnPoints_.clear();
  drawnTexts_.clear();
  drawnTip_.clear();
  drawnMarkers_.clear();
  damage_.clear();
  damagedAll_ = true;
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

G2dFrame G2dChannel::Frame() const { return G2dFrame{mode, width_, gap, xScale_, span_}; }

double G2dChannel::ZeroOffset() const { return grid_.ZeroOffset(); }

void G2dChannel::AddPoints(const double* xs, int count, const double* ys) {
  if (canvas_ == nullptr || xs == nullptr || ys == nullptr || count < 1) return;
  if (!(xScale_ > 0) || width_ <= 0) return;
  const G2dFrame frame = Frame();
  const G2dBatchPlan plan = G2dPlanBatch(frame, origin_, xs[0], xs[count - 1]);
  if (plan.penUp) penUp_ = true;
  origin_ = plan.origin;
  if (!plan.adds) return;

  switch (plan.trim) {
    case G2dTrim::kKeep:
      break;
    case G2dTrim::kClear:
      points_.clear();
      break;
    case G2dTrim::kShift:
      ShiftPoints(plan.amount);
      break;
    case G2dTrim::kEraseAhead:
      for (size_t i = 1; i < points_.size(); ++i) {
        if (points_[i].x > plan.amount) {
          points_.erase(points_.begin(), points_.begin() + static_cast<long>(i));
          break;
        }
      }
      break;
  }

  const bool wraps = frame.mode != kG2dScroll;
  const double zeroOffset = ZeroOffset();
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    const long long x = G2dBatchColumn(frame, plan, xs[i]);
    if (wraps && !points_.empty() && x < points_.back().x) penUp_ = true;  // the trace wrapped
    const long long y = G2dValueRow(height_, zeroOffset, yScale_, ys[i]);
    if (x < 0) continue;
    const int px = G2dClampInt(x);
    const int py = G2dClampInt(y);
    if (!points_.empty() && points_.back().x == px && points_.back().y == py) continue;
    if (points_.size() == points_.capacity()) points_.reserve(points_.size() + 100);
    points_.push_back({px, py, penUp_ ? 1 : 0});
    penUp_ = false;
  }
  origin_ = plan.originAfter;
}

bool G2dChannel::Drawn::operator==(const Drawn& other) const {
  return rect == other.rect && text == other.text && colour == other.colour && params == other.params;
}

void G2dChannel::Draw() {
  if (canvas_ == nullptr || canvas_->isNull() || xScale_ == 0) return;
  grid_.UpdateGridStrip(origin_ + gap / xScale_);
  changed_.clear();
  changedAll_ = !canvasCurrent_ || grid_.ChangedAll();

  QPainter painter(canvas_);
  painter.translate(area_.topLeft());
  std::vector<Drawn> texts;
  std::vector<Drawn> tip;
  std::vector<Drawn> markers;
  PlaceTexts(painter, &texts);
  PlacePenTip(&tip);
  PlaceMarkers(painter, &markers);

  // Wherever nothing drawn there changed, drawing everything again would give
  // the pixels the canvas already has: only the changes are redrawn.
  if (!changedAll_) {
    for (const auto& [from, to] : grid_.ChangedColumns()) Damage(QRect(from, 0, to - from, height_));
    DamageChanged(drawnTexts_, texts);
    DamageCurve();
    DamageChanged(drawnTip_, tip);
    DamageChanged(drawnMarkers_, markers);
  }
  grid_.ForgetChanges();
  canvasCurrent_ = true;
  if (changedAll_) changed_.assign(1, QRect(0, 0, width_, height_));

  if (!changed_.empty()) {
    QRegion clip;
    for (const QRect& rect : changed_) clip += rect;
    // All of it first: a part restored later would wipe what was drawn before.
    if (changedAll_) {
      grid_.Compose(painter);
    } else {
      for (const QRect& rect : changed_) grid_.Compose(painter, rect);
    }
    painter.setClipRegion(clip);
    for (const Drawn& text : texts) {
      if (clip.intersects(text.rect)) DrawPlacedText(painter, text);
    }
    // The curve is written straight into the image, with no painter active on it.
    painter.end();
    DrawCurve(changed_, clip);
    painter.begin(canvas_);
    painter.translate(area_.topLeft());
    painter.setClipRegion(clip);
    for (const Drawn& t : tip) {
      if (clip.intersects(t.rect)) DrawPenTip(painter, t);
    }
    for (const Drawn& marker : markers) {
      if (clip.intersects(marker.rect)) DrawMarker(painter, marker);
    }
  }

  // Past this many pieces the whole channel costs less to repaint than to track.
  constexpr size_t kMaxPieces = 256;
  if (changedAll_ || damage_.size() + changed_.size() > kMaxPieces) {
    damagedAll_ = true;
    damage_.clear();
  } else if (!damagedAll_) {
    damage_.insert(damage_.end(), changed_.begin(), changed_.end());
  }
  drawnTexts_ = std::move(texts);
  drawnTip_ = std::move(tip);
  drawnMarkers_ = std::move(markers);
  drawnPoints_ = points_;
  drawnColour_ = lineColour;
  drawnPenWidth_ = CurvePenWidth();
}

void G2dChannel::TakeDamage(std::vector<QRect>* rects) {
  if (damagedAll_) {
    rects->push_back(QRect(area_.topLeft(), QSize(width_, height_)));
  } else {
    for (const QRect& rect : damage_) rects->push_back(rect.translated(area_.topLeft()));
  }
  damage_.clear();
  damagedAll_ = false;
}

void G2dChannel::Damage(const QRect& rect) {
  constexpr size_t kMaxPieces = 128;
  if (changedAll_) return;
  const QRect channel(0, 0, width_, height_);
  const QRect part = rect.intersected(channel);
  if (part.isEmpty()) return;
  if (part == channel || changed_.size() >= kMaxPieces) {
    changedAll_ = true;
    changed_.clear();
    return;
  }
  changed_.push_back(part);
}

void G2dChannel::DamageChanged(const std::vector<Drawn>& before, const std::vector<Drawn>& after) {
  const size_t n = std::max(before.size(), after.size());
  for (size_t i = 0; i < n; ++i) {
    const bool hadOne = i < before.size();
    const bool hasOne = i < after.size();
    if (hadOne && hasOne && before[i] == after[i]) continue;
    if (hadOne) Damage(before[i].rect);
    if (hasOne) Damage(after[i].rect);
  }
}

int G2dChannel::CurvePenWidth() const { return static_cast<int>(lineWidthMm * pxPerMm_); }

void G2dChannel::PlaceTexts(QPainter& painter, std::vector<Drawn>* placed) {
  for (int i = 0; i < grid_.TextCount();) {
    const G2dText* text = grid_.Text(i);
    if (!text->fixed) {
      QPoint origin;
      QRect drawn;
      if (grid_.PlaceText(painter, *text, &origin, &drawn)) {
        Drawn item;
        item.rect = drawn;
        item.text = ToQString(text->text);
        item.colour = text->colour;
        item.params = {text->fontSize, text->fontStyle, origin.x(), origin.y(), 0};
        placed->push_back(std::move(item));
      } else if (text->autoRemove) {
        grid_.DeleteText(i);
        continue;
      }
    }
    ++i;
  }
}

void G2dChannel::DrawPlacedText(QPainter& painter, const Drawn& text) const {
  painter.setFont(grid_.TextFont(text.params[0], text.params[1]));
  painter.setPen(text.colour);
  painter.drawText(QPoint(text.params[2], text.params[3]), text.text);
}

namespace {

// Clips the segment to the rectangle (Liang-Barsky); false when nothing is left.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top,
                 double right, double bottom) {
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {x0 - left, right - x0, y0 - top, bottom - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
  }
  const double ax = x0 + t0 * dx;
  const double ay = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = ax;
  y0 = ay;
  return true;
}

// Pixel bounds [left, right) × [top, bottom) of a rectangle within an image.
struct Bounds {
  Bounds(const QImage& image, const QRect& rect)
      : left(std::max(0, rect.left())),
        top(std::max(0, rect.top())),
        right(std::min(image.width(), rect.right() + 1)),
        bottom(std::min(image.height(), rect.bottom() + 1)) {}
  int left;
  int top;
  int right;
  int bottom;
};

// A pen of up to a few pixels as a square brush moved along each segment,
// written straight into a 32-bit image: a general painter's stroker costs more
// than all the rest of a paint for a curve across a full screen.
class BrushLine {
 public:
  // Lines are clipped to `area` (image coordinates), so that a segment takes
  // the same pixels whatever part of it is drawn; the brush writes only within
  // `part`. Points are offset by `offset`.
  BrushLine(QImage& image, const QRect& area, const QRect& part, QPoint offset, QRgb colour, int width)
      : bits_(image.bits()),
        stride_(image.bytesPerLine()),
        area_(image, area),
        part_(image, part.intersected(area)),
        offset_(offset),
        colour_(colour),
        width_(width),
        lo_(-(width / 2)) {}

  void Segment(QPoint from, QPoint to) {
    double x0 = from.x() + offset_.x();
    double y0 = from.y() + offset_.y();
    double x1 = to.x() + offset_.x();
    double y1 = to.y() + offset_.y();
    const double margin = width_ + 1;
    if (!ClipSegment(x0, y0, x1, y1, area_.left - margin, area_.top - margin, area_.right + margin,
                     area_.bottom + margin)) {
      return;
    }
    int ax = static_cast<int>(std::lround(x0));
    int ay = static_cast<int>(std::lround(y0));
    const int bx = static_cast<int>(std::lround(x1));
    const int by = static_cast<int>(std::lround(y1));
    const int dx = std::abs(bx - ax);
    const int dy = -std::abs(by - ay);
    const int sx = ax < bx ? 1 : -1;
    const int sy = ay < by ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      Stamp(ax, ay);
      if (ax == bx && ay == by) break;
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        ax += sx;
      }
      if (e2 <= dx) {
        err += dx;
        ay += sy;
      }
    }
  }

 private:
  void Stamp(int x, int y) {
    const int x0 = std::max(part_.left, x + lo_);
    const int x1 = std::min(part_.right, x + lo_ + width_);
    const int y0 = std::max(part_.top, y + lo_);
    const int y1 = std::min(part_.bottom, y + lo_ + width_);
    for (int row = y0; row < y1; ++row) {
      auto* line = reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(row) * stride_);
      for (int col = x0; col < x1; ++col) line[col] = colour_;
    }
  }

  uchar* bits_;
  qsizetype stride_;
  Bounds area_;
  Bounds part_;
  QPoint offset_;
  QRgb colour_;
  int width_;
  int lo_;
};

// Bounding boxes of segments gathered in bands of columns: each band from the
// highest to the lowest row that a segment crossing it reaches. A whole curve
// gives a few dozen rectangles instead of one per segment or one for all.
class BandCover {
 public:
  explicit BandCover(int width)
      : bands_(std::max(0, (width + kBand - 1) / kBand)),
        top_(static_cast<size_t>(bands_), INT_MAX),
        bottom_(static_cast<size_t>(bands_), INT_MIN) {}

  void Add(const G2dPoint& p, const G2dPoint& q, int reach) {
    const int first = std::max(0, (std::min(p.x, q.x) - reach) / kBand);
    const int last = std::min(bands_ - 1, (std::max(p.x, q.x) + reach) / kBand);
    const int top = std::min(p.y, q.y) - reach;
    const int bottom = std::max(p.y, q.y) + reach;
    for (int b = first; b <= last; ++b) {
      top_[static_cast<size_t>(b)] = std::min(top_[static_cast<size_t>(b)], top);
      bottom_[static_cast<size_t>(b)] = std::max(bottom_[static_cast<size_t>(b)], bottom);
    }
  }

  template <typename F>
  void ForEach(F f) const {
    for (int b = 0; b < bands_; ++b) {
      if (bottom_[static_cast<size_t>(b)] < top_[static_cast<size_t>(b)]) continue;
      f(QRect(QPoint(b * kBand, top_[static_cast<size_t>(b)]),
              QPoint(b * kBand + kBand - 1, bottom_[static_cast<size_t>(b)])));
    }
  }

 private:
  static constexpr int kBand = 32;
  int bands_;
  std::vector<int> top_;
  std::vector<int> bottom_;
};

bool DirectFormat(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_ARGB32_Premultiplied;
}

// Whether the box around p and q, widened by reach, meets the rectangle.
bool SegmentNear(const G2dPoint& p, const G2dPoint& q, int reach, const QRect& rect) {
  return std::max(p.x, q.x) + reach >= rect.left() && std::min(p.x, q.x) - reach <= rect.right() &&
         std::max(p.y, q.y) + reach >= rect.top() && std::min(p.y, q.y) - reach <= rect.bottom();
}

}  // namespace

void G2dChannel::DrawCurve(const std::vector<QRect>& within, const QRegion& clip) {
  if (points_.size() < 2) return;
  const int width = CurvePenWidth();
  if (width <= 4 && DirectFormat(canvas_->format()) && lineColour.alpha() == 255) {
    const int pen = std::max(1, width);
    const int reach = pen + 1;
    for (const QRect& part : within) {
      BrushLine line(*canvas_, area_, part.translated(area_.topLeft()), area_.topLeft(), lineColour.rgb(), pen);
      for (size_t i = 1; i < points_.size(); ++i) {
        const G2dPoint& p = points_[i - 1];
        const G2dPoint& q = points_[i];
        if (q.startsStroke || !SegmentNear(p, q, reach, part)) continue;
        line.Segment(QPoint(p.x, p.y), QPoint(q.x, q.y));
      }
    }
    return;
  }
  // The whole trace, so that joins come out as in a full redraw; the clip keeps
  // it to the changed parts.
  QPainter painter(canvas_);
  painter.translate(area_.topLeft());
  painter.setClipRegion(clip);
  QPen pen(lineColour);
  pen.setWidth(width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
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
}

void G2dChannel::DamageSegments(const std::vector<G2dPoint>& points, size_t from, size_t to, int reach) {
  // A few segments (a tick's worth) each by its own box; more by bands.
  constexpr size_t kFew = 16;
  from = std::max<size_t>(from, 1);
  to = std::min(to, points.size());
  if (from >= to) return;
  if (to - from <= kFew) {
    for (size_t i = from; i < to; ++i) {
      if (points[i].startsStroke) continue;
      const G2dPoint& p = points[i - 1];
      const G2dPoint& q = points[i];
      Damage(QRect(QPoint(std::min(p.x, q.x) - reach, std::min(p.y, q.y) - reach),
                   QPoint(std::max(p.x, q.x) + reach, std::max(p.y, q.y) + reach)));
    }
    return;
  }
  BandCover cover(width_);
  for (size_t i = from; i < to; ++i) {
    if (!points[i].startsStroke) cover.Add(points[i - 1], points[i], reach);
  }
  cover.ForEach([this](const QRect& rect) { Damage(rect); });
}

void G2dChannel::DamageCurve() {
  // A segment lies within its pen width of its ends; a round join or cap that
  // changed lies within that of a segment that came or went.
  const int reachBefore = std::max(1, drawnPenWidth_) + 2;
  const int reach = std::max(1, CurvePenWidth()) + 2;
  const std::vector<G2dPoint>& before = drawnPoints_;
  const std::vector<G2dPoint>& after = points_;
  if (drawnColour_ != lineColour || drawnPenWidth_ != CurvePenWidth()) {
    DamageSegments(before, 1, before.size(), reachBefore);
    DamageSegments(after, 1, after.size(), reach);
    return;
  }
  // The trace that advanced lost points at its start (a sweep erasing ahead of
  // its pen) and gained points at its end; what it kept is unchanged. A trace
  // that moved (scroll, a new page) keeps nothing.
  size_t dropped = before.size();
  if (!after.empty()) {
    for (size_t k = 0; k < before.size(); ++k) {
      const size_t kept = before.size() - k;
      if (kept > after.size()) continue;
      if (before[k].x != after[0].x || before[k].y != after[0].y) continue;
      bool same = true;
      for (size_t j = 1; j < kept && same; ++j) {
        const G2dPoint& p = before[k + j];
        const G2dPoint& q = after[j];
        same = p.x == q.x && p.y == q.y && p.startsStroke == q.startsStroke;
      }
      if (same) {
        dropped = k;
        break;
      }
    }
  }
  if (dropped == before.size()) {
    DamageSegments(before, 1, before.size(), reach);
    DamageSegments(after, 1, after.size(), reach);
    return;
  }
  DamageSegments(before, 1, dropped + 1, reach);
  DamageSegments(after, before.size() - dropped, after.size(), reach);
}

void G2dChannel::PlacePenTip(std::vector<Drawn>* placed) const {
  if (points_.empty()) return;
  const int r = static_cast<int>(2 * lineWidthMm * pxPerMm_);
  if (r <= 0 || r >= gap) return;
  const int width = CurvePenWidth();
  const QPoint centre(points_.back().x, points_.back().y);
  const int reach = r + width + 2;
  Drawn tip;
  tip.rect = QRect(centre.x() - reach, centre.y() - reach, 2 * reach + 1, 2 * reach + 1);
  tip.colour = lineColour;
  tip.params = {centre.x(), centre.y(), r, width, 0};
  placed->push_back(tip);
}

void G2dChannel::DrawPenTip(QPainter& painter, const Drawn& tip) const {
  const int r = tip.params[2];
  const int width = tip.params[3];
  const std::array<int, 3> key{static_cast<int>(tip.colour.rgba()), r, width};
  // The sprite's centre sits `reach` pixels in; drawn without antialiasing,
  // the circle covers the same pixels wherever a whole-pixel shift puts it.
  const int reach = r + width + 2;
  if (tipSprite_.isNull() || key != tipKey_) {
    tipSprite_ = QImage(2 * reach + 1, 2 * reach + 1, QImage::Format_ARGB32_Premultiplied);
    tipSprite_.fill(Qt::transparent);
    QPainter sprite(&tipSprite_);
    QPen pen(tip.colour);
    pen.setWidth(width);
    sprite.setPen(pen);
    sprite.setBrush(Qt::white);
    sprite.drawEllipse(QPoint(reach, reach), r, r);
    tipKey_ = key;
  }
  painter.drawImage(QPoint(tip.params[0] - reach, tip.params[1] - reach), tipSprite_);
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
  return G2dClampInt(G2dTrunc(height_ - ZeroOffset()));
}

namespace {

QFont MarkerFont(int pointSize) {
  QFont font;
  font.setPointSize(pointSize);
  return font;
}

}  // namespace

void G2dChannel::PlaceMarkers(QPainter& painter, std::vector<Drawn>* placed) {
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
    if (yScale_ != 0) marker.valueY = (height_ - row - ZeroOffset()) / yScale_;

    const int e = static_cast<int>(marker.widthMm * pxPerMm_);
    const int x = marker.column - e / 2;
    const int half = static_cast<int>(5 * pxPerMm_);
    const int reach = 2 * e + 2;
    Drawn item;
    item.rect = QRect(QPoint(x - reach, 30 - reach), QPoint(x + reach, height_ - 30 + reach))
                    .united(QRect(QPoint(x - half - reach, row - reach), QPoint(x + half + reach, row + reach)));
    item.text = ToQString(marker.label);
    item.colour = marker.colour;
    const int pointSize = std::max(1, static_cast<int>(2 * marker.widthMm + 8));
    item.params = {x, row, e, half, pointSize};
    if (!item.text.isEmpty()) {
      painter.setFont(MarkerFont(pointSize));
      const QFontMetrics metrics = painter.fontMetrics();
      const int w = metrics.horizontalAdvance(item.text);
      const int h = metrics.height();
      // Upright, the text runs from its bottom end up by its width.
      item.rect = item.rect.united(QRect(x + e - h / 2 - 2, (height_ + w) / 2 - w - h / 2 - 2, 2 * h + 4, w + h + 4));
    }
    placed->push_back(std::move(item));
  }
}

void G2dChannel::DrawMarker(QPainter& painter, const Drawn& marker) const {
  const auto& [x, row, e, half, pointSize] = marker.params;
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
  painter.drawLine(x - half, row, x + half, row);
  if (marker.text.isEmpty()) return;
  painter.setFont(MarkerFont(pointSize));
  const QFontMetrics metrics = painter.fontMetrics();
  const int w = metrics.horizontalAdvance(marker.text);
  painter.setPen(marker.colour);
  painter.save();
  painter.translate(x + e, (height_ + w) / 2);
  painter.rotate(-90);
  painter.drawText(0, metrics.ascent(), marker.text);
  painter.restore();
}
