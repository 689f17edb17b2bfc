// kavenor-cli beats RECORD [--from S] [--to S] [--beats rate|pulse]
// [--correction none|auto] [--ignore-edits] [--json]: every beat of a fragment (the whole
// record unless --from or --to is given) with what became of it, so that a
// figure can be checked beat by beat. A beat belongs to the fragment when its
// fiducial point does, as for the figures. JSON: one object with the fiducial's
// name, the beats (time of the systolic peak, the fiducial's time when it is
// another, the interval to the previous kept beat or null, the status, the
// quality), the spans that cannot hold beats, the counts by status and the
// edits made by hand in the program (applied unless --ignore-edits). Plain: a
// header line, then one tab-separated line a beat. Times and intervals in
// seconds to the microsecond. The record is only read.
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analysis/BeatSummary.h"
#include "analysis/VariabilityInfo.h"
#include "cli/BeatEditsInput.h"
#include "cli/BeatOutput.h"
#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {
namespace {

const char kUsage[] = "beats RECORD [--from S] [--to S] [--beats rate|pulse] [--correction none|auto] [--ignore-edits] [--json]";

// A time or an interval as a JSON number to the microsecond (the shortest
// form of the rounded value, so no more than six decimals).
Json Micro(double seconds) {
  if (!std::isfinite(seconds)) return nullptr;
  return std::round(seconds * 1e6) / 1e6;
}

int Beats(const Args& args) {
  CLI::App app("Every beat of a record fragment (the whole record unless --from or --to is given), with its "
               "interval, status and quality.",
               "kavenor-cli beats");
  std::string file;
  double from = 0.0, to = 0.0;
  bool json = false, pretty = false;
  BeatChoice choice;
  app.add_option("RECORD", file, "the record (.pwv)")->required();
  CLI::Option* fromOption = app.add_option("--from", from, "fragment start, seconds (default: the record's start)");
  CLI::Option* toOption = app.add_option("--to", to, "fragment end, seconds (default: the record's end)");
  AddBeatOptions(app, choice);
  EditChoice edits;
  AddEditOption(app, edits);
  app.add_flag("--json", json, "print JSON");
  AddPrettyFlag(app, pretty);
  // Only results and warnings come out of it; taken so that a script may
  // give --quiet to every command alike.
  bool quiet = false;
  AddQuietFlag(app, quiet);
  fromOption->check(CLI::Range(-1e9, 1e9));
  toOption->check(CLI::Range(-1e9, 1e9));

  if (const int status = ParseCommandCli11(app, args, kUsage); status >= 0) return status;

  PGFiles record;
  if (!OpenRecord(record, file, "beats")) return 1;
  if (fromOption->count() == 0) from = record.StartTime();
  VariabilityInfo info;
  info.ExtractBeats(record, choice.Source(), choice.Correction());
  // The fragment runs to the last sample read, which may lie a few seconds
  // after the record's last time mark (its end time).
  if (toOption->count() == 0) to = std::max(record.EndTime(), record.CurrentTime());
  ApplyRecordEdits(record, info, edits, file, "beats");
  record.CloseWithoutSaving();
  const BeatList& list = info.Beats();
  const BeatCounts counts = info.CountBeats(from, to);
  const auto inFragment = [from, to](const Beat& b) { return b.fiducialTime >= from && b.fiducialTime <= to; };

  std::string out;
  if (json) {
    // Written beat by beat rather than as one tree: a day holds some hundred
    // thousand beats.
    Json head = Json::object();
    head["source"] = beatsummary::SourceWord(info.Source());
    head["correction"] = beatsummary::CorrectionWord(info.Correction());
    head["fiducial"] = list.fiducial;
    out = JsonLine(head);
    out.pop_back();  // the closing brace
    out += ", \"beats\": [";
    bool first = true;
    for (const Beat& b : list.beats) {
      if (!inFragment(b)) continue;
      Json beat = {{"time", Micro(b.time)}};
      if (b.fiducialTime != b.time) beat["fiducial_time"] = Micro(b.fiducialTime);
      beat["interval"] = Micro(b.interval);
      beat["status"] = BeatStatusName(b.status);
      beat["quality"] = std::isfinite(b.quality) ? std::round(b.quality * 1000.0) / 1000.0 : 0.0;
      if (!first) out += ", ";
      first = false;
      out += JsonLine(beat);
    }
    Json spans = Json::array();
    for (const UnusableSpan& s : list.spans) {
      if (s.to < from || s.from > to) continue;
      spans.push_back({{"from", Micro(s.from)}, {"to", Micro(s.to)}, {"reason", SpanReasonName(s.reason)}});
    }
    Json tail = Json::object();
    tail["spans"] = std::move(spans);
    tail["counts"] = CountsJson(counts);
    tail["corrected_share"] = counts.CorrectedShare();
    AddEditsJson(tail, edits, info, from, to);
    out += "], " + JsonLine(tail).substr(1);
    out = JsonOutput(out, pretty);
  } else {
    out = "time\tfiducial_time\tinterval\tstatus\tquality\n";
    for (const Beat& b : list.beats) {
      if (!inFragment(b)) continue;
      out += Seconds(b.time) + "\t" + Seconds(b.fiducialTime) + "\t" +
             (std::isfinite(b.interval) ? Seconds(b.interval) : std::string()) + "\t" + BeatStatusName(b.status) +
             "\t" + FixedText(std::isfinite(b.quality) ? b.quality : 0.0, 3) + "\n";
    }
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("beats", "beats RECORD [--from S] [--to S] [--beats rate|pulse] [--correction none|auto] [--ignore-edits] [--json]"
                             "  every beat of a fragment with its interval, status and quality",
                    Beats);

}  // namespace kavenor::cli
