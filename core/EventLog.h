// The application's event log: one-line entries appended from any thread, held
// in a pending text until the log view's refresh tick moves them into the
// visible list. Both are bounded by dropping old text, never by blocking:
// pending is emptied when it holds more than 50,000 characters before an
// append, the visible list when it holds more than that before a refresh.
// Every member is thread-safe; the time source runs under the log's lock and
// must not append to the log itself.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/MString.h"

// The local time as "HH:MM:SS".
MString LocalTimeText();

using LogTimeSource = std::function<MString()>;

// What one refresh did to the visible list, for the view that shows it: when
// cleared, the view empties itself first; then it adds `added` as one block
// (CR LF separated lines).
struct LogRefresh {
  bool changed = false;
  bool cleared = false;
  MString added;
};

class MEventLog {
public:
  static constexpr int kMaxChars = 50000;

  // A null time source means LocalTimeText.
  explicit MEventLog(LogTimeSource timeText = nullptr);
  MEventLog(const MEventLog&) = delete;
  MEventLog& operator=(const MEventLog&) = delete;

  void SetTimeSource(LogTimeSource timeText);

  // Adds the entry time text + "> " + message to pending, after CR LF when
  // pending is not empty.
  void Append(const MString& message);
  // The refresh tick: moves pending, if any, into the visible list.
  LogRefresh Refresh();
  // Empties pending and the visible list.
  void Clear();

  MString Pending() const;
  std::vector<MString> Lines() const;
  // Characters of the visible text: every line with its CR LF.
  int VisibleLength() const;
  // The visible lines as saved: UTF-8 without BOM, CR LF after each line.
  std::string SaveText() const;
  // Writes SaveText, replacing an existing file as a whole (ReplaceFile);
  // false (the old file kept) on failure.
  bool SaveToFile(const MString& path) const;

private:
  mutable std::mutex mutex_;
  LogTimeSource timeText_;
  MString pending_;
  std::vector<MString> lines_;
  int visibleLength_ = 0;
};

// The process-wide log; it lives until the process ends, so threads still
// running at exit may keep logging.
MEventLog& EventLog();
void LogAppend(const MString& message);
