// The column arithmetic of the plots, free of any drawing: where a batch of points
// lands in each curve mode, which strip of the millimetre grid a step draws, where
// the grid lines fall and where the zero row lies. Plain values in, plain values
// out; no state, no Qt, safe from any thread.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

// Curve modes.
enum : int {
  kG2dPage = 0,    // the trace fills a page, then starts a new one
  kG2dScroll = 1,  // the newest point stays gap pixels left of the right edge
  kG2dSweep = 2,   // the pen wraps at the right edge and erases gap pixels ahead
};

// Zero-line alignment bits (G2dGraph::SetZeroLine): value 0 in the middle of the
// channel, at its top edge, or (neither bit) at its bottom edge.
enum : int { kG2dZeroMiddle = 0x10, kG2dZeroTop = 0x08, kG2dZeroBottom = 0x20 };

// A real to whole pixels by truncation toward zero. Out-of-range values are
// clamped and NaN gives 0, so that no conversion overflows whatever the data are.
inline long long G2dTrunc(double v) {
  if (!(v == v)) return 0;
  if (v > 1e12) return 1000000000000LL;
  if (v < -1e12) return -1000000000000LL;
  return static_cast<long long>(v);
}

// Truncation that first snaps a value within 1e-6 of a whole number to it: a page
// index computed as (k × span) / span, or a column count of a whole page, must not
// come out one short because of rounding.
inline long long G2dTruncSnap(double v) {
  const double r = std::nearbyint(v);
  if (std::fabs(v - r) < 1e-6) return G2dTrunc(r);
  return G2dTrunc(v);
}

// Stored pixel coordinates: anything beyond a million pixels is off every
// device, and the rasteriser stays within its fixed-point range.
inline int G2dClampInt(long long v) {
  if (v > 1000000LL) return 1000000;
  if (v < -1000000LL) return -1000000;
  return static_cast<int>(v);
}

// The horizontal frame of a channel: everything the column arithmetic depends on.
struct G2dFrame {
  int mode = kG2dSweep;  // one of the curve modes; anything else works as sweep
  int width = 0;         // pixels
  int gap = 1;           // pixels kept free ahead of the pen (scroll, sweep)
  double xScale = 0.0;   // pixels per X unit
  double span = 1.0;     // X units per page: width / xScale, 1 when that is 0 or not finite
};

// The mode a frame works in: page, scroll, or sweep for anything else.
inline int G2dCurveMode(int mode) { return mode == kG2dPage || mode == kG2dScroll ? mode : kG2dSweep; }
// The page span of a frame `width` pixels wide at `xScale`.
double G2dSpan(int width, double xScale);

// What a batch of points does to a stored trace before its points are added.
enum class G2dTrim {
  kKeep,        // the trace stays as it is
  kClear,       // the trace goes
  kShift,       // every stored point moves `amount` columns left (older ones drop off)
  kEraseAhead,  // stored points up to the first one right of column `amount` go
};

struct G2dBatchPlan {
  bool adds = false;  // false: the batch adds nothing (the origin still becomes `origin`)
  bool penUp = false;  // the batch starts a new stroke (a scroll that overran)
  G2dTrim trim = G2dTrim::kKeep;
  long long amount = 0;
  double origin = 0.0;       // the origin the batch's columns are measured from
  long long advance = 0;     // columns from that origin to the batch's last point
  double originAfter = 0.0;  // the channel's origin once the batch is in
};

// Plans a batch whose X values run from `first` to `last` onto a trace whose newest
// column stands for `origin`. A frame without width or scale adds nothing.
G2dBatchPlan G2dPlanBatch(const G2dFrame& frame, double origin, double first, double last);
// The column of a point of a planned batch (negative: off the left edge), before
// it is clamped for storage. Inline: it runs for every point.
inline long long G2dBatchColumn(const G2dFrame& frame, const G2dBatchPlan& plan, double x) {
  if (frame.width <= 0) return -1;
  if (G2dCurveMode(frame.mode) == kG2dScroll) {
    return G2dTrunc(frame.width - frame.gap - plan.advance + frame.xScale * (x - plan.origin));
  }
  return G2dTrunc(frame.xScale * x) % frame.width;
}
// The row of value y in a channel `height` pixels high.
inline long long G2dValueRow(int height, double zeroOffset, double yScale, double y) {
  return G2dTrunc(height - (zeroOffset + yScale * y));
}

// The pixel height of value 0 above the channel's bottom edge.
double G2dZeroOffset(int align, int height, double originValue, double yScale);
// The signed shift that puts a major horizontal line through the zero row.
double G2dHorizontalPhase(double zeroOffset, double pxPerCm);
// The horizontal grid rows (row from the top, major) of a channel `height` pixels
// high: minor lines every 2 mm, major every centimetre, aligned by the phase;
// top row first. None without a resolution.
std::vector<std::pair<int, bool>> G2dGridRows(int height, double phase, double pxPerMm, double pxPerCm);

// The strip of grid one step draws: from X value `from` (the grid drawn so far,
// as the mode moved it) to `target`, `columns` wide, starting at the virtual
// column `first` (a sweep's strip may run past the right edge).
struct G2dStripPlan {
  double from = 0.0;
  double target = 0.0;
  long long columns = 0;  // nothing to draw when < 1
  long long first = 0;
};

// Plans the strip that extends a grid drawn up to `drawnTo` to `target`. Once it
// is drawn, the grid is drawn up to from + columns / xScale; when nothing is
// drawn, up to `from`. Nothing without width or scale.
G2dStripPlan G2dPlanStrip(const G2dFrame& frame, double drawnTo, double target);

// The vertical grid lines of the columns [first, last): the accumulators run on
// across strips, so that lines keep their 2 mm and 10 mm pitch wherever a strip
// ends. A column with a major line gets no minor one.
void G2dGridColumns(long long first, long long last, double pxPerMm, double pxPerCm,
                    double* minorAcc, double* majorAcc, std::vector<long long>* majors,
                    std::vector<long long>* minors);

// The shifts (multiples of the width) at which a sweep's strip [first, last) is
// drawn so that what runs past the right edge continues at the left one; one
// shift of 0 for the other modes.
std::vector<long long> G2dStripShifts(const G2dFrame& frame, long long first, long long last);

// The column of X value x in a grid drawn up to `drawnTo`; false when a sweep's
// current page has already swept over it.
bool G2dGridColumn(const G2dFrame& frame, double drawnTo, double x, long long* column);
