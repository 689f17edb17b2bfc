// The standard heart-rate-variability figures of a whole day: about 100,000
// intervals with slow, Mayer and breathing rhythms and beat-to-beat noise.
// Goal: an analysis by each preset and spectrum, every index, in under 50 ms.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/StandardHrv.h"

namespace {

struct Day {
  std::vector<double> times, rr;
};

const Day& TheDay() {
  static const Day day = [] {
    Day d;
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    const double pi = 3.14159265358979323846;
    double t = 0.0;
    while (t < 24 * 3600.0) {
      const double rr = 0.85 + 0.08 * std::sin(2 * pi * t / 7200.0) + 0.03 * std::sin(2 * pi * 0.1 * t) +
                        0.02 * std::sin(2 * pi * 0.25 * t) + noise(gen);
      t += rr;
      d.times.push_back(t);
      d.rr.push_back(rr);
    }
    return d;
  }();
  return day;
}

void BM_StandardHrvDay(benchmark::State& state) {
  const Day& day = TheDay();
  const auto preset = static_cast<HrvPreset>(state.range(0));
  const auto spectrum = static_cast<HrvSpectrum>(state.range(1));
  const StandardHrvSettings settings = StandardHrvSettings::For(preset, spectrum);
  for (auto _ : state) {
    StandardHrvResult r = ComputeStandardHrv(day.times, day.rr, settings);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::string(PresetName(preset)) + "/" + SpectrumName(spectrum) + ", " +
                 std::to_string(day.rr.size()) + " intervals");
}
BENCHMARK(BM_StandardHrvDay)
    ->ArgsProduct({{static_cast<int>(HrvPreset::Classic), static_cast<int>(HrvPreset::TaskForce)},
                   {static_cast<int>(HrvSpectrum::Welch), static_cast<int>(HrvSpectrum::Lomb),
                    static_cast<int>(HrvSpectrum::Ar), static_cast<int>(HrvSpectrum::Classic)}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
