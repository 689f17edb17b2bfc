#include "views/RecordGraphs.h"

#include <cmath>
#include <limits>

#include "plot/G2dGraph.h"
#include "storage/PGFiles.h"

namespace recordgraphs {

G2dChannel& AddSignalChannel(G2dGraph& graph) {
  G2dChannel& c = graph.AddChannel(MString(u"Плетизмограмма"));
  c.xLabel = MString(u"Время");
  c.yLabel = MString(u"Ампл., ед.");
  c.lineColour = kSignalColour;
  c.lineWidthMm = 0.7f;
  c.mode = kG2dScroll;
  return c;
}

void UseWindowMode(G2dGraph& graph) { graph.SetScrollMode(kG2dScroll, 0.0); }

WindowRead ReadWindow(G2dGraph& graph, int channel, PGFiles& record, double end, bool rateTexts) {
  WindowRead read;
  G2dChannel* c = graph.GetChannel(channel);
  if (c == nullptr) return read;
  double values[kBatch];
  double times[kBatch];
  for (int batch = 0; batch < kMaxBatches; ++batch) {
    const int n = record.ReadSamples(values, times, kBatch);
    if (n <= 0) break;
    int keep = 0;
    for (int i = 0; i < n; ++i) {
      if (times[i] > end) continue;
      times[keep] = times[i];
      values[keep] = values[i];
      ++keep;
    }
    const bool beyond = keep < n;
    if (keep > 0) {
      graph.AddPoints(channel, times, keep, values);
      read.samples += keep;
      read.lastTime = times[keep - 1];
      if (rateTexts) {
        const int rate = static_cast<int>(record.LastStatus().heartRate / 100.0);
        G2dText& text = c->Grid().AddText(MString::FromInt64(rate), read.lastTime, 0.2,
                                          kG2dAlignRight | kG2dAlignBottom, false, kRateColour, false);
        text.fontSize = 18;
      }
    }
    if (beyond) break;
  }
  // No point, only the scroll: the window ends at `end` at the right edge.
  graph.AddPoint(channel, end, std::numeric_limits<double>::quiet_NaN());
  return read;
}

}  // namespace recordgraphs
