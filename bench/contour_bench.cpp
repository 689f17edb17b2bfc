// The average beat of a 5-minute fragment and the contour points proposed on
// it, from the stored wave and its beat list. Goal: under 20 ms together.
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/AverageBeat.h"
#include "analysis/ContourPoints.h"
#include "analysis/PulseWaveGenerator.h"

namespace {

struct Fragment {
  PulseWave wave;
  BeatList beats;
};

const Fragment& FiveMinutes() {
  static const Fragment f = [] {
    Fragment out{PulseWaveGenerator::Make(PulseWaveSettings(), 300.0), {}};
    for (const PulseBeat& b : out.wave.beats) {
      Beat beat;
      beat.time = beat.fiducialTime = b.peak;
      out.beats.beats.push_back(beat);
    }
    return out;
  }();
  return f;
}

void BM_AverageBeatAndPoints(benchmark::State& state) {
  const Fragment& f = FiveMinutes();
  for (auto _ : state) {
    const AverageBeat avg =
        ComputeAverageBeat(f.wave.values.data(), f.wave.values.size(), 100.0, 0.0, f.beats, 0.0, 300.0);
    ContourProposal p = ProposeOnAverage(avg);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_AverageBeatAndPoints)->Unit(benchmark::kMillisecond);

}  // namespace
