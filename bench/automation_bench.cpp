// The record automation object's ReadSamples on a one-hour record written as
// the device writes it: a jump to a random time, then 10,000 samples (the most
// one call returns) as the client gets them. Goal: a whole call well inside
// the 20 ms a client may wait for it over the bus (the bus's own share is
// measured by the automation bus test's client).
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "automation/TCoRecordImpl.h"
#include "storage/PGFiles.h"
#include "support/RecordFixture.h"

namespace {

constexpr double kHourSeconds = 3600.0;

const std::string& HourRecord() {
  static recfixture::TempDir dir;
  static const std::string path = [] {
    recfixture::RecordPlan plan;
    plan.seconds = kHourSeconds;
    plan.batchSamples = 100;
    const std::string p = dir.File("hour.pwv");
    recfixture::MakeRecord(p, plan);
    return p;
  }();
  return path;
}

void BM_ReadSamples10000(benchmark::State& state) {
  PGFiles record;
  TCoRecordImpl object(record);
  std::int32_t ok = 0;
  object.OpenFile(MString::FromUtf8(HourRecord()), &ok);
  if (ok != 1) {
    state.SkipWithError("no record");
    return;
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<float> at(0.0f, static_cast<float>(kHourSeconds - 120.0));
  std::vector<std::int32_t> data;
  float pos = 0;
  for (auto _ : state) {
    object.GoToPos(at(random), &pos);
    object.ReadSamples(10000, &data);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadSamples10000)->Unit(benchmark::kMillisecond);

}  // namespace
