#include "device/SampleImport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/HeartRateEstimator.h"
#include "analysis/MRejectionFilter.h"
#include "storage/PGFiles.h"

namespace {

constexpr double kPeriod = 0.01;
constexpr long long kPrerollSamples = 300;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The fields of one line. A line that holds a comma or a semicolon is split at
// those only, so that a field such as "2016-11-24 13:58:58.081" stays whole;
// otherwise at tabs when it holds one, else at runs of blanks. Each field is
// trimmed of blanks and of one pair of enclosing double quotes.
std::vector<std::string> Fields(const char* begin, const char* end) {
  std::vector<std::string> fields;
  bool delimited = false, tabbed = false;
  for (const char* p = begin; p < end; ++p) {
    if (*p == ',' || *p == ';') delimited = true;
    if (*p == '\t') tabbed = true;
  }
  const auto separates = [&](char c) {
    if (delimited) return c == ',' || c == ';';
    if (tabbed) return c == '\t';
    return IsBlank(c);
  };
  const char* p = begin;
  for (;;) {
    if (!delimited && !tabbed) {
      while (p < end && IsBlank(*p)) ++p;
      if (p >= end) break;
    }
    const char* start = p;
    while (p < end && !separates(*p)) ++p;
    const char* stop = p;
    while (start < stop && IsBlank(*start)) ++start;
    while (stop > start && IsBlank(stop[-1])) --stop;
    if (stop - start >= 2 && *start == '"' && stop[-1] == '"') ++start, --stop;
    fields.emplace_back(start, stop);
    if (p >= end) break;
    ++p;  // past the separator
  }
  return fields;
}

enum class Number { kOk, kNotANumber, kNotFinite, kOutOfRange };

// A decimal number with a point, whatever the process locale says.
Number ParseNumber(const std::string& text, double* value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
  double v = 0.0;
  const auto [stop, problem] = std::from_chars(begin, end, v, std::chars_format::general);
  if (problem == std::errc::result_out_of_range) return Number::kOutOfRange;
  if (problem != std::errc() || stop != end) return Number::kNotANumber;
  if (!std::isfinite(v)) return Number::kNotFinite;
  *value = v;
  return Number::kOk;
}

bool Fail(SampleTextError* error, int line, std::string message) {
  if (error != nullptr) {
    error->line = line;
    error->message = std::move(message);
  }
  return false;
}

// Calls f(line number, begin, end) for each line that is neither blank nor a
// comment, until f returns false.
template <typename F>
void ForEachLine(const std::string& text, F f) {
  int line = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = text.find('\n', pos);
    if (next == std::string::npos) next = text.size();
    ++line;
    const char* begin = text.data() + pos;
    const char* end = text.data() + next;
    pos = next + 1;
    const char* p = begin;
    while (p < end && IsBlank(*p)) ++p;
    if (p == end || *p == '#') continue;
    if (!f(line, begin, end)) return;
  }
}

}  // namespace

int FindSampleColumn(const std::string& text, const std::string& name, SampleTextError* error) {
  int found = 0, headerLine = 0;
  ForEachLine(text, [&](int line, const char* begin, const char* end) {
    headerLine = line;
    const std::vector<std::string> fields = Fields(begin, end);
    for (size_t i = 0; i < fields.size() && found == 0; ++i)
      if (fields[i] == name) found = static_cast<int>(i) + 1;
    return false;  // only the first line can be the header
  });
  if (found == 0) Fail(error, headerLine, "no column named '" + name.substr(0, 40) + "' in the header");
  return found;
}

bool ParseSampleText(const std::string& text, int column, std::vector<double>* values, SampleTextError* error) {
  if (column < 1) return Fail(error, 0, "the column must be 1 or more");
  std::vector<double> out;
  bool first = true;
  SampleTextError e;
  bool ok = true;
  ForEachLine(text, [&](int line, const char* begin, const char* end) {
    const std::vector<std::string> fields = Fields(begin, end);
    const bool hasField = static_cast<int>(fields.size()) >= column && !fields[column - 1].empty();
    double v = 0.0;
    const Number number = hasField ? ParseNumber(fields[column - 1], &v) : Number::kNotANumber;
    // The first line is a header when its field is no number at all; a value
    // that is a number but not a usable one is an error there as anywhere.
    const bool header = first && number == Number::kNotANumber;
    first = false;
    if (header) return true;
    const std::string shown = hasField ? "'" + fields[column - 1].substr(0, 40) + "'" : "";
    switch (number) {
      case Number::kOk:
        out.push_back(v);
        return true;
      case Number::kNotANumber:
        ok = hasField ? Fail(&e, line, shown + " is not a number")
                      : Fail(&e, line, "column " + std::to_string(column) + " is missing");
        return false;
      case Number::kNotFinite:
        ok = Fail(&e, line, shown + " is not a number");
        return false;
      case Number::kOutOfRange:
        ok = Fail(&e, line, shown + " is out of range");
        return false;
    }
    return false;
  });
  if (!ok) {
    if (error != nullptr) *error = e;
    return false;
  }
  if (out.empty()) return Fail(error, 0, "no values");
  if (values != nullptr) *values = std::move(out);
  return true;
}

std::vector<double> ResampleTo100(const std::vector<double>& values, double rate) {
  std::vector<double> out;
  if (values.empty() || !(rate > 0.0) || !std::isfinite(rate)) return out;
  const std::vector<double>* source = &values;
  std::vector<double> smoothed;
  const int width = static_cast<int>(std::floor(rate / 100.0 + 0.5));
  if (width > 1) {
    // A centred average over `width` input samples (an even width takes half of
    // each end sample), narrowed near the ends so that it stays centred.
    const int n = static_cast<int>(values.size());
    std::vector<double> sums(values.size() + 1, 0.0);
    for (int i = 0; i < n; ++i) sums[static_cast<size_t>(i) + 1] = sums[static_cast<size_t>(i)] + values[static_cast<size_t>(i)];
    auto sum = [&](int lo, int hi) { return sums[static_cast<size_t>(hi) + 1] - sums[static_cast<size_t>(lo)]; };
    const bool even = width % 2 == 0;
    const int k = even ? width / 2 : (width - 1) / 2;
    smoothed.resize(values.size());
    for (int i = 0; i < n; ++i) {
      const int room = std::min(i, n - 1 - i);
      double v;
      if (room < k) {
        v = sum(i - room, i + room) / (2 * room + 1);
      } else if (even) {
        v = (sum(i - k, i + k) - 0.5 * (values[static_cast<size_t>(i - k)] + values[static_cast<size_t>(i + k)])) / width;
      } else {
        v = sum(i - k, i + k) / width;
      }
      smoothed[static_cast<size_t>(i)] = v;
    }
    source = &smoothed;
  }
  const double duration = (static_cast<double>(values.size()) - 1.0) / rate;
  const long long count = static_cast<long long>(std::floor(duration / kPeriod + 1e-9)) + 1;
  out.reserve(static_cast<size_t>(count));
  for (long long k = 0; k < count; ++k) {
    const double position = static_cast<double>(k) * kPeriod * rate;  // in input samples
    const size_t i = static_cast<size_t>(position);
    const double f = position - static_cast<double>(i);
    const double a = (*source)[std::min(i, source->size() - 1)];
    const double b = (*source)[std::min(i + 1, source->size() - 1)];
    out.push_back(a + (b - a) * f);
  }
  return out;
}

ImportResult WriteImportedRecord(const std::vector<double>& signal, const MString& path, std::int64_t wallStart) {
  ImportResult result;
  double recordTime = 0.0;
  PGFiles record([&] { return wallStart + static_cast<std::int64_t>(recordTime); });
  if (!record.Create(path)) {
    result.error = "cannot create the record";
    return result;
  }
  record.Properties().Get(MString("RecordStartT")) = MString::FromInt64(wallStart);

  MRejectionFilter filter;
  filter.AddResponsePoint(0.0, 6.0);
  filter.AddResponsePoint(1.0, 8.0);
  HeartRateEstimator estimator;
  constexpr int kStatusSamples = 20;  // a status entry every 200 ms of record time
  double times[kStatusSamples], values[kStatusSamples];
  double liveTime = 0.0;
  const long long total = static_cast<long long>(signal.size());
  // A device has been measuring for a while when a recording starts; an
  // imported signal has not. The filter and the estimator first get three
  // seconds of the signal mirrored before its start (continuous at the
  // junction), so that the record does not begin with the filter's start-up
  // step and the stored rate is measured from the first second.
  const long long preroll = std::max<long long>(0, std::min<long long>(kPrerollSamples, total - 1));
  liveTime = -static_cast<double>(preroll) * kPeriod;
  for (long long k = preroll; k >= 1; --k) {
    const double x = signal[static_cast<size_t>(k)];
    filter.Push(&x, &liveTime, 1);
    liveTime += kPeriod;
  }
  liveTime -= kPeriod;  // the loop below steps before it pushes
  long long prerollLeft = preroll;
  // The tail of the signal leaves the filter only when more comes after it: the
  // last value is held for two seconds more, and only the signal is recorded.
  const long long padded = total + 200;
  bool ok = true;
  for (long long i = 0; i < padded && result.samplesWritten < total; ++i) {
    const double x = signal[static_cast<size_t>(std::min(i, total - 1))];
    liveTime += kPeriod;
    filter.Push(&x, &liveTime, 1);
    while (prerollLeft > 0 && filter.ReadyCount() > 0) {
      const int k = static_cast<int>(std::min<long long>({prerollLeft, filter.ReadyCount(), kStatusSamples}));
      if (!filter.Pop(values, times, k)) break;
      estimator.Update(times, values, k);
      prerollLeft -= k;
    }
    while (prerollLeft == 0 && filter.ReadyCount() >= kStatusSamples && result.samplesWritten < total) {
      if (!filter.Pop(values, times, kStatusSamples)) break;
      const int k = static_cast<int>(std::min<long long>(kStatusSamples, total - result.samplesWritten));
      estimator.Update(times, values, k);
      result.lastHeartRate = estimator.rate();
      if (!record.WriteSamples(values, k, kPeriod)) ok = false;
      result.samplesWritten += k;
      recordTime = record.CurrentTime();
      // The rate measured up to the end of the batch, at that record time, so
      // that every entry follows the first time mark. No amplifiers took part:
      // their codes are stored as 0.
      if (!record.WriteStatus(result.lastHeartRate, 0, 0)) ok = false;
      ++result.statusEntries;
    }
  }
  record.Close();
  result.ok = ok;
  if (!ok) result.error = "writing the record failed";
  return result;
}
