// kavenor-cli import: a pulse-wave recording from text or CSV as a record.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/ImportEdf.h"
#include "device/SampleImport.h"

namespace kavenor::cli {
namespace {

// Loads a whole text file into memory, takes one column of numbers from it, maps them linearly to
// the signal unit and resamples them before a record is written. Input recognised as EDF leaves
// for RunEdfImport at the start. The output path is not used until reading and parsing have
// succeeded, so bad input leaves an existing file there alone. Usage errors return 2, other
// failures 1.
constexpr long kMaxInputBytes = 1L << 30;

const char kUsage[] = "import SAMPLES -o RECORD --rate HZ [--column K|NAME] [--scale X] [--offset Y]";

// Appends to the text without clearing it, so the caller passes an empty string; after false it
// may hold part of the file.
bool ReadWhole(const std::string& path, std::string* text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t got;
  bool ok = true;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text->append(buffer, got);
    // Checked after each append, so the text can pass the limit by at most one buffer before
    // reading stops. A file of exactly 1 GiB is still accepted.
    if (static_cast<long>(text->size()) > kMaxInputBytes) {
      ok = false;
      break;
    }
  }
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

int Import(const Args& args) {
  // Has to come before the parser below, which demands --rate and does not know --signal.
  if (IsEdfImport(args)) return RunEdfImport(args);
  CLI::App app("A pulse-wave recording from text or CSV as a record: the values of one column, mapped to the "
               "signal by value x scale + offset (default: the unit's 10-bit raw values), resampled to 100 per "
               "second and measured as if they came live.",
               "kavenor-cli import");
  std::string input, output, columnText = "1";
  // With these defaults a raw 0 becomes -1, 512 becomes 0 and 1023 becomes about 0.998.
  double rate = 0.0, scale = 1.0 / 512.0, offset = -1.0;
  app.add_option("SAMPLES", input, "the text or CSV file")->required();
  app.add_option("-o", output, "the record (.pwv) to write")->required();
  app.add_option("--rate", rate, "values per second of the file")->required()->check(CLI::Range(1e-6, 100000.0));
  app.add_option("--column", columnText, "the column: its number from 1, or its name in the header (default 1)");
  app.add_option("--scale", scale, "factor from a value to the signal unit (default 1/512)")
      ->check(CLI::Range(-1e12, 1e12));
  app.add_option("--offset", offset, "added after the factor (default -1)")->check(CLI::Range(-1e12, 1e12));

  if (const int status = ParseCommandCli11(app, args, kUsage); status >= 0) return status;
  // A column is a number when it is all digits; anything else names a header.
  int column = 0;
  // The limit of five digits keeps std::stoi within int, at most 99999; a longer run of digits is
  // looked up as a header name.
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

  std::string text;
  if (!ReadWhole(input, &text)) {
    std::fprintf(stderr, "kavenor-cli import: cannot read %s\n", input.c_str());
    return 1;
  }
  std::vector<double> values;
  SampleTextError error;
  if (!numbered) column = FindSampleColumn(text, columnText, &error);
  // A column below 1 here means the name was not found; the short circuit then skips parsing and
  // keeps the lookup's error for the message.
  if (column < 1 || !ParseSampleText(text, column, &values, &error)) {
    if (error.line > 0) std::fprintf(stderr, "%s:%d: %s\n", input.c_str(), error.line, error.message.c_str());
    else std::fprintf(stderr, "%s: %s\n", input.c_str(), error.message.c_str());
    return 1;
  }
  for (double& v : values) v = v * scale + offset;
  const std::vector<double> signal = ResampleTo100(values, rate);
  // The current time goes where the EDF import passes the file's own start time.
  const ImportResult result =
      WriteImportedRecord(signal, MString::FromUtf8(output), static_cast<std::int64_t>(std::time(nullptr)));
  if (!result.ok) {
    std::fprintf(stderr, "kavenor-cli import: %s: %s\n", output.c_str(), result.error.c_str());
    return 1;
  }
  // The first count is of values read, before resampling; the seconds follow from 100 samples per
  // second, so 6000 samples print as 60.00 s.
  std::printf("imported %zu values at %g Hz: %lld samples (%.2f s), %d status entries, heart rate %.1f per minute\n",
              values.size(), rate, result.samplesWritten, result.samplesWritten * 0.01, result.statusEntries,
              result.lastHeartRate);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("import",
                    "import SAMPLES -o RECORD --rate HZ [--column K|NAME] [--scale X] [--offset Y]  text or CSV as "
                    "a record",
                    Import);

}  // namespace kavenor::cli
