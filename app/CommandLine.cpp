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
    if (arg == "--help" || arg == "-h") {
      result.help = true;
      continue;
    }
    if (arg == "--version") {
      result.version = true;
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

const char* StartUsage() {
  return "Usage: kavenor [OPTION]... [RECORD.pwv]\n"
         "Records and analyses the pulse wave of the Kavenor USB photoplethysmograph.\n"
         "\n"
         "A RECORD.pwv given opens in the record viewer. When Kavenor already runs in\n"
         "this desktop session, the record is handed to that window over the session\n"
         "bus and this start ends (it says so when that window is recording).\n"
         "\n"
         "Options:\n"
         "      --simulated-sensor  a simulated sensor unit in place of real units\n"
         "                          (also KAVENOR_SIMULATED_SENSOR=1)\n"
         "      --automation        started by the session bus for an automation\n"
         "                          client: the window comes up minimised\n"
         "  -h, --help              print this help and exit\n"
         "      --version           print the version and exit\n"
         "\n"
         "Environment:\n"
         "  KAVENOR_UPDATE_URL      the update list asked at close (empty: no check)\n"
         "\n"
         "Files:\n"
         "  $XDG_DATA_HOME/Quorin.Kavenor/Ini.bin   settings and recent records\n"
         "  $XDG_DATA_HOME/Quorin.Kavenor/User.ddb  the user's diagnosis rules\n"
         "\n"
         "kavenor-cli(1) does the analyses without a window.\n";
}

MString AbsoluteCommandLinePath(const MString& path, const std::string& cwd) {
  const std::string text = path.Utf8();
  if (text.empty() || text.front() == '/' || cwd.empty()) return path;
  std::string relative = text;
  while (relative.rfind("./", 0) == 0) relative.erase(0, 2);
  return MString::FromUtf8(cwd + "/" + relative);
}
