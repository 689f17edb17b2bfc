// kavenor-cli pulse [RECORD] --points "t1:a1,...,t5:a5" [--height CM] [--json]:
// the contour indexes of one pulse wave from its five points B1 ... B5 (times in
// seconds, amplitudes in signal units). The height is the record's patient
// height unless --height is given. The record is only read.
#include <cstdio>
#include <string>

#include "analysis/PulseIndexes.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "cli/IndexOutput.h"
#include "core/SysUtils.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {
namespace {

const char kUsage[] = "pulse [RECORD] --points \"t1:a1,t2:a2,t3:a3,t4:a4,t5:a5\" [--height CM] [--json]";

int Usage(const std::string& problem) { return BadUsage("pulse", problem, kUsage); }

int Pulse(const Args& args) {
  std::string file;
  std::string points;
  std::string heightText;
  bool json = false;
  CLI::App app = CommandApp("pulse", "The contour indexes of one pulse wave from its five points B1 ... B5.");
  app.add_option("RECORD", file, "a record whose patient height is used (only read)");
  app.add_option("--points", points, "five time:amplitude pairs, times in seconds, separated by commas")
      ->required();
  app.add_option("--height", heightText, "the patient's height in centimetres (instead of the record's)");
  app.add_flag("--json", json, "print one JSON object");
  if (const int status = ParseCommand(app, args, kUsage); status >= 0) return status;
  const bool hasHeight = app.count("--height") > 0;
  double height = 0.0;
  if (hasHeight && (!ParseReal(heightText, &height) || height < -1e6 || height > 1e6)) {
    return Usage("--height wants centimetres");
  }
  double times[kPulsePointCount];
  double amplitudes[kPulsePointCount];
  if (points.empty()) return Usage("--points is required");
  if (!ParsePoints(points, times, amplitudes)) return Usage("--points wants five time:amplitude pairs");

  int heightCm = static_cast<int>(height);
  if (!file.empty()) {
    PGFiles record;
    if (!OpenRecord(record, file, "pulse")) return 1;
    if (!hasHeight) heightCm = PatientHeight(record.Properties());
    record.CloseWithoutSaving();
  }

  MVarArray table;
  ComputePulseIndexes(table, times, amplitudes, heightCm);
  if (json) {
    std::fputs((JsonLine(Json{{"indexes", IndexesJsonValue(table)}}) + "\n").c_str(), stdout);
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
