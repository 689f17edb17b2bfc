#include "core/EventLog.h"

#include <ctime>
#include <utility>

#include "core/AtomicFile.h"
#include "storage/stream/FileIo.h"

namespace {

const char16_t kLineBreak[] = u"\r\n";
const char16_t kEntrySeparator[] = u"> ";

}  // namespace

MString LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return MString();
  char text[16];
  if (std::strftime(text, sizeof text, "%H:%M:%S", &local) == 0) return MString();
  return MString(text);
}

MEventLog::MEventLog(LogTimeSource timeText) : timeText_(std::move(timeText)) {}

void MEventLog::SetTimeSource(LogTimeSource timeText) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeText_ = std::move(timeText);
}

void MEventLog::Append(const MString& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.Length() > kMaxChars) pending_ = MString();
  if (!pending_.IsEmpty()) pending_.Append(kLineBreak);
  pending_.Append(timeText_ ? timeText_() : LocalTimeText());
  pending_.Append(kEntrySeparator);
  pending_.Append(message);
}

LogRefresh MEventLog::Refresh() {
  LogRefresh result;
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.IsEmpty()) return result;
  if (visibleLength_ > kMaxChars) {
    lines_.clear();
    visibleLength_ = 0;
    result.cleared = true;
  }
  // Pending becomes one new line of the list; its CR LF separators make it
  // several.
  const MString breakText(kLineBreak);
  int32_t start = 0;
  for (;;) {
    const int32_t at = pending_.Find(breakText, start);
    const int32_t end = at < 0 ? pending_.Length() : at;
    lines_.push_back(pending_.SubStr(start, end - start));
    visibleLength_ += (end - start) + 2;
    if (at < 0) break;
    start = at + 2;
  }
  result.changed = true;
  result.added = std::move(pending_);
  pending_ = MString();
  return result;
}

void MEventLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ = MString();
  lines_.clear();
  visibleLength_ = 0;
}

MString MEventLog::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

std::vector<MString> MEventLog::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int MEventLog::VisibleLength() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return visibleLength_;
}

std::string MEventLog::SaveText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const MString& line : lines_) {
    text += line.Utf8();
    text += "\r\n";
  }
  return text;
}

bool MEventLog::SaveToFile(const MString& path) const {
  if (path.IsEmpty()) return false;
  const std::string text = SaveText();
  return ReplaceFile(path, [&text](int fd) { return WriteAll(fd, text.data(), text.size()); });
}

MEventLog& EventLog() {
  // Never destroyed: worker threads may still log while the process ends.
  static MEventLog* log = new MEventLog();
  return *log;
}

void LogAppend(const MString& message) { EventLog().Append(message); }
