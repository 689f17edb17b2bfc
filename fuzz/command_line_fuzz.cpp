// The command-line parsers over arbitrary words: the program's own (its
// switches and the record path a file manager or a shell hands over) and
// kavenor-cli's number and pulse-wave point options. The input's words are
// separated by NUL bytes, as they arrive in argv.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "cli/IndexOutput.h"
#include "fuzz/FuzzSupport.h"

namespace {

using fuzzsupport::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size && words.size() <= 64; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }

  const bool simulated = !words.empty() && !words[0].empty() && (words[0][0] & 1) != 0;
  const StartArguments start = ParseStartArguments(words, simulated ? "1" : nullptr);
  bool sawSimulated = simulated, sawAutomation = false;
  size_t kept = 0;
  for (const std::string& w : words) {
    sawSimulated = sawSimulated || w == "--simulated-sensor";
    sawAutomation = sawAutomation || w == "--automation";
    if (w != "--simulated-sensor" && w != "--automation") kept += w.size() + 1;
  }
  Check(start.simulatedSensor == sawSimulated && start.automation == sawAutomation);
  Check(start.commandLinePath.Find(u"\"") < 0);
  // Every byte kept is at most one UTF-16 unit (a bad byte becomes U+FFFD).
  Check(static_cast<size_t>(start.commandLinePath.Length()) <= kept);
  if (IsRecordCommandLine(start.commandLinePath)) Check(start.commandLinePath.Find(u".pwv") >= 3);

  for (const std::string& w : words) {
    double value = 12345.0;
    if (kavenor::cli::ParseReal(w, &value)) {
      Check(std::isfinite(value));
    } else {
      Check(value == 12345.0);
    }
    double times[kPulsePointCount], amplitudes[kPulsePointCount];
    for (int i = 0; i < kPulsePointCount; ++i) times[i] = amplitudes[i] = -7.0;
    if (kavenor::cli::ParsePoints(w, times, amplitudes)) {
      size_t commas = 0;
      for (char c : w) commas += c == ',';
      Check(commas == static_cast<size_t>(kPulsePointCount - 1));
      for (int i = 0; i < kPulsePointCount; ++i) Check(std::isfinite(times[i]) && std::isfinite(amplitudes[i]));
    } else {
      for (int i = 0; i < kPulsePointCount; ++i) Check(times[i] == -7.0 && amplitudes[i] == -7.0);
    }
  }
  return 0;
}
