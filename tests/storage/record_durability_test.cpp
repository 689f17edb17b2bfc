// What a recording leaves on the disk when the process dies in the middle of it.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "storage/PGFiles.h"
#include "support/RecordFixture.h"

namespace {

std::atomic<int> g_syncs{0};

}  // namespace

// Every fsync of this test program comes through here, so the test can count
// how often the record is forced to the disk.
extern "C" int fsync(int fd) {
  ++g_syncs;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

TEST(RecordDurabilityTest, ForcedToDiskEveryTenSecondsOfRecording) {
  recfixture::TempDir dir;
  recfixture::RecordPlan plan;
  plan.seconds = 35;
  plan.batchSamples = 20;
  recfixture::WallClock wall;
  PGFiles f(wall.Fn());
  ASSERT_TRUE(f.Create(MString::FromUtf8(dir.File("sync.pwv"))));
  g_syncs = 0;
  ASSERT_TRUE(recfixture::WriteRecord(f, wall, plan, 9.5));  // 9.6 s written
  EXPECT_EQ(g_syncs.load(), 0);
  // The plan starts over, the record's own time runs on to 44.6 s: forced at
  // about 10, 20, 30 and 40 s.
  ASSERT_TRUE(recfixture::WriteRecord(f, wall, plan));
  EXPECT_EQ(g_syncs.load(), 4);
  const int before = g_syncs;
  f.Close();
  EXPECT_GT(g_syncs.load(), before);
}

TEST(RecordDurabilityTest, AKilledRecordingLosesAtMostAboutASecond) {
  recfixture::TempDir dir;
  const std::string path = dir.File("killed.pwv");
  recfixture::RecordPlan plan;
  plan.seconds = 600;
  plan.batchSamples = 5;
  const double stop = 12.34;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    recfixture::WallClock wall;
    PGFiles f(wall.Fn());
    if (!f.Create(MString::FromUtf8(path))) ::_exit(3);
    recfixture::WriteRecord(f, wall, plan, stop);
    ::kill(::getpid(), SIGKILL);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  PGFiles f;
  ASSERT_TRUE(f.Open(MString::FromUtf8(path)));
  EXPECT_EQ(f.StartTime(), 0.0);
  std::vector<double> values(4000);
  std::vector<double> times(4000);
  const int32_t n = f.ReadSamples(values.data(), times.data(), 4000);
  EXPECT_GE(n, static_cast<int32_t>((stop - 1.0) * 100));
  EXPECT_LE(n, static_cast<int32_t>(stop * 100) + 1);
  for (int32_t k = 0; k < n; ++k) {
    ASSERT_DOUBLE_EQ(values[static_cast<size_t>(k)], recfixture::ReadBack(plan.signal(k))) << k;
    ASSERT_NEAR(times[static_cast<size_t>(k)], k * 0.01, 1e-9) << k;
  }
  f.CloseWithoutSaving();
}
