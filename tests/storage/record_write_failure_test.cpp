// A record whose writes fail part-way: a full disk, an I/O error, a file made
// read-only under the recording. Every write and sync of this test program
// goes through the fault plan below, which can fail the n-th write (after it
// took half its bytes, as a disk that fills does) or the n-th sync, and every
// call after it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/MMuxer.h"
#include "storage/PGFiles.h"
#include "storage/stream/FileIo.h"
#include "storage/stream/MStream.h"
#include "support/FileSizeLimit.h"
#include "support/RecordFixture.h"

namespace {

struct FaultPlan {
  int writesLeft = -1;  // writes that still succeed; -1: no fault
  int syncsLeft = -1;
  int error = 0;
  bool failing = false;  // the writes have started to fail
  bool syncFailing = false;
  int writes = 0;
  int syncs = 0;
};
FaultPlan g_plan;

ssize_t FaultyPwrite(int fd, const void* data, size_t n, off_t offset) {
  ++g_plan.writes;
  if (!g_plan.failing && g_plan.writesLeft >= 0 && g_plan.writesLeft-- == 0) {
    g_plan.failing = true;
    if (n > 1) return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, data, n / 2, offset));
  }
  if (g_plan.failing) {
    errno = g_plan.error;
    return -1;
  }
  return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, data, n, offset));
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
  return FaultyPwrite(fd, data, n, offset);
}
extern "C" ssize_t pwrite64(int fd, const void* data, size_t n, off_t offset) {
  return FaultyPwrite(fd, data, n, offset);
}
extern "C" int fsync(int fd) {
  ++g_plan.syncs;
  if (!g_plan.syncFailing && g_plan.syncsLeft >= 0 && g_plan.syncsLeft-- == 0) g_plan.syncFailing = true;
  if (g_plan.syncFailing) {
    errno = g_plan.error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

using Bytes = std::vector<uint8_t>;
using recfixture::RecordPlan;
using recfixture::TempDir;

MString M(const std::string& s) { return MString::FromUtf8(s); }

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where a forward walk over whole, back-to-back chunks from offset 0 ends, and
// how many property chunks it met.
int64_t ChunkWalkEnd(const Bytes& bytes, int* properties = nullptr) {
  MStream s;
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MMuxer m;
  m.SetStream(&s);
  int64_t end = 0;
  int props = 0;
  for (auto c = m.SeekTo(0); c && m.Position() == end && m.IsComplete(); c = m.Next()) {
    end = m.End();
    props += c->kind == PGFiles::kProperties;
  }
  if (properties != nullptr) *properties = props;
  return end;
}

class RecordWriteFailure : public ::testing::Test {
 protected:
  void SetUp() override { g_plan = FaultPlan(); }
  void TearDown() override { g_plan = FaultPlan(); }
};

// The recording's start time on the disk, then the faults armed, then a
// minute of recording: every case stops at its fault, keeps what it says it
// kept, and leaves a record that ends on a whole chunk.
TEST_F(RecordWriteFailure, AFailedWriteOrSyncStopsTheRecordAndKeepsWhatItSays) {
  struct Case {
    const char* what;
    int writesLeft;
    int syncsLeft;
    int error;
    bool syncFails;  // everything stays in the file; only the synced part is sure
  };
  const Case cases[] = {
      {"the first flush, disk full", 0, -1, ENOSPC, false},
      {"the sixth flush, I/O error", 5, -1, EIO, false},
      {"the thirtieth flush, file made read-only", 29, -1, EACCES, false},
      {"the second flush, not permitted", 1, -1, EPERM, false},
      {"the first ten-second sync", -1, 0, EIO, true},
      {"the third ten-second sync, disk full", -1, 2, ENOSPC, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("fail.pwv");
    recfixture::WallClock wall;
    PGFiles f(wall.Fn());
    ASSERT_TRUE(f.Create(M(path)));
    f.Properties().Get(MString("RecordStartT")) = MString("1700000000");
    ASSERT_TRUE(f.SaveProperties());

    g_plan.writesLeft = c.writesLeft;
    g_plan.syncsLeft = c.syncsLeft;
    g_plan.error = c.error;
    RecordPlan plan;
    plan.seconds = 60;
    plan.batchSamples = 20;
    EXPECT_FALSE(recfixture::WriteRecord(f, wall, plan));
    EXPECT_EQ(f.WriteError(), c.error);
    const double kept = f.KeptTime();
    EXPECT_LT(kept, 60.0);
    const double sample[1] = {0.5};
    EXPECT_FALSE(f.WriteSamples(sample, 1, 0.01)) << "nothing more goes in after a failure";
    EXPECT_FALSE(f.Sync());
    EXPECT_TRUE(f.Close()) << "the properties were on the disk before the fault";
    g_plan = FaultPlan();

    const Bytes bytes = FileBytes(path);
    EXPECT_EQ(ChunkWalkEnd(bytes), static_cast<int64_t>(bytes.size())) << "cut back to a whole chunk";
    PGFiles r;
    ASSERT_TRUE(r.Open(M(path)));
    EXPECT_EQ(r.Properties().Get(MString("RecordStartT")).Utf8(), "1700000000");
    std::vector<double> values(8000), times(8000);
    const int32_t n = r.ReadSamples(values.data(), times.data(), 8000);
    if (c.syncFails) {
      EXPECT_GE(n, std::llround(kept * 100));
    } else {
      EXPECT_EQ(n, std::llround(kept * 100));
    }
    for (int32_t k = 0; k < n; ++k) {
      ASSERT_DOUBLE_EQ(values[static_cast<size_t>(k)], recfixture::ReadBack(plan.signal(k))) << k;
      ASSERT_NEAR(times[static_cast<size_t>(k)], k * 0.01, 1e-9) << k;
    }
    r.CloseWithoutSaving();
  }
}

// The same through a file that cannot grow past a size, as a full disk does:
// the last write takes what fits and the rest fails.
TEST_F(RecordWriteFailure, AFileThatCannotGrowEndsOnItsLastWholeChunk) {
  TempDir dir;
  const std::string path = dir.File("limit.pwv");
  recfixture::WallClock wall;
  PGFiles f(wall.Fn());
  ASSERT_TRUE(f.Create(M(path)));
  f.Properties().Get(MString("RecordStartT")) = MString("1700000123");
  f.Properties().Get(MString("PatName")) = MString(u"Иванова");
  ASSERT_TRUE(f.SaveProperties());
  RecordPlan plan;
  plan.seconds = 600;
  plan.batchSamples = 5;
  {
    FileSizeLimit limit(20000);
    ASSERT_TRUE(limit.Ok());
    EXPECT_FALSE(recfixture::WriteRecord(f, wall, plan));
    f.Properties().Get(MString("PatAge")) = MString("47");  // changed after the failure: cannot go in
    EXPECT_FALSE(f.Close());
    EXPECT_TRUE(f.PropertiesLost());
  }
  EXPECT_EQ(f.WriteError(), EFBIG);
  const Bytes bytes = FileBytes(path);
  EXPECT_LE(bytes.size(), 20000u);
  EXPECT_EQ(ChunkWalkEnd(bytes), static_cast<int64_t>(bytes.size()));
  PGFiles r;
  ASSERT_TRUE(r.Open(M(path)));
  EXPECT_EQ(r.Properties().Get(MString("PatName")).Utf8(), "Иванова");
  std::vector<double> values(60000), times(60000);
  EXPECT_EQ(r.ReadSamples(values.data(), times.data(), 60000), std::llround(f.KeptTime() * 100));
  EXPECT_GT(f.KeptTime(), 30.0);
  r.CloseWithoutSaving();
}

// "Сохранить" of a record being written: a new property chunk, on the disk at
// once, which a reader finds without any close.
TEST_F(RecordWriteFailure, PropertiesSavedWhileRecordingAreOnTheDiskAtOnce) {
  TempDir dir;
  const std::string path = dir.File("card.pwv");
  recfixture::WallClock wall;
  PGFiles f(wall.Fn());
  ASSERT_TRUE(f.Create(M(path)));
  f.Properties().Get(MString("RecordStartT")) = MString("1700000000");
  ASSERT_TRUE(f.SaveProperties());
  RecordPlan plan;
  plan.seconds = 5;
  ASSERT_TRUE(recfixture::WriteRecord(f, wall, plan));
  const int syncs = g_plan.syncs;
  f.Properties().Get(MString("PatName")) = MString(u"Петров");
  ASSERT_TRUE(f.SaveProperties());
  EXPECT_EQ(g_plan.syncs, syncs + 1);
  EXPECT_TRUE(f.SaveProperties());  // unchanged: nothing written
  EXPECT_EQ(g_plan.syncs, syncs + 1);
  ASSERT_TRUE(recfixture::WriteRecord(f, wall, plan));
  int props = 0;
  ChunkWalkEnd(FileBytes(path), &props);  // the file as another program sees it now
  EXPECT_EQ(props, 2);
  f.CloseWithoutSaving();  // as a crash would leave it
  PGFiles r;
  ASSERT_TRUE(r.Open(M(path)));
  EXPECT_EQ(r.Properties().Get(MString("PatName")).Utf8(), "Петров");
  EXPECT_EQ(r.Properties().Get(MString("RecordStartT")).Utf8(), "1700000000");
  r.CloseWithoutSaving();
}

// A record opened for viewing whose card is saved into a failing disk: the
// file is cut back to what it was and the old card still counts; the next
// save works, and reading goes on where it stood.
TEST_F(RecordWriteFailure, ACardThatCannotBeSavedLeavesTheRecordAsItWas) {
  TempDir dir;
  const std::string path = dir.File("view.pwv");
  RecordPlan plan;
  plan.seconds = 8;
  ASSERT_TRUE(recfixture::MakeRecord(path, plan, {{"PatName", "Old"}, {"RecordStartT", "1700000000"}}));
  const Bytes original = FileBytes(path);
  PGFiles f;
  ASSERT_TRUE(f.Open(M(path)));
  ASSERT_TRUE(f.SeekTime(2.0));
  f.Properties().Get(MString("PatName")) = MString("New, a longer name than the old one");
  g_plan.writesLeft = 0;  // the chunk goes out in one write, which takes half of it
  g_plan.error = ENOSPC;
  EXPECT_FALSE(f.SaveProperties());
  EXPECT_EQ(FileBytes(path), original);
  g_plan = FaultPlan();
  g_plan.syncsLeft = 0;
  g_plan.error = EIO;
  EXPECT_FALSE(f.SaveProperties());
  EXPECT_EQ(FileBytes(path), original);
  g_plan = FaultPlan();

  ASSERT_TRUE(f.SaveProperties());
  double v[10], t[10];
  ASSERT_EQ(f.ReadSamples(v, t, 10), 10);
  EXPECT_NEAR(t[0], 2.0, 1e-9);
  EXPECT_GT(FileBytes(path).size(), original.size());
  f.CloseWithoutSaving();
  PGFiles r;
  ASSERT_TRUE(r.Open(M(path)));
  EXPECT_EQ(r.Properties().Get(MString("PatName")).Utf8(), "New, a longer name than the old one");
  r.CloseWithoutSaving();
}

TEST_F(RecordWriteFailure, ACreateThatFailsSaysWhy) {
  TempDir dir;
  PGFiles f;
  EXPECT_FALSE(f.Create(M(dir.File("missing/folder/a.pwv"))));
  EXPECT_EQ(f.WriteError(), ENOENT);
  EXPECT_FALSE(f.Create(MString()));
  EXPECT_EQ(f.WriteError(), EINVAL);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0500), 0);
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(f.Create(M(dir.File("a.pwv"))));
    EXPECT_EQ(f.WriteError(), EACCES);
  }
  ::chmod(dir.Path().c_str(), 0700);
  ASSERT_TRUE(f.Create(M(dir.File("a.pwv"))));
  EXPECT_EQ(f.WriteError(), 0);
}

TEST(FileErrorReason, NamesTheCommonFailuresInRussian) {
  EXPECT_STREQ(FileErrorReason(ENOSPC), "нет места на диске");
  EXPECT_STREQ(FileErrorReason(EIO), "ошибка ввода-вывода");
  EXPECT_STREQ(FileErrorReason(EACCES), "нет доступа к файлу");
  EXPECT_STREQ(FileErrorReason(EPERM), "нет доступа к файлу");
  EXPECT_STREQ(FileErrorReason(EROFS), "диск защищён от записи");
  EXPECT_STREQ(FileErrorReason(12345), "ошибка записи (код 12345)");
}

}  // namespace
