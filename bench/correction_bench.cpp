// The artefact and ectopic-beat correction on a day of beats: 100,000 beats of
// a sinus rhythm with breathing and slow rhythms, one beat in a hundred made
// ectopic, missed or extra, and an unusable span every ten minutes. The day's
// whole analysis has about 0.1 s, so the correction should take a few
// milliseconds; CorrectionMode::None shows what the list alone costs.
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

const Day& TheDay() {
  static const Day day = [] {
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
    for (double from = 300.0; from < t; from += 600.0) d.spans.push_back(UnusableSpan{from, from + 8.0, SpanReason::Motion});
    return d;
  }();
  return day;
}

void BM_CorrectBeatsDay(benchmark::State& state) {
  const Day& day = TheDay();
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
BENCHMARK(BM_CorrectBeatsDay)->Arg(0)->Arg(1)->ArgName("auto")->Unit(benchmark::kMillisecond);

}  // namespace
