// Record analysis on a 24-hour recording of the synthetic pulse wave, written
// the way the acquisition writes it (batches of samples, a status every 200 ms,
// time marks). Goal: beats and variability of the whole day (ExtractBeats plus
// Compute) in under one second. Also the text export of one hour at 1000
// values per second, and Compute alone on the day's intervals.
#include <string>

#include <benchmark/benchmark.h>

#include "analysis/PulseWaveGenerator.h"
#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"
#include "storage/export/TextExport.h"
#include "support/RecordFixture.h"

namespace {

constexpr double kDaySeconds = 24 * 3600.0;

recfixture::TempDir& Dir() {
  static recfixture::TempDir dir;
  return dir;
}

// The day's record for a batch size, written once.
std::string DayRecord(int batchSamples) {
  const std::string path = Dir().File("day" + std::to_string(batchSamples) + ".pwv");
  static std::string written[101];
  if (written[batchSamples].empty()) {
    PulseWaveGenerator wave;  // 75 per minute with slow and breathing rhythms
    recfixture::RecordPlan plan;
    plan.seconds = kDaySeconds;
    plan.batchSamples = batchSamples;
    // The samples are asked for once each, in order.
    plan.signal = [&wave](int64_t) { return wave.Next(); };
    recfixture::MakeRecord(path, plan);
    written[batchSamples] = path;
  }
  return path;
}

void BM_ExtractBeatsAndCompute24Hours(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  const MString path = MString::FromUtf8(DayRecord(batch));
  PGFiles record;
  if (!record.Open(path)) state.SkipWithError("cannot open the record");
  VariabilityInfo hrv;
  for (auto _ : state) {
    hrv.ExtractBeats(record);
    hrv.Compute(0, hrv.Count() - 1);
    benchmark::DoNotOptimize(hrv.Results().Count());
  }
  state.counters["beats"] = hrv.Count();
  state.counters["indexes"] = hrv.Results().Count();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kDaySeconds * 100));
  record.CloseWithoutSaving();
}
BENCHMARK(BM_ExtractBeatsAndCompute24Hours)->Arg(20)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_Compute24Hours(benchmark::State& state) {
  PGFiles record;
  record.Open(MString::FromUtf8(DayRecord(20)));
  VariabilityInfo hrv;
  hrv.ExtractBeats(record);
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
  record.Open(MString::FromUtf8(DayRecord(20)));
  TextExportSettings settings;
  settings.start = 3600;
  settings.end = 7200;
  settings.frequency = 1000;
  const MString out = MString::FromUtf8(Dir().File("export.txt"));
  for (auto _ : state) {
    if (TextExport::Write(record, out, settings) != TextExport::Result::kDone) state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * 3600 * 1000);
  record.CloseWithoutSaving();
}
BENCHMARK(BM_TextExportOneHourAt1000Hz)->Unit(benchmark::kMillisecond);

}  // namespace
