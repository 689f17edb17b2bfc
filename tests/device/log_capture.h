// Reads the process-wide event log as plain message lines (the entry time is
// switched off), so that tests can look for the lines a component wrote.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/EventLog.h"

inline void ResetLog() {
  EventLog().SetTimeSource([] { return MString(); });
  EventLog().Clear();
}

inline std::vector<std::string> LogLines() {
  const std::string text = EventLog().Pending().Utf8();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind("> ", 0) == 0) line = line.substr(2);
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

inline int LogCount(const std::string& line) {
  const auto lines = LogLines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
