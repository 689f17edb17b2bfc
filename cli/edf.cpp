// kavenor-cli edf RECORD -o FILE.edf [--from S] [--to S] [--beat-annotations
// [--beats rate|pulse] [--correction none|auto]]: the record, or a fragment of
// it, as an EDF+ file; with --beat-annotations one annotation per kept beat
// ("Beat normal", "Beat ectopic", "Beat missed", "Beat edited") at the time
// of the fiducial point its interval is measured from. Without --from and --to every sample goes;
// with them the fragment follows the export dialog's rules (whole seconds
// within the record, an end before the start moved to start + 5 s) and holds
// the samples the text export would take. Prints a JSON summary on one line
// (indented with --pretty). "-o -" writes the EDF+ bytes to standard output and
// the summary to standard error, so that the pipe holds nothing else. Progress
// goes to standard error only when it is a terminal, and not after --quiet.
// The record is only read.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/VariabilityInfo.h"
#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "cli/OutputFile.h"
#include "core/SysUtils.h"
#include "storage/PGFiles.h"
#include "storage/edf/EdfExport.h"
#include "storage/export/TextExport.h"

namespace kavenor::cli {
namespace {

const char kUsage[] =
    "edf RECORD -o FILE.edf|- [--from S] [--to S] [--layout continuous|discontinuous] "
    "[--beat-annotations [--beats rate|pulse] [--correction none|auto]] [-q] [--pretty]";

int Edf(const Args& args) {
  CLI::App app{"The record, or a fragment of it, as an EDF+ file (EDF+C; with --layout discontinuous EDF+D when the "
               "record paused).",
               "kavenor-cli edf"};
  std::string file, output;
  double from = 0.0, to = 0.0;
  app.add_option("RECORD", file, "the record (.pwv)")->required();
  app.add_option("-o,--output", output, "the EDF+ file to write (replaced when it exists); - for standard output")
      ->required();
  CLI::Option* fromOption = app.add_option("--from", from, "fragment start, seconds of the record");
  CLI::Option* toOption = app.add_option("--to", to, "fragment end, seconds of the record");
  bool beatAnnotations = false;
  BeatChoice choice;
  app.add_flag("--beat-annotations", beatAnnotations,
               "an annotation per kept beat, \"Beat \" and its status, at its fiducial point");
  AddBeatOptions(app, choice);
  std::string layout = "continuous";
  app.add_option("--layout", layout,
                 "continuous (default): EDF+C, each pause filled with zeros and marked by a \"Pause\" annotation, "
                 "so that every sample stands at its true time in any reader; discontinuous: EDF+D without filler")
      ->check(CLI::IsMember({"continuous", "discontinuous"}));
  bool quiet = false, pretty = false;
  AddQuietFlag(app, quiet);
  AddPrettyFlag(app, pretty);
  if (const int status = ParseCommandCli11(app, args, kUsage); status >= 0) return status;

  PGFiles record;
  if (!OpenRecord(record, file, "edf")) return 1;
  if (record.FirstMarkTime() < 0 || record.EndTime() < 0) {
    record.CloseWithoutSaving();
    std::fprintf(stderr, "kavenor-cli edf: %s holds no timed samples\n", file.c_str());
    return 1;
  }
  EdfExportSettings settings;
  if (fromOption->count() > 0 || toOption->count() > 0) {
    // The fragment bars of the export dialog: whole seconds within the record,
    // which ends at its last sample, not at its last time mark.
    const double first = std::trunc(record.FirstMarkTime());
    const double last = std::fmax(record.SamplesEndTime(), first);
    const auto bar = [first, last](double s) { return std::fmin(std::fmax(std::trunc(s), first), last); };
    settings.fragment = true;
    settings.start = fromOption->count() > 0 ? bar(from) : first;
    settings.end = toOption->count() > 0 ? bar(to) : last;
    TextExport::FollowStart(settings.start, &settings.end, last);
  }
  if (beatAnnotations) {
    VariabilityInfo info;
    info.ExtractBeats(record, choice.Source(), choice.Correction());
    for (const Beat& b : info.Beats().beats)
      if (IsKept(b.status))
        settings.beats.push_back({b.fiducialTime, kEdfBeatPrefix + std::string(BeatStatusName(b.status))});
  }
  settings.layout = layout == "discontinuous" ? EdfLayout::kDiscontinuous : EdfLayout::kContinuous;
  OutputFile target;
  if (!target.Resolve(output, "edf")) {
    record.CloseWithoutSaving();
    return 1;
  }
  const bool progress = ShowProgress(quiet);
  int shown = -1;
  EdfExportOutcome outcome;
  Failure why;
  const bool written = EdfExport::Write(
      record, MString::FromUtf8(target.Path()), settings,
      [progress, &shown](int percent) {
        if (!progress || percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "Выполнено %d%%\n", percent);
      },
      &outcome, &why);
  record.CloseWithoutSaving();
  if (!written) {
    std::fprintf(stderr, "kavenor-cli edf: %s\n", why.Text().c_str());
    return 1;
  }
  if (!target.Deliver("edf")) return 1;
  Json summary = {
      {"file", output},
      {"type", outcome.discontinuous ? "EDF+D" : "EDF+C"},
      {"samples", outcome.samples},
      {"seconds", static_cast<double>(outcome.samples) / 100.0},
      {"data_records", outcome.dataRecords},
      {"pauses", outcome.pauses},
      {"annotations", outcome.annotations},
  };
  if (beatAnnotations) summary["beat_annotations"] = outcome.beatAnnotations;
  if (settings.fragment) summary["fragment"] = {settings.start, settings.end};
  std::fputs(JsonOutput(summary, pretty).c_str(), target.IsStdout() ? stderr : stdout);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("edf",
                    "edf RECORD -o FILE.edf|- [--from S] [--to S] [--layout continuous|discontinuous] "
                    "[--beat-annotations [--beats rate|pulse] [--correction none|auto]] [-q] [--pretty]  "
                    "record or fragment as EDF+",
                    Edf);

}  // namespace kavenor::cli
