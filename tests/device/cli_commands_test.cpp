// kavenor-cli simulate and import as separate processes: a simulated-time
// run, a run into a disk that fills, a run ended by SIGTERM, bad usage, and
// imports of good and bad sample files. (A record killed mid-write is the
// durability tests'.)
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/MMuxer.h"
#include "storage/PGFiles.h"
#include "storage/stream/MStream.h"
#include "support/TempDir.h"

namespace {

// The command-line tool of the same build: $KAVENOR_CLI, or cli/kavenor-cli
// two folders above this test's own folder.
std::string CliPath() {
  if (const char* env = std::getenv("KAVENOR_CLI")) return env;
  char self[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<size_t>(n));
  // Cuts three names: /b/tests/device/t becomes /b/tests/device, then /b/tests, then /b.
  for (int up = 0; up < 3; ++up) path = path.substr(0, path.rfind('/'));
  return path + "/cli/kavenor-cli";
}

// A pid of -1 means that no process was started. Finish has to be called on a started child: it
// closes `out` and reaps the process.
struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
};

// The child's standard output and error go to `out`. A `fileSizeLimit` above
// 0 keeps every file of the child below it, as a disk that fills does.
Child Spawn(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  const std::string cli = CliPath();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cli.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
      rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(cli.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// Reads the child's output until `text` appears or `seconds` pass.
bool WaitForOutput(int fd, const std::string& text, double seconds, std::string* seen) {
  // One deadline for the whole wait: each poll gets only the time that is left, so a child that
  // prints slowly can't stretch it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[512];
  // Searches all that has been gathered, so a text split over two reads is still found.
  while (seen->find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen->append(buffer, static_cast<size_t>(got));
  }
  return true;
}

int Finish(Child& c, std::string* output = nullptr) {
  std::string rest;
  // Draining the pipe also keeps the child from blocking on a full one while waitpid waits for it
  // to exit.
  WaitForOutput(c.out, "\x01never", 60.0, &rest);  // until the child closes its output
  if (output != nullptr) *output += rest;
  close(c.out);
  int status = 0;
  waitpid(c.pid, &status, 0);
  // A child ended by a signal gives -1, which no test here expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A record's chunks as a forward walk from offset 0 meets them: their kinds,
// and whether they lie back to back up to the end of the file.
struct ChunkWalk {
  std::vector<int> kinds;
  bool whole = true;
};

ChunkWalk WalkChunks(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  MStream s;
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MMuxer m;
  m.SetStream(&s);
  ChunkWalk walk;
  int64_t end = 0;
  for (auto c = m.SeekTo(0); c; c = m.Next()) {
    walk.whole = walk.whole && m.Position() == end && m.IsComplete();
    walk.kinds.push_back(c->kind);
    end = m.End();
  }
  walk.whole = walk.whole && end == static_cast<int64_t>(bytes.size());
  return walk;
}

using recfixture::TempDir;

struct Samples {
  std::vector<double> values, times;
};

// The file stays open in the caller's object, so properties and heart rates can be read from it
// afterwards.
Samples ReadAll(const std::string& path, PGFiles* file) {
  Samples s;
  EXPECT_TRUE(file->Open(MString::FromUtf8(path)));
  double v[512], t[512];
  for (int n; (n = file->ReadSamples(v, t, 512)) > 0;) {
    s.values.insert(s.values.end(), v, v + n);
    s.times.insert(s.times.end(), t, t + n);
  }
  return s;
}

class DeviceCli : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(access(CliPath().c_str(), X_OK), 0) << "kavenor-cli not built at " << CliPath();
  }
};

TEST_F(DeviceCli, SimulatedTimeRecordsTheRequestedLength) {
  TempDir dir;
  Child c = Spawn({"simulate", "-o", dir.File("rec.pwv"), "--seconds", "120", "--hr", "64", "--seed", "5"});
  ASSERT_GT(c.pid, 0);
  std::string out;
  EXPECT_TRUE(WaitForOutput(c.out, "heart rate", 60.0, &out)) << out;
  EXPECT_EQ(Finish(c), 0);
  PGFiles file;
  const Samples s = ReadAll(dir.File("rec.pwv"), &file);
  // 120 s at 100 samples per second, with less than one second of surplus.
  EXPECT_GE(s.values.size(), 12000u);
  EXPECT_LT(s.values.size(), 12100u);
  EXPECT_EQ(file.StartTime(), 0.0);
  EXPECT_GT(file.EndTime(), 110.0);  // time marks on the simulated wall clock
  EXPECT_FALSE(file.Properties().Get(MString("RecordStartT")).IsEmpty());
  double rates[1024], times[1024];
  file.SeekTime(0);
  const int n = file.ReadHeartRates(rates, times, 1024);
  ASSERT_GT(n, 60);
  EXPECT_NEAR(rates[n - 1], 64.0, 6.0);
}

// A day's recording into a disk that fills: the command stops at the first
// failed write, exits 1 and says why and how much is kept, which is what the
// file holds.
TEST_F(DeviceCli, AFullDiskStopsTheRecordingWithTheKeptDuration) {
  TempDir dir;
  Child c = Spawn({"simulate", "-o", dir.File("rec.pwv"), "--seconds", "86400"}, 60000);
  ASSERT_GT(c.pid, 0);
  std::string out;
  EXPECT_EQ(Finish(c, &out), 1) << out;
  EXPECT_EQ(out.find("recorded"), std::string::npos) << out;
  PGFiles file;
  const Samples s = ReadAll(dir.File("rec.pwv"), &file);
  ASSERT_GT(s.values.size(), 10000u);
  const size_t seconds = s.values.size() / 100;
  char line[256];
  std::snprintf(line, sizeof line,
                "kavenor-cli simulate: Запись остановлена: превышен допустимый размер файла. Сохранено 00:%02zu:%02zu.\n",
                seconds / 60, seconds % 60);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_FALSE(file.Properties().Get(MString("RecordStartT")).IsEmpty());
  file.CloseWithoutSaving();
  EXPECT_TRUE(WalkChunks(dir.File("rec.pwv")).whole);
}

// SIGTERM (a logout, a shutdown, a service stop) ends the recording as "Стоп"
// does: the record closes with its property chunk last, whole.
TEST_F(DeviceCli, SigtermClosesTheRecordCleanly) {
  TempDir dir;
  Child c = Spawn({"simulate", "-o", dir.File("rec.pwv"), "--seconds", "86400"});
  ASSERT_GT(c.pid, 0);
  std::string out;
  ASSERT_TRUE(WaitForOutput(c.out, "recording", 30.0, &out)) << out;
  usleep(300000);
  kill(c.pid, SIGTERM);
  EXPECT_EQ(Finish(c, &out), 128 + SIGTERM) << out;
  EXPECT_NE(out.find("stopped by signal 15"), std::string::npos) << out;
  const ChunkWalk walk = WalkChunks(dir.File("rec.pwv"));
  EXPECT_TRUE(walk.whole);
  ASSERT_FALSE(walk.kinds.empty());
  EXPECT_EQ(walk.kinds.back(), PGFiles::kProperties);
  PGFiles file;
  const Samples s = ReadAll(dir.File("rec.pwv"), &file);
  EXPECT_GT(s.values.size(), 100u);
  EXPECT_FALSE(file.Properties().Get(MString("RecordStartT")).IsEmpty());
  file.CloseWithoutSaving();
}

TEST_F(DeviceCli, BadUsageIsRefused) {
  // Status 2 stands for a command line that is refused, 1 for a run that is accepted and then
  // fails, as with the folder below that does not exist.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"simulate"}, {"simulate", "-o", "/tmp/x.pwv", "--hr", "abc"},
        {"simulate", "-o", "/tmp/x.pwv", "--seconds", "-1"}, {"simulate", "-o", "/tmp/x.pwv", "--bogus"},
        {"simulate", "-o", "/tmp/x.pwv", "--seed", "-3"}}) {
    Child c = Spawn(args);
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(Finish(c), 2) << args.back();
  }
  Child c = Spawn({"simulate", "-o", "/nonexistent-folder/x.pwv", "--seconds", "1"});
  EXPECT_EQ(Finish(c), 1);
}

TEST_F(DeviceCli, ImportTurnsACsvColumnIntoARecord) {
  TempDir dir;
  {
    std::FILE* f = std::fopen(dir.File("in.csv").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "# exported by another device\ntime,ppg\n");
    // 7500 rows; the last has t = 7499 / 250 = 29.996. The wave of 1.2 Hz is 72 beats a minute.
    for (int i = 0; i < 250 * 30; ++i) {
      const double t = i / 250.0;
      std::fprintf(f, "%.3f,%.1f\n", t, 512 + 200 * std::sin(2 * 3.141592653589793 * 1.2 * t));
    }
    std::fclose(f);
  }
  Child c = Spawn({"import", dir.File("in.csv"), "-o", dir.File("rec.pwv"), "--rate", "250", "--column", "2"});
  std::string out;
  EXPECT_EQ(Finish(c, &out), 0) << out;
  PGFiles file;
  const Samples s = ReadAll(dir.File("rec.pwv"), &file);
  EXPECT_EQ(s.values.size(), 3000u);  // 29.996 s: 0 ... 29.99 s at 100 per second
  double high = 0;
  for (double v : s.values) high = std::max(high, v);
  EXPECT_NEAR(high, 200.0 / 512.0, 0.02);  // the default mapping (v - 512) / 512
  double rates[256], times[256];
  file.SeekTime(0);
  const int n = file.ReadHeartRates(rates, times, 256);
  ASSERT_EQ(n, 150);  // every 200 ms of record time
  // Median of the last 75 estimates: the estimator's start-up falls in the first half, and single
  // outliers do not move the result.
  std::vector<double> settled(rates + n / 2, rates + n);
  std::nth_element(settled.begin(), settled.begin() + settled.size() / 2, settled.end());
  EXPECT_NEAR(settled[settled.size() / 2], 72.0, 2.0);
}

TEST_F(DeviceCli, ImportNamesTheBadLine) {
  TempDir dir;
  std::FILE* f = std::fopen(dir.File("in.csv").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "value\n1\n2\nthree\n4\n");
  std::fclose(f);
  Child c = Spawn({"import", dir.File("in.csv"), "-o", dir.File("rec.pwv"), "--rate", "100"});
  std::string out;
  EXPECT_EQ(Finish(c, &out), 1);
  EXPECT_NE(out.find("in.csv:4: 'three' is not a number"), std::string::npos) << out;
  EXPECT_NE(access(dir.File("rec.pwv").c_str(), F_OK), 0);  // nothing written

  // in.csv still holds the bad line, which gives status 1; a 2 therefore shows that the arguments
  // are refused before the values are judged.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", dir.File("in.csv"), "-o", dir.File("rec.pwv")},
        {"import", dir.File("in.csv"), "--rate", "100"}, {"import", "-o", dir.File("rec.pwv"), "--rate", "100"},
        {"import", dir.File("in.csv"), "-o", dir.File("rec.pwv"), "--rate", "100", "--column", "0"},
        {"import", dir.File("in.csv"), "-o", dir.File("rec.pwv"), "--rate", "-5"}}) {
    Child bad = Spawn(args);
    EXPECT_EQ(Finish(bad), 2) << args.back();
  }
  Child missing = Spawn({"import", dir.File("none.csv"), "-o", dir.File("rec.pwv"), "--rate", "100"});
  EXPECT_EQ(Finish(missing), 1);
}

}  // namespace
