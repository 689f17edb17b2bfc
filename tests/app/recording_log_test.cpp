#include "app/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>

#include "core/EventLog.h"
#include "device/RecordingWorkflow.h"

namespace {

TEST(RecordingLog, OneLinePerChangeOfState) {
  const MString path(u"/records/a.pwv");
  const struct {
    int from, to;
    double seconds;
    const char* line;
  } cases[] = {
      {kRecordingIdle, kRecordingActive, 0.0, "Запись начата: файл /records/a.pwv"},
      {kRecordingActive, kRecordingPaused, 129.99, "Запись приостановлена: записано 00:02:09"},
      {kRecordingPaused, kRecordingActive, 130.0, "Запись продолжена: файл /records/a.pwv"},
      {kRecordingActive, kRecordingIdle, 3725.0, "Запись остановлена: файл /records/a.pwv, длительность 01:02:05"},
      {kRecordingPaused, kRecordingIdle, 61.0, "Запись остановлена: файл /records/a.pwv, длительность 00:01:01"},
      {kRecordingActive, kRecordingActive, 5.0, ""},
      {kRecordingIdle, kRecordingIdle, 5.0, ""},
      {kRecordingIdle, kRecordingPaused, 0.0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecordingLogLine(c.from, c.to, path, c.seconds).Utf8(), std::string(c.line)) << c.from << "->" << c.to;
}

TEST(RecordingLog, CheckLogsOnlyChanges) {
  EventLog().SetTimeSource([] { return MString(u"12:00:00"); });
  EventLog().Clear();
  RecordingLog log;
  const MString path(u"b.pwv");
  log.Check(kRecordingIdle, path, 0.0);  // the state at start: nothing
  log.Check(kRecordingIdle, path, 0.0);
  log.Check(kRecordingActive, path, 0.0);
  log.Check(kRecordingActive, path, 3.0);
  log.Check(kRecordingIdle, path, 4.0);
  EXPECT_EQ(EventLog().Pending().Utf8(),
            "12:00:00> Запись начата: файл b.pwv\r\n12:00:00> Запись остановлена: файл b.pwv, длительность 00:00:04");
  EventLog().SetTimeSource(nullptr);
  EventLog().Clear();
}

}  // namespace
