#include "device/SampleImport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/HeartRateEstimator.h"
#include "analysis/MRejectionFilter.h"
#include "storage/PGFiles.h"

namespace {

constexpr double kPeriod = 0.01;

bool IsSeparator(char c) { return c == ',' || c == ';' || c == '\t' || c == ' ' || c == '\r'; }

// The field of a line, 1-based; false when the line has fewer fields.
bool Field(const char* begin, const char* end, int column, std::string* out) {
  int index = 0;
  const char* p = begin;
  for (;;) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (p >= end) return false;
    const char* start = p;
    while (p < end && !IsSeparator(*p)) ++p;
    if (++index == column) {
      out->assign(start, p);
      return true;
    }
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (p < end && (*p == ',' || *p == ';')) ++p;
  }
}

// A decimal number with a point, whatever the process locale says.
bool ParseNumber(const std::string& text, double* value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
  double v = 0.0;
  const auto [stop, problem] = std::from_chars(begin, end, v, std::chars_format::general);
  if (problem != std::errc() || stop != end || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace

bool ParseSampleText(const std::string& text, int column, std::vector<double>* values, SampleTextError* error) {
  SampleTextError e;
  std::vector<double> out;
  if (column < 1) {
    e.message = "the column must be 1 or more";
    if (error != nullptr) *error = e;
    return false;
  }
  bool first = true;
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
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (p == end || *p == '#') continue;
    std::string field;
    double v = 0.0;
    const bool hasField = Field(begin, end, column, &field);
    const bool number = hasField && ParseNumber(field, &v);
    const bool header = first && !number;
    first = false;
    if (header) continue;
    if (!hasField) {
      e.line = line;
      e.message = "column " + std::to_string(column) + " is missing";
      if (error != nullptr) *error = e;
      return false;
    }
    if (!number) {
      e.line = line;
      e.message = "'" + field.substr(0, 40) + "' is not a number";
      if (error != nullptr) *error = e;
      return false;
    }
    out.push_back(v);
  }
  if (out.empty()) {
    e.message = "no values";
    if (error != nullptr) *error = e;
    return false;
  }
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
  // The tail of the signal leaves the filter only when more comes after it: the
  // last value is held for two seconds more, and only the signal is recorded.
  const long long padded = total + 200;
  bool ok = true;
  for (long long i = 0; i < padded && result.samplesWritten < total; ++i) {
    const double x = signal[static_cast<size_t>(std::min(i, total - 1))];
    liveTime += kPeriod;
    filter.Push(&x, &liveTime, 1);
    while (filter.ReadyCount() >= kStatusSamples && result.samplesWritten < total) {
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
