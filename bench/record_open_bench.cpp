// Opening files that are no records, as the viewer, a bus client and
// `kavenor-cli info` open them: a 1 GB file of zeros (sparse, as a crashed copy
// or a preallocated file leaves it) and a 1 GB file of random bytes. Goal: every
// open within 1 s; the search for the last chunk gives up after a megabyte, so
// what is left is one forward pass over the file for the first time mark.
//
// Then long records, damaged as a crash or a bad disk leaves them, opened the
// way the viewer opens them on the GUI thread. A record of `kDamagedDays` days
// (about 24 MB a day), written as the acquisition writes it: intact; torn (no
// properties, the last chunk cut off, as kill -9 leaves it); damaged in the
// middle (a stretch of bytes overwritten halfway); and both. The time of a walk
// over a record grows with its size: the figures are per record of this size,
// scale them by size for a larger one. Goal: the viewer's open within a frame
// (16 ms) whatever the size and the damage; the walks over the whole record
// run on a worker (measured apart).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/SysUtils.h"
#include "storage/MMuxer.h"
#include "storage/PGFiles.h"
#include "storage/stream/MStream.h"
#include "support/RecordFixture.h"

namespace {

constexpr int64_t kGigabyte = int64_t{1} << 30;

recfixture::TempDir& Dir() {
  static recfixture::TempDir dir;
  return dir;
}

const std::string& Zeros() {
  static const std::string path = [] {
    const std::string p = Dir().File("zeros.pwv");
    const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd >= 0) {
      if (::ftruncate(fd, kGigabyte) != 0) std::fprintf(stderr, "cannot size %s\n", p.c_str());
      ::close(fd);
    }
    return p;
  }();
  return path;
}

const std::string& Garbage() {
  static const std::string path = [] {
    const std::string p = Dir().File("garbage.pwv");
    const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd >= 0) {
      std::mt19937_64 random(25);
      std::vector<uint64_t> block(1 << 17);  // 1 MiB
      for (int64_t written = 0; written < kGigabyte;) {
        for (uint64_t& v : block) v = random();
        const ssize_t n = ::write(fd, block.data(), block.size() * sizeof(uint64_t));
        if (n <= 0) break;
        written += n;
      }
      ::close(fd);
    }
    return p;
  }();
  return path;
}

// Open, then the first read of the viewer's first window.
void OpenAndRead(benchmark::State& state, const std::string& path) {
  const MString name = MString::FromUtf8(path);
  for (auto _ : state) {
    PGFiles file;
    if (!file.Open(name)) state.SkipWithError("cannot open");
    // The viewer and the bus read only a file that has a time range.
    if (file.StartTime() < file.EndTime()) {
      file.SeekTime(0);
      double values[1000];
      double times[1000];
      benchmark::DoNotOptimize(file.ReadSamples(values, times, 1000));
    }
    benchmark::DoNotOptimize(file.EndTime());
    file.CloseWithoutSaving();
  }
}

void BM_OpenZeros1GB(benchmark::State& state) { OpenAndRead(state, Zeros()); }
BENCHMARK(BM_OpenZeros1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenGarbage1GB(benchmark::State& state) { OpenAndRead(state, Garbage()); }
BENCHMARK(BM_OpenGarbage1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The search from the end alone: what the window waits for before anything
// else, the part that used to walk back over the whole file.
void LastOnly(benchmark::State& state, const std::string& path) {
  const int fd = OpenFileRead(MString::FromUtf8(path));
  MFileStream stream;
  stream.Attach(fd, true);
  MMuxer muxer;
  muxer.SetStream(&stream);
  for (auto _ : state) benchmark::DoNotOptimize(muxer.Last());
  muxer.SetStream(nullptr);
  stream.Detach();
  CloseFile(fd);
}

void BM_LastZeros1GB(benchmark::State& state) { LastOnly(state, Zeros()); }
BENCHMARK(BM_LastZeros1GB)->Unit(benchmark::kMicrosecond);

void BM_LastGarbage1GB(benchmark::State& state) { LastOnly(state, Garbage()); }
BENCHMARK(BM_LastGarbage1GB)->Unit(benchmark::kMicrosecond);

// --- Long damaged records ---

constexpr int kDamagedDays = 4;

enum class Damage { kIntact, kTorn, kMiddle, kTornAndMiddle };

// Overwrites `length` bytes at `offset` with a pattern that holds no chunk
// marker, as a bad sector or a stray write leaves them.
void Overwrite(const std::string& path, int64_t offset, int64_t length) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  std::vector<uint8_t> junk(static_cast<size_t>(length), 0xA5);
  if (::pwrite(fd, junk.data(), junk.size(), offset) != static_cast<ssize_t>(junk.size()))
    std::fprintf(stderr, "cannot damage %s\n", path.c_str());
  ::close(fd);
}

int64_t FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

const std::string& LongRecord(Damage damage) {
  static std::string paths[4];
  std::string& p = paths[static_cast<int>(damage)];
  if (!p.empty()) return p;
  static const std::string intact = [] {
    const std::string path = Dir().File("long.pwv");
    recfixture::RecordPlan plan;
    plan.seconds = kDamagedDays * 24 * 3600.0;
    plan.batchSamples = 100;
    recfixture::MakeRecord(path, plan, {{"PatName", "Бенчмарк"}});
    return path;
  }();
  static const std::string crashed = [] {
    const std::string path = Dir().File("long_crashed.pwv");
    recfixture::RecordPlan plan;
    plan.seconds = kDamagedDays * 24 * 3600.0;
    plan.batchSamples = 100;
    recfixture::MakeCrashedRecord(path, plan);
    return path;
  }();
  if (damage == Damage::kIntact) return p = intact;
  const bool torn = damage == Damage::kTorn || damage == Damage::kTornAndMiddle;
  const bool middle = damage == Damage::kMiddle || damage == Damage::kTornAndMiddle;
  p = Dir().File(torn ? (middle ? "long_both.pwv" : "long_torn.pwv") : "long_middle.pwv");
  std::filesystem::copy_file(torn ? crashed : intact, p, std::filesystem::copy_options::overwrite_existing);
  const int64_t size = FileBytes(p);
  // Half a chunk of samples short of the end.
  if (torn && ::truncate(p.c_str(), static_cast<off_t>(size - 100)) != 0)
    std::fprintf(stderr, "cannot cut %s\n", p.c_str());
  if (middle) Overwrite(p, size / 2, 4096);
  return p;
}

// What the viewer does on the GUI thread when it shows a record: open it, find
// its last sample and draw the first window (5 s). The walk over the whole
// record (the properties of a crashed one, the index of marks) is left to a
// worker (WorkerWalk); seeking walks from where reading stands till then.
void ViewerOpen(benchmark::State& state, Damage damage) {
  const std::string& path = LongRecord(damage);
  const MString name = MString::FromUtf8(path);
  for (auto _ : state) {
    PGFiles file;
    if (!file.Open(name)) state.SkipWithError("cannot open");
    benchmark::DoNotOptimize(file.SamplesEndTime());
    file.SetMarkIndex(false);
    file.SeekTime(file.StartTime());
    double values[500];
    double times[500];
    benchmark::DoNotOptimize(file.ReadSamples(values, times, 500));
    benchmark::DoNotOptimize(file.PropertiesPending());
    file.CloseWithoutSaving();
  }
  state.counters["MB"] = static_cast<double>(FileBytes(path)) / 1e6;
}

// The worker's walk (PGFilesSurveyJob): the properties when opening left
// them, then the index of marks.
void WorkerWalk(benchmark::State& state, Damage damage) {
  const std::string& path = LongRecord(damage);
  const MString name = MString::FromUtf8(path);
  for (auto _ : state) {
    PGFiles file;
    if (!file.Open(name)) state.SkipWithError("cannot open");
    PGFiles::FoundProperties found;
    PGFiles::MarkIndex index;
    if (file.PropertiesPending()) file.FindProperties(&found, [](double) { return true; });
    file.BuildMarkIndex(&index, [](double) { return true; });
    benchmark::DoNotOptimize(index.marks.size());
    file.CloseWithoutSaving();
  }
  state.counters["MB"] = static_cast<double>(FileBytes(path)) / 1e6;
}

// A jump from the start to the end and back, by the index where the record
// has one (its chain whole, or cut off at the end only), else by walking.
void Jumps(benchmark::State& state, Damage damage) {
  const std::string& path = LongRecord(damage);
  PGFiles file;
  if (!file.Open(MString::FromUtf8(path))) state.SkipWithError("cannot open");
  for (auto _ : state) {
    file.SeekTime(file.EndTime() - 10);
    file.SeekTime(file.StartTime() + 10);
  }
  file.CloseWithoutSaving();
  state.counters["MB"] = static_cast<double>(FileBytes(path)) / 1e6;
}

void OpenOnly(benchmark::State& state, Damage damage) {
  const std::string& path = LongRecord(damage);
  const MString name = MString::FromUtf8(path);
  for (auto _ : state) {
    PGFiles file;
    if (!file.Open(name)) state.SkipWithError("cannot open");
    benchmark::DoNotOptimize(file.EndTime());
    file.CloseWithoutSaving();
  }
  state.counters["MB"] = static_cast<double>(FileBytes(path)) / 1e6;
}

void BM_OpenLongIntact(benchmark::State& s) { OpenOnly(s, Damage::kIntact); }
void BM_OpenLongTorn(benchmark::State& s) { OpenOnly(s, Damage::kTorn); }
void BM_OpenLongMiddle(benchmark::State& s) { OpenOnly(s, Damage::kMiddle); }
void BM_OpenLongTornAndMiddle(benchmark::State& s) { OpenOnly(s, Damage::kTornAndMiddle); }
void BM_ViewerOpenLongIntact(benchmark::State& s) { ViewerOpen(s, Damage::kIntact); }
void BM_ViewerOpenLongTorn(benchmark::State& s) { ViewerOpen(s, Damage::kTorn); }
void BM_ViewerOpenLongMiddle(benchmark::State& s) { ViewerOpen(s, Damage::kMiddle); }
void BM_ViewerOpenLongTornAndMiddle(benchmark::State& s) { ViewerOpen(s, Damage::kTornAndMiddle); }
BENCHMARK(BM_OpenLongIntact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongTorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongTornAndMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerOpenLongIntact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerOpenLongTorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerOpenLongMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerOpenLongTornAndMiddle)->Unit(benchmark::kMillisecond);
void BM_WorkerWalkLongIntact(benchmark::State& s) { WorkerWalk(s, Damage::kIntact); }
void BM_WorkerWalkLongTorn(benchmark::State& s) { WorkerWalk(s, Damage::kTorn); }
void BM_WorkerWalkLongTornAndMiddle(benchmark::State& s) { WorkerWalk(s, Damage::kTornAndMiddle); }
void BM_JumpsLongTorn(benchmark::State& s) { Jumps(s, Damage::kTorn); }
void BM_JumpsLongMiddle(benchmark::State& s) { Jumps(s, Damage::kMiddle); }
BENCHMARK(BM_WorkerWalkLongIntact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerWalkLongTorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerWalkLongTornAndMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpsLongTorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpsLongMiddle)->Unit(benchmark::kMillisecond);

}  // namespace
