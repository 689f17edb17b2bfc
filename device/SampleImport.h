// Turning a pulse-wave recording of another device or a public data set into a
// record, as if it had come live: the values of one column of a text or CSV
// file, resampled to 100 per second, mapped to signal units by value x scale +
// offset, cleaned by the live rejection filter, with the live heart-rate
// estimate in a status entry every 200 ms of record time and time marks as the
// record file writes them. Pure parsing
// and resampling are separate so that they can be tested alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "analysis/HeartRateEstimator.h"
#include "analysis/MRejectionFilter.h"
#include "core/Failure.h"
#include "core/MString.h"
#include "storage/PGFiles.h"

// The file's field separator is chosen once, from its first line that is
// neither blank, a comment nor a preamble line (the header, or the first
// values): a semicolon when that line holds one, else a tab, else a comma,
// else runs of blanks. Lines are split at it (blanks inside a field belong to
// it, as in "2016-11-24 13:58:58.081"); a line without it, at tabs or else
// blanks. Fields are trimmed and may be enclosed in double quotes. Unless
// commas separate the fields, one comma in a number is its decimal separator
// ("524,08", as German and Russian spreadsheets write); a point always is.
// Blank lines and lines starting with '#' are skipped, and so is the first
// other line when the chosen column holds no number there (a header). A UTF-8
// byte-order mark before the first line is ignored.
//
// Preamble lines, before the header and the values, are skipped and
// recognised: lines "Key: value" (a key of words, a colon and a blank, no
// semicolon or tab in the line), such as "Start: 2024-01-01 10:00:00" or
// "Sample rate: 64 Hz"; and the two first lines of an Empatica-style export,
// a start time in Unix seconds and then the rate, each repeated in every
// column. A key holding "rate" or "freq" (or "Fs", "Частота") states the rate,
// which must be a number, optionally followed by "Hz". A first line that
// looks like such a start time without a rate after it is refused, since it
// would otherwise be taken as a sample.
//
// Any other line must hold a finite number within the range of a double in
// the column; "nan", "inf" and "1e999" are errors wherever they stand.
//
// A bad line is told as a Failure (core/Failure.h): its message says what is
// wrong without the line number, its line is the 1-based line of the file (0:
// the text as a whole; -1: the file could not be read), and for a bad value
// its column and the number of fields of that line.

// False (values untouched, *why filled) at the first bad line, or when the
// column is below 1 or the text holds no value.
bool ParseSampleText(const std::string& text, int column, std::vector<double>* values, Failure* why);

// The rules above for one line at a time (one that is neither blank nor a
// comment), for a file read as a stream: a value, the header or a preamble
// line skipped, or a bad line (*why filled).
class SampleColumnParser {
 public:
  enum Result { kValue, kSkipped, kBad };
  explicit SampleColumnParser(int column);  // column 1 or more
  // The column whose header (the first line after the preamble) reads
  // exactly `name`; that line is bad when none does.
  explicit SampleColumnParser(const std::string& name);
  Result Line(int line, const char* begin, const char* end, double* value, Failure* why);

  int Column() const { return column_; }  // 0 until a header named it
  // The header of the column ("" without a header).
  const std::string& ColumnName() const { return columnName_; }
  // The rate a preamble stated, values per second (0: none), and its line.
  double StatedRate() const { return statedRate_; }
  int StatedRateLine() const { return statedRateLine_; }
  // The start an Empatica-style preamble stated, whole Unix seconds (0: none);
  // a "Start:" line is not taken, its time zone being unknown.
  std::int64_t StatedStart() const { return statedStart_; }

 private:
  enum class Separator { kUndecided, kSemicolon, kTab, kComma, kBlanks };
  Result Preamble(int line, const char* begin, const char* end, Failure* why);

  int column_;
  std::string name_;
  std::string columnName_;
  bool first_ = true;      // no line after the preamble seen yet
  bool started_ = false;   // any line seen (for the byte-order mark)
  int preambleLines_ = 0;  // content lines seen in the preamble
  double unixStart_ = 0.0;  // an Empatica-style first line waiting for its rate
  int unixStartLine_ = 0;
  double statedRate_ = 0.0;
  int statedRateLine_ = 0;
  std::int64_t statedStart_ = 0;
  Separator separator_ = Separator::kUndecided;
};

// The lines of a file, read in blocks of 64 KiB: memory stays bounded by the
// longest line allowed, 1 MB, whatever the size of the file. Not copyable;
// the file is closed with the object.
class SampleLineReader {
 public:
  static constexpr size_t kMaxLineBytes = 1 << 20;
  enum Result { kLine, kEnd, kError };

  SampleLineReader() = default;
  ~SampleLineReader();
  SampleLineReader(const SampleLineReader&) = delete;
  SampleLineReader& operator=(const SampleLineReader&) = delete;

  bool Open(const MString& path);
  void Close();
  // The next line without its '\n' (nor, on line 1, a UTF-8 byte-order
  // mark) and its 1-based number; kError (*why
  // filled) for a line over 1 MB (with the line's number), a file of more
  // lines than an int counts, or a read error (line -1).
  Result Next(std::string* line, int* number, Failure* why);
  // Neither blank nor a comment.
  static bool IsContent(const std::string& line);

 private:
  std::FILE* file_ = nullptr;
  char block_[65536];
  size_t at_ = 0;
  size_t filled_ = 0;
  int line_ = 0;
  bool failed_ = false;
};

// The 1-based column whose header (the first line that is neither blank, a
// comment nor a preamble line) reads exactly `name`, in *column; false, with
// *why filled, when there is none.
bool FindSampleColumn(const std::string& text, const std::string& name, int* column, Failure* why);

// The values at 100 per second from values taken `rate` times a second, by
// linear interpolation; above 100 per second they are first averaged over the
// input samples of one output period, so that what lies beyond the new
// Nyquist frequency does not fold back. Empty for a rate that is not positive
// and finite or an empty input.
std::vector<double> ResampleTo100(const std::vector<double>& values, double rate);

// ResampleTo100 as a stream: each Push appends the output values it makes
// ready, Finish the rest; the same values as ResampleTo100 of all the input,
// in memory bounded by the averaging window. Does nothing for a rate that is
// not positive and finite.
class Resampler100 {
 public:
  explicit Resampler100(double rate);
  bool Valid() const { return valid_; }
  void Push(double value, std::vector<double>* out);
  void Finish(std::vector<double>* out);

 private:
  static constexpr double kPeriod = 0.01;
  double Sum(int64_t lo, int64_t hi) const;
  double Value(int64_t i) const;
  double Source(int64_t i, int64_t n) const;
  void Emit(int64_t known, int64_t n, std::vector<double>* out);

  double rate_;
  bool valid_ = false;
  int width_ = 0;
  bool even_ = false;
  int k_ = 0;
  int64_t n_ = 0;                // inputs pushed
  std::deque<double> values_;    // inputs from valuesBase_ on
  int64_t valuesBase_ = 0;
  std::deque<double> sums_;      // running sums of the inputs before index sumsBase_ + j
  int64_t sumsBase_ = 0;
  double running_ = 0.0;
  std::deque<double> source_;    // source values from sourceBase_ on
  int64_t sourceBase_ = 0;
  int64_t sourceKnown_ = 0;      // source values computed
  int64_t next_ = 0;             // next output
};

// What an import wrote.
struct ImportResult {
  long long samplesWritten = 0;
  int statusEntries = 0;
  double lastHeartRate = 0.0;
};

// Writes the signal (signal units, 100 per second) as a new record at `path`,
// with "RecordStartT" = wallStart and the wall clock of the time marks running
// from wallStart with the record time. False, with *why "cannot create the
// record" or "writing the record failed", when it cannot be written; *summary
// (when given) says what was written either way.
bool WriteImportedRecord(const std::vector<double>& signal, const MString& path, std::int64_t wallStart,
                         ImportResult* summary, Failure* why);

// WriteImportedRecord as a stream: the signal pushed sample by sample, the
// record written as it comes (a few hundred samples are held back: the filter
// starts on the first three seconds mirrored), finished by Finish. The same
// record as WriteImportedRecord of the whole signal. Closes the record if
// destroyed unfinished.
class ImportedRecordWriter {
 public:
  ImportedRecordWriter(const MString& path, std::int64_t wallStart);
  ~ImportedRecordWriter();
  ImportedRecordWriter(const ImportedRecordWriter&) = delete;
  ImportedRecordWriter& operator=(const ImportedRecordWriter&) = delete;

  void Push(double value);
  // Ends the record; the answer and *why as WriteImportedRecord's, the same
  // when asked again.
  bool Finish(ImportResult* summary, Failure* why);

 private:
  static constexpr double kPeriod = 0.01;
  static constexpr long long kPrerollSamples = 300;
  static constexpr int kBatchSamples = 20;  // a status entry every 200 ms of record time
  static constexpr int kPaddingSamples = 200;
  void Advance(bool ended);
  void Drain();

  std::int64_t wallStart_;
  double recordTime_ = 0.0;
  PGFiles record_;
  MRejectionFilter filter_;
  HeartRateEstimator estimator_;
  ImportResult result_;
  std::deque<double> pending_;  // pushed, not yet fed to the filter
  long long total_ = 0;
  long long prerollLeft_ = 0;
  double liveTime_ = 0.0;
  double last_ = 0.0;
  int padding_ = 0;
  bool started_ = false;
  bool finished_ = false;
  bool failed_ = false;
  bool ok_ = true;
};
