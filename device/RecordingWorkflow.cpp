#include "device/RecordingWorkflow.h"

#include <ctime>

#include "storage/PGFiles.h"

RecordingWorkflow::RecordingWorkflow(PGFiles& record, WallClock wallClock)
    : record_(record), wallClock_(std::move(wallClock)) {
  if (!wallClock_) wallClock_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

bool RecordingWorkflow::CloseRecord() { return record_.CloseAndReset(); }

bool RecordingWorkflow::NewFile(const MString& path) {
  currentPath_ = path;
  CloseRecord();
  recordTime_ = 0.0;
  if (record_.Create(currentPath_)) return true;
  currentPath_ = MString();
  return false;
}

bool RecordingWorkflow::StartNeedsConfirmation() const {
  return recordTime_ > 5.0 || record_.EndTime() > 5.0;
}

void RecordingWorkflow::Start() {
  recordTime_ = 0.0;
  record_.Create(currentPath_);
  record_.Properties().Get(MString("RecordStartT")) = MString::FromInt64(wallClock_());
  state_ = kRecordingActive;
}

void RecordingWorkflow::Pause() {
  if (state_ == kRecordingPaused) state_ = kRecordingActive;
  else if (state_ == kRecordingActive) state_ = kRecordingPaused;
}

void RecordingWorkflow::Stop() {
  state_ = kRecordingIdle;
  CloseRecord();
}

void RecordingWorkflow::Leave() {
  state_ = kRecordingIdle;
  CloseRecord();
}
