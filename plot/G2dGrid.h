// The millimetre grid of one channel: background, grid lines and X labels kept in
// a bitmap that is extended strip by strip as the data advance, and an overlay
// (zero line, Y labels, axis arrows, title, fixed texts) redrawn only on request.
// Owned by its channel; used under the graph's lock or by the graph's owner thread.
#pragma once

#include "core/MString.h"
#include "core/ObjectFactoryT.h"
#include "plot/G2dGeometry.h"
#include "plot/G2dText.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

class G2dChannel;
class QPainter;

// An axis number: whole numbers within 0.001 are written whole, otherwise four
// significant digits (exponent form "2.5e3" for large and small magnitudes), with
// the user's decimal separator.
MString FormatAxisNumber(double value);

// Splits a label at its first 'e' or 'E': `base` gets the mantissa followed by
// " ·10" (without the blank) and `exponent` the rest. False (and `base` = the
// whole text) when there is no exponent.
bool SplitAxisLabel(const QString& text, QString* base, QString* exponent);

// Writes a label with its top-left corner at (x, y) in the painter's font; an
// exponent is written raised by half the text height after "·10". `clip`, when
// given, limits both parts.
void DrawLabel(QPainter& painter, const QString& text, int x, int y, const QRect* clip = nullptr);
// The width DrawLabel gives the text in the painter's font.
int LabelWidth(QPainter& painter, const QString& text);

class G2dGrid {
 public:
  explicit G2dGrid(G2dChannel& channel);
  G2dGrid(const G2dGrid&) = delete;
  G2dGrid& operator=(const G2dGrid&) = delete;

  // Appends a text (font size 8, no style) and yields it; the caller may change
  // its size and style afterwards.
  G2dText& AddText(const MString& text, double x, double y, int align, bool fixed, QColor colour,
                   bool autoRemove);
  void ClearTexts();
  int TextCount() const { return texts_.Count(); }
  G2dText* Text(int index) const { return texts_[index]; }
  void DeleteText(int index) { texts_.Delete(index); }

  // Label switches (the graph's switches overwrite them at layout) and colours.
  bool labelsTop = true;
  bool labelsBottom = true;
  bool labelsLeft = true;
  bool labelsRight = true;
  bool timeLabels = true;  // X labels as durations (FormatSeconds)
  // X labels that would cross the left or right edge are moved inside it, or
  // left out where that would bring them onto their neighbour: for a graph
  // drawn in one go, and for a sweep, whose labels would otherwise run on
  // across the wrap. A scrolling live graph leaves it off: every label enters
  // at its right edge, and the next strips finish it where it belongs.
  bool labelsInside = false;
  QColor gridColour = QColor(210, 220, 255);
  QColor zeroColour = QColor(200, 200, 250);
  QColor background = QColor(255, 255, 255);

  // --- Drawing steps, called by the channel and the graph ---

  // Binds the grid to the channel's area at the given scales; sizes both bitmaps.
  void Layout(QImage* canvas, const QRect& area, double xScale, double yScale, int dpi);
  // Forgets what was drawn: the next strip covers the whole width.
  void Reset();
  void SetZeroLine(int align, double originValue);
  // Redraws the overlay: zero line, Y labels, axes, title and fixed texts.
  void DrawOverlay();
  // Extends the grid bitmap up to the X value `target`.
  void UpdateGridStrip(double target);
  // Copies the grid bitmap and then the overlay onto `painter`, whose origin is
  // the channel's top-left corner: all of it, or the part within `rect`.
  void Compose(QPainter& painter) const;
  void Compose(QPainter& painter, const QRect& rect) const;
  // Draws a text; a fixed one onto `painter` as the overlay, another in data
  // coordinates. Yields whether it lay inside the channel and was drawn, and
  // where (`drawn`, when given).
  bool DrawText(QPainter& painter, const G2dText& text, QRect* drawn = nullptr) const;
  // Where DrawText would write the text, without writing it: the baseline's
  // start and the rectangle its pixels lie in. Sets the painter's font.
  bool PlaceText(QPainter& painter, const G2dText& text, QPoint* origin, QRect* drawn) const;
  // The font of a text of this size (points) and style bits.
  QFont TextFont(int fontSize, int fontStyle) const;
  // The font of the axis labels.
  QFont LabelFont() const;

  // The Y labels of the major rows, those clear of the top and bottom edges:
  // the top of each text (in the channel's rows, for a text `textHeight`
  // high) and the text. The overlay writes them inside the channel's edges;
  // a view that keeps them off its trace writes them beside the channel.
  struct AxisLabel {
    int y;
    QString text;
  };
  std::vector<AxisLabel> YLabels(int textHeight) const;
  // The gap between a Y label and the channel's edge, in pixels.
  int LabelInset() const;
  // Where the X labels now in the grid bitmap were written: for each, the
  // pixels it may touch, whether or not they lie inside the bitmap. A sweep's
  // label goes once the next sweep reaches it.
  std::vector<QRect> XLabelRects() const;

  // What changed in the grid and overlay since the last ForgetChanges: all of
  // it, or these column ranges [first, second) of the grid bitmap.
  bool ChangedAll() const { return changedAll_; }
  const std::vector<std::pair<int, int>>& ChangedColumns() const { return changedColumns_; }
  void ForgetChanges();

  // --- State, read by the channel, the views and the tests ---
  double DrawnTo() const { return drawnTo_; }
  // The zero row's height above the bottom edge; the channel reads it from here.
  double ZeroOffset() const { return zeroOffset_; }
  double HorizontalPhase() const { return hPhase_; }
  int ThinPen() const { return thinPen_; }
  int ThickPen() const { return thickPen_; }
  int ZeroPen() const { return 2 * thickPen_; }
  double PixelsPerMm() const { return pxPerMm_; }
  double PixelsPerCm() const { return pxPerCm_; }
  int ZeroAlign() const { return zeroAlign_; }
  double OriginValue() const { return originValue_; }
  const QImage& GridImage() const { return grid_; }
  const QImage& OverlayImage() const { return overlay_; }

 private:
  void RecomputeZeroOffset();
  void FindOverlayBands();
  struct StripLabel {
    long long x;  // left edge, in the strip's columns
    QString text;
    int width;
    double value;  // the X value it names
  };
  // Draws the strip [c0, c1) with its lines and labels; columns are virtual (a
  // sweep's strip may run past the right edge) and drawn shifted left by `shift`.
  // `startValue` is the X value the strip starts at.
  void DrawStrip(QPainter& painter, long long c0, long long c1, long long shift, double startValue,
                 const std::vector<long long>& majors, const std::vector<long long>& minors,
                 const std::vector<StripLabel>& labels);
  // Clears the labels of the previous sweep that the strip [c0, c1), drawn at
  // `shift`, reaches: each goes whole, so that the label the new sweep writes
  // beside the strip's end never runs into the remains of an old one.
  void EraseSweptLabels(QPainter& painter, long long c0, long long c1, long long shift, double startValue);

  G2dChannel& channel_;
  ObjectFactoryT<G2dText> texts_;
  QImage* canvas_ = nullptr;
  QImage grid_;
  QImage overlay_;
  std::vector<QRect> overlayBands_;  // the overlay's non-transparent parts
  QRect area_;
  int width_ = 0;
  int height_ = 0;
  double drawnTo_ = 0.0;
  double minorAcc_ = 0.0;
  double majorAcc_ = 0.0;
  double xScale_ = 0.0;
  double yScale_ = 0.0;
  double originValue_ = 0.0;
  int zeroAlign_ = kG2dZeroMiddle;
  double zeroOffset_ = 0.0;
  double hPhase_ = 0.0;
  int thinPen_ = 1;
  int thickPen_ = 2;
  double lastLabelled_ = -1e9;
  QString lastLabelText_;
  int lastLabelWidth_ = 0;
  int lastLabelOffset_ = 0;  // columns the last label was moved from its place
  int labelSkip_ = 0;
  double pxPerMm_ = 0.0;
  double pxPerCm_ = 0.0;
  int dpi_ = 96;
  // Horizontal grid rows of the current phase: (row, major), top row first.
  std::vector<std::pair<int, bool>> hRows_;
  bool changedAll_ = true;
  std::vector<std::pair<int, int>> changedColumns_;
  // Where the X labels were written (the grid bitmap's pixels every part of
  // a label may touch) and the value each names: until they scroll off, the
  // next page starts or the next sweep reaches them.
  struct WrittenLabel {
    QRect rect;
    double value;
  };
  std::vector<WrittenLabel> writtenLabels_;
};
