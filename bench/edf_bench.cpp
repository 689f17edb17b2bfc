// EDF+ export of a 24-hour recording written as the device writes it: a batch
// of 100 samples every second, a status every 200 ms (the gain control moving
// the amplifier every 10 s), a time mark when the wall clock has moved on by
// more than 3 s. Goal: the whole record to EDF+ in under 1 s.
#include <string>

#include <benchmark/benchmark.h>

#include "storage/PGFiles.h"
#include "storage/edf/EdfExport.h"
#include "support/RecordFixture.h"

namespace {

constexpr int64_t kDaySeconds = 24 * 3600;

recfixture::TempDir& Dir() {
  static recfixture::TempDir dir;
  return dir;
}

const std::string& DayRecord() {
  static const std::string path = [] {
    const std::string p = Dir().File("day.pwv");
    recfixture::WallClock wall;
    PGFiles file(wall.Fn());
    file.Create(MString::FromUtf8(p));
    double batch[100];
    for (int64_t second = 0; second < kDaySeconds; ++second) {
      wall.now = 1700000000 + second;
      for (int s = 0; s < 5; ++s)
        file.WriteStatus(recfixture::DefaultRate(second + s * 0.2), static_cast<uint8_t>(120 + second / 10 % 5), 128);
      for (int i = 0; i < 100; ++i) batch[i] = recfixture::DefaultSignal(second * 100 + i);
      file.WriteSamples(batch, 100, 0.01);
    }
    file.Properties().Get(MString("RecordStartT")) = MString("1700000000");
    file.Properties().Get(MString("PatName")) = MString::FromUtf8("Бенчмарк");
    file.Close();
    return p;
  }();
  return path;
}

void BM_ExportEdf24Hours(benchmark::State& state) {
  const MString path = MString::FromUtf8(DayRecord());
  const MString out = MString::FromUtf8(Dir().File("day.edf"));
  for (auto _ : state) {
    PGFiles file;
    file.Open(path);
    EdfExportOutcome outcome;
    const bool ok = EdfExport::Write(file, out, EdfExportSettings(), EdfExport::Progress(), &outcome, nullptr);
    file.CloseWithoutSaving();
    if (!ok || outcome.samples != kDaySeconds * 100) state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * kDaySeconds * 100);
}
BENCHMARK(BM_ExportEdf24Hours)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
