// Opening files that are no records, as the viewer, a bus client and
// `kavenor-cli info` open them: a 1 GB file of zeros (sparse, as a crashed copy
// or a preallocated file leaves it) and a 1 GB file of random bytes. Goal: every
// open within 1 s; the search for the last chunk gives up after a megabyte, so
// what is left is one forward pass over the file for the first time mark.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "storage/MMuxer.h"
#include "core/SysUtils.h"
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

}  // namespace
