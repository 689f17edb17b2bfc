// The record file is written in records of tens of bytes and scanned chunk by
// chunk in both directions; the file stream must make that far cheaper than a
// system call per record. Each case moves the same 8 MiB of 40-byte records.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "storage/stream/MStream.h"

namespace {

constexpr int kRecord = 40;
constexpr int64_t kRecords = (8 << 20) / kRecord;
constexpr int64_t kBytes = kRecords * kRecord;

std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/file_stream_bench_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

std::vector<uint8_t> Record(int64_t i) {
  std::vector<uint8_t> r(kRecord);
  for (int k = 0; k < kRecord; ++k) r[k] = static_cast<uint8_t>(i * 31 + k);
  return r;
}

// A file of kRecords records, made once and shared by the reading cases.
const std::string& RecordFile() {
  static const std::string path = [] {
    std::string p = TempPath();
    const int fd = open(p.c_str(), O_WRONLY | O_TRUNC);
    std::vector<uint8_t> all;
    all.reserve(kBytes);
    for (int64_t i = 0; i < kRecords; ++i) {
      const auto r = Record(i);
      all.insert(all.end(), r.begin(), r.end());
    }
    if (write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) std::abort();
    close(fd);
    std::atexit([] { unlink(RecordFile().c_str()); });
    return p;
  }();
  return path;
}

void FileStreamWrite(benchmark::State& state) {
  const std::string path = TempPath();
  const auto record = Record(1);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDWR | O_TRUNC);
    MFileStream s;
    s.Attach(fd, false);
    for (int64_t i = 0; i < kRecords; ++i) s.Write(record.data(), kRecord);
    s.Flush();
    s.Detach();
    close(fd);
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(FileStreamWrite)->Unit(benchmark::kMillisecond);

void PlainWrite(benchmark::State& state) {
  const std::string path = TempPath();
  const auto record = Record(1);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDWR | O_TRUNC);
    for (int64_t i = 0; i < kRecords; ++i) benchmark::DoNotOptimize(write(fd, record.data(), kRecord));
    close(fd);
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);

void FileStreamReadForward(benchmark::State& state) {
  const int fd = open(RecordFile().c_str(), O_RDONLY);
  uint8_t buffer[kRecord];
  for (auto _ : state) {
    MFileStream s;
    s.Attach(fd, true);
    s.Seek(0);
    for (int64_t i = 0; i < kRecords; ++i) benchmark::DoNotOptimize(s.Read(buffer, kRecord));
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(FileStreamReadForward)->Unit(benchmark::kMillisecond);

void FileStreamReadBackward(benchmark::State& state) {
  const int fd = open(RecordFile().c_str(), O_RDONLY);
  uint8_t buffer[kRecord];
  for (auto _ : state) {
    MFileStream s;
    s.Attach(fd, true);
    for (int64_t i = kRecords; i-- > 0;) {
      s.Seek(i * kRecord);
      benchmark::DoNotOptimize(s.Read(buffer, kRecord));
    }
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(FileStreamReadBackward)->Unit(benchmark::kMillisecond);

void PreadForward(benchmark::State& state) {
  const int fd = open(RecordFile().c_str(), O_RDONLY);
  uint8_t buffer[kRecord];
  for (auto _ : state) {
    for (int64_t i = 0; i < kRecords; ++i) benchmark::DoNotOptimize(pread(fd, buffer, kRecord, i * kRecord));
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(PreadForward)->Unit(benchmark::kMillisecond);

void PreadBackward(benchmark::State& state) {
  const int fd = open(RecordFile().c_str(), O_RDONLY);
  uint8_t buffer[kRecord];
  for (auto _ : state) {
    for (int64_t i = kRecords; i-- > 0;) benchmark::DoNotOptimize(pread(fd, buffer, kRecord, i * kRecord));
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(PreadBackward)->Unit(benchmark::kMillisecond);

}  // namespace
