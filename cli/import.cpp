// kavenor-cli import: a pulse-wave recording from text or CSV as a record.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "cli/Command.h"
#include "cli/ImportEdf.h"
#include "device/SampleImport.h"

namespace kavenor::cli {
namespace {

constexpr long kMaxInputBytes = 1L << 30;

int Usage(const char* problem) {
  std::fprintf(stderr, "kavenor-cli import: %s\n", problem);
  std::fprintf(stderr,
               "usage: kavenor-cli import SAMPLES -o RECORD --rate HZ [--column K] [--scale X] [--offset Y]\n");
  return 2;
}

bool ParseReal(const std::string& text, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ReadWhole(const std::string& path, std::string* text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t got;
  bool ok = true;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text->append(buffer, got);
    if (static_cast<long>(text->size()) > kMaxInputBytes) {
      ok = false;
      break;
    }
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

int Import(const Args& args) {
  if (IsEdfImport(args)) return RunEdfImport(args);
  std::string input, output;
  double rate = 0.0, scale = 1.0 / 512.0, offset = -1.0, column = 1.0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--rate" && hasValue) {
      if (!ParseReal(args[++i], &rate) || rate <= 0.0 || rate > 100000.0) return Usage("--rate wants 0 ... 100000 Hz");
    } else if (a == "--column" && hasValue) {
      if (!ParseReal(args[++i], &column) || column < 1 || column > 10000 || column != static_cast<int>(column)) {
        return Usage("--column wants a whole number from 1");
      }
    } else if (a == "--scale" && hasValue) {
      if (!ParseReal(args[++i], &scale)) return Usage("--scale wants a number");
    } else if (a == "--offset" && hasValue) {
      if (!ParseReal(args[++i], &offset)) return Usage("--offset wants a number");
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      return Usage(("unexpected argument '" + a + "'").c_str());
    }
  }
  if (input.empty()) return Usage("SAMPLES is required");
  if (output.empty()) return Usage("-o RECORD is required");
  if (rate <= 0.0) return Usage("--rate HZ is required");

  std::string text;
  if (!ReadWhole(input, &text)) {
    std::fprintf(stderr, "kavenor-cli import: cannot read %s\n", input.c_str());
    return 1;
  }
  std::vector<double> values;
  SampleTextError error;
  if (!ParseSampleText(text, static_cast<int>(column), &values, &error)) {
    if (error.line > 0) std::fprintf(stderr, "%s:%d: %s\n", input.c_str(), error.line, error.message.c_str());
    else std::fprintf(stderr, "%s: %s\n", input.c_str(), error.message.c_str());
    return 1;
  }
  for (double& v : values) v = v * scale + offset;
  const std::vector<double> signal = ResampleTo100(values, rate);
  const ImportResult result =
      WriteImportedRecord(signal, MString::FromUtf8(output), static_cast<std::int64_t>(std::time(nullptr)));
  if (!result.ok) {
    std::fprintf(stderr, "kavenor-cli import: %s: %s\n", output.c_str(), result.error.c_str());
    return 1;
  }
  std::printf("imported %zu values at %g Hz: %lld samples (%.2f s), %d status entries, heart rate %.1f per minute\n",
              values.size(), rate, result.samplesWritten, result.samplesWritten * 0.01, result.statusEntries,
              result.lastHeartRate);
  return 0;
}

}  // namespace

KAVENOR_CLI_COMMAND("import",
                    "import SAMPLES -o RECORD --rate HZ [--column K] [--scale X] [--offset Y]  text or CSV as a record",
                    Import);

}  // namespace kavenor::cli
