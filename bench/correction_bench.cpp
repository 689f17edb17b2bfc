// The artefact and ectopic-beat correction on a day of beats: 100,000 beats of
// a sinus rhythm with breathing and slow rhythms, one beat in a hundred made
// ectopic, missed or extra, and an unusable span every ten minutes. The day's
// whole analysis has about 0.1 s, so the correction should take a few
// milliseconds; CorrectionMode::None shows what the list alone costs. A
// restless day, with a short span every 3 to 30 beats, shows that stretches
// too short for the windows, judged by the stretches beside them, cost no
// more than long ones.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/BeatCorrection.h"

namespace {

constexpr int kBeats = 100000;
constexpr double kPi = 3.14159265358979323846;

struct Day {
  std::vector<DetectedBeat> beats;
  std::vector<UnusableSpan> spans;
};

Day MakeDay(bool restless) {
  Day d;
  std::mt19937 rng(2019);
  std::normal_distribution<double> noise(0.0, 0.003);
  std::uniform_int_distribution<int> spoil(0, 299);
  double t = 0.0;
  for (int k = 0; d.beats.size() < static_cast<size_t>(kBeats); ++k) {
    const double rr = 0.85 + 0.05 * std::sin(2.0 * kPi * 0.25 * t) + 0.04 * std::sin(2.0 * kPi * 0.01 * t) +
                      noise(rng);
    t += rr;
    switch (spoil(rng)) {
      case 0:  // ectopic
        d.beats.push_back(DetectedBeat{t - 0.3 * rr, t - 0.3 * rr - 0.1, 0.8});
        continue;
      case 1:  // missed
        continue;
      case 2:  // extra
        d.beats.push_back(DetectedBeat{t - 0.4 * rr, t - 0.4 * rr - 0.1, 0.5});
        break;
      default:
        break;
    }
    d.beats.push_back(DetectedBeat{t, t - 0.1, 0.95});
  }
  if (restless) {
    std::uniform_int_distribution<int> gap(3, 30);
    for (size_t k = static_cast<size_t>(gap(rng)); k < d.beats.size(); k += static_cast<size_t>(gap(rng)))
      d.spans.push_back(UnusableSpan{d.beats[k].time - 0.3, d.beats[k].time + 0.2, SpanReason::Motion});
  } else {
    for (double from = 300.0; from < t; from += 600.0)
      d.spans.push_back(UnusableSpan{from, from + 8.0, SpanReason::Motion});
  }
  return d;
}

const Day& TheDay(bool restless) {
  static const Day calm = MakeDay(false), restlessDay = MakeDay(true);
  return restless ? restlessDay : calm;
}

void BM_CorrectBeatsDay(benchmark::State& state) {
  const Day& day = TheDay(state.range(1) != 0);
  const CorrectionMode mode = state.range(0) ? CorrectionMode::Auto : CorrectionMode::None;
  BeatList list;
  for (auto _ : state) {
    list = CorrectBeats(day.beats, day.spans, mode);
    benchmark::DoNotOptimize(list.beats.data());
  }
  const auto counts = list.Counts();
  state.counters["beats"] = static_cast<double>(list.beats.size());
  state.counters["ectopic"] = counts[static_cast<int>(BeatStatus::Ectopic)];
  state.counters["missed"] = counts[static_cast<int>(BeatStatus::Missed)];
  state.counters["extra"] = counts[static_cast<int>(BeatStatus::Extra)];
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(day.beats.size()));
}
BENCHMARK(BM_CorrectBeatsDay)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"auto", "restless"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
