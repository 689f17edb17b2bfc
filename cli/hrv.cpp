// kavenor-cli hrv RECORD [--from S] [--to S] [--json]: the beats of a record and
// the heart-rate variability of the fragment between two times (the record's
// start and end unless given). The record is only read.
#include <cstdio>
#include <string>

#include "analysis/VariabilityInfo.h"
#include "cli/Command.h"
#include "cli/IndexOutput.h"
#include "core/SysUtils.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {
namespace {

int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "kavenor-cli hrv: %s\n", problem.c_str());
  std::fprintf(stderr, "usage: kavenor-cli hrv RECORD [--from S] [--to S] [--json]\n");
  return 2;
}

int Hrv(const Args& args) {
  std::string file;
  bool json = false;
  bool hasFrom = false, hasTo = false;
  double from = 0.0, to = 0.0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--json") {
      json = true;
    } else if (a == "--from" && hasValue) {
      if (!ParseReal(args[++i], &from)) return Usage("--from wants seconds");
      hasFrom = true;
    } else if (a == "--to" && hasValue) {
      if (!ParseReal(args[++i], &to)) return Usage("--to wants seconds");
      hasTo = true;
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      return Usage("unexpected argument '" + a + "'");
    }
  }
  if (file.empty()) return Usage("");

  const MString path = MString::FromUtf8(file);
  PGFiles record;
  if (!PathExists(path) || !record.Open(path)) {
    std::fprintf(stderr, "kavenor-cli hrv: cannot open %s\n", file.c_str());
    return 1;
  }
  if (!hasFrom) from = record.StartTime();
  if (!hasTo) to = record.EndTime();
  VariabilityInfo hrv;
  hrv.ExtractBeats(record);
  record.CloseWithoutSaving();
  const int first = hrv.IndexAtTime(static_cast<float>(from));
  const int last = hrv.IndexAtTime(static_cast<float>(to));
  hrv.Compute(first, last);

  std::string out;
  if (json) {
    out = "{\"beats\": " + std::to_string(hrv.Count()) + ", \"first\": " + std::to_string(first) +
          ", \"last\": " + std::to_string(last) + ", \"indexes\": " + IndexesJson(hrv.Results()) + "}\n";
  } else {
    out = "beats: " + std::to_string(hrv.Count()) + "\n";
    out += "fragment: intervals " + std::to_string(first) + " ... " + std::to_string(last) + "\n";
    if (hrv.Results().Count() == 0) out += "too few intervals for the indexes\n";
    out += IndexesPlain(hrv.Results());
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("hrv", "hrv RECORD [--from S] [--to S] [--json]  beats and heart-rate variability of a record",
                    Hrv);

}  // namespace kavenor::cli
