#include "device/RecordingWorkflow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "device/log_capture.h"
#include "storage/PGFiles.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace {

class Workflow : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void TearDown() override { record.Close(); }
  MString Path(const char* name) const { return MString::FromUtf8(dir_ + "/" + name); }

  std::int64_t wall = 1700000000;
  std::int64_t freeBytes = -1;  // what the disk reports; -1 unknown
  std::vector<std::string> told;
  PGFiles record{[this] { return wall; }};
  RecordingWorkflow flow{record, [this] { return wall; }, [this](const MString&) { return freeBytes; }};
  recfixture::TempDir temp_;
  std::string dir_ = temp_.Path();
};

// What a file holds, as another program reads it.
std::string FileText(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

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

TEST_F(Workflow, StoppedTextSaysWhyAndHowMuchIsKept) {
  struct Case {
    int error;
    double kept;
    const char* text;
  };
  for (const Case& c : {Case{ENOSPC, 156.7, "Запись остановлена: нет места на диске. Сохранено 00:02:36."},
                        Case{EIO, 3725.0, "Запись остановлена: ошибка ввода-вывода. Сохранено 01:02:05."},
                        Case{EACCES, 0.0, "Запись остановлена: нет доступа к файлу. Сохранено 00:00:00."},
                        Case{EPERM, 86399.99, "Запись остановлена: нет доступа к файлу. Сохранено 23:59:59."},
                        Case{ENOSPC, 3.9999999999, "Запись остановлена: нет места на диске. Сохранено 00:00:04."},
                        Case{EIO, 360000.0, "Запись остановлена: ошибка ввода-вывода. Сохранено 100:00:00."}}) {
    EXPECT_EQ(RecordingWorkflow::StoppedText(c.error, c.kept).Utf8(), c.text);
  }
}

// The start time is on the disk the moment the recording starts: a recording
// killed at once keeps it.
TEST_F(Workflow, StartWritesTheStartTimeAtOnce) {
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  ASSERT_TRUE(flow.Start());
  const std::vector<double> batch(150, 0.25);
  ASSERT_TRUE(record.WriteSamples(batch.data(), 150, 0.01));  // past the first flush
  EXPECT_NE(FileText(dir_ + "/a.pwv").find(std::string("1\0" "7\0" "0\0", 6)), std::string::npos);
  record.CloseWithoutSaving();  // as a crash leaves it
  PGFiles check;
  ASSERT_TRUE(check.Open(Path("a.pwv")));
  EXPECT_EQ(check.Properties().Get(MString("RecordStartT")).Utf8(), "1700000000");
  check.CloseWithoutSaving();
}

// A start that cannot record is refused: the state stays idle, the user and
// the event log are told why, and a disk without room leaves the old file as
// it was.
TEST_F(Workflow, AStartThatCannotRecordIsRefused) {
  ResetLog();
  flow.SetNotify([this](const MString& text) { told.push_back(text.Utf8()); });
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  const std::vector<double> batch(100, 0.1);
  ASSERT_TRUE(record.WriteSamples(batch.data(), 100, 0.01));
  record.Close();
  const std::string before = FileText(dir_ + "/a.pwv");
  ASSERT_FALSE(before.empty());

  freeBytes = RecordingWorkflow::kSpaceMargin + 1000;  // less than a minute beyond the margin
  EXPECT_FALSE(flow.Start());
  EXPECT_EQ(flow.State(), kRecordingIdle);
  EXPECT_EQ(FileText(dir_ + "/a.pwv"), before);
  const std::string noRoom = "Запись не начата: на диске нет места даже на минуту записи.";
  EXPECT_EQ(told, std::vector<std::string>{noRoom});
  EXPECT_EQ(LogCount(noRoom), 1);
  EXPECT_EQ(flow.Failure().Utf8(), noRoom);

  freeBytes = RecordingWorkflow::kSpaceMargin + 60 * 1024;  // room for a minute at 512 bytes a second
  EXPECT_TRUE(flow.Start());
  EXPECT_TRUE(flow.Failure().IsEmpty());
  flow.Stop();

  told.clear();
  flow.SetCurrentPath(Path("missing/a.pwv"));
  EXPECT_FALSE(flow.Start());
  EXPECT_EQ(flow.State(), kRecordingIdle);
  EXPECT_FALSE(record.IsOpen());
  EXPECT_EQ(told, std::vector<std::string>{"Запись не начата: папка не найдена."});

  told.clear();
  EXPECT_FALSE(flow.NewFile(Path("missing/b.pwv")));
  EXPECT_EQ(told, std::vector<std::string>{"Файл записи не создан: папка не найдена."});
}

// A failed write stops the recording at once with the kept duration; the
// event log says the same.
TEST_F(Workflow, TheFirstFailedWriteStopsTheRecording) {
  ResetLog();
  flow.SetNotify([this](const MString& text) { told.push_back(text.Utf8()); });
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  ASSERT_TRUE(flow.Start());
  const std::vector<double> batch(100, 0.1);
  bool ok = true;
  int batches = 0;
  {
    FileSizeLimit limit(6000);  // about 25 s of record
    ASSERT_TRUE(limit.Ok());
    while (ok && batches < 200) {
      wall += 1;
      ok = flow.Written(record.WriteSamples(batch.data(), 100, 0.01));
      ++batches;
    }
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(flow.State(), kRecordingIdle);
  EXPECT_FALSE(record.IsOpen());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("Запись остановлена: превышен допустимый размер файла. Сохранено 00:00:", 0), 0u) << told[0];
  EXPECT_EQ(LogCount(told[0]), 1);
  EXPECT_EQ(flow.Failure().Utf8(), told[0]);
  EXPECT_FALSE(flow.Written(true));  // idle: nothing to watch

  PGFiles check;
  ASSERT_TRUE(check.Open(Path("a.pwv")));
  std::vector<double> v(30000), t(30000);
  const int n = check.ReadSamples(v.data(), t.data(), 30000);
  const int seconds = n / 100;
  char kept[32];
  std::snprintf(kept, sizeof kept, "00:00:%02d.", seconds);
  EXPECT_EQ(told[0].substr(told[0].size() - 9), kept);
  EXPECT_GT(n, 1000);
  EXPECT_EQ(check.Properties().Get(MString("RecordStartT")).Utf8(), "1700000000");
  check.CloseWithoutSaving();
}

// The last samples go out at "Стоп"; a disk that refuses them is told as a
// stopped recording, with what is kept.
TEST_F(Workflow, AStopThatCannotWriteTheLastSamplesSaysSo) {
  flow.SetNotify([this](const MString& text) { told.push_back(text.Utf8()); });
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  ASSERT_TRUE(flow.Start());
  const std::vector<double> batch(100, 0.1);
  for (int i = 0; i < 3; ++i, ++wall) ASSERT_TRUE(flow.Written(record.WriteSamples(batch.data(), 100, 0.01)));
  const std::string path = dir_ + "/a.pwv";
  const size_t size = FileText(path).size();  // the three seconds are out
  {
    FileSizeLimit limit(size);
    ASSERT_TRUE(limit.Ok());
    ASSERT_TRUE(flow.Written(record.WriteSamples(batch.data(), 50, 0.01)));  // half a second, buffered
    flow.Stop();
  }
  EXPECT_EQ(told, std::vector<std::string>{"Запись остановлена: превышен допустимый размер файла. Сохранено 00:00:03."});
  EXPECT_EQ(FileText(path).size(), size);
  PGFiles check;
  ASSERT_TRUE(check.Open(Path("a.pwv")));
  std::vector<double> v(1000), t(1000);
  EXPECT_EQ(check.ReadSamples(v.data(), t.data(), 1000), 300);
  EXPECT_EQ(check.Properties().Get(MString("RecordStartT")).Utf8(), "1700000000");
  check.CloseWithoutSaving();
}

// The free space is watched while recording: one warning when less than a
// minute of recording at the record's own rate is left, within a look (every
// 5 s of record time) of the moment.
TEST_F(Workflow, ADiskAboutToFillIsWarnedOfOnce) {
  ResetLog();
  flow.SetNotify([this](const MString& text) { told.push_back(text.Utf8()); });
  ASSERT_TRUE(flow.NewFile(Path("a.pwv")));
  freeBytes = 1LL << 30;
  ASSERT_TRUE(flow.Start());
  const std::vector<double> batch(100, 0.1);
  auto record10s = [&] {
    for (int second = 0; second < 10; ++second, ++wall) {
      ASSERT_TRUE(flow.Written(record.WriteSamples(batch.data(), 100, 0.01)));
      if (!told.empty()) return;
    }
  };
  for (int i = 0; i < 3; ++i) record10s();
  EXPECT_TRUE(told.empty());
  // A minute at the record's rate so far (some 220 bytes a second) beyond what
  // the close needs.
  const double rate = static_cast<double>(record.FileSize()) / record.CurrentTime();
  EXPECT_GT(rate, 150.0);
  EXPECT_LT(rate, 400.0);
  const auto room = static_cast<std::int64_t>(RecordingWorkflow::kCloseReserve + 60 * rate);
  freeBytes = room + 2000;
  record10s();
  EXPECT_TRUE(told.empty());
  freeBytes = room - 2000;
  const double lowAt = record.CurrentTime();
  record10s();
  const std::string warning = "Места на диске осталось меньше, чем на минуту записи.";
  ASSERT_EQ(told, std::vector<std::string>{warning});
  EXPECT_LE(record.CurrentTime() - lowAt, RecordingWorkflow::kSpaceCheckSeconds + 1e-6);
  EXPECT_EQ(LogCount(warning), 1);
  for (int i = 0; i < 2; ++i) record10s();
  EXPECT_EQ(told.size(), 1u);
  EXPECT_TRUE(flow.IsRecording());
  flow.Stop();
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
