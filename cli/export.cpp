// kavenor-cli export RECORD -o FILE [--from S] [--to S] [--freq HZ] [--delim TEXT]
// [--no-pulse] [--no-intervals]: the text export of a record fragment with the
// export dialog's defaults and rules (whole record in whole seconds, 100 Hz
// limited to 10 ... 2000, one space, "n" in the delimiter for a line break,
// both parts). Progress goes to standard error. The record is only read.
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/Command.h"
#include "cli/IndexOutput.h"
#include "core/SysUtils.h"
#include "storage/PGFiles.h"
#include "storage/export/TextExport.h"

namespace kavenor::cli {
namespace {

int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "kavenor-cli export: %s\n", problem.c_str());
  std::fprintf(stderr, "usage: kavenor-cli export RECORD -o FILE [--from S] [--to S] [--freq HZ] [--delim TEXT] "
                       "[--no-pulse] [--no-intervals]\n");
  return 2;
}

int Export(const Args& args) {
  std::string file, output;
  bool hasFrom = false, hasTo = false;
  double from = 0.0, to = 0.0;
  TextExportSettings settings;
  settings.frequency = TextExport::kDefaultFrequency;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--from" && hasValue) {
      if (!ParseReal(args[++i], &from)) return Usage("--from wants seconds");
      hasFrom = true;
    } else if (a == "--to" && hasValue) {
      if (!ParseReal(args[++i], &to)) return Usage("--to wants seconds");
      hasTo = true;
    } else if (a == "--freq" && hasValue) {
      const MString text = MString::FromUtf8(args[++i]);
      if (!text.IsInteger(true)) return Usage("--freq wants a whole number of hertz");
      settings.frequency = TextExport::FrequencyFromText(text, settings.frequency);
    } else if (a == "--delim" && hasValue) {
      const MString text = MString::FromUtf8(args[++i]);
      if (text.Length() > TextExport::kDelimiterChars) return Usage("--delim takes at most 4 characters");
      settings.delimiter = TextExport::DelimiterFromText(text);
    } else if (a == "--no-pulse") {
      settings.pulse = false;
    } else if (a == "--no-intervals") {
      settings.intervals = false;
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      return Usage("unexpected argument '" + a + "'");
    }
  }
  if (file.empty() || output.empty()) return Usage("");

  const MString path = MString::FromUtf8(file);
  PGFiles record;
  if (!PathExists(path) || !record.Open(path)) {
    std::fprintf(stderr, "kavenor-cli export: cannot open %s\n", file.c_str());
    return 1;
  }
  if (record.FirstMarkTime() < 0 || record.EndTime() < 0) {
    record.CloseWithoutSaving();
    std::fprintf(stderr, "kavenor-cli export: %s holds no timed samples\n", file.c_str());
    return 1;
  }
  // The fragment bars of the dialog: whole seconds within the record.
  const double first = std::trunc(record.FirstMarkTime());
  const double last = std::trunc(record.EndTime());
  const auto bar = [first, last](double s) { return std::fmin(std::fmax(std::trunc(s), first), last); };
  settings.start = hasFrom ? bar(from) : first;
  settings.end = hasTo ? bar(to) : last;
  TextExport::FollowStart(settings.start, &settings.end, last);

  int shown = -1;
  const TextExport::Result result =
      TextExport::Write(record, MString::FromUtf8(output), settings, [&shown](int percent) {
        if (percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "Выполнено %d%%\n", percent);
      });
  record.CloseWithoutSaving();
  switch (result) {
    case TextExport::Result::kDone:
      return 0;
    case TextExport::Result::kCannotCreate:
      std::fprintf(stderr, "%s\n", MString(TextExport::kCannotCreateText).Utf8().c_str());
      return 1;
    case TextExport::Result::kWriteFailed:
      std::fprintf(stderr, "kavenor-cli export: writing %s failed\n", output.c_str());
      return 1;
  }
  return 1;
}

}  // namespace

KAVENOR_CLI_COMMAND("export",
                    "export RECORD -o FILE [--from S] [--to S] [--freq HZ] [--delim TEXT] [--no-pulse] "
                    "[--no-intervals]  fragment as text",
                    Export);

}  // namespace kavenor::cli
