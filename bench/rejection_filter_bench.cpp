// Throughput of the live cleaning chain: the rejection filter in its live
// configuration (gain 0 at 6 Hz, 1 at 8 Hz), fed with a synthetic pulse wave at
// 100 samples per second of signal time. The live stream needs 100 samples per
// second; items_per_second shows the margin.
#include <benchmark/benchmark.h>

#include <vector>

#include "analysis/HeartRateEstimator.h"
#include "analysis/MRejectionFilter.h"
#include "analysis/PulseWaveGenerator.h"

namespace {

struct Signal {
  std::vector<double> times, values;
};

const Signal& PulseSignal() {
  static const Signal signal = [] {
    Signal s;
    PulseWaveSettings settings;
    settings.startTime = 0.01;
    const PulseWave wave = PulseWaveGenerator::Make(settings, 600.0);
    s.times = wave.times;
    s.values = wave.values;
    return s;
  }();
  return signal;
}

// Pushes `batch` samples at a time and takes the output as the acquisition does.
void RunFilter(benchmark::State& state, bool estimate) {
  const Signal& signal = PulseSignal();
  const int batch = static_cast<int>(state.range(0));
  const size_t total = signal.values.size();
  double times[100], values[100];
  MRejectionFilter filter;
  filter.AddResponsePoint(0.0, 6.0);
  filter.AddResponsePoint(1.0, 8.0);
  HeartRateEstimator estimator;
  size_t at = 0;
  double offset = 0.0;  // keeps time increasing when the signal wraps around
  std::vector<double> shifted(static_cast<size_t>(batch));
  for (auto _ : state) {
    if (at + batch > total) {
      at = 0;
      offset += signal.times[total - 1] + 0.01;
    }
    for (int i = 0; i < batch; ++i) shifted[i] = signal.times[at + i] + offset;
    filter.Push(signal.values.data() + at, shifted.data(), batch);
    at += batch;
    int k = filter.ReadyCount();
    while (k >= 5) {
      const int take = k > 100 ? 100 : k;
      filter.Pop(values, times, take);
      if (estimate) estimator.Update(times, values, take);
      k -= take;
    }
    benchmark::DoNotOptimize(values[0]);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations() * batch) / 100.0, benchmark::Counter::kIsRate);
}

void BM_RejectionFilter(benchmark::State& state) { RunFilter(state, false); }
void BM_RejectionFilterAndHeartRate(benchmark::State& state) { RunFilter(state, true); }

BENCHMARK(BM_RejectionFilter)->Arg(1)->Arg(2)->Arg(20);
BENCHMARK(BM_RejectionFilterAndHeartRate)->Arg(2);

}  // namespace
