#include "app/RecordingLog.h"

#include <cmath>
#include <cstdio>

#include "core/EventLog.h"
#include "device/RecordingWorkflow.h"

namespace {

// "00:02:09" for 129.4 s.
MString Length(double seconds) {
  if (!(seconds >= 0.0) || seconds > 1e9) seconds = 0.0;
  const auto whole = static_cast<long long>(seconds);
  char text[48];
  std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return MString(text);
}

}  // namespace

MString RecordingLogLine(int from, int to, const MString& path, double seconds) {
  if (from == to) return MString();
  if (to == kRecordingActive && from == kRecordingIdle) return MString(u"Запись начата: файл ") + path;
  if (to == kRecordingActive && from == kRecordingPaused) return MString(u"Запись продолжена: файл ") + path;
  if (to == kRecordingPaused && from == kRecordingActive)
    return MString(u"Запись приостановлена: записано ") + Length(seconds);
  if (to == kRecordingIdle && (from == kRecordingActive || from == kRecordingPaused))
    return MString(u"Запись остановлена: файл ") + path + MString(u", длительность ") + Length(seconds);
  return MString();
}

void RecordingLog::Check(int state, const MString& path, double seconds) {
  if (state_ != 0) {
    const MString line = RecordingLogLine(state_, state, path, seconds);
    if (!line.IsEmpty()) LogAppend(line);
  }
  state_ = state;
}
