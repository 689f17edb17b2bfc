#include "plot/G2dGrid.h"

#include "plot/G2dChannel.h"
#include "plot/G2dUtil.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QPoint>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The least room between two X labels, in pixels.
constexpr int kLabelClearance = 20;
// How far an X label's pixels may reach beyond its text's advance on either
// side (glyph overhang, antialiasing), in pixels.
constexpr int kLabelMargin = 3;

}  // namespace

MString FormatAxisNumber(double value) {
  double magnitude = std::fabs(value);
  const double whole = std::trunc(magnitude + 0.5);
  if (std::fabs(magnitude - whole) <= 0.001) magnitude = whole;
  // A value that rounds to nothing is written "0", never "-0".
  if (magnitude == 0.0) return MString("0");

  // to_chars writes "%.4g" with a point whatever the C locale (the program's
  // follows the user's): the separator below is QLocale's alone.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::general, 4);
  std::string text(buffer, written.ptr);
  // The label routine raises whatever follows the "e"; "e+04" would show as "+04".
  const size_t e = text.find('e');
  if (e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    size_t i = (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) ? 1 : 0;
    while (i + 1 < exponent.size() && exponent[i] == '0') ++i;
    text = text.substr(0, e) + "e" + (negative ? "-" : "") + exponent.substr(i);
  }
  QString result = QString::fromLatin1(text.c_str());
  const QString point = QLocale().decimalPoint();
  if (point != QLatin1String(".")) result.replace(QLatin1Char('.'), point);
  if (value < 0) result.prepend(QLatin1Char('-'));
  return ToMString(result);
}

// Turns "1.2e4" into the base "1.2·10" and the exponent "4". The first e of either case splits the
// text, so a word with an e in it would be split too.
bool SplitAxisLabel(const QString& text, QString* base, QString* exponent) {
  const qsizetype e = text.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
  if (e < 0) {
    *base = text;
    exponent->clear();
    return false;
  }
  *base = text.left(e) + QChar(0x00B7) + QLatin1String("10");
  *exponent = text.mid(e + 1);
  return true;
}

// `y` is the top of the text line; drawText wants the baseline, hence the added ascent. The
// exponent stands half a line higher and can reach above `y`, which a caller's clip must allow
// for.
void DrawLabel(QPainter& painter, const QString& text, int x, int y, const QRect* clip) {
  QString base;
  QString exponent;
  const bool raised = SplitAxisLabel(text, &base, &exponent);
  const QFontMetrics metrics = painter.fontMetrics();
  if (clip != nullptr) {
    painter.save();
    // Narrows the clip in force instead of replacing it, so the limit that DrawStrip sets to the
    // image still holds.
    painter.setClipRect(*clip, Qt::IntersectClip);
  }
  painter.drawText(x, y + metrics.ascent(), base);
  if (raised) {
    painter.drawText(x + metrics.horizontalAdvance(base), y + metrics.ascent() - metrics.height() / 2,
                     exponent);
  }
  if (clip != nullptr) painter.restore();
}

int LabelWidth(QPainter& painter, const QString& text) {
  QString base;
  QString exponent;
  SplitAxisLabel(text, &base, &exponent);
  const QFontMetrics metrics = painter.fontMetrics();
  return metrics.horizontalAdvance(base) + metrics.horizontalAdvance(exponent);
}

G2dGrid::G2dGrid(G2dChannel& channel) : channel_(channel) {}

// `x` and `y` are millimetres for a fixed text and data units otherwise. Adding redraws nothing: a
// fixed text shows once DrawOverlay runs again.
G2dText& G2dGrid::AddText(const MString& text, double x, double y, int align, bool fixed,
                          QColor colour, bool autoRemove) {
  auto* item = new G2dText;
  item->text = text;
  item->x = x;
  item->y = y;
  item->align = align;
  item->fixed = fixed;
  item->colour = colour;
  item->autoRemove = autoRemove;
  texts_.Add(item);
  return *item;
}

void G2dGrid::ClearTexts() { texts_.Clear(); }

QFont G2dGrid::LabelFont() const {
  QFont font;
  font.setPointSize(8);
  font.setBold(false);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

void G2dGrid::Layout(QImage* canvas, const QRect& area, double xScale, double yScale, int dpi) {
  canvas_ = canvas;
  area_ = area;
  width_ = std::max(0, area.width());
  height_ = std::max(0, area.height());
  xScale_ = xScale;
  yScale_ = yScale;
  dpi_ = dpi;
  pxPerCm_ = dpi * 0.39370078740157;
  pxPerMm_ = pxPerCm_ / 10.0;
  thinPen_ = static_cast<int>(std::max(1.0, 0.3 * G2dPixelsPerMm(dpi)));
  thickPen_ = 2 * thinPen_;
  if (width_ > 0 && height_ > 0) {
    grid_ = QImage(width_, height_, QImage::Format_RGB32);
    overlay_ = QImage(width_, height_, QImage::Format_ARGB32_Premultiplied);
    G2dSetImageDpi(grid_, dpi);
    G2dSetImageDpi(overlay_, dpi);
    overlay_.fill(Qt::transparent);
  } else {
    grid_ = QImage();
    overlay_ = QImage();
  }
  overlayBands_.clear();
  // Needs the sizes, scales and pixel measures set above, and must come before DrawOverlay, which
  // reads the rows and the zero offset computed here.
  Reset();
  if (!grid_.isNull()) grid_.fill(background);
  DrawOverlay();
  changedAll_ = true;
}

void G2dGrid::RecomputeZeroOffset() {
  // Counted in pixels upwards from the bottom edge, unlike image rows.
  zeroOffset_ = G2dZeroOffset(zeroAlign_, height_, originValue_, yScale_);
}

void G2dGrid::Reset() {
  drawnTo_ = xScale_ > 0 ? -2.0 * width_ / xScale_ : 0.0;
  lastLabelled_ = -1e9;
  lastLabelText_.clear();
  lastLabelWidth_ = 0;
  lastLabelOffset_ = 0;
  labelSkip_ = 0;
  writtenLabels_.clear();
  RecomputeZeroOffset();
  hPhase_ = G2dHorizontalPhase(zeroOffset_, pxPerCm_);
  minorAcc_ = 0.0;
  majorAcc_ = 0.0;
  // The horizontal rows depend only on the phase and the height: every strip
  // draws the same ones.
  hRows_ = G2dGridRows(height_, hPhase_, pxPerMm_, pxPerCm_);
}

// The phase of the horizontal lines follows the zero offset, so the rows are computed anew. The
// overlay keeps its old zero line and labels until DrawOverlay runs.
void G2dGrid::SetZeroLine(int align, double originValue) {
  zeroAlign_ = align;
  originValue_ = originValue;
  Reset();
}

void G2dGrid::DrawOverlay() {
  overlayBands_.clear();
  changedAll_ = true;
  if (overlay_.isNull()) return;
  overlay_.fill(Qt::transparent);
  if (!(xScale_ > 0) || !(yScale_ > 0)) return;

  QPainter painter(&overlay_);
  painter.setFont(LabelFont());
  painter.setPen(Qt::black);
  const QFontMetrics metrics = painter.fontMetrics();
  const int textHeight = metrics.height();
  const double mm = pxPerMm_;

  const long long zeroRow = G2dTrunc(zeroOffset_);
  if (zeroRow >= 0 && zeroRow < height_) {
    const int pen = ZeroPen();
    const int y = height_ - static_cast<int>(zeroRow) - pen / 4;
    painter.fillRect(0, y - pen / 2, width_, pen, zeroColour);
  }

  if (labelsLeft || labelsRight) {
    const int inset = LabelInset();
    for (const AxisLabel& label : YLabels(textHeight)) {
      if (labelsLeft) DrawLabel(painter, label.text, inset, label.y);
      if (labelsRight) DrawLabel(painter, label.text, width_ - LabelWidth(painter, label.text) - inset, label.y);
    }
  }

  const QPoint o(static_cast<int>(20 * mm), static_cast<int>(height_ - 15 * mm));
  if (channel_.showAxes && 40 * mm < height_) {
    QPen pen(Qt::black);
    pen.setWidth(thinPen_);
    painter.setPen(pen);
    const QPoint tip(static_cast<int>(o.x() + 20 * mm), o.y());
    painter.drawLine(o, tip);
    const QPoint h1(static_cast<int>(tip.x() - 2 * mm), static_cast<int>(o.y() - 1.5 * mm));
    const QPoint h2(h1.x(), static_cast<int>(h1.y() + 3 * mm));
    const QPoint xHead[] = {tip, h1, h2, tip};
    painter.drawPolyline(xHead, 4);
    const QString xLabel = ToQString(channel_.xLabel);
    if (!xLabel.isEmpty()) {
      painter.drawText(tip.x() - metrics.horizontalAdvance(xLabel),
                       static_cast<int>(o.y() + 2 * mm) + metrics.ascent(), xLabel);
    }

    const QPoint up(o.x(), static_cast<int>(o.y() - 20 * mm));
    painter.drawLine(o, up);
    const QPoint v1(static_cast<int>(o.x() - 1.5 * mm), static_cast<int>(up.y() + 2 * mm));
    const QPoint v2(static_cast<int>(v1.x() + 3 * mm), v1.y());
    const QPoint yHead[] = {up, v1, v2, up};
    painter.drawPolyline(yHead, 4);
    const QString yLabel = ToQString(channel_.yLabel);
    if (!yLabel.isEmpty()) {
      const int w = metrics.horizontalAdvance(yLabel);
      painter.save();
      painter.translate(up.x() - static_cast<int>(textHeight + 2 * mm), up.y() + w);
      painter.rotate(-90);
      painter.drawText(0, metrics.ascent(), yLabel);
      painter.restore();
    }
    painter.setPen(Qt::black);
  }

  const QString title = ToQString(channel_.title);
  if (!title.isEmpty()) {
    painter.drawText(o.x() + textHeight, o.y() - 2 * textHeight + metrics.ascent(), title);
  }

  for (int i = 0; i < texts_.Count(); ++i) {
    if (texts_[i]->fixed) DrawText(painter, *texts_[i]);
  }
  painter.end();
  FindOverlayBands();
}

std::vector<QRect> G2dGrid::XLabelRects() const {
  std::vector<QRect> rects;
  rects.reserve(writtenLabels_.size());
  for (const WrittenLabel& label : writtenLabels_) rects.push_back(label.rect);
  return rects;
}

int G2dGrid::LabelInset() const { return static_cast<int>(3 * pxPerMm_); }

std::vector<G2dGrid::AxisLabel> G2dGrid::YLabels(int textHeight) const {
  std::vector<AxisLabel> labels;
  if (!(yScale_ > 0)) return labels;
  const int keep = 2 * LabelInset();
  for (const auto& [row, major] : hRows_) {
    const int i = height_ - row;
    if (!major || i < keep || height_ - i < keep) continue;
    labels.push_back({height_ - i - textHeight / 2, ToQString(FormatAxisNumber((i - zeroOffset_) / yScale_))});
  }
  return labels;
}

// Cuts the overlay into bands of 16 rows and keeps for each the smallest column range that holds
// its visible pixels; a band without any is left out. A height of 40 gives rows 0 to 15, 16 to 31
// and 32 to 39.
void G2dGrid::FindOverlayBands() {
  // Composition blends only these parts: most of the overlay is transparent.
  constexpr int kBand = 16;
  for (int y0 = 0; y0 < height_; y0 += kBand) {
    const int y1 = std::min(height_, y0 + kBand);
    int left = width_;
    int right = -1;
    for (int y = y0; y < y1; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(overlay_.constScanLine(y));
      int x = 0;
      while (x < left && qAlpha(row[x]) == 0) ++x;
      if (x < left) left = x;
      int r = width_ - 1;
      while (r > right && qAlpha(row[r]) == 0) --r;
      if (r > right) right = r;
    }
    if (right >= left) overlayBands_.emplace_back(left, y0, right - left + 1, y1 - y0);
  }
}

// Draws at the painter's origin, so the channel's place in the picture has to come from the
// painter's transform. Source mode replaces the old picture with the opaque grid; the overlay then
// needs SourceOver to let the grid show through.
void G2dGrid::Compose(QPainter& painter) const {
  if (grid_.isNull()) return;
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, grid_);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (const QRect& band : overlayBands_) painter.drawImage(band.topLeft(), overlay_, band);
}

void G2dGrid::Compose(QPainter& painter, const QRect& rect) const {
  const QRect part = rect.intersected(grid_.rect());
  if (part.isEmpty()) return;
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(part.topLeft(), grid_, part);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (const QRect& band : overlayBands_) {
    const QRect both = band.intersected(part);
    if (!both.isEmpty()) painter.drawImage(both.topLeft(), overlay_, both);
  }
}

// To be called once the recorded changes have been used; without it changedColumns_ keeps growing
// as strips are drawn.
void G2dGrid::ForgetChanges() {
  changedAll_ = false;
  changedColumns_.clear();
}

QFont G2dGrid::TextFont(int fontSize, int fontStyle) const {
  QFont font = LabelFont();
  font.setPointSize(std::max(1, fontSize));
  font.setBold(fontStyle & kG2dBold);
  font.setItalic(fontStyle & kG2dItalic);
  font.setUnderline(fontStyle & kG2dUnderline);
  font.setStrikeOut(fontStyle & kG2dStrikeOut);
  return font;
}

bool G2dGrid::DrawText(QPainter& painter, const G2dText& text, QRect* drawn) const {
  QPoint origin;
  QRect ink;
  if (!PlaceText(painter, text, &origin, &ink)) return false;
  painter.setPen(text.colour);
  painter.drawText(origin, ToQString(text.text));
  if (drawn != nullptr) *drawn = ink;
  return true;
}

bool G2dGrid::PlaceText(QPainter& painter, const G2dText& text, QPoint* origin, QRect* drawn) const {
  if (text.text.IsEmpty()) return false;
  painter.setFont(TextFont(text.fontSize, text.fontStyle));
  const QFontMetrics metrics = painter.fontMetrics();
  const QString s = ToQString(text.text);
  const int w = metrics.horizontalAdvance(s);
  const int h = metrics.height();

  long long x;
  long long y;
  if (text.fixed) {
    x = G2dTrunc(text.x * pxPerMm_);
    y = G2dTrunc(text.y * pxPerMm_);
    if (!(text.align & kG2dAlignLeft)) {
      if (text.align & kG2dAlignHCentre) {
        x = x + width_ / 2 - w / 2;
      } else if (text.align & kG2dAlignRight) {
        x = width_ - x - w;
      }
    }
    if (!(text.align & kG2dAlignTop)) {
      if (text.align & kG2dAlignVCentre) {
        y = height_ / 2 + y - h / 2;
      } else if (text.align & kG2dAlignBottom) {
        y = height_ + y - h;
      }
    }
  } else {
    if (!(xScale_ > 0) || width_ <= 0) return false;
    if (!G2dGridColumn(channel_.Frame(), drawnTo_, text.x, &x)) return false;
    y = G2dTrunc(height_ - (text.y * yScale_ + zeroOffset_));
    if (!(text.align & kG2dAlignLeft)) {
      if (text.align & kG2dAlignHCentre) {
        x -= w / 2;
      } else if (text.align & kG2dAlignRight) {
        x -= w;
      }
    }
    if (!(text.align & kG2dAlignTop)) {
      if (text.align & kG2dAlignVCentre) {
        y -= h / 2;
      } else if (text.align & kG2dAlignBottom) {
        y -= h;
      }
    }
  }
  if (x + w < 0 || x - w > width_ || y + h < 0 || y - h > height_) return false;
  *origin = QPoint(static_cast<int>(x), static_cast<int>(y) + metrics.ascent());
  // Glyphs may overhang their advance (italics, bold): the ink as measured.
  const QRect ink = metrics.boundingRect(s).translated(*origin);
  *drawn = ink.united(QRect(static_cast<int>(x), static_cast<int>(y), w, h)).adjusted(-2, -2, 2, 2);
  return true;
}

void G2dGrid::UpdateGridStrip(double target) {
  if (grid_.isNull() || !(xScale_ > 0) || width_ <= 0 || height_ <= 0) return;
  const G2dFrame frame = channel_.Frame();
  const G2dStripPlan strip = G2dPlanStrip(frame, drawnTo_, target);
  drawnTo_ = strip.from;
  target = strip.target;
  const long long n = strip.columns;
  if (n <= 0) return;

  const long long c0 = strip.first;
  if (G2dCurveMode(frame.mode) == kG2dPage) writtenLabels_.clear();  // the page is drawn anew
  if (G2dCurveMode(frame.mode) == kG2dScroll) {
    // The existing grid moves left; only the new columns are drawn.
    const int keep = static_cast<int>(c0);
    changedAll_ = true;
    for (WrittenLabel& label : writtenLabels_) label.rect.translate(-static_cast<int>(n), 0);
    writtenLabels_.erase(std::remove_if(writtenLabels_.begin(), writtenLabels_.end(),
                                        [](const WrittenLabel& label) { return label.rect.right() < 0; }),
                         writtenLabels_.end());
    if (keep > 0) {
      for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<QRgb*>(grid_.scanLine(y));
        std::memmove(row, row + n, static_cast<size_t>(keep) * sizeof(QRgb));
      }
    }
  }
  const long long c1 = c0 + n;

  std::vector<long long> majors;
  std::vector<long long> minors;
  G2dGridColumns(c0, c1, pxPerMm_, pxPerCm_, &minorAcc_, &majorAcc_, &majors, &minors);

  QPainter painter(&grid_);
  painter.setFont(LabelFont());

  std::vector<StripLabel> labels;
  if (labelsTop || labelsBottom) {
    // A label cut by the end of the previous strip is finished here, where it
    // was placed, before the strip's new labels take their turn. One that ends
    // left of the strip (and of the lines it draws reaching left) is whole
    // already: drawing it again would change nothing.
    long long previousEnd = std::numeric_limits<long long>::min() / 2;
    if (!lastLabelText_.isEmpty()) {
      const long long e = G2dTrunc((target - lastLabelled_) * xScale_ + 0.5);
      const int w = lastLabelWidth_;
      const long long x = c1 - e - w / 2 + lastLabelOffset_;
      previousEnd = x + w;
      if (e > 3 && c1 - e >= 0 && x + w + kLabelMargin + thickPen_ + 1 >= c0) {
        labels.push_back({x, lastLabelText_, w, lastLabelled_});
      }
    }
    const bool sweep = G2dCurveMode(frame.mode) == kG2dSweep;
    bool previousMoved = false;
    for (long long c : majors) {
      if (labelSkip_ > 0) {
        --labelSkip_;
        continue;
      }
      const double value = target - (c1 - c) / xScale_;
      const QString text = ToQString(timeLabels ? MString::FormatSeconds(value) : FormatAxisNumber(value));
      if (text.isEmpty()) continue;
      const int w = LabelWidth(painter, text);
      long long x = c - w / 2;
      if (labelsInside) {
        // Moved inside, a label at an edge may come onto its neighbour: then
        // the moved one is left out and the regular ones keep their places.
        // A sweep's strip may run on into the next page, whose edges count.
        const long long page = sweep && c >= width_ ? width_ : 0;
        const long long placed = page + std::max<long long>(kLabelMargin,
                                                            std::min<long long>(x - page, width_ - w - kLabelMargin));
        const bool moved = placed != x;
        // One that ends on an earlier page stands at the other edge.
        const bool crowded = previousEnd > page && previousEnd + kLabelClearance > placed;
        if (moved && crowded) continue;
        if (previousMoved && crowded) labels.pop_back();
        previousMoved = moved;
        x = placed;
      }
      labels.push_back({x, text, w, value});
      previousEnd = x + w;
      lastLabelled_ = value;
      lastLabelText_ = text;
      lastLabelWidth_ = w;
      lastLabelOffset_ = static_cast<int>(x - (c - w / 2));
      labelSkip_ = static_cast<int>((w + kLabelClearance) / pxPerCm_);
    }
  }

  for (long long shift : G2dStripShifts(frame, c0, c1)) {
    DrawStrip(painter, c0, c1, shift, strip.from, majors, minors, labels);
  }
  if (G2dCurveMode(frame.mode) == kG2dSweep) {
    // A label no strip reached for two pages (the grid jumped ahead) is gone.
    const double stale = strip.from - 2 * frame.span;
    writtenLabels_.erase(std::remove_if(writtenLabels_.begin(), writtenLabels_.end(),
                                        [&](const WrittenLabel& label) { return label.value < stale; }),
                         writtenLabels_.end());
  }
  painter.end();

  drawnTo_ += n / xScale_;
}

void G2dGrid::EraseSweptLabels(QPainter& painter, long long c0, long long c1, long long shift, double startValue) {
  if (writtenLabels_.empty()) return;
  const long long left = c0 - shift;
  const long long right = c1 - shift;
  // A label of this sweep names a value within half a label of the strip; one
  // of the sweep before names a value about a page earlier.
  const double old = startValue - channel_.Frame().span / 2;
  auto it = writtenLabels_.begin();
  while (it != writtenLabels_.end()) {
    const QRect& rect = it->rect;
    const bool reached = rect.left() < right && rect.right() >= left;
    if (!(it->value < old) || !reached) {
      ++it;
      continue;
    }
    // What lies left of the strip is this sweep's already; what lies right of
    // it gets the lines the next strips will draw there, so that the erased
    // place looks like the grid it is about to become.
    const QRect part = rect.intersected(QRect(static_cast<int>(left), 0, width_, height_)).intersected(grid_.rect());
    it = writtenLabels_.erase(it);
    if (part.isEmpty()) continue;
    painter.save();
    painter.setClipRect(part);
    painter.fillRect(part, background);
    double minorAcc = minorAcc_;
    double majorAcc = majorAcc_;
    std::vector<long long> majors;
    std::vector<long long> minors;
    const long long end = part.right() + 1 + shift + thickPen_;
    if (end > c1) G2dGridColumns(c1, end, pxPerMm_, pxPerCm_, &minorAcc, &majorAcc, &majors, &minors);
    for (long long c : minors) {
      painter.fillRect(static_cast<int>(c - shift) - thinPen_ + 1, part.top(), thinPen_, part.height(), gridColour);
    }
    for (long long c : majors) {
      painter.fillRect(static_cast<int>(c - shift) - thickPen_ + 1, part.top(), thickPen_, part.height(), gridColour);
    }
    for (const auto& [y, major] : hRows_) {
      const int pen = major ? thickPen_ : thinPen_;
      painter.fillRect(part.left(), y - pen / 2, part.width(), pen, gridColour);
    }
    painter.restore();
    changedColumns_.emplace_back(part.left(), part.right() + 1);
  }
}

void G2dGrid::DrawStrip(QPainter& painter, long long c0, long long c1, long long shift, double startValue,
                        const std::vector<long long>& majors, const std::vector<long long>& minors,
                        const std::vector<StripLabel>& labels) {
  const bool sweep = G2dCurveMode(channel_.Frame().mode) == kG2dSweep;
  if (sweep) EraseSweptLabels(painter, c0, c1, shift, startValue);
  // Lines reach a pen width left of the strip, labels their half width.
  long long changedFrom = c0 - thickPen_ - 1;
  for (const StripLabel& label : labels) changedFrom = std::min(changedFrom, label.x - kLabelMargin);
  const long long from = std::max(changedFrom - shift, 0LL);
  const long long to = std::min(c1 - shift, static_cast<long long>(width_));
  if (to > from) changedColumns_.emplace_back(static_cast<int>(from), static_cast<int>(to));

  painter.save();
  painter.setClipRect(0, 0, width_, height_);
  painter.translate(static_cast<int>(-shift), 0);
  const int x0 = static_cast<int>(c0);
  const int n = static_cast<int>(c1 - c0);

  painter.fillRect(x0, 0, n, height_, background);
  // A line of width w at column c covers c − w + 1 … c, so that no later strip,
  // which starts right of c, cuts it.
  for (long long c : minors) {
    painter.fillRect(static_cast<int>(c) - thinPen_ + 1, 0, thinPen_, height_, gridColour);
  }
  for (long long c : majors) {
    painter.fillRect(static_cast<int>(c) - thickPen_ + 1, 0, thickPen_, height_, gridColour);
  }
  for (const auto& [y, major] : hRows_) {
    if (major) {
      painter.fillRect(x0 - 1, y - thickPen_ / 2, n + 1, thickPen_, gridColour);
    } else {
      painter.fillRect(x0, y - thinPen_ / 2, n, thinPen_, gridColour);
    }
  }

  if (!labels.empty()) {
    const QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    const int inset = static_cast<int>(3 * pxPerMm_);
    painter.setPen(Qt::black);
    for (const StripLabel& label : labels) {
      const long long left = std::max(label.x - kLabelMargin, 0LL);
      const long long right = std::min(label.x + label.width + kLabelMargin, c1);
      if (right <= left) continue;
      const int x = static_cast<int>(label.x);
      for (int row = 0; row < 2; ++row) {
        if (row == 0 && !labelsTop) continue;
        if (row == 1 && !labelsBottom) continue;
        const int y = row == 0 ? inset : height_ - h - inset;
        // The clip reaches half a line above the text for a raised exponent.
        const QRect clip(static_cast<int>(left), y - h / 2, static_cast<int>(right - left), h + h / 2);
        painter.fillRect(clip.intersected(QRect(x, y, label.width, h)), background);
        DrawLabel(painter, label.text, x, y, &clip);
        // All the label may ever touch, the parts later strips finish included;
        // a sweep's label cut at the right edge has a second part at the left.
        const QRect whole(x - kLabelMargin - static_cast<int>(shift), clip.top(), label.width + 2 * kLabelMargin,
                          clip.height());
        auto known = std::find_if(writtenLabels_.begin(), writtenLabels_.end(), [&](const WrittenLabel& w) {
          return w.value == label.value && w.rect.top() == whole.top() && w.rect.intersects(whole);
        });
        if (known != writtenLabels_.end()) {
          known->rect = whole;
        } else if (whole.intersects(grid_.rect())) {
          writtenLabels_.push_back({whole, label.value});
        }
      }
    }
  }
  painter.restore();
}
