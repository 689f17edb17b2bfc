/*
 * These tests drive the recording flow against a real record file in a temporary folder. The flow,
 * the record and the assertions share one PGFiles object and one settable wall clock. A test acts
 * through the flow, writes samples straight into the record, then looks at the record or reopens
 * the file to see what reached the disk. Tests that record call NewFile before Start, and Stop,
 * Leave or CloseRecord leaves the record closed.
 */
#include "device/RecordingWorkflow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "storage/PGFiles.h"

namespace {

class Workflow : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    char dir[] = "/tmp/kavenor-rec-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    record.Close();
    // rmdir removes an empty folder only, so a test that creates a file under another name must
    // add it to this list.
    for (const char* n : {"a.pwv", "b.pwv"}) std::remove((dir_ + "/" + n).c_str());
    rmdir(dir_.c_str());
  }
  MString Path(const char* name) const { return MString::FromUtf8(dir_ + "/" + name); }

  // Both lambdas read this through `this` at each call, so changing it in a test takes effect at
  // once. The flow is built from the record, so the record must stay declared before it.
  std::int64_t wall = 1700000000;
  PGFiles record{[this] { return wall; }};
  RecordingWorkflow flow{record, [this] { return wall; }};
  std::string dir_;
};

TEST_F(Workflow, NewFileCreatesTheRecordAndKeepsTheState) {
  EXPECT_EQ(flow.State(), kRecordingIdle);
  flow.SetRecordTime(12.0);
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  EXPECT_TRUE(flow.CurrentPath().Equals(Path("a.pwv")));
  EXPECT_TRUE(record.IsWritable());
  EXPECT_EQ(flow.RecordTime(), 0.0);
  EXPECT_EQ(flow.State(), kRecordingIdle);

  flow.Start();
  ASSERT_TRUE(flow.NewFile(Path("b.pwv")));  // while recording: the new file goes on receiving
  EXPECT_EQ(flow.State(), kRecordingActive);
  EXPECT_TRUE(record.Path().Equals(Path("b.pwv")));
}

TEST_F(Workflow, AFileThatCannotBeCreatedEmptiesThePath) {
  EXPECT_FALSE(flow.NewFile(Path("missing/folder/a.pwv")));
  EXPECT_TRUE(flow.CurrentPath().IsEmpty());
  EXPECT_FALSE(record.IsOpen());
}

TEST_F(Workflow, StartCreatesTheFileAnewWithItsStartTime) {
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  const double values[10] = {0.1, 0.2};
  record.WriteSamples(values, 10, 0.01);
  flow.SetRecordTime(0.1);
  // The clock moves between NewFile and Start, so the stored start time tells which of the two set
  // it: 1700000123 can come from Start alone.
  wall = 1700000123;
  flow.Start();
  EXPECT_EQ(flow.State(), kRecordingActive);
  EXPECT_EQ(flow.RecordTime(), 0.0);
  EXPECT_EQ(record.CurrentTime(), 0.0);  // emptied and started anew
  // This sample is 0.2 while the ten earlier ones began with 0.1. Reading back exactly one value
  // of 0.2 proves that Start dropped the old ones.
  record.WriteSamples(values + 1, 1, 0.01);
  flow.Stop();
  EXPECT_EQ(flow.State(), kRecordingIdle);
  EXPECT_FALSE(record.IsOpen());
  EXPECT_TRUE(flow.CurrentPath().Equals(Path("a.pwv")));

  PGFiles check;
  ASSERT_TRUE(check.Open(Path("a.pwv")));
  EXPECT_TRUE(check.Properties().Get(MString("RecordStartT")).Equals(u"1700000123"));
  double v[4], t[4];
  ASSERT_EQ(check.ReadSamples(v, t, 4), 1);
  EXPECT_DOUBLE_EQ(v[0], 0.2);
}

TEST_F(Workflow, StartAsksBeforeDroppingMoreThanFiveSeconds) {
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  flow.Start();
  flow.SetRecordTime(4.0);
  EXPECT_FALSE(flow.StartNeedsConfirmation());
  flow.SetRecordTime(6.0);
  EXPECT_TRUE(flow.StartNeedsConfirmation());

  // A record opened for viewing whose last time mark lies after 5 s.
  flow.SetRecordTime(0.0);
  double values[100] = {};
  // Ten batches of 100 samples at 0.01 s make 10 s of record. The flow's own record time is 0
  // here, so a need to confirm can only come from the record's end time.
  for (int batch = 0; batch < 10; ++batch) {
    wall += 4;  // a time mark with every batch
    record.WriteSamples(values, 100, 0.01);
  }
  flow.Stop();
  ASSERT_TRUE(record.Open(Path("a.pwv")));
  EXPECT_GT(record.EndTime(), 5.0);
  EXPECT_TRUE(flow.StartNeedsConfirmation());
}

// Closing the record file also forgets where the closed record stood, so a
// viewer never takes the old times for the next record's.
TEST_F(Workflow, ClosingTheRecordResetsItsTimes) {
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  flow.Start();
  std::vector<double> batch(100, 0.1);
  // Each batch holds 1 s of samples and the clock moves 1 s with it, so the record is 9 s long and
  // the seek to 5.0 lands inside it.
  for (int i = 0; i < 9; ++i, wall += 1) ASSERT_TRUE(record.WriteSamples(batch.data(), 100, 0.01));
  flow.Stop();
  ASSERT_TRUE(record.Open(Path("a.pwv")));
  ASSERT_TRUE(record.SeekTime(5.0));
  ASSERT_GT(record.EndTime(), 0.0);
  ASSERT_GT(record.CurrentTime(), 0.0);
  // The property is changed in memory only. Finding "B" after the last Open shows that CloseRecord
  // saved it before clearing the properties.
  record.Properties().Get(MString("PatName")) = MString("B");
  EXPECT_TRUE(flow.CloseRecord());
  EXPECT_FALSE(record.IsOpen());
  EXPECT_EQ(record.CurrentTime(), 0.0);
  EXPECT_EQ(record.StartTime(), -1);
  EXPECT_EQ(record.EndTime(), -1);
  EXPECT_EQ(record.Properties().Count(), 0);
  ASSERT_TRUE(record.Open(Path("a.pwv")));
  EXPECT_EQ(record.Properties().Get(MString("PatName")).Utf8(), "B");
}

TEST_F(Workflow, PauseTogglesOnlyARecording) {
  flow.Pause();
  EXPECT_EQ(flow.State(), kRecordingIdle);
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  flow.Start();
  flow.Pause();
  EXPECT_EQ(flow.State(), kRecordingPaused);
  flow.Pause();
  EXPECT_EQ(flow.State(), kRecordingActive);
  // Leave is called while paused, to show that it ends a paused recording too.
  flow.Pause();
  flow.Leave();
  EXPECT_EQ(flow.State(), kRecordingIdle);
  EXPECT_FALSE(record.IsOpen());
  EXPECT_EQ(record.Properties().Count(), 0);
}

}  // namespace
