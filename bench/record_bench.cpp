// The record file on a 24-hour recording written as the device writes it: a
// batch of 100 samples every second, a status every 200 ms, a time mark when
// the wall clock has moved on by more than 3 s. Goals: reading every sample at
// 50 million samples per second or more; a jump to any time within one screen
// frame (16 ms), at least after the first jump.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/DayRecord.h"
#include "storage/PGFiles.h"
#include "support/RecordFixture.h"

namespace {

using bench::DayPlan;
using bench::DayRecord;
using bench::kDaySeconds;

void BM_Write24Hours(benchmark::State& state) {
  const std::string path = bench::DayDir().File("write.pwv");
  for (auto _ : state) {
    recfixture::WallClock wall;
    PGFiles file(wall.Fn());
    file.Create(MString::FromUtf8(path));
    if (!recfixture::WriteRecord(file, wall, DayPlan())) state.SkipWithError("write failed");
    file.Close();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kDaySeconds * 100));
}
BENCHMARK(BM_Write24Hours)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Open24Hours(benchmark::State& state) {
  const MString path = MString::FromUtf8(DayRecord());
  for (auto _ : state) {
    PGFiles file;
    file.Open(path);
    benchmark::DoNotOptimize(file.EndTime());
    file.CloseWithoutSaving();
  }
}
BENCHMARK(BM_Open24Hours)->Unit(benchmark::kMillisecond);

void BM_ReadAllSamples24Hours(benchmark::State& state) {
  const MString path = MString::FromUtf8(DayRecord());
  const int32_t piece = static_cast<int32_t>(state.range(0));
  std::vector<double> values(static_cast<size_t>(piece));
  std::vector<double> times(static_cast<size_t>(piece));
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PGFiles file;
    file.Open(path);
    state.ResumeTiming();
    for (;;) {
      const int32_t n = file.ReadSamples(values.data(), times.data(), piece);
      if (n == 0) break;
      total += n;
    }
    state.PauseTiming();
    file.CloseWithoutSaving();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(total);
  if (total != state.iterations() * static_cast<int64_t>(kDaySeconds * 100)) state.SkipWithError("samples missing");
}
BENCHMARK(BM_ReadAllSamples24Hours)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first jump into a freshly opened record (it builds the index of marks).
void BM_FirstSeek24Hours(benchmark::State& state) {
  const MString path = MString::FromUtf8(DayRecord());
  std::mt19937 rng(1);
  for (auto _ : state) {
    state.PauseTiming();
    PGFiles file;
    file.Open(path);
    const double t = std::uniform_real_distribution<double>(0, kDaySeconds)(rng);
    state.ResumeTiming();
    file.SeekTime(t);
    state.PauseTiming();
    file.CloseWithoutSaving();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstSeek24Hours)->Unit(benchmark::kMillisecond);

// Later jumps to random times, each followed by reading one screen of samples.
void BM_Seek24Hours(benchmark::State& state) {
  const MString path = MString::FromUtf8(DayRecord());
  PGFiles file;
  file.SetMarkIndex(state.range(0) != 0);
  file.Open(path);
  file.SeekTime(0.5 * kDaySeconds);
  std::mt19937 rng(2);
  std::vector<double> values(2000);
  std::vector<double> times(2000);
  for (auto _ : state) {
    const double t = std::uniform_real_distribution<double>(0, kDaySeconds)(rng);
    file.SeekTime(t);
    benchmark::DoNotOptimize(file.ReadSamples(values.data(), times.data(), 2000));
  }
  file.CloseWithoutSaving();
}
BENCHMARK(BM_Seek24Hours)->Arg(1)->Unit(benchmark::kMicrosecond);
// Walking chunk by chunk, as without the index (few iterations: it is slow).
BENCHMARK(BM_Seek24Hours)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
