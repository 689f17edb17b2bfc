// One channel of a graph: its rectangle in the graph's bitmap, its grid, texts and
// markers, and its curve kept in pixel coordinates (thinned as it is stored and
// trimmed to about one screen). Owned by G2dGraph; no lock of its own: the graph's
// owner thread, or the graph under its lock, calls it.
#pragma once

#include "core/MString.h"
#include "core/ObjectFactoryT.h"
#include "plot/G2dGeometry.h"
#include "plot/G2dGrid.h"
#include "plot/G2dText.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

#include <array>
#include <vector>

class QPainter;

struct G2dPoint {
  int x;
  int y;
  int startsStroke;  // 1: reached with a move, not a line
};

// Pixels per millimetre at a resolution in dots per inch.
double G2dPixelsPerMm(int dpi);
// The screen's resolution, 96 without a screen.
int G2dScreenDpi();

class G2dChannel {
 public:
  // A channel with the defaults: blue 0.3 mm curve, sweep mode, a 10 mm gap at
  // the screen's resolution, axis arrows on.
  explicit G2dChannel(const MString& title);
  G2dChannel(const G2dChannel&) = delete;
  G2dChannel& operator=(const G2dChannel&) = delete;

  // Settings the views change directly.
  QColor lineColour = QColor(0, 0, 255);
  float lineWidthMm = 0.3f;
  int mode = kG2dSweep;
  int gap = 1;  // pixels
  bool showAxes = true;
  MString title;
  MString xLabel = "X[unknown]";
  MString yLabel = "Y[unknown]";

  // max(1, mm × pixels per mm); callers truncate it.
  double MmToPixels(double mm) const;
  // The X value at the left edge in scroll mode: origin − width / xScale.
  double LeftEdgeValue() const;
  G2dMarker& AddMarker();
  int MarkerCount() const { return markers_.Count(); }
  G2dMarker* Marker(int index) const { return markers_[index]; }
  void DeleteMarker(int index) { markers_.Delete(index); }
  G2dGrid& Grid() { return grid_; }
  const G2dGrid& Grid() const { return grid_; }

  // Forgets the curve and the grid's drawing state; origin 0.
  void Reset();
  // Appends a batch of points (see the modes); nothing without a canvas, without
  // arrays or with count < 1.
  void AddPoints(const double* xs, int count, const double* ys);
  void AddPoint(double x, double y) { AddPoints(&x, 1, &y); }

  // --- Drawing steps, called by the graph ---
  void Layout(QImage* canvas, const QRect& area, int dpi, double xMmPerUnit, double yMmPerUnit);
  // Extends the grid, composes grid, overlay and data texts, then the curve and
  // the markers onto the canvas: all of it after a layout or when the grid
  // changed throughout, otherwise only where something changed since the last
  // Draw (what is drawn elsewhere would come out as the canvas has it).
  void Draw();
  // Appends the parts of the canvas (canvas coordinates) whose pixels the draws
  // since the previous call may have changed, and forgets them.
  void TakeDamage(std::vector<QRect>* rects);

  // --- State ---
  // The mode in force: any value other than page or scroll works as sweep.
  int CurveMode() const { return G2dCurveMode(mode); }
  // The frame the column arithmetic works in: mode, width, gap and scale.
  G2dFrame Frame() const;
  const std::vector<G2dPoint>& Points() const { return points_; }
  bool PenUp() const { return penUp_; }
  double Origin() const { return origin_; }
  double XScale() const { return xScale_; }
  double YScale() const { return yScale_; }
  double PixelsPerMm() const { return pxPerMm_; }
  double Span() const { return span_; }
  // The zero row's height above the bottom edge, as the grid places it.
  double ZeroOffset() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  const QRect& Area() const { return area_; }
  bool HasCanvas() const { return canvas_ != nullptr; }

 private:
  void ShiftPoints(long long shift);
  // Something a draw puts over the grid, with everything its pixels depend on:
  // two equal ones look the same, and one can be drawn again from it alone.
  struct Drawn {
    QRect rect;  // where its pixels lie
    QString text;
    QColor colour;
    std::array<int, 5> params{};
    bool operator==(const Drawn& other) const;
    bool operator!=(const Drawn& other) const { return !(*this == other); }
  };

  void PlaceTexts(QPainter& painter, std::vector<Drawn>* placed);
  void PlacePenTip(std::vector<Drawn>* placed) const;
  void PlaceMarkers(QPainter& painter, std::vector<Drawn>* placed);
  void DrawPlacedText(QPainter& painter, const Drawn& text) const;
  void DrawPenTip(QPainter& painter, const Drawn& tip) const;
  void DrawMarker(QPainter& painter, const Drawn& marker) const;
  void DrawCurve(const std::vector<QRect>& within, const QRegion& clip);
  int CurveRowAt(int column) const;
  int CurvePenWidth() const;
  void Damage(const QRect& rect);
  void DamageChanged(const std::vector<Drawn>& before, const std::vector<Drawn>& after);
  void DamageSegments(const std::vector<G2dPoint>& points, size_t from, size_t to, int reach);
  void DamageCurve();

  QImage* canvas_ = nullptr;
  QRect area_;
  ObjectFactoryT<G2dMarker> markers_;
  G2dGrid grid_;
  bool penUp_ = true;
  std::vector<G2dPoint> points_;
  double xScale_ = 0.0;
  double yScale_ = 0.0;
  double pxPerMm_ = 0.0;
  double span_ = 1.0;
  double origin_ = 0.0;
  int width_ = 0;
  int height_ = 0;
  // The canvas shows the last Draw; the next one redraws only what changed
  // since then (and the grid's new strips).
  bool canvasCurrent_ = false;
  // What the last Draw showed, compared with the next one to find what changed:
  // the curve with its pen, the data texts, the pen tip and the markers.
  std::vector<G2dPoint> drawnPoints_;
  QColor drawnColour_;
  int drawnPenWidth_ = 0;
  std::vector<Drawn> drawnTexts_;
  std::vector<Drawn> drawnTip_;
  // The pen tip drawn once into a small transparent image, then copied: the
  // outline's stroke is the dearest thing in a sweep's frame.
  mutable QImage tipSprite_;
  mutable std::array<int, 3> tipKey_{};  // colour, radius, pen width
  std::vector<Drawn> drawnMarkers_;
  // What the current Draw changes, in the channel's coordinates.
  std::vector<QRect> changed_;
  bool changedAll_ = false;
  // What the draws since the last TakeDamage changed.
  std::vector<QRect> damage_;
  bool damagedAll_ = false;
};
