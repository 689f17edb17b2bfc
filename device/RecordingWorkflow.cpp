#include "device/RecordingWorkflow.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/EventLog.h"
#include "storage/PGFiles.h"
#include "storage/stream/FileIo.h"

namespace {

std::int64_t StatvfsFreeSpace(const MString& path) {
  std::string name = path.Utf8();
  const size_t slash = name.rfind('/');
  name = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : name.substr(0, slash);
  struct statvfs st;
  if (::statvfs(name.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

MString Reason(int errnoValue) { return MString::FromUtf8(FileErrorReason(errnoValue)); }

}  // namespace

RecordingWorkflow::RecordingWorkflow(PGFiles& record, WallClock wallClock, FreeSpace freeSpace)
    : record_(record), wallClock_(std::move(wallClock)), freeSpace_(std::move(freeSpace)) {
  if (!wallClock_) wallClock_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  if (!freeSpace_) freeSpace_ = StatvfsFreeSpace;
}

MString RecordingWorkflow::StoppedText(int errnoValue, double keptSeconds) {
  const long long whole = keptSeconds > 0 ? static_cast<long long>(std::floor(keptSeconds + 1e-6)) : 0;
  char kept[32];
  std::snprintf(kept, sizeof kept, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return MString(u"Запись остановлена: ") + Reason(errnoValue) + MString(u". Сохранено ") + MString::FromUtf8(kept) +
         MString(u".");
}

MString RecordingWorkflow::LowSpaceText() {
  return MString(u"Места на диске осталось меньше, чем на минуту записи.");
}

std::int64_t RecordingWorkflow::RoomFor(double bytesPerSecond, std::int64_t beyond) {
  return beyond + static_cast<std::int64_t>(std::ceil(bytesPerSecond * kSpaceSeconds));
}

void RecordingWorkflow::Tell(const MString& text) {
  LogAppend(text);
  if (notify_) notify_(text);
}

bool RecordingWorkflow::Refuse(const MString& reason) {
  failure_ = MString(u"Запись не начата: ") + reason + MString(u".");
  state_ = kRecordingIdle;
  Tell(failure_);
  return false;
}

bool RecordingWorkflow::CloseRecord() { return CloseRecording(state_ != kRecordingIdle); }

bool RecordingWorkflow::CloseRecording(bool recording) {
  const bool writing = recording && record_.IsWritable() && record_.WriteError() == 0;
  const bool saved = record_.CloseAndReset();
  // The last second of samples goes out at the close; a disk that refuses it
  // ends the recording like any failed write.
  if (writing && record_.WriteError() != 0) {
    failure_ = StoppedText(record_.WriteError(), record_.KeptTime());
    Tell(failure_);
  }
  return saved;
}

bool RecordingWorkflow::NewFile(const MString& path) {
  currentPath_ = path;
  CloseRecord();
  recordTime_ = 0.0;
  if (record_.Create(currentPath_)) return true;
  failure_ = MString(u"Файл записи не создан: ") + Reason(record_.WriteError()) + MString(u".");
  Tell(failure_);
  currentPath_ = MString();
  return false;
}

bool RecordingWorkflow::StartNeedsConfirmation() const {
  return recordTime_ > 5.0 || record_.EndTime() > 5.0;
}

bool RecordingWorkflow::Start() {
  failure_ = MString();
  spaceWarned_ = false;
  spaceCheckedAt_ = 0.0;
  // Asked before the file is emptied: a refusal leaves the old record alone.
  const std::int64_t free = freeSpace_(currentPath_);
  if (free >= 0 && free < RoomFor(kNominalBytesPerSecond, kSpaceMargin)) {
    // Whatever was open is left as "Стоп" leaves it.
    CloseRecord();
    return Refuse(MString(u"на диске нет места даже на минуту записи"));
  }
  recordTime_ = 0.0;
  if (!record_.Create(currentPath_)) {
    const int error = record_.WriteError();
    CloseRecord();
    return Refuse(Reason(error));
  }
  // On the disk at once: a recording that dies keeps its start time.
  record_.Properties().Get(MString("RecordStartT")) = MString::FromInt64(wallClock_());
  if (!record_.SaveProperties()) {
    const int error = record_.WriteError();
    CloseRecord();
    return Refuse(Reason(error));
  }
  state_ = kRecordingActive;
  return true;
}

bool RecordingWorkflow::Written(bool ok) {
  if (state_ == kRecordingIdle) return false;
  if (!ok || record_.WriteError() != 0) {
    const int error = record_.WriteError() != 0 ? record_.WriteError() : EIO;
    const double kept = record_.KeptTime();
    state_ = kRecordingIdle;
    CloseRecord();
    failure_ = StoppedText(error, kept);
    Tell(failure_);
    return false;
  }
  const double now = record_.CurrentTime();
  if (!spaceWarned_ && now - spaceCheckedAt_ >= kSpaceCheckSeconds) {
    spaceCheckedAt_ = now;
    const std::int64_t free = freeSpace_(currentPath_);
    const double rate = now >= kSpaceCheckSeconds ? static_cast<double>(record_.FileSize()) / now : kNominalBytesPerSecond;
    if (free >= 0 && free < RoomFor(rate, kCloseReserve)) {
      spaceWarned_ = true;
      Tell(LowSpaceText());
    }
  }
  return true;
}

void RecordingWorkflow::Pause() {
  if (state_ == kRecordingPaused) state_ = kRecordingActive;
  else if (state_ == kRecordingActive) state_ = kRecordingPaused;
}

void RecordingWorkflow::Stop() {
  const bool recording = state_ != kRecordingIdle;
  state_ = kRecordingIdle;
  CloseRecording(recording);
}

void RecordingWorkflow::Leave() { Stop(); }
