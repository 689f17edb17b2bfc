// The pulse-wave graph shared by the record viewer and the heart-rate view:
// how its channel looks, and how a time window of the record is read into it.
// Reads through the record object, moving its read position. GUI thread.
#pragma once

#include <QColor>

class G2dChannel;
class G2dGraph;
class PGFiles;

namespace recordgraphs {

// Samples read at a time.
constexpr int kBatch = 100;
// A window never reads more batches than this, whatever the file holds (a
// damaged record whose times stand still must not make the window read on).
constexpr int kMaxBatches = 64;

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
// per minute, green, 18 points).
// Finally the channel is moved on to `end`, so the window starts at the left
// edge even when the record ends early.
WindowRead ReadWindow(G2dGraph& graph, int channel, PGFiles& record, double end, bool rateTexts);

}  // namespace recordgraphs
