// A recording killed (SIGKILL) at a random moment: a child process records
// from the simulated unit through the acquisition and the workflow, and
// saves the patient card now and then, telling the test through a pipe what
// it has handed to the record file. Whenever the kill falls, the record keeps
// its start time, the last card whose save was done (or the one being saved),
// and every sample handed over more than a second before the kill.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/MAssocStrings.h"
#include "device/DeviceSimulation.h"
#include "storage/MMuxer.h"
#include "storage/stream/MStream.h"
#include "support/RecordFixture.h"

namespace {

enum Kind : int { kStarted = 1, kHanded = 2, kSaving = 3, kSaved = 4 };

struct Report {
  int kind;
  int card;
  double value;  // kStarted: RecordStartT; kHanded: record time handed to the file
};

void Send(int fd, const Report& r) {
  // Far below PIPE_BUF: each report arrives whole or not at all.
  if (::write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(5);
}

// The child's life: it never returns.
[[noreturn]] void RecordUntilKilled(const std::string& path, int fd) {
  SimulationSettings settings;
  settings.sensor.seed = 3;
  DeviceSimulation sim(settings);
  if (!sim.RunUntil([&] { return sim.Transport().IsConnected(); }, 5.0)) ::_exit(3);
  RecordingWorkflow& rec = sim.Recording();
  if (!rec.NewFile(MString::FromUtf8(path)) || !rec.Start()) ::_exit(4);
  Send(fd, {kStarted, 0, static_cast<double>(rec.Record().Properties().Get(MString("RecordStartT")).ToInt64())});
  for (int step = 1;; ++step) {
    sim.Advance(0.1);
    Send(fd, {kHanded, 0, rec.RecordTime()});
    if (step % 37 == 0) {
      const int card = step / 37;
      rec.Record().Properties().Get(MString("PatName")) = MString::FromInt64(card);
      Send(fd, {kSaving, card, 0});
      if (!rec.Record().SaveProperties()) ::_exit(6);
      Send(fd, {kSaved, card, 0});
    }
  }
}

struct Seen {
  double startT = -1;
  double handed = 0;
  int saving = 0;
  int saved = 0;
};

void Take(const Report& r, Seen* seen) {
  switch (r.kind) {
    case kStarted: seen->startT = r.value; break;
    case kHanded: seen->handed = r.value; break;
    case kSaving: seen->saving = r.card; break;
    case kSaved: seen->saved = r.card; break;
    default: break;
  }
}

// Reads reports until `until` (steady clock), or to the end of the pipe when
// `until` is null.
void ReadReports(int fd, Seen* seen, const std::chrono::steady_clock::time_point* until) {
  std::vector<char> pending;
  char buffer[4096];
  for (;;) {
    int wait = -1;
    if (until != nullptr) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      wait = static_cast<int>(left.count());
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait) <= 0) {
      if (until != nullptr) continue;
      return;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    pending.insert(pending.end(), buffer, buffer + n);
    size_t used = 0;
    while (pending.size() - used >= sizeof(Report)) {
      Report r;
      std::memcpy(&r, pending.data() + used, sizeof r);
      Take(r, seen);
      used += sizeof r;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }
}

// The properties the file holds: those of its last whole property chunk, found
// by a forward walk over every chunk. (A search from the end can be misled by
// sample bytes that look like a header; what the writing keeps is checked here.)
void ReadStoredProperties(const std::string& path, MAssocStrings* properties) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  MStream file;
  if (!bytes.empty()) file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MMuxer m;
  m.SetStream(&file);
  std::vector<uint8_t> last;
  for (auto c = m.SeekTo(0); c; c = m.Next()) {
    if (c->kind != PGFiles::kProperties || !m.IsComplete() || c->payloadSize <= 0) continue;
    last.resize(static_cast<size_t>(c->payloadSize));
    if (m.ReadPayload(last.data(), 0, -1) != c->payloadSize) last.clear();
  }
  MStream memory;
  if (!last.empty()) memory.Write(last.data(), static_cast<uint32_t>(last.size()));
  memory.Seek(0);
  properties->Read(memory);
}

TEST(RecordingKill, AKilledRecordingKeepsItsPropertiesAndAllButTheLastSecond) {
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> delayMs(0, 1000);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    recfixture::TempDir dir;
    const std::string path = dir.File("killed.pwv");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      RecordUntilKilled(path, fds[1]);
    }
    ::close(fds[1]);
    Seen seen;
    // The kill falls at a random moment after the recording has started.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.startT <= 0 && std::chrono::steady_clock::now() < started) {
      const auto step = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      ReadReports(fds[0], &seen, &step);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs(rng));
    ReadReports(fds[0], &seen, &until);
    ::kill(child, SIGKILL);
    ReadReports(fds[0], &seen, nullptr);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_GT(seen.startT, 0) << "the child never started recording";

    MAssocStrings properties;
    ReadStoredProperties(path, &properties);
    EXPECT_EQ(properties.Get(MString("RecordStartT")).ToInt64(), static_cast<std::int64_t>(seen.startT));
    const MString name = properties.Get(MString("PatName"));
    if (seen.saving == 0) {
      EXPECT_TRUE(name.IsEmpty());
    } else {
      const std::int64_t card = name.ToInt64();
      EXPECT_TRUE(card == seen.saved || card == seen.saving) << card << " " << seen.saved << " " << seen.saving;
    }
    PGFiles f;
    ASSERT_TRUE(f.Open(MString::FromUtf8(path)));
    std::vector<double> values(1 << 20), times(1 << 20);
    const int32_t n = f.ReadSamples(values.data(), times.data(), 1 << 20);
    EXPECT_GE(n, static_cast<int32_t>((seen.handed - 1.0) * 100)) << seen.handed;
    EXPECT_LE(n, static_cast<int32_t>((seen.handed + 2.0) * 100)) << seen.handed;
    for (int32_t k = 0; k < n; ++k) ASSERT_NEAR(times[static_cast<size_t>(k)], k * 0.01, 1e-6) << k;
    f.CloseWithoutSaving();
  }
}

}  // namespace
