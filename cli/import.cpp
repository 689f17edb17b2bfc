// kavenor-cli import: a pulse-wave recording from text or CSV as a record;
// "-" reads the text from standard input (copied to a temporary file first:
// the text is read twice, checked whole before any record is written).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/CommandInputs.h"
#include "cli/ImportEdf.h"
#include "device/SampleImport.h"

namespace kavenor::cli {
namespace {

const char kUsage[] = "import SAMPLES|- -o RECORD --rate HZ [--column K|NAME] [--scale X] [--offset Y]";

// One pass over the lines of the file: each value of the column to `value`
// (a null function only checks them). False, *error filled, at the first
// bad line or a line over 1 MB, or when the file cannot be read (line -1).
// `column` 0: the column named `name` in the header, found on the way and
// given back. The parser is left as the pass ends it, with what the file's
// preamble stated.
bool ReadColumn(const std::string& path, int* column, const std::string& name, const std::function<void(double)>& value,
                long long* count, Failure* error, std::optional<SampleColumnParser>* parser) {
  SampleLineReader reader;
  if (!reader.Open(MString::FromUtf8(path))) {
    error->line = -1;
    return Fail(error, "cannot read the file");
  }
  std::string line;
  int number = 0;
  if (*column > 0) parser->emplace(*column);
  else parser->emplace(name);
  *count = 0;
  for (;;) {
    const SampleLineReader::Result r = reader.Next(&line, &number, error);
    if (r == SampleLineReader::kError) return false;
    if (r == SampleLineReader::kEnd) break;
    if (!SampleLineReader::IsContent(line)) continue;
    double v = 0.0;
    const SampleColumnParser::Result got = (*parser)->Line(number, line.data(), line.data() + line.size(), &v, error);
    if (got == SampleColumnParser::kBad) return false;
    if (got == SampleColumnParser::kValue) {
      ++*count;
      if (value) value(v);
    }
  }
  if ((*parser)->Column() == 0) {
    FindSampleColumn(std::string(), name, column, error);
    return false;
  }
  *column = (*parser)->Column();
  if (*count == 0) {
    error->line = 0;
    return Fail(error, "no values");
  }
  return true;
}

int Import(const Args& args) {
  if (IsEdfImport(args)) return RunEdfImport(args);
  CLI::App app("A pulse-wave recording from text or CSV as a record: the values of one column, mapped to the "
               "signal by value x scale + offset (default: the unit's 10-bit raw values), resampled to 100 per "
               "second and measured as if they came live.",
               "kavenor-cli import");
  std::string input, output, columnText = "1";
  double rate = 0.0, scale = 1.0 / 512.0, offset = -1.0;
  app.add_option("SAMPLES", input, "the text or CSV file; - for standard input")->required();
  app.add_option("-o", output, "the record (.pwv) to write")->required();
  app.add_option("--rate", rate, "values per second of the file")->required()->check(CLI::Range(1e-6, 100000.0));
  app.add_option("--column", columnText, "the column: its number from 1, or its name in the header (default 1)");
  app.add_option("--scale", scale, "factor from a value to the signal unit (default 1/512)")
      ->check(CLI::Range(-1e12, 1e12));
  app.add_option("--offset", offset, "added after the factor (default -1)")->check(CLI::Range(-1e12, 1e12));
  bool quiet = false;
  AddQuietFlag(app, quiet);

  if (const int status = ParseCommandCli11(app, args, kUsage); status >= 0) return status;
  // A column is a number when it is all digits; anything else names a header.
  int column = 0;
  const bool numbered = !columnText.empty() && columnText.size() <= 5 &&
                        columnText.find_first_not_of("0123456789") == std::string::npos;
  if (numbered) {
    column = std::stoi(columnText);
    if (column < 1) {
      std::fprintf(stderr, "kavenor-cli import: --column wants a number from 1 or a header name\nusage: kavenor-cli %s\n",
                   kUsage);
      return 2;
    }
  }

  // The file is read twice, as a stream: first checked whole, so that a bad
  // line anywhere leaves no record behind, then turned into the record.
  // Memory stays bounded however large the file is.
  InputFile source;
  if (!source.Resolve(input, "import")) return 1;
  input = source.Path();
  const std::string shown = source.Shown();
  Failure error;
  long long count = 0;
  std::optional<SampleColumnParser> parser;
  if (!ReadColumn(input, &column, numbered ? std::string() : columnText, nullptr, &count, &error, &parser)) {
    if (error.line < 0) {
      std::fprintf(stderr, "kavenor-cli import: cannot read %s\n", shown.c_str());
    } else if (error.line > 0 && error.column > 0 && error.columns > 1) {
      // Among several columns the line alone does not say which value is meant.
      const std::string& header = parser->ColumnName();
      const std::string named = header.empty() ? std::string() : " (" + header.substr(0, 40) + ")";
      std::fprintf(stderr, "%s:%d: column %d%s: %s\n", shown.c_str(), error.line, error.column, named.c_str(),
                   error.Text().c_str());
    } else if (error.line > 0) {
      std::fprintf(stderr, "%s:%d: %s\n", shown.c_str(), error.line, error.Text().c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", shown.c_str(), error.Text().c_str());
    }
    return 1;
  }
  // A rate stated in the file that --rate contradicts would stretch or squeeze
  // every interval: refused rather than guessed.
  if (parser->StatedRate() > 0.0 && std::fabs(parser->StatedRate() - rate) > 1e-6 * rate) {
    std::fprintf(stderr, "%s:%d: the file gives %g values per second, --rate %g\n", shown.c_str(),
                 parser->StatedRateLine(), parser->StatedRate(), rate);
    return 1;
  }
  Resampler100 resampler(rate);
  // A start the file states is when the recording was made; otherwise the
  // record starts now, as a recording would.
  const std::int64_t stated = parser->StatedStart();
  ImportedRecordWriter writer(MString::FromUtf8(output),
                              stated > 0 ? stated : static_cast<std::int64_t>(std::time(nullptr)));
  std::vector<double> ready;
  const auto feed = [&] {
    for (double x : ready) writer.Push(x);
    ready.clear();
  };
  long long again = 0;
  if (!ReadColumn(
          input, &column, std::string(),
          [&](double v) {
            resampler.Push(v * scale + offset, &ready);
            feed();
          },
          &again, &error, &parser) ||
      again != count) {
    writer.Finish(nullptr, nullptr);
    ::unlink(output.c_str());
    std::fprintf(stderr, "kavenor-cli import: %s changed while it was read\n", shown.c_str());
    return 1;
  }
  resampler.Finish(&ready);
  feed();
  ImportResult result;
  if (!writer.Finish(&result, &error)) {
    std::fprintf(stderr, "kavenor-cli import: %s: %s\n", output.c_str(), error.Text().c_str());
    return 1;
  }
  if (quiet) return 0;
  std::printf("imported %lld values at %g Hz: %lld samples (%.2f s), %d status entries, heart rate %.1f per minute\n",
              count, rate, result.samplesWritten, result.samplesWritten * 0.01, result.statusEntries,
              result.lastHeartRate);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("import",
                    "import SAMPLES -o RECORD --rate HZ [--column K|NAME] [--scale X] [--offset Y]  text or CSV as "
                    "a record",
                    Import);

}  // namespace kavenor::cli
