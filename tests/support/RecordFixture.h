// Writes a record the way the acquisition does: on a timeline of 10 ms ticks, a
// status entry every `statusMs` and a batch of `batchSamples` samples whenever a
// batch is full, the status first when both fall due together. The wall clock
// follows the timeline, so the record gets a time mark whenever more than 3 s
// of wall time have passed (at 0 s, 4 s, 8 s, ...). Header-only, for tests and
// benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "storage/PGFiles.h"
#include "TempDir.h"

namespace recfixture {

// The signal of sample k: a pulse-like wave well inside the stored range.
inline double DefaultSignal(int64_t k) {
  const double t = static_cast<double>(k) * 0.01;
  return 0.6 * std::sin(2 * M_PI * 1.2 * t) + 0.2 * std::sin(2 * M_PI * 2.4 * t + 0.5);
}

// Heart rate of the status taken at record time t seconds.
inline double DefaultRate(double t) { return 70.0 + 5.0 * std::sin(t / 10.0); }

struct RecordPlan {
  double seconds = 60.0;   // record time written
  int batchSamples = 20;   // samples per WriteSamples call
  int statusMs = 200;      // one status every this many ms of the timeline
  double period = 0.01;    // seconds per sample
  int64_t wallStart = 1700000000;
  std::function<double(int64_t)> signal = DefaultSignal;
  std::function<double(double)> rate = DefaultRate;
};

// A wall clock that the fixture moves along its timeline.
struct WallClock {
  int64_t now = 0;
  PGFiles::WallClock Fn() {
    return [this] { return now; };
  }
};

// The value a sample reads back as.
inline double ReadBack(double value) { return PGFiles::StoredSample(value) / 10000.0; }

// Writes the plan into `file` (created, using `wall` as its clock). Stops early
// after `stopAfterSeconds` of record time when that is not negative, without
// closing. False when a write failed.
inline bool WriteRecord(PGFiles& file, WallClock& wall, const RecordPlan& plan, double stopAfterSeconds = -1) {
  const int64_t total = static_cast<int64_t>(std::llround(plan.seconds / plan.period));
  const int64_t tickMs = static_cast<int64_t>(std::llround(plan.period * 1000));
  std::vector<double> batch;
  batch.reserve(static_cast<size_t>(plan.batchSamples));
  bool ok = true;
  int64_t next = 0;  // next sample to write
  for (int64_t tick = 0; next < total; ++tick) {
    const int64_t ms = tick * tickMs;
    if (stopAfterSeconds >= 0 && ms >= static_cast<int64_t>(stopAfterSeconds * 1000)) break;
    wall.now = plan.wallStart + ms / 1000;
    if (plan.statusMs > 0 && ms % plan.statusMs == 0)
      ok = file.WriteStatus(plan.rate(ms / 1000.0), static_cast<uint8_t>(tick % 7), 128) && ok;
    const int64_t batchTicks = plan.batchSamples;
    if (tick % batchTicks == 0) {
      batch.clear();
      for (int64_t k = next; k < total && k < next + plan.batchSamples; ++k) batch.push_back(plan.signal(k));
      ok = file.WriteSamples(batch.data(), static_cast<int32_t>(batch.size()), plan.period) && ok;
      next += static_cast<int64_t>(batch.size());
    }
  }
  return ok;
}

// Creates `path` and writes the plan into it, then leaves it as a crash does:
// closed without the properties chunk a proper close adds. `early`, when
// given, fills the properties saved before the first sample (a card given
// before recording); then `tear` bytes are cut off the end, as a crash in the
// middle of a chunk leaves it.
inline bool MakeCrashedRecord(const std::string& path, const RecordPlan& plan,
                              const std::function<void(MAssocStrings&)>& early = nullptr, size_t tear = 0) {
  WallClock wall;
  PGFiles file(wall.Fn());
  if (!file.Create(MString::FromUtf8(path))) return false;
  bool ok = true;
  if (early) {
    early(file.Properties());
    ok = file.SaveProperties();
  }
  ok = WriteRecord(file, wall, plan) && ok;
  file.CloseWithoutSaving();
  if (tear == 0) return ok;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size <= tear) return false;
  std::filesystem::resize_file(path, size - tear, error);
  return ok && !error;
}

// Creates `path` and writes the plan into it, then closes it with `properties`
// (key, value pairs).
inline bool MakeRecord(const std::string& path, const RecordPlan& plan,
                       const std::vector<std::pair<std::string, std::string>>& properties = {}) {
  WallClock wall;
  PGFiles file(wall.Fn());
  if (!file.Create(MString::FromUtf8(path))) return false;
  bool ok = WriteRecord(file, wall, plan);
  for (const auto& p : properties) file.Properties().Get(MString::FromUtf8(p.first)) = MString::FromUtf8(p.second);
  file.Close();
  return ok;
}

// Creates `path` (on `wall` when given, else the system clock), lets `write` fill
// the open file, then closes it, saving its properties. False when the file
// cannot be created or `write` reports a failed write.
inline bool WriteFile(const std::string& path, const std::function<bool(PGFiles&)>& write,
                      PGFiles::WallClock wall = nullptr) {
  std::unique_ptr<PGFiles> file = wall ? std::make_unique<PGFiles>(std::move(wall)) : std::make_unique<PGFiles>();
  if (!file->Create(MString::FromUtf8(path))) return false;
  const bool ok = write(*file);
  file->Close();
  return ok;
}

}  // namespace recfixture
