#include "app/CommandLine.h"

#include <cstring>

StartArguments ParseStartArguments(const std::vector<std::string>& args, const char* simulatedEnv) {
  StartArguments result;
  result.simulatedSensor = simulatedEnv != nullptr && std::strcmp(simulatedEnv, "1") == 0;
  std::string line;
  bool first = true;
  for (const std::string& arg : args) {
    if (arg == "--simulated-sensor") {
      result.simulatedSensor = true;
      continue;
    }
    if (arg == "--automation") {
      result.automation = true;
      continue;
    }
    if (!first) line += ' ';
    line += arg;
    first = false;
  }
  std::string unquoted;
  unquoted.reserve(line.size());
  for (char c : line) {
    if (c != '"') unquoted += c;
  }
  result.commandLinePath = MString::FromUtf8(unquoted);
  return result;
}

bool IsRecordCommandLine(const MString& path) {
  const int32_t at = path.Find(u".pwv");
  return at >= 3;
}
