// kavenor-cli pulse [RECORD] --points "t1:a1,...,t5:a5" [--height CM] [--json]:
// the contour indexes of one pulse wave from its five points B1 ... B5 (times in
// seconds, amplitudes in signal units). The height is the record's patient
// height unless --height is given. The record is only read.
#include <cstdio>
#include <string>

#include "analysis/PulseIndexes.h"
#include "cli/Command.h"
#include "cli/IndexOutput.h"
#include "core/SysUtils.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {
namespace {

int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "kavenor-cli pulse: %s\n", problem.c_str());
  std::fprintf(stderr, "usage: kavenor-cli pulse [RECORD] --points \"t1:a1,t2:a2,t3:a3,t4:a4,t5:a5\" "
                       "[--height CM] [--json]\n");
  return 2;
}

// Five "time:amplitude" pairs separated by commas.
bool ParsePoints(const std::string& text, double times[kPulsePointCount], double amplitudes[kPulsePointCount]) {
  size_t at = 0;
  for (int i = 0; i < kPulsePointCount; ++i) {
    const size_t comma = text.find(',', at);
    if ((comma == std::string::npos) != (i == kPulsePointCount - 1)) return false;
    const std::string pair = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) return false;
    if (!ParseReal(pair.substr(0, colon), &times[i]) || !ParseReal(pair.substr(colon + 1), &amplitudes[i]))
      return false;
    at = comma + 1;
  }
  return true;
}

int Pulse(const Args& args) {
  std::string file;
  std::string points;
  bool json = false;
  bool hasHeight = false;
  double height = 0.0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--json") {
      json = true;
    } else if (a == "--points" && hasValue) {
      points = args[++i];
    } else if (a == "--height" && hasValue) {
      if (!ParseReal(args[++i], &height) || height < -1e6 || height > 1e6) return Usage("--height wants centimetres");
      hasHeight = true;
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      return Usage("unexpected argument '" + a + "'");
    }
  }
  double times[kPulsePointCount];
  double amplitudes[kPulsePointCount];
  if (points.empty()) return Usage("--points is required");
  if (!ParsePoints(points, times, amplitudes)) return Usage("--points wants five time:amplitude pairs");

  int heightCm = static_cast<int>(height);
  if (!file.empty()) {
    const MString path = MString::FromUtf8(file);
    PGFiles record;
    if (!PathExists(path) || !record.Open(path)) {
      std::fprintf(stderr, "kavenor-cli pulse: cannot open %s\n", file.c_str());
      return 1;
    }
    if (!hasHeight) heightCm = PatientHeight(record.Properties());
    record.CloseWithoutSaving();
  }

  MVarArray table;
  ComputePulseIndexes(table, times, amplitudes, heightCm);
  if (json) {
    std::fputs(("{\"indexes\": " + IndexesJson(table) + "}\n").c_str(), stdout);
  } else {
    if (table.Count() == 0) std::fputs("the points must follow one another in time\n", stdout);
    std::fputs(IndexesPlain(table).c_str(), stdout);
  }
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("pulse",
                    "pulse [RECORD] --points \"t1:a1,...,t5:a5\" [--height CM] [--json]  pulse-wave contour indexes",
                    Pulse);

}  // namespace kavenor::cli
