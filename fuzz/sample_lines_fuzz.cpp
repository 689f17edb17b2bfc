// The import's file path over arbitrary text: the lines read from the file in
// blocks, each taken by the column parser, as kavenor-cli import reads them,
// must give what the whole-text reader gives (the same values, or a refusal
// at the same line), and the streamed resampling the same values as the whole
// one, finite and bounded by the input's range. The first byte picks the
// column and the rate.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "device/SampleImport.h"
#include "fuzz/FuzzSupport.h"

using fuzzsupport::Check;

namespace {

const std::string& ScratchPath() {
  static const std::string path = [] {
    if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 0);
    return fuzzsupport::MakeScratchFile("sample-lines-fuzz");
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int column = 1 + data[0] % 3;
  static const double kRates[] = {100.0, 250.0, 64.0, 1000.0, 33.3, 100000.0, 7.0, 200.0};
  const double rate = kRates[(data[0] >> 2) % 8];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string& path = ScratchPath();
  if (!fuzzsupport::Store(path, data + 1, size - 1)) return 0;

  SampleLineReader reader;
  Check(reader.Open(MString::FromUtf8(path)));
  SampleColumnParser parser(column);
  std::vector<double> streamed;
  std::string line;
  int number = 0, last = 0;
  Failure error;
  bool bad = false;
  for (;;) {
    const SampleLineReader::Result r = reader.Next(&line, &number, &error);
    if (r == SampleLineReader::kEnd) break;
    Check(r == SampleLineReader::kLine);  // no line of a fuzz input comes near 1 MB
    Check(number == last + 1 && line.find('\n') == std::string::npos);
    last = number;
    if (!SampleLineReader::IsContent(line)) continue;
    double v = 0.0;
    const SampleColumnParser::Result got = parser.Line(number, line.data(), line.data() + line.size(), &v, &error);
    if (got == SampleColumnParser::kBad) {
      // The line told is this one, or an earlier one it shows to be wrong
      // (a start time that no rate follows).
      Check(!error.message.IsEmpty() && error.line >= 1 && error.line <= number);
      bad = true;
      break;
    }
    if (got == SampleColumnParser::kValue) {
      Check(std::isfinite(v));
      streamed.push_back(v);
    }
  }

  std::vector<double> whole{42.0};
  Failure wholeError;
  const bool parsed = ParseSampleText(text, column, &whole, &wholeError);
  if (bad) {
    Check(!parsed && wholeError.line == error.line);
    return 0;
  }
  if (streamed.empty()) {
    Check(!parsed && whole.size() == 1 && whole[0] == 42.0);
    return 0;
  }
  Check(parsed && whole == streamed);

  const std::vector<double> resampled = ResampleTo100(streamed, rate);
  Resampler100 stream(rate);
  std::vector<double> pieces;
  for (double v : streamed) stream.Push(v, &pieces);
  stream.Finish(&pieces);
  Check(pieces.size() == resampled.size());
  // Output at 100 per second: as long as the input lasts, to a sample.
  const double seconds = static_cast<double>(streamed.size()) / rate;
  Check(static_cast<double>(resampled.size()) <= seconds * 100.0 + 2.0);
  const auto [lo, hi] = std::minmax_element(streamed.begin(), streamed.end());
  const double largest = std::max(std::fabs(*lo), std::fabs(*hi));
  const double slack = 1e-9 * largest;
  for (size_t i = 0; i < resampled.size(); ++i) {
    const double v = resampled[i];
    // Averages and interpolations of the input stay within its range; the
    // running sums of values near a double's limit may overflow (the record
    // then saturates), which must show in both ways alike.
    if (largest < 1e300) Check(std::isfinite(v) && v >= *lo - slack && v <= *hi + slack);
    Check(pieces[i] == v || std::fabs(pieces[i] - v) <= 1e-9 * std::max(1.0, std::fabs(v)) ||
          (std::isnan(pieces[i]) && std::isnan(v)));
  }
  return 0;
}
