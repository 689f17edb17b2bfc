// Record analysis on a 24-hour recording of the synthetic pulse wave, written
// the way the acquisition writes it (batches of samples, a status every 200 ms,
// time marks). Goal: beats and variability of the whole day (ExtractBeats plus
// Compute) in under 0.2 s, with the intervals from the stored rate and from
// the beats found on the wave alike. Also the text export of one hour at 1000
// values per second, and Compute alone on the day's intervals.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/PulseBeatDetector.h"
#include "analysis/PulseWaveGenerator.h"
#include "analysis/VariabilityInfo.h"
#include "bench/DayRecord.h"
#include "storage/PGFiles.h"
#include "storage/export/TextExport.h"

namespace {

using bench::kDaySeconds;
using bench::PulseDayRecord;

void BM_ExtractBeatsAndCompute24Hours(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  const BeatSource source = state.range(1) ? BeatSource::Pulse : BeatSource::Rate;
  const MString path = MString::FromUtf8(PulseDayRecord(batch));
  PGFiles record;
  if (!record.Open(path)) state.SkipWithError("cannot open the record");
  VariabilityInfo hrv;
  for (auto _ : state) {
    hrv.ExtractBeats(record, source);
    hrv.Compute(0, hrv.Count() - 1);
    benchmark::DoNotOptimize(hrv.Results().Count());
  }
  state.counters["beats"] = hrv.Count();
  state.counters["rejected"] = hrv.IntervalsRejected();
  state.counters["indexes"] = hrv.Results().Count();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kDaySeconds * 100));
  record.CloseWithoutSaving();
}
// Arguments: samples per batch as written, and the source (0 rate, 1 pulse).
BENCHMARK(BM_ExtractBeatsAndCompute24Hours)
    ->Args({20, 0})
    ->Args({5, 0})
    ->Args({20, 1})
    ->Args({5, 1})
    ->Unit(benchmark::kMillisecond);

// Reading the day's samples alone, in calls of a given size: what the pulse
// source spends before any beat is looked for.
void BM_ReadSamples24Hours(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  const int call = static_cast<int>(state.range(1));
  PGFiles record;
  if (!record.Open(MString::FromUtf8(PulseDayRecord(batch)))) state.SkipWithError("cannot open the record");
  std::vector<double> values(static_cast<size_t>(call)), times(static_cast<size_t>(call));
  int64_t total = 0;
  for (auto _ : state) {
    record.SeekFirstMark();
    total = 0;
    for (int n; (n = record.ReadSamples(values.data(), times.data(), call)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * total);
  record.CloseWithoutSaving();
}
// Arguments: samples per batch as written, and samples per call.
BENCHMARK(BM_ReadSamples24Hours)
    ->Args({5, 20})
    ->Args({5, 4096})
    ->Args({5, 65536})
    ->Args({20, 4096})
    ->Unit(benchmark::kMillisecond);

// The detector alone, on a day of samples already in memory: what the pulse
// source adds to reading the record. Beats, their fiducials and qualities and
// the unusable spans all come out of Finish().
void BM_PulseBeatDetector24Hours(benchmark::State& state) {
  static std::vector<double> times, values;
  if (times.empty()) {
    PulseWaveGenerator wave;
    const size_t n = static_cast<size_t>(kDaySeconds * 100);
    times.resize(n);
    values.resize(n);
    for (size_t i = 0; i < n; ++i) values[i] = wave.Next(&times[i]);
  }
  size_t beats = 0, spans = 0;
  for (auto _ : state) {
    PulseBeatDetector detector;
    for (size_t i = 0; i < times.size(); i += 4096) {
      const int n = static_cast<int>(std::min<size_t>(4096, times.size() - i));
      detector.Feed(times.data() + i, values.data() + i, n);
    }
    detector.Finish();
    const BeatIntervals intervals = BeatIntervals::From(detector.Beats());
    beats = detector.Detected().size();
    spans = detector.Spans().size();
    benchmark::DoNotOptimize(intervals.accepted.data());
  }
  state.counters["beats"] = static_cast<double>(beats);
  state.counters["spans"] = static_cast<double>(spans);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(times.size()));
}
BENCHMARK(BM_PulseBeatDetector24Hours)->Unit(benchmark::kMillisecond);

void BM_Compute24Hours(benchmark::State& state) {
  PGFiles record;
  record.Open(MString::FromUtf8(PulseDayRecord(20)));
  VariabilityInfo hrv;
  hrv.ExtractBeats(record, BeatSource::Rate);
  record.CloseWithoutSaving();
  for (auto _ : state) {
    hrv.Compute(0, hrv.Count() - 1);
    benchmark::DoNotOptimize(hrv.Results().Count());
  }
  state.counters["beats"] = hrv.Count();
}
BENCHMARK(BM_Compute24Hours)->Unit(benchmark::kMillisecond);

void BM_TextExportOneHourAt1000Hz(benchmark::State& state) {
  PGFiles record;
  record.Open(MString::FromUtf8(PulseDayRecord(20)));
  TextExportSettings settings;
  settings.start = 3600;
  settings.end = 7200;
  settings.frequency = 1000;
  const MString out = MString::FromUtf8(bench::DayDir().File("export.txt"));
  for (auto _ : state) {
    if (!TextExport::Write(record, out, settings)) state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * 3600 * 1000);
  record.CloseWithoutSaving();
}
BENCHMARK(BM_TextExportOneHourAt1000Hz)->Unit(benchmark::kMillisecond);

// The whole day at the record's own 100 per second: 8.64 million values; with
// range(0) = 1 the stored rate's intervals and their figures too.
void BM_TextExport24Hours(benchmark::State& state) {
  PGFiles record;
  record.Open(MString::FromUtf8(PulseDayRecord(20)));
  TextExportSettings settings;
  settings.start = 0;
  settings.end = kDaySeconds;
  settings.intervals = state.range(0) != 0;
  settings.beats = BeatSource::Rate;
  const MString out = MString::FromUtf8(bench::DayDir().File("export24.txt"));
  for (auto _ : state) {
    if (!TextExport::Write(record, out, settings)) state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kDaySeconds) * 100);
  record.CloseWithoutSaving();
}
BENCHMARK(BM_TextExport24Hours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

#include "analysis/BeatEdits.h"

namespace {

// The user's edits laid over a day's beats (a beat every 0.8 s): what an edit
// in the viewer costs before anything is drawn. Argument: edits made.
void BM_BeatEditsApplyDay(benchmark::State& state) {
  BeatList list;
  for (double t = 0.4; t < 86400.0; t += 0.8) {
    Beat b;
    b.time = b.fiducialTime = t;
    b.interval = 0.8;
    list.beats.push_back(b);
  }
  BeatEdits edits;
  for (int i = 0; i < state.range(0); ++i)
    edits.Make({i % 3 == 0 ? BeatEdit::Kind::Add : i % 3 == 1 ? BeatEdit::Kind::Delete : BeatEdit::Kind::Move,
                100.0 + i * 37.3, 100.2 + i * 37.3});
  for (auto _ : state) benchmark::DoNotOptimize(edits.Apply(list).beats.size());
}
BENCHMARK(BM_BeatEditsApplyDay)->Arg(1)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
