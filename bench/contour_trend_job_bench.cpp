// The minute contour trend of a 24-hour record as the heart-rate view gets it:
// the job reads the day from the file and averages every minute on a worker
// thread; the beats are extracted once, beforehand. Goal: under 1 s from Start
// to Take. The counter job_peak_MB is the most memory the process held while
// the job ran, above what it held when the job started (Linux: the peak is
// reset through /proc/self/clear_refs).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/ContourTrendJob.h"
#include "analysis/VariabilityInfo.h"
#include "bench/DayRecord.h"
#include "storage/PGFiles.h"

namespace {

// VmRSS or VmHWM of this process in kB; 0 when unknown.
double StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::strlen(key), key) == 0) return std::atof(line.c_str() + std::strlen(key) + 1);
  return 0.0;
}

void ResetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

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
  double peak = 0.0;
  for (auto _ : state) {
    ResetPeak();
    const double before = StatusKb("VmRSS:");
    ContourTrendJob job;
    std::vector<ContourTrendWindow> trend;
    if (!job.Start(path, info.Beats(), 0.0, bench::kDaySeconds, 60.0, 170) || !job.Take(trend)) {
      state.SkipWithError("the job failed");
      return;
    }
    ok = 0;
    for (const ContourTrendWindow& w : trend) ok += w.ok ? 1 : 0;
    benchmark::DoNotOptimize(trend);
    peak = std::max(peak, (StatusKb("VmHWM:") - before) / 1024.0);
  }
  state.counters["windows_ok"] = static_cast<double>(ok);
  state.counters["job_peak_MB"] = peak;
}
BENCHMARK(BM_DayTrendJob)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
