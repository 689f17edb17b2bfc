// kavenor-cli hrv RECORD... [--from S] [--to S] [--beats rate|pulse]
// [--correction none|auto] [--ignore-edits] [--preset P] [--spectrum S] [--json | --csv]: the
// beats of a record and the heart-rate variability of the fragment between two
// times (the record's start and end unless given), with where its intervals
// came from and how many beats of the fragment the correction changed, and the
// standard figures of the same intervals by a named preset (cli/StandardOutput.h;
// in plain text only when a preset or spectrum is named). --csv takes any
// number of records and prints one row each: the standard figures, then the own table's under their
// ids (analysis/IndexIds.h). The intervals come from the individual
// beats found on the stored pulse wave, corrected (the default), or from the
// stored heart rate (rate, the figures of records analysed before). Beats
// added, deleted or moved by hand in the program apply unless --ignore-edits.
// The record is only read.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analysis/VariabilityInfo.h"
#include "cli/BeatEditsInput.h"
#include "cli/BeatOutput.h"
#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "cli/IndexOutput.h"
#include "cli/StandardOutput.h"
#include "core/SysUtils.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {
namespace {

const char kUsage[] =
    "hrv RECORD... [--from S] [--to S] [--beats rate|pulse] [--correction none|auto] [--ignore-edits] "
    "[--preset classic|taskforce] [--spectrum welch|lomb|ar|classic] [--json | --csv]";

int Hrv(const Args& args) {
  CLI::App app("The beats of a record and the heart-rate variability of a fragment (the whole record unless "
               "--from or --to is given).",
               "kavenor-cli hrv");
  std::vector<std::string> files;
  double from = 0.0, to = 0.0;
  bool json = false, csv = false, pretty = false;
  BeatChoice choice;
  StandardChoice standard;
  app.add_option("RECORD", files, "the record (.pwv); several with --csv")->required();
  CLI::Option* fromOption = app.add_option("--from", from, "fragment start, seconds (default: the record's start)");
  CLI::Option* toOption = app.add_option("--to", to, "fragment end, seconds (default: the record's end)");
  AddBeatOptions(app, choice);
  EditChoice edits;
  AddEditOption(app, edits);
  AddStandardOptions(app, standard);
  CLI::Option* jsonFlag = app.add_flag("--json", json, "print JSON");
  AddPrettyFlag(app, pretty);
  // Only results and warnings come out of it; taken so that a script may
  // give --quiet to every command alike.
  bool quiet = false;
  AddQuietFlag(app, quiet);
  app.add_flag("--csv", csv, "print the standard figures as CSV, one row a record, the index ids as header")
      ->excludes(jsonFlag);
  fromOption->check(CLI::Range(-1e9, 1e9));
  toOption->check(CLI::Range(-1e9, 1e9));

  if (const int status = ParseCommandCli11(app, args, kUsage); status >= 0) return status;
  if (files.size() > 1 && !csv) return BadUsage("hrv", "several records need --csv", kUsage);
  if (csv) {
    std::string out = StandardCsvHeader();
    int status = 0;
    for (const std::string& file : files) {
      PGFiles record;
      if (!OpenRecord(record, file, "hrv")) {
        status = 1;
        continue;
      }
      VariabilityInfo hrv;
      hrv.ExtractBeats(record, choice.Source(), choice.Correction());
      ApplyRecordEdits(record, hrv, edits, file, "hrv");
      // As for one record: to the last sample read, past the last time mark.
      const double start = fromOption->count() ? from : record.StartTime();
      const double end = toOption->count() ? to : std::max(record.EndTime(), record.CurrentTime());
      record.CloseWithoutSaving();
      hrv.Compute(hrv.IndexAtTime(static_cast<float>(start)), hrv.IndexAtTime(static_cast<float>(end)));
      out += StandardCsvRow(file, ComputeStandardHrvBetween(hrv.Intervals(), start, end, standard.Settings()),
                            hrv.Results());
    }
    std::fputs(out.c_str(), stdout);
    return status;
  }
  const std::string& file = files.front();

  PGFiles record;
  if (!OpenRecord(record, file, "hrv")) return 1;
  if (fromOption->count() == 0) from = record.StartTime();
  VariabilityInfo hrv;
  hrv.ExtractBeats(record, choice.Source(), choice.Correction());
  // The fragment runs to the last sample read, which may lie a few seconds
  // after the record's last time mark (its end time).
  if (toOption->count() == 0) to = std::max(record.EndTime(), record.CurrentTime());
  ApplyRecordEdits(record, hrv, edits, file, "hrv");
  record.CloseWithoutSaving();
  const int first = hrv.IndexAtTime(static_cast<float>(from));
  const int last = hrv.IndexAtTime(static_cast<float>(to));
  hrv.Compute(first, last);
  const BeatCounts counts = hrv.CountBeats(from, to);
  // The standard figures cost a good part of a day's analysis: computed only
  // when they are printed.
  const bool printStandard = json || standard.given;
  const StandardHrvResult figures =
      printStandard ? ComputeStandardHrvBetween(hrv.Intervals(), from, to, standard.Settings()) : StandardHrvResult();

  std::string out;
  if (json) {
    Json result = {{"beats", hrv.Count()}, {"first", first}, {"last", last}};
    AddBeatSummaryJson(result, hrv, counts);
    AddEditsJson(result, edits, hrv, from, to);
    result["beats_found"] = hrv.BeatsFound();
    result["intervals_rejected"] = hrv.IntervalsRejected();
    result["indexes"] = IndexesJsonValue(hrv.Results());
    result["standard"] = StandardJson(figures);
    out = pretty ? JsonOutput(result, true) : result.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  } else {
    out = "beats: " + std::to_string(hrv.Count()) + "\n" + BeatSourcePlain(hrv);
    if (hrv.Source() == BeatSource::Pulse) {
      out += "beats found on the pulse wave: " + std::to_string(hrv.BeatsFound()) +
             ", intervals rejected: " + std::to_string(hrv.IntervalsRejected()) + "\n";
    }
    out += "fragment: intervals " + std::to_string(first) + " ... " + std::to_string(last) + "\n";
    out += BeatCountsPlain(counts);
    out += EditsPlain(edits, hrv, from, to);
    if (hrv.Results().Count() == 0) out += "too few intervals for the indexes\n";
    out += IndexesPlain(hrv.Results());
    if (standard.given) out += StandardPlain(figures);
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("hrv", "hrv RECORD... [--from S] [--to S] [--beats rate|pulse] [--correction none|auto] "
                           "[--ignore-edits] [--preset classic|taskforce] [--spectrum welch|lomb|ar|classic] [--json | --csv]"
                           "  beats and heart-rate variability of records",
                    Hrv);

}  // namespace kavenor::cli
