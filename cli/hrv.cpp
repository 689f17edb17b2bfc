// kavenor-cli hrv RECORD [--from S] [--to S] [--beats rate|pulse]
// [--correction none|auto] [--ignore-edits] [--json]: the beats of a record and the heart-rate
// variability of the fragment between two times (the record's start and end
// unless given), with where its intervals came from and how many beats of the
// fragment the correction changed. The intervals come from the individual
// beats found on the stored pulse wave, corrected (the default), or from the
// stored heart rate (rate, the figures of records analysed before). Beats
// added, deleted or moved by hand in the program apply unless --ignore-edits.
// The record is only read.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analysis/VariabilityInfo.h"
#include "cli/BeatEditsInput.h"
#include "cli/BeatOutput.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "cli/IndexOutput.h"
#include "core/SysUtils.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {
namespace {

const char kUsage[] = "hrv RECORD [--from S] [--to S] [--beats rate|pulse] [--correction none|auto] [--ignore-edits] [--json]";

int Hrv(const Args& args) {
  CLI::App app("The beats of a record and the heart-rate variability of a fragment (the whole record unless "
               "--from or --to is given).",
               "kavenor-cli hrv");
  std::string file;
  double from = 0.0, to = 0.0;
  bool json = false;
  BeatChoice choice;
  app.add_option("RECORD", file, "the record (.pwv)")->required();
  CLI::Option* fromOption = app.add_option("--from", from, "fragment start, seconds (default: the record's start)");
  CLI::Option* toOption = app.add_option("--to", to, "fragment end, seconds (default: the record's end)");
  AddBeatOptions(app, choice);
  EditChoice edits;
  AddEditOption(app, edits);
  app.add_flag("--json", json, "print JSON");
  fromOption->check(CLI::Range(-1e9, 1e9));
  toOption->check(CLI::Range(-1e9, 1e9));

  if (const int status = ParseCommandCli11(app, args, kUsage); status >= 0) return status;

  PGFiles record;
  if (!OpenRecord(record, file, "hrv")) return 1;
  if (fromOption->count() == 0) from = record.StartTime();
  if (toOption->count() == 0) to = record.EndTime();
  VariabilityInfo hrv;
  hrv.ExtractBeats(record, choice.Source(), choice.Correction());
  ApplyRecordEdits(record, hrv, edits, file, "hrv");
  record.CloseWithoutSaving();
  const int first = hrv.IndexAtTime(static_cast<float>(from));
  const int last = hrv.IndexAtTime(static_cast<float>(to));
  hrv.Compute(first, last);
  const BeatCounts counts = hrv.CountBeats(from, to);

  std::string out;
  if (json) {
    Json result = {{"beats", hrv.Count()}, {"first", first}, {"last", last}};
    AddBeatSummaryJson(result, hrv, counts);
    AddEditsJson(result, edits, hrv, from, to);
    result["beats_found"] = hrv.BeatsFound();
    result["intervals_rejected"] = hrv.IntervalsRejected();
    result["indexes"] = IndexesJsonValue(hrv.Results());
    out = result.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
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
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("hrv", "hrv RECORD [--from S] [--to S] [--beats rate|pulse] [--correction none|auto] [--ignore-edits] [--json]"
                           "  beats and heart-rate variability of a record",
                    Hrv);

}  // namespace kavenor::cli
