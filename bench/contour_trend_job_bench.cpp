// The minute contour trend of a 24-hour record as the heart-rate view gets it:
// the job reads the day from the file and averages every minute on a worker
// thread; the beats are extracted once, beforehand. Goal: under 1 s from Start
// to Take.
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/ContourTrendJob.h"
#include "analysis/VariabilityInfo.h"
#include "bench/DayRecord.h"
#include "storage/PGFiles.h"

namespace {

void BM_DayTrendJob(benchmark::State& state) {
  const MString path = MString::FromUtf8(bench::PulseDayRecord(20));
  PGFiles record;
  VariabilityInfo info;
  if (!record.Open(path) || !info.ExtractBeats(record)) {
    state.SkipWithError("cannot read the record");
    return;
  }
  record.CloseWithoutSaving();
  size_t ok = 0;
  for (auto _ : state) {
    ContourTrendJob job;
    std::vector<ContourTrendWindow> trend;
    if (!job.Start(path, info.Beats(), 0.0, bench::kDaySeconds, 60.0, 170) || !job.Take(trend)) {
      state.SkipWithError("the job failed");
      return;
    }
    ok = 0;
    for (const ContourTrendWindow& w : trend) ok += w.ok ? 1 : 0;
    benchmark::DoNotOptimize(trend);
  }
  state.counters["windows_ok"] = static_cast<double>(ok);
}
BENCHMARK(BM_DayTrendJob)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
