// The pulse-wave graph shared by the record viewer and the heart-rate view:
// how its channel looks, and how a time window of the record is read into it.
// Reads through the record object, moving its read position. GUI thread.
#pragma once

#include <limits>

#include <QColor>
#include <QPointF>
#include <QString>

#include <vector>

#include "analysis/BeatList.h"

class G2dChannel;
class G2dGraph;
class PGFiles;
class QPainter;

namespace recordgraphs {

// Samples read at a time.
constexpr int kBatch = 100;
// A window never reads more batches than its width needs and this many more,
// whatever the file holds (a damaged record whose times stand still must not
// make the window read on).
constexpr int kSpareBatches = 64;

const QColor kSignalColour(255, 0, 0);
const QColor kRateColour(0, 128, 0);

// "Плетизмограмма" in red, 0.7 line width factor, "Время" / "Ампл., ед.".
G2dChannel& AddSignalChannel(G2dGraph& graph);
// Scroll mode with a one-pixel gap: the window's end stands at the right edge.
void UseWindowMode(G2dGraph& graph);

struct WindowRead {
  int samples = 0;         // samples added
  double lastTime = 0.0;   // time of the last sample added
};

// Reads the samples up to `end` from where the record stands (the caller has
// sought to the window's start) into `channel`, in batches of 100, keeping those with
// time ≤ end; stops after a batch that ended beyond end or came back empty.
// With `rateTexts`, after each batch that added samples the stored heart rate
// is written over the curve, ending at the batch's last sample (whole beats
// per minute, green, 18 points; none while the stored rate is 0).
// Finally the channel is moved on to `end`, so the window starts at the left
// edge even when the record ends early.
// With `kept`, the samples added are kept there too (times and values), so
// that marks can be put on the curve.
struct WindowSamples {
  std::vector<double> times;
  std::vector<double> values;
  // The wave at `t` by linear interpolation; NaN outside the samples.
  double At(double t) const;
};
// `textGap`: seconds at least between two rate texts (a wide window would
// otherwise be covered with them); `textEnd`: no rate text ends after it (the
// right-hand axis labels stand there).
WindowRead ReadWindow(G2dGraph& graph, int channel, PGFiles& record, double end, bool rateTexts,
                      WindowSamples* kept = nullptr, double textGap = 0.0,
                      double textEnd = std::numeric_limits<double>::infinity());

// Where a channel's values fall on the paint box that shows its graph (the
// graph drawn at its target rectangle), once the graph has been painted.
struct ChannelFrame {
  double left = 0.0, top = 0.0;   // box pixel of the channel's column 0, row 0
  double width = 0.0, height = 0.0;
  double origin = 0.0;            // the value at the right edge
  double xScale = 0.0;            // pixels per unit of x
  double yScale = 0.0;            // pixels per unit of y
  double zeroRow = 0.0;           // row of y = 0

  bool Valid() const { return xScale > 0 && width > 0; }
  double X(double t) const { return left + width - (origin - t) * xScale; }
  double Y(double v) const { return top + zeroRow - v * yScale; }
  double T(double x) const { return origin - (left + width - x) / xScale; }
};
ChannelFrame FrameOf(const G2dGraph& graph, int channel);

// How a beat's status is drawn: a colour of the Okabe-Ito set (told apart
// with any colour vision) and a shape of its own, so that status never rests
// on colour alone.
enum class MarkShape { Circle, Diamond, TriangleUp, Cross, Square, TriangleDown, Slashed };
struct BeatStyle {
  QColor colour;
  MarkShape shape;
  bool filled;
};
BeatStyle StyleOf(BeatStatus status);
// The status and the span reason in the words the viewer shows.
QString StatusWords(BeatStatus status);
QString ReasonWords(SpanReason reason);
// A mark of `size` pixels centred on `at`.
void DrawMark(QPainter& painter, const QPointF& at, BeatStatus status, double size);
// The unusable spans of the window as shaded bands over the channel's height.
void ShadeSpans(QPainter& painter, const ChannelFrame& frame, const std::vector<UnusableSpan>& spans);

}  // namespace recordgraphs
