// The import's text reader and the beat detector over arbitrary text: values
// that are read are finite, a refusal leaves the output untouched and names a
// line of the text, and beats found on whatever was read are finite and in
// order.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/PulseBeatDetector.h"
#include "device/SampleImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  Failure error;
  int named = 0;
  const bool found = FindSampleColumn(text, "hr", &named, &error);
  if (named < 0 || found != (named > 0) || (!found && (error.line < 0 || error.line > lines))) std::abort();
  for (int column : {1, 2, named}) {
    std::vector<double> values = {42.0};
    Failure e;
    if (!ParseSampleText(text, column, &values, &e)) {
      if (values.size() != 1 || values[0] != 42.0 || e.line < 0 || e.line > lines || e.message.IsEmpty()) std::abort();
      continue;
    }
    if (values.empty()) std::abort();
    std::vector<double> times(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      if (!std::isfinite(values[i])) std::abort();
      times[i] = 0.01 * static_cast<double>(i);
    }
    PulseBeatDetector detector;
    detector.Feed(times.data(), values.data(), static_cast<int>(values.size()));
    detector.Finish();
    double last = -1.0;
    for (double t : detector.Beats()) {
      if (!std::isfinite(t) || t < last) std::abort();
      last = t;
    }
  }
  return 0;
}
