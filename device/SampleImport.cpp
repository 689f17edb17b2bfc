#include "device/SampleImport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>

#include "analysis/HeartRateEstimator.h"
#include "analysis/MRejectionFilter.h"
#include "storage/PGFiles.h"

namespace {

constexpr double kPeriod = 0.01;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The fields of one line split at `separator` when the line holds it, else at
// tabs when it holds one, else at runs of blanks. Each field is trimmed of
// blanks and of one pair of enclosing double quotes.
std::vector<std::string> Fields(const char* begin, const char* end, char separator) {
  std::vector<std::string> fields;
  bool delimited = false, tabbed = false;
  for (const char* p = begin; p < end; ++p) {
    if (separator != 0 && *p == separator) delimited = true;
    if (*p == '\t') tabbed = true;
  }
  const auto separates = [&](char c) {
    if (delimited) return c == separator;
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

// The separator a line chooses for the file: the semicolon of European
// spreadsheets first (their commas are decimal), then tabs, then commas.
char ChooseSeparator(const char* begin, const char* end) {
  bool tab = false, comma = false;
  for (const char* p = begin; p < end; ++p) {
    if (*p == ';') return ';';
    if (*p == '\t') tab = true;
    if (*p == ',') comma = true;
  }
  return tab ? '\t' : comma ? ',' : 0;
}

enum class Number { kOk, kNotANumber, kNotFinite, kOutOfRange };

// A decimal number with a point, or with one comma in its place when
// `decimalComma`, whatever the process locale says.
Number ParseNumber(const std::string& text, double* value, bool decimalComma = false) {
  std::string copy;
  const std::string* t = &text;
  if (decimalComma) {
    const size_t comma = text.find(',');
    if (comma != std::string::npos) {
      // "1.234,5" and "1,2,3" are not one number.
      if (text.find(',', comma + 1) != std::string::npos || text.find('.') != std::string::npos)
        return Number::kNotANumber;
      copy = text;
      copy[comma] = '.';
      t = &copy;
    }
  }
  const char* begin = t->data();
  const char* end = begin + t->size();
  if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
  double v = 0.0;
  const auto [stop, problem] = std::from_chars(begin, end, v, std::chars_format::general);
  if (problem == std::errc::result_out_of_range) return Number::kOutOfRange;
  if (problem != std::errc() || stop != end) return Number::kNotANumber;
  if (!std::isfinite(v)) return Number::kNotFinite;
  *value = v;
  return Number::kOk;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

const char* SkipByteOrderMark(const char* begin, const char* end) {
  return end - begin >= 3 && std::memcmp(begin, kByteOrderMark, 3) == 0 ? begin + 3 : begin;
}

// "Key: value": a key that starts with a letter and holds words (letters,
// digits, blanks, brackets, "_-./"), a colon, then a blank or the end; no
// semicolon or tab anywhere, which a header or a line of values would have.
bool KeyedLine(const char* begin, const char* end, std::string* key, std::string* value) {
  const char* p = begin;
  while (p < end && IsBlank(*p)) ++p;
  const char* keyStart = p;
  const auto letter = [](unsigned char c) { return std::isalpha(c) != 0 || c >= 0x80; };
  if (p == end || !letter(static_cast<unsigned char>(*p))) return false;
  for (const char* q = begin; q < end; ++q)
    if (*q == ';' || *q == '\t') return false;
  while (p < end && *p != ':') {
    const auto c = static_cast<unsigned char>(*p);
    if (!letter(c) && std::isdigit(c) == 0 && std::strchr(" _-./()[]", c) == nullptr) return false;
    ++p;
  }
  if (p == end || (p + 1 < end && !IsBlank(p[1]))) return false;
  const char* keyEnd = p;
  while (keyEnd > keyStart && IsBlank(keyEnd[-1])) --keyEnd;
  const char* v = p + 1;
  const char* vEnd = end;
  while (v < vEnd && IsBlank(*v)) ++v;
  while (vEnd > v && IsBlank(vEnd[-1])) --vEnd;
  key->assign(keyStart, keyEnd);
  value->assign(v, vEnd);
  return true;
}

bool StatesRate(std::string key) {
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key.find("rate") != std::string::npos || key.find("freq") != std::string::npos || key == "fs" ||
         key.find("\xD0\xB0\xD1\x81\xD1\x82\xD0\xBE\xD1\x82") != std::string::npos;  // "астот", of "Частота"
}

// The Unix seconds of 2000-01-01 and 2100-01-01: a first line in between is
// a start time, not a sample (no sensor's raw value comes near 1e9).
constexpr double kUnixStartLow = 946684800.0;
constexpr double kUnixStartHigh = 4102444800.0;
constexpr double kHighestRate = 100000.0;

// The one number that every field of the line holds; false when they differ
// or one is no number.
bool RepeatedNumber(const char* begin, const char* end, double* value) {
  const std::vector<std::string> fields = Fields(begin, end, ChooseSeparator(begin, end));
  if (fields.empty()) return false;
  double first = 0.0;
  for (size_t i = 0; i < fields.size(); ++i) {
    double v = 0.0;
    if (ParseNumber(fields[i], &v) != Number::kOk) return false;
    if (i == 0) first = v;
    else if (v != first) return false;
  }
  *value = first;
  return true;
}

// A failure about line `line` of the input (0: the input as a whole, -1: it
// could not be read).
bool FailAt(Failure* why, int line, const std::string& message) {
  if (why != nullptr) why->line = line;
  return Fail(why, message);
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
    if (pos == 0) begin = SkipByteOrderMark(begin, end);
    pos = next + 1;
    const char* p = begin;
    while (p < end && IsBlank(*p)) ++p;
    if (p == end || *p == '#') continue;
    if (!f(line, begin, end)) return;
  }
}

}  // namespace

bool FindSampleColumn(const std::string& text, const std::string& name, int* column, Failure* why) {
  SampleColumnParser parser(name);
  Failure e;
  ForEachLine(text, [&](int line, const char* begin, const char* end) {
    double v = 0.0;
    return parser.Line(line, begin, end, &v, &e) == SampleColumnParser::kSkipped && parser.Column() == 0;
  });
  if (parser.Column() == 0) {
    if (e.message.IsEmpty()) return FailAt(why, 0, "no column named '" + name.substr(0, 40) + "' in the header");
    if (why != nullptr) *why = e;
    return false;
  }
  if (column != nullptr) *column = parser.Column();
  return true;
}

SampleColumnParser::SampleColumnParser(int column) : column_(column) {}

SampleColumnParser::SampleColumnParser(const std::string& name) : column_(0), name_(name) {}

SampleColumnParser::Result SampleColumnParser::Preamble(int line, const char* begin, const char* end, Failure* why) {
  ++preambleLines_;
  double v = 0.0;
  if (unixStartLine_ > 0) {
    // The line after an Empatica-style start time must be its rate.
    if (RepeatedNumber(begin, end, &v) && v > 0.0 && v <= kHighestRate) {
      statedRate_ = v;
      statedRateLine_ = line;
      statedStart_ = static_cast<std::int64_t>(unixStart_);
      unixStartLine_ = 0;
      return kSkipped;
    }
    FailAt(why, unixStartLine_, "a start time (Unix seconds) without the rate on the next line");
    return kBad;
  }
  if (preambleLines_ == 1 && RepeatedNumber(begin, end, &v) && v >= kUnixStartLow && v < kUnixStartHigh) {
    unixStart_ = v;
    unixStartLine_ = line;
    return kSkipped;
  }
  std::string key, value;
  if (!KeyedLine(begin, end, &key, &value)) return kValue;  // not part of the preamble
  if (StatesRate(key)) {
    // "64 Hz", "64,0 Hz", "64": a number, then at most a unit.
    std::string number = value.substr(0, value.find(' '));
    std::string unit = value.size() > number.size() ? value.substr(number.size() + 1) : std::string();
    while (!unit.empty() && IsBlank(unit.front())) unit.erase(unit.begin());
    const bool knownUnit = unit.empty() || unit == "Hz" || unit == "hz" || unit == "HZ" || unit == "\xD0\x93\xD1\x86";
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "Hz") == 0 && unit.empty()) number.resize(number.size() - 2);
    double rate = 0.0;
    if (!knownUnit || ParseNumber(number, &rate, true) != Number::kOk || rate <= 0.0 || rate > kHighestRate) {
      FailAt(why, line, "the rate '" + value.substr(0, 40) + "' is not a number of values per second");
      return kBad;
    }
    statedRate_ = rate;
    statedRateLine_ = line;
  }
  return kSkipped;
}

SampleColumnParser::Result SampleColumnParser::Line(int line, const char* begin, const char* end, double* value,
                                                    Failure* why) {
  if (!started_) begin = SkipByteOrderMark(begin, end);
  started_ = true;
  if (first_) {
    const Result preamble = Preamble(line, begin, end, why);
    if (preamble != kValue) return preamble;
    // The first line after the preamble chooses the separator, once.
    const char chosen = ChooseSeparator(begin, end);
    separator_ = chosen == ';' ? Separator::kSemicolon
                 : chosen == '\t' ? Separator::kTab
                 : chosen == ',' ? Separator::kComma
                                 : Separator::kBlanks;
  }
  const char separator = separator_ == Separator::kSemicolon ? ';'
                         : separator_ == Separator::kTab     ? '\t'
                         : separator_ == Separator::kComma   ? ','
                                                             : 0;
  if (!first_) {
    // A keyed line among the values may still split into a number ("Sample
    // rate: 64 Hz" at blanks); it is never one.
    std::string key, keyed;
    if (KeyedLine(begin, end, &key, &keyed)) {
      FailAt(why, line,
             "'" + std::string(begin, std::min<size_t>(40, static_cast<size_t>(end - begin))) +
                 "' stands among the values");
      return kBad;
    }
  }
  const std::vector<std::string> fields = Fields(begin, end, separator);
  if (first_ && column_ == 0) {
    // The header names the column.
    first_ = false;
    for (size_t i = 0; i < fields.size() && column_ == 0; ++i)
      if (fields[i] == name_) column_ = static_cast<int>(i) + 1;
    if (column_ == 0) {
      FailAt(why, line, "no column named '" + name_.substr(0, 40) + "' in the header");
      return kBad;
    }
    columnName_ = name_;
    return kSkipped;
  }
  const bool hasField = static_cast<int>(fields.size()) >= column_ && !fields[static_cast<size_t>(column_ - 1)].empty();
  double v = 0.0;
  const Number number = hasField ? ParseNumber(fields[static_cast<size_t>(column_ - 1)], &v, separator != ',')
                                 : Number::kNotANumber;
  // The first line is a header when its field is no number at all; a value
  // that is a number but not a usable one is an error there as anywhere.
  const bool header = first_ && number == Number::kNotANumber;
  first_ = false;
  if (header) {
    if (hasField) columnName_ = fields[static_cast<size_t>(column_ - 1)];
    return kSkipped;
  }
  const std::string shown = hasField ? "'" + fields[static_cast<size_t>(column_ - 1)].substr(0, 40) + "'" : "";
  if (number != Number::kOk && why != nullptr) {
    why->column = column_;
    why->columns = static_cast<int>(fields.size());
  }
  switch (number) {
    case Number::kOk:
      *value = v;
      return kValue;
    case Number::kNotANumber:
      if (hasField)
        FailAt(why, line, shown + " is not a number");
      else
        FailAt(why, line, "column " + std::to_string(column_) + " is missing");
      return kBad;
    case Number::kNotFinite: FailAt(why, line, shown + " is not a number"); return kBad;
    case Number::kOutOfRange: FailAt(why, line, shown + " is out of range"); return kBad;
  }
  return kBad;
}

bool ParseSampleText(const std::string& text, int column, std::vector<double>* values, Failure* why) {
  if (column < 1) return FailAt(why, 0, "the column must be 1 or more");
  std::vector<double> out;
  SampleColumnParser parser(column);
  Failure e;
  bool ok = true;
  ForEachLine(text, [&](int line, const char* begin, const char* end) {
    double v = 0.0;
    switch (parser.Line(line, begin, end, &v, &e)) {
      case SampleColumnParser::kValue:
        out.push_back(v);
        return true;
      case SampleColumnParser::kSkipped:
        return true;
      case SampleColumnParser::kBad:
        ok = false;
        return false;
    }
    return false;
  });
  if (!ok) {
    if (why != nullptr) *why = e;
    return false;
  }
  if (out.empty()) return FailAt(why, 0, "no values");
  if (values != nullptr) *values = std::move(out);
  return true;
}

namespace {
void StripByteOrderMark(std::string* line) {
  if (line->compare(0, 3, kByteOrderMark) == 0) line->erase(0, 3);
}
}  // namespace

// Lines of a file read in blocks: memory bounded by the longest line allowed.
bool SampleLineReader::Open(const MString& path) {
  Close();
  file_ = std::fopen(path.Utf8().c_str(), "rb");
  line_ = 0;
  at_ = 0;
  filled_ = 0;
  failed_ = false;
  return file_ != nullptr;
}

void SampleLineReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

SampleLineReader::~SampleLineReader() { Close(); }

SampleLineReader::Result SampleLineReader::Next(std::string* line, int* number, Failure* why) {
  line->clear();
  if (file_ == nullptr) return kEnd;
  // Line numbers are ints: a file of more lines (blank ones cost a byte each)
  // is refused rather than counted round to negative numbers.
  if (line_ == std::numeric_limits<int>::max()) {
    FailAt(why, line_, "the file has more than " + std::to_string(line_) + " lines");
    return kError;
  }
  bool any = false;
  for (;;) {
    if (at_ == filled_) {
      filled_ = std::fread(block_, 1, sizeof block_, file_);
      at_ = 0;
      if (filled_ == 0) {
        if (std::ferror(file_)) {
          failed_ = true;
          FailAt(why, -1, "the file cannot be read");
          return kError;
        }
        if (!any) return kEnd;
        *number = ++line_;
        if (*number == 1) StripByteOrderMark(line);
        return kLine;
      }
    }
    any = true;
    const char* from = block_ + at_;
    const auto* stop = static_cast<const char*>(std::memchr(from, '\n', filled_ - at_));
    const size_t take = stop != nullptr ? static_cast<size_t>(stop - from) : filled_ - at_;
    if (line->size() + take > kMaxLineBytes) {
      FailAt(why, line_ + 1, "the line is longer than 1 MB");
      return kError;
    }
    line->append(from, take);
    at_ += take;
    if (stop != nullptr) {
      ++at_;
      *number = ++line_;
      if (*number == 1) StripByteOrderMark(line);
      return kLine;
    }
  }
}

bool SampleLineReader::IsContent(const std::string& line) {
  size_t p = 0;
  while (p < line.size() && IsBlank(line[p])) ++p;
  return p < line.size() && line[p] != '#';
}

Resampler100::Resampler100(double rate) : rate_(rate) {
  valid_ = rate > 0.0 && std::isfinite(rate);
  if (!valid_) return;
  width_ = static_cast<int>(std::floor(rate / 100.0 + 0.5));
  even_ = width_ % 2 == 0;
  k_ = width_ <= 1 ? 0 : (even_ ? width_ / 2 : (width_ - 1) / 2);
  sums_.push_back(0.0);
}

double Resampler100::Sum(int64_t lo, int64_t hi) const {
  return sums_[static_cast<size_t>(hi + 1 - sumsBase_)] - sums_[static_cast<size_t>(lo - sumsBase_)];
}

double Resampler100::Value(int64_t i) const { return values_[static_cast<size_t>(i - valuesBase_)]; }

// The source value i: the input itself, or above 100 per second its centred
// average, narrowed near the ends (n: the input count, -1 while unknown; the
// caller knows the input reaches i + k).
double Resampler100::Source(int64_t i, int64_t n) const {
  if (width_ <= 1) return Value(i);
  const int64_t toEnd = n < 0 ? k_ : n - 1 - i;
  const int room = static_cast<int>(std::min<int64_t>(i, toEnd));
  if (room < k_) return Sum(i - room, i + room) / (2 * room + 1);
  if (even_) return (Sum(i - k_, i + k_) - 0.5 * (Value(i - k_) + Value(i + k_))) / width_;
  return Sum(i - k_, i + k_) / width_;
}

void Resampler100::Emit(int64_t known, int64_t n, std::vector<double>* out) {
  // Outputs whose two source values are known; at the end (n known) up to
  // the count of the whole input, the last source value held.
  const int64_t count = n < 0 ? -1 : static_cast<int64_t>(std::floor((static_cast<double>(n) - 1.0) / rate_ / kPeriod + 1e-9)) + 1;
  for (;; ++next_) {
    if (n >= 0 && next_ >= count) break;
    const double position = static_cast<double>(next_) * kPeriod * rate_;  // in input samples
    const auto i = static_cast<int64_t>(position);
    if (n < 0 && i + 1 >= known) break;
    const double f = position - static_cast<double>(i);
    const double a = source_[static_cast<size_t>(std::min(i, n < 0 ? i : n - 1) - sourceBase_)];
    const double b = source_[static_cast<size_t>(std::min(i + 1, n < 0 ? i + 1 : n - 1) - sourceBase_)];
    out->push_back(a + (b - a) * f);
  }
  // What no later output needs.
  const double position = static_cast<double>(next_) * kPeriod * rate_;
  const int64_t keepFrom = std::min<int64_t>(static_cast<int64_t>(position), known - 1);
  while (sourceBase_ < keepFrom && !source_.empty()) {
    source_.pop_front();
    ++sourceBase_;
  }
}

void Resampler100::Push(double value, std::vector<double>* out) {
  if (!valid_) return;
  values_.push_back(value);
  running_ += value;
  sums_.push_back(running_);
  ++n_;
  // Source values up to the one whose window the new input completes.
  for (; sourceKnown_ + k_ < n_; ++sourceKnown_) source_.push_back(Source(sourceKnown_, -1));
  Emit(sourceKnown_, -1, out);
  // Inputs and sums before the oldest window still to come.
  const int64_t need = sourceKnown_ - k_;
  while (valuesBase_ < need && !values_.empty()) {
    values_.pop_front();
    ++valuesBase_;
  }
  while (sumsBase_ < need && sums_.size() > 1) {
    sums_.pop_front();
    ++sumsBase_;
  }
}

void Resampler100::Finish(std::vector<double>* out) {
  if (!valid_ || n_ == 0) return;
  for (; sourceKnown_ < n_; ++sourceKnown_) source_.push_back(Source(sourceKnown_, n_));
  Emit(sourceKnown_, n_, out);
}

std::vector<double> ResampleTo100(const std::vector<double>& values, double rate) {
  std::vector<double> out;
  if (values.empty()) return out;
  Resampler100 resampler(rate);
  if (!resampler.Valid()) return out;
  for (double v : values) resampler.Push(v, &out);
  resampler.Finish(&out);
  return out;
}

ImportedRecordWriter::ImportedRecordWriter(const MString& path, std::int64_t wallStart)
    : wallStart_(wallStart), record_([this] { return wallStart_ + static_cast<std::int64_t>(recordTime_); }) {
  if (!record_.Create(path)) {
    failed_ = true;
    return;
  }
  record_.Properties().Get(MString("RecordStartT")) = MString::FromInt64(wallStart);
  filter_.AddResponsePoint(0.0, 6.0);
  filter_.AddResponsePoint(1.0, 8.0);
}

ImportedRecordWriter::~ImportedRecordWriter() {
  if (!finished_ && !failed_) record_.Close();
}

void ImportedRecordWriter::Push(double value) {
  if (failed_ || finished_) return;
  pending_.push_back(value);
  ++total_;
  Advance(false);
}

// Samples are held back until what the filter is fed is known: the three
// seconds mirrored before the start need the first 301 samples, and whether a
// batch is the last (shorter) one needs 20 samples more.
void ImportedRecordWriter::Advance(bool ended) {
  if (!started_) {
    if (!ended && total_ <= kPrerollSamples) return;
    started_ = true;
    // A device has been measuring for a while when a recording starts; an
    // imported signal has not. The filter and the estimator first get three
    // seconds of the signal mirrored before its start (continuous at the
    // junction), so that the record does not begin with the filter's start-up
    // step and the stored rate is measured from the first second.
    const long long preroll = std::max<long long>(0, std::min<long long>(kPrerollSamples, total_ - 1));
    liveTime_ = -static_cast<double>(preroll) * kPeriod;
    for (long long k = preroll; k >= 1; --k) {
      const double x = pending_[static_cast<size_t>(k)];
      filter_.Push(&x, &liveTime_, 1);
      liveTime_ += kPeriod;
    }
    liveTime_ -= kPeriod;  // the loop below steps before it pushes
    prerollLeft_ = preroll;
  }
  // The tail of the signal leaves the filter only when more comes after it: the
  // last value is held for two seconds more, and only the signal is recorded.
  while (result_.samplesWritten < total_ || !ended) {
    double x;
    if (!pending_.empty() && (ended || static_cast<long long>(pending_.size()) > kBatchSamples)) {
      x = pending_.front();
      pending_.pop_front();
      last_ = x;
    } else if (ended && padding_ < kPaddingSamples) {
      x = last_;
      ++padding_;
    } else {
      break;
    }
    liveTime_ += kPeriod;
    filter_.Push(&x, &liveTime_, 1);
    Drain();
    if (failed_) return;
  }
}

void ImportedRecordWriter::Drain() {
  double times[kBatchSamples];
  double values[kBatchSamples];
  while (prerollLeft_ > 0 && filter_.ReadyCount() > 0) {
    const int k = static_cast<int>(std::min<long long>({prerollLeft_, filter_.ReadyCount(), kBatchSamples}));
    if (!filter_.Pop(values, times, k)) break;
    estimator_.Update(times, values, k);
    prerollLeft_ -= k;
  }
  while (prerollLeft_ == 0 && filter_.ReadyCount() >= kBatchSamples && result_.samplesWritten < total_) {
    if (!filter_.Pop(values, times, kBatchSamples)) break;
    const int k = static_cast<int>(std::min<long long>(kBatchSamples, total_ - result_.samplesWritten));
    estimator_.Update(times, values, k);
    result_.lastHeartRate = estimator_.rate();
    if (!record_.WriteSamples(values, k, kPeriod)) ok_ = false;
    result_.samplesWritten += k;
    recordTime_ = record_.CurrentTime();
    // The rate measured up to the end of the batch, at that record time, so
    // that every entry follows the first time mark. No amplifiers took part:
    // their codes are stored as 0.
    if (!record_.WriteStatus(result_.lastHeartRate, 0, 0)) ok_ = false;
    ++result_.statusEntries;
  }
}

bool ImportedRecordWriter::Finish(ImportResult* summary, Failure* why) {
  if (!failed_ && !finished_) {
    if (total_ > 0) Advance(true);
    finished_ = true;
    record_.Close();
  }
  if (summary != nullptr) *summary = result_;
  if (failed_) return Fail(why, "cannot create the record");
  if (!ok_) return Fail(why, "writing the record failed");
  return true;
}

bool WriteImportedRecord(const std::vector<double>& signal, const MString& path, std::int64_t wallStart,
                         ImportResult* summary, Failure* why) {
  ImportedRecordWriter writer(path, wallStart);
  for (double x : signal) writer.Push(x);
  return writer.Finish(summary, why);
}
