// The average beat of a 5-minute fragment and the contour points proposed on
// it, from the stored wave and its beat list: goal under 20 ms together. The
// minute trend of a 24-hour record: goal under 1 s. And a whole day averaged
// as one fragment.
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

const Fragment Make(double seconds) {
    Fragment out{PulseWaveGenerator::Make(PulseWaveSettings(), seconds), {}};
    for (const PulseBeat& b : out.wave.beats) {
      Beat beat;
      beat.time = beat.fiducialTime = b.peak;
      out.beats.beats.push_back(beat);
    }
    return out;
}

const Fragment& FiveMinutes() {
  static const Fragment f = Make(300.0);
  return f;
}

const Fragment& Day() {
  static const Fragment f = Make(24 * 3600.0);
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

void BM_DayTrend(benchmark::State& state) {
  const Fragment& f = Day();
  for (auto _ : state) {
    std::vector<ContourTrendWindow> trend = ComputeContourTrend(
        f.wave.times.data(), f.wave.values.data(), f.wave.times.size(), f.beats, 0.0, 24 * 3600.0, 60.0, 170);
    benchmark::DoNotOptimize(trend);
  }
}
BENCHMARK(BM_DayTrend)->Unit(benchmark::kMillisecond)->Iterations(3);

// The average beat of a whole day as one fragment: memory stays at one cycle.
void BM_DayAverage(benchmark::State& state) {
  const Fragment& f = Day();
  for (auto _ : state) {
    const AverageBeat avg = ComputeAverageBeat(f.wave.values.data(), f.wave.values.size(), 100.0, 0.0, f.beats, 0.0,
                                               24 * 3600.0);
    benchmark::DoNotOptimize(avg);
  }
}
BENCHMARK(BM_DayAverage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
