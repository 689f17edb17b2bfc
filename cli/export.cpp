// kavenor-cli export RECORD -o FILE [--from S] [--to S] [--freq HZ] [--delim TEXT]
// [--no-pulse] [--no-intervals] [--beats rate|pulse] [--correction none|auto]
// [--preset classic|taskforce] [--spectrum welch|lomb|ar|classic]:
// the text export of a record fragment with the export dialog's defaults and
// rules (the whole record from its first whole second to its last sample,
// --from and --to in whole seconds, 100 Hz limited to 10 ... 2000, one space,
// "n" in the delimiter for a line break, both parts), the intervals from the
// corrected pulse-wave beats unless told otherwise; a preset or spectrum
// named adds the standard figures of the exported intervals. "-o -" writes the
// text to standard output. Progress goes to standard error only when it is a
// terminal, and not after --quiet. The record is only read.
#include <cmath>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "cli/OutputFile.h"
#include "cli/StandardOutput.h"
#include "core/SysUtils.h"
#include "storage/PGFiles.h"
#include "storage/export/TextExport.h"

namespace kavenor::cli {
namespace {

const char kUsage[] =
    "export RECORD -o FILE|- [--from S] [--to S] [--freq HZ] [--delim TEXT] [--no-pulse] [--no-intervals] "
    "[--beats rate|pulse] [--correction none|auto] [--preset classic|taskforce] [--spectrum welch|lomb|ar|classic] "
    "[-q]";

int Export(const Args& args) {
  CLI::App app("A record fragment as text, with the export dialog's defaults and rules (the whole record from its "
               "first whole second to its last sample, 100 values per second limited to 10 ... 2000, one blank "
               "after each value).",
               "kavenor-cli export");
  std::string file, output, frequency, delimiter;
  double from = 0.0, to = 0.0;
  bool noPulse = false, noIntervals = false;
  TextExportSettings settings;
  settings.frequency = TextExport::kDefaultFrequency;
  BeatChoice choice;
  app.add_option("RECORD", file, "the record (.pwv)")->required();
  app.add_option("-o", output, "the text file to write; - for standard output")->required();
  CLI::Option* fromOption = app.add_option("--from", from, "fragment start, seconds (default: the record's start)");
  CLI::Option* toOption = app.add_option("--to", to, "fragment end, seconds (default: the record's last sample)");
  CLI::Option* freqOption = app.add_option("--freq", frequency, "values per second, a whole number (default 100)");
  CLI::Option* delimOption =
      app.add_option("--delim", delimiter, "text after each value, at most 4 characters; \"n\" is a line break");
  app.add_flag("--no-pulse", noPulse, "leave out the pulse wave");
  app.add_flag("--no-intervals", noIntervals, "leave out the intervals and the variability figures");
  AddBeatOptions(app, choice);
  StandardChoice standard;
  AddStandardOptions(app, standard);
  bool quiet = false;
  AddQuietFlag(app, quiet);
  fromOption->check(CLI::Range(-1e9, 1e9));
  toOption->check(CLI::Range(-1e9, 1e9));

  if (const int status = ParseCommandCli11(app, args, kUsage); status >= 0) return status;
  const auto usage = [](const char* problem) {
    std::fprintf(stderr, "kavenor-cli export: %s\nusage: kavenor-cli %s\n", problem, kUsage);
    return 2;
  };
  if (freqOption->count() > 0) {
    const MString text = MString::FromUtf8(frequency);
    if (!text.IsInteger(true)) return usage("--freq wants a whole number of hertz");
    settings.frequency = TextExport::FrequencyFromText(text, settings.frequency);
  }
  if (delimOption->count() > 0) {
    const MString text = MString::FromUtf8(delimiter);
    if (text.Length() > TextExport::kDelimiterChars) return usage("--delim takes at most 4 characters");
    settings.delimiter = TextExport::DelimiterFromText(text);
  }
  settings.beats = choice.Source();
  settings.correction = choice.Correction();
  settings.pulse = !noPulse;
  settings.intervals = !noIntervals;
  settings.standard = standard.given;
  settings.standardSettings = standard.Settings();
  const bool hasFrom = fromOption->count() > 0, hasTo = toOption->count() > 0;

  PGFiles record;
  if (!OpenRecord(record, file, "export")) return 1;
  if (record.FirstMarkTime() < 0 || record.EndTime() < 0) {
    record.CloseWithoutSaving();
    std::fprintf(stderr, "kavenor-cli export: %s holds no timed samples\n", file.c_str());
    return 1;
  }
  // The fragment bars of the dialog: whole seconds within the record, whose
  // default end is its last sample, not its last time mark (the seconds after
  // the mark would be left out).
  const double first = std::trunc(record.FirstMarkTime());
  const double last = std::fmax(record.SamplesEndTime(), first);
  const auto bar = [first, last](double s) { return std::fmin(std::fmax(std::trunc(s), first), last); };
  settings.start = hasFrom ? bar(from) : first;
  settings.end = hasTo ? bar(to) : last;
  TextExport::FollowStart(settings.start, &settings.end, last);

  OutputFile target;
  if (!target.Resolve(output, "export")) {
    record.CloseWithoutSaving();
    return 1;
  }
  const bool progress = ShowProgress(quiet);
  int shown = -1;
  Failure why;
  const bool written = TextExport::Write(
      record, MString::FromUtf8(target.Path()), settings,
      [progress, &shown](int percent) {
        if (!progress || percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "Выполнено %d%%\n", percent);
      },
      &why);
  record.CloseWithoutSaving();
  if (written) return target.Deliver("export") ? 0 : 1;
  // The dialog's words when the file cannot be made; a failed write names it.
  if (why.message == TextExport::kCannotCreateText)
    std::fprintf(stderr, "%s\n", why.Text().c_str());
  else
    std::fprintf(stderr, "kavenor-cli export: writing %s failed\n", target.Shown().c_str());
  return 1;
}

}  // namespace

KAVENOR_CLI_COMMAND("export",
                    "export RECORD -o FILE|- [--from S] [--to S] [--freq HZ] [--delim TEXT] [--no-pulse] "
                    "[--no-intervals] [--beats rate|pulse] [--correction none|auto] [--preset classic|taskforce] "
                    "[--spectrum welch|lomb|ar|classic] [-q]  fragment as text",
                    Export);

}  // namespace kavenor::cli
