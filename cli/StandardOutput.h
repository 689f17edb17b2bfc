// Output of the standard heart-rate-variability figures (analysis/StandardHrv.h)
// for the commands that analyse a fragment: the --preset and --spectrum options,
// the "standard" JSON object stamped with the preset and every setting, plain
// lines, and CSV rows with the index ids as header. A missing figure is null in
// JSON, an empty field in CSV and "—" in plain text, always with its reason
// beside it where the format has room for one.
#pragma once

#include <string>

#include "analysis/StandardHrv.h"
#include "cli/CliSupport.h"

namespace kavenor::cli {

// --preset classic|taskforce (default taskforce) and --spectrum
// welch|lomb|ar|classic (default: the preset's own, welch for taskforce,
// classic for classic).
struct StandardChoice {
  std::string preset = "taskforce";
  std::string spectrum;
  bool given = false;  // either option was on the command line

  StandardHrvSettings Settings() const;
};
extern const char kStandardOptionsUsage[];
void AddStandardOptions(CLI::App& app, StandardChoice& choice);

// {"preset": ..., "spectrum": ..., "settings": {...}, "intervals": n,
//  "duration": s, "indexes": [{"id", "name", "unit", "value", "reason"[, "note"]}]}
Json StandardJson(const StandardHrvResult& result);
// "preset: taskforce, spectrum: welch, ..." and one line an index:
// "id = value unit (name)" or "id = — (reason)".
std::string StandardPlain(const StandardHrvResult& result);

// "record,preset,spectrum,intervals,duration_s,mean_rr,...,dfa_a2", then the
// ids of the program's own variability table ("mean_hr_part,...",
// analysis/IndexIds.h), and a row of the same fields for a record (its path
// quoted when it holds a comma, a quote or a line end); numbers in their
// shortest exact form, point separator; an index missing from either (too
// short, or a table left empty) an empty field.
std::string StandardCsvHeader();
std::string StandardCsvRow(const std::string& record, const StandardHrvResult& result, const MVarArray& own);

}  // namespace kavenor::cli
