#include "device/SampleImport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "analysis/PulseWaveGenerator.h"
#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"
#include "support/TempDir.h"

namespace {

constexpr double kPi = 3.141592653589793;

TEST(ParseSampleText, TakesTheChosenColumn) {
  struct Case {
    const char* name;
    std::string text;
    int column;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"one value per line", "512\n513\n-4.5\n1e2\n", 1, {512, 513, -4.5, 100}},
      {"header and CSV column", "time,ppg,ecg\n0.00,510,3\n0.01,511,4\n", 2, {510, 511}},
      {"comments, blanks and CR LF", "# exported\r\n\r\n  # note\r\n7\r\n8\r\n", 1, {7, 8}},
      {"semicolons, tabs and blanks", "1;2;3\n4\t5\t6\n7  8  9\n", 3, {3, 6, 9}},
      {"no final newline", "1\n2", 1, {1, 2}},
      {"a plus sign", "+3\n", 1, {3}},
      {"a header over the first column", "ppg\n1\n", 1, {1}},
      // Commas and semicolons alone separate fields: blanks belong to them.
      {"a date and time with a blank", "2016-11-24 13:58:58.081000,326\n2016-11-24 13:58:58.089547,327\n", 2,
       {326, 327}},
      {"blanks around fields", " 1 ; 2 \n 3 ;4\n", 2, {2, 4}},
      {"quoted header and values", "\"t\",\"ppg\"\n\"0\",\"510\"\n", 2, {510}},
      {"tabs with blanks inside a field", "a b\t5\nc d\t6\n", 2, {5, 6}},
  };
  for (const Case& c : cases) {
    std::vector<double> values;
    Failure error;
    ASSERT_TRUE(ParseSampleText(c.text, c.column, &values, &error)) << c.name << ": " << error.Text();
    EXPECT_EQ(values, c.expected) << c.name;
  }
}

TEST(ParseSampleText, NamesTheFirstBadLine) {
  struct Case {
    const char* name;
    std::string text;
    int column;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {"a word among numbers", "1\n2\n# c\nabc\n5\n", 1, 4, "'abc' is not a number"},
      {"a second header", "a\nb\n1\n", 1, 2, "'b' is not a number"},
      {"a short line", "t,v\n0,1\n0.01\n", 2, 3, "column 2 is missing"},
      {"not finite", "1\nnan\n", 1, 2, "'nan' is not a number"},
      {"infinite", "1\n-inf\n", 1, 2, "'-inf' is not a number"},
      {"out of range", "1\n2\n1e999\n", 1, 3, "'1e999' is out of range"},
      // A first line that holds a number, even an unusable one, is no header.
      {"nan on the first line", "nan\n1\n", 1, 1, "'nan' is not a number"},
      {"out of range on the first line", "-1e400\n1\n", 1, 1, "'-1e400' is out of range"},
      {"an empty field", "1,2\n3,\n", 2, 2, "column 2 is missing"},
      {"decimal comma splits the field", "1,5\n2,x\n", 2, 2, "'x' is not a number"},
      {"trailing garbage", "1\n2.5kg\n", 1, 2, "'2.5kg' is not a number"},
      {"nothing but a header", "value\n", 1, 0, "no values"},
      {"empty", "", 1, 0, "no values"},
      {"column 0", "1\n", 0, 0, "the column must be 1 or more"},
  };
  for (const Case& c : cases) {
    std::vector<double> values = {42};
    Failure error;
    EXPECT_FALSE(ParseSampleText(c.text, c.column, &values, &error)) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name;
    EXPECT_EQ(error.Text(), c.message) << c.name;
    EXPECT_EQ(values, std::vector<double>{42}) << c.name;
  }
}

TEST(FindSampleColumn, FindsTheHeaderName) {
  struct Case {
    const char* name;
    std::string text, column;
    int found, line;
  };
  const Case cases[] = {
      {"CSV", "datetime,hr\n2016-11-24 13:58:58.081,326\n", "hr", 2, 0},
      {"after comments, quoted, semicolons", "# from the logger\n\n\"time\" ; \"hr\"\n0;1\n", "hr", 2, 0},
      {"the first of two", "hr,hr\n1,2\n", "hr", 1, 0},
      {"case matters", "HR\n1\n", "hr", 0, 1},
      {"no such column", "time,ppg\n0,1\n", "hr", 0, 1},
      {"no header at all", "", "hr", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Failure error;
    int found = 0;
    EXPECT_EQ(FindSampleColumn(c.text, c.column, &found, &error), c.found > 0);
    EXPECT_EQ(found, c.found);
    if (c.found == 0) {
      EXPECT_EQ(error.line, c.line);
      EXPECT_EQ(error.Text(), "no column named '" + c.column + "' in the header");
    }
  }
}

// The wave has amplitude 1, and `noise` is the amplitude of a second sine on top. The last value
// lies one period before `seconds`: 10 s at 100 per second gives 1000 values, the last at 9.99 s.
std::vector<double> Sine(double rate, double seconds, double hz, double noiseHz = 0, double noise = 0) {
  std::vector<double> v;
  for (int i = 0; i < static_cast<int>(rate * seconds); ++i) {
    const double t = i / rate;
    v.push_back(std::sin(2 * kPi * hz * t) + noise * std::sin(2 * kPi * noiseHz * t));
  }
  return v;
}

TEST(ResampleTo100, KeepsTheWaveAtAnyRate) {
  struct Case {
    double rate;
    double noiseHz;
  };
  // The 1000 per second case carries a 200 Hz sine of half the wave's amplitude. One output period
  // of 0.01 s spans two whole cycles of it, so averaging cancels it and the clean sine can serve
  // as the reference for each case.
  for (const Case& c : {Case{100, 0}, Case{50, 0}, Case{125, 0}, Case{250, 0}, Case{360, 0}, Case{1000, 200}}) {
    const std::vector<double> in = Sine(c.rate, 10.0, 1.0, c.noiseHz, 0.5);
    const std::vector<double> out = ResampleTo100(in, c.rate);
    const double duration = (in.size() - 1) / c.rate;
    // The output covers the time from the first to the last input value, both ends included. At
    // 250 per second, 2500 values span 9.996 s, so floor(999.6) + 1 = 1000 are expected. The 1e-9
    // keeps a product that rounds just below a whole number from losing one value.
    ASSERT_EQ(out.size(), static_cast<size_t>(std::floor(duration * 100 + 1e-9)) + 1) << c.rate;
    double worst = 0;
    for (size_t k = 0; k < out.size(); ++k) worst = std::max(worst, std::fabs(out[k] - std::sin(2 * kPi * k * 0.01)));
    // Linear interpolation of a 1 Hz wave at 50 per second errs by about 0.2 %;
    // averaging over one output period lowers 1 Hz by about 0.02 %.
    EXPECT_LT(worst, 0.01) << c.rate;
  }
  EXPECT_TRUE(ResampleTo100({1, 2}, 0).empty());
  EXPECT_TRUE(ResampleTo100({1, 2}, std::nan("")).empty());
  EXPECT_TRUE(ResampleTo100({}, 100).empty());
  // A single value spans no time but is still one output value.
  EXPECT_EQ(ResampleTo100({5}, 100), std::vector<double>{5});
}

TEST(WriteImportedRecord, WritesACleanedRecordWithHeartRates) {
  PulseWaveSettings s;
  s.meanRate = 66;
  s.sampleRate = 250;
  s.seed = 9;
  const PulseWave wave = PulseWaveGenerator::Make(s, 60.0);
  const std::vector<double> signal = ResampleTo100(wave.values, 250);
  char name[] = "/tmp/kavenor-import-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  const MString path = MString::FromUtf8(name);

  ImportResult result;
  Failure why;
  ASSERT_TRUE(WriteImportedRecord(signal, path, 1700000000, &result, &why)) << why.Text();
  EXPECT_EQ(result.samplesWritten, static_cast<long long>(signal.size()));
  EXPECT_NEAR(result.lastHeartRate, wave.meanRate, 3.0);

  PGFiles file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_TRUE(file.Properties().Get(MString("RecordStartT")).Equals(u"1700000000"));
  EXPECT_EQ(file.StartTime(), 0.0);
  EXPECT_GT(file.EndTime(), 50.0);  // a time mark every three seconds of record time
  std::vector<double> values(signal.size() + 10), times(signal.size() + 10);
  ASSERT_EQ(file.ReadSamples(values.data(), times.data(), static_cast<int>(values.size())),
            static_cast<int>(signal.size()));
  // Cleaned: the slow wave stays, minus what the filter removes above 6 Hz.
  double diff = 0;
  for (size_t i = 0; i < signal.size(); ++i) diff = std::max(diff, std::fabs(values[i] - signal[i]));
  EXPECT_LT(diff, 0.1);
  double rates[512], rateTimes[512];
  file.SeekTime(0);
  const int n = file.ReadHeartRates(rates, rateTimes, 512);
  ASSERT_EQ(n, static_cast<int>((signal.size() + 19) / 20));
  for (int i = 0; i < n - 1; ++i) ASSERT_NEAR(rateTimes[i], (i + 1) * 0.2, 1e-9);
  EXPECT_EQ(result.statusEntries, n);
  std::remove(name);

  EXPECT_FALSE(WriteImportedRecord(signal, "/nonexistent-folder/x.pwv", 0, nullptr, &why));
  EXPECT_EQ(why.Text(), "cannot create the record");
}

// Two small recordings generated in the shape of real finger waves (a sharp
// systolic peak, a deep notch, a diastolic wave well above the baseline), one
// as bare 10-bit values at 100 per second, one as a logger's CSV at 117 per
// second whose first field is a date and time with a blank. Imported as a user
// would, the stored heart rate after the first 10 s stays within 3 % of the
// generated one, and the beats found on the stored wave are the generated ones.
TEST(WriteImportedRecord, ImportsWavesShapedLikeFingerRecordings) {
  struct Case {
    const char* file;
    const char* column;  // empty: the first
    double rate;         // values per second
    double trueRate;     // per minute, of the generated beats
    int beats;           // generated systolic peaks within the record
  };
  const Case cases[] = {
      {"finger_100hz.csv", "", 100.0, 59.06, 24},
      {"finger_117hz.csv", "hr", 117.0, 61.99, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text;
    {
      std::FILE* f = std::fopen((std::string(KAVENOR_SOURCE_DIR) + "/tests/data/ppg/" + c.file).c_str(), "rb");
      ASSERT_NE(f, nullptr);
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
      std::fclose(f);
    }
    Failure error;
    int column = *c.column ? 0 : 1;
    if (*c.column) FindSampleColumn(text, c.column, &column, &error);
    ASSERT_GT(column, 0) << error.Text();
    std::vector<double> values;
    ASSERT_TRUE(ParseSampleText(text, column, &values, &error)) << error.line << ": " << error.Text();
    for (double& v : values) v = v / 512.0 - 1.0;
    char name[] = "/tmp/kavenor-finger-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(WriteImportedRecord(ResampleTo100(values, c.rate), MString::FromUtf8(name), 0, nullptr, &error))
        << error.Text();

    PGFiles file;
    ASSERT_TRUE(file.Open(MString::FromUtf8(name)));
    double rates[512], times[512];
    file.SeekTime(0);
    const int n = file.ReadHeartRates(rates, times, 512);
    ASSERT_GT(n, 100);
    for (int i = 0; i < n; ++i) {
      if (times[i] >= 10.0) {
        EXPECT_NEAR(rates[i], c.trueRate, 0.03 * c.trueRate) << times[i];
      }
    }
    VariabilityInfo pulse;
    ASSERT_TRUE(pulse.ExtractBeats(file, BeatSource::Pulse));
    EXPECT_EQ(pulse.BeatsFound(), c.beats);
    EXPECT_EQ(pulse.IntervalsRejected(), 0);
    EXPECT_EQ(pulse.Count(), c.beats - 1);
    file.CloseWithoutSaving();
    std::remove(name);
  }
}

}  // namespace

namespace {

// A path in a folder of these tests' own, removed when the program ends.
std::string TempFile(const char* stem) {
  static const recfixture::TempDir dir;
  return dir.File(stem);
}

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
}

std::vector<unsigned char> FileBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  unsigned char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// The lines as the reader gives them: numbers and texts, or the error.
struct ReadLines {
  std::vector<std::pair<int, std::string>> lines;
  Failure error;
  bool failed = false;
};

ReadLines ReadAllLines(const std::string& path) {
  ReadLines r;
  SampleLineReader reader;
  if (!reader.Open(MString::FromUtf8(path))) {
    r.failed = true;
    return r;
  }
  std::string line;
  int number = 0;
  for (;;) {
    const SampleLineReader::Result got = reader.Next(&line, &number, &r.error);
    if (got == SampleLineReader::kEnd) break;
    if (got == SampleLineReader::kError) {
      r.failed = true;
      break;
    }
    r.lines.push_back({number, line});
  }
  return r;
}

}  // namespace

// Lines come as the whole-text parser splits them, across the reader's blocks;
// one over 1 MB is an error naming its line.
TEST(SampleLineReader, SplitsLinesAndRefusesOneOverAMegabyte) {
  const std::string path = TempFile("kavenor-lines");
  const std::string megabyte(SampleLineReader::kMaxLineBytes, '7');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<int, std::string>> lines;
    int errorLine;  // 0: none
  };
  const Case cases[] = {
      {"empty", "", {}, 0},
      {"no last newline", "1\n\n3", {{1, "1"}, {2, ""}, {3, "3"}}, 0},
      {"last newline", "1\r\n2\n", {{1, "1\r"}, {2, "2"}}, 0},
      {"a line of exactly 1 MB", "1\n" + megabyte + "\n3\n", {{1, "1"}, {2, megabyte}, {3, "3"}}, 0},
      {"a line over 1 MB", "1\n2\n" + megabyte + "7\n4\n", {{1, "1"}, {2, "2"}}, 3},
      {"the last line over 1 MB", "1\n" + megabyte + "7", {{1, "1"}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(path, c.text);
    const ReadLines r = ReadAllLines(path);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.failed, c.errorLine != 0);
    if (c.errorLine != 0) {
      EXPECT_EQ(r.error.line, c.errorLine);
      EXPECT_EQ(r.error.Text(), "the line is longer than 1 MB");
    }
  }
  std::remove(path.c_str());
  EXPECT_TRUE(ReadAllLines("/nonexistent-folder/x.csv").failed);
}

// A large file, generated as a logger writes it (a header, a time and a raw
// value a line, 117 a second, comments and blank lines here and there),
// streamed line by line into the record gives the record that the whole text
// parsed at once gives, byte for byte.
TEST(ImportedRecordWriter, AStreamedFileGivesTheRecordOfTheWholeText) {
  std::string text = "timer,hr\n";
  for (int i = 0; i < 300000; ++i) {
    if (i % 50000 == 7) text += "# pause\n\n";
    text += std::to_string(i * 8.547) + "," + std::to_string(512 + static_cast<int>(200 * std::sin(i * 0.0644))) + "\n";
  }
  ASSERT_GT(text.size(), 4u << 20);
  const std::string input = TempFile("kavenor-big");
  const std::string whole = TempFile("kavenor-whole");
  const std::string streamed = TempFile("kavenor-streamed");
  WriteText(input, text);

  std::vector<double> values;
  Failure error;
  ASSERT_TRUE(ParseSampleText(text, 2, &values, &error)) << error.Text();
  for (double& v : values) v = v / 512.0 - 1.0;
  ImportResult expected;
  ASSERT_TRUE(WriteImportedRecord(ResampleTo100(values, 117), MString::FromUtf8(whole), 1700000000, &expected,
                                  nullptr));

  SampleLineReader reader;
  ASSERT_TRUE(reader.Open(MString::FromUtf8(input)));
  SampleColumnParser parser(2);
  Resampler100 resampler(117);
  ImportedRecordWriter writer(MString::FromUtf8(streamed), 1700000000);
  std::vector<double> ready;
  std::string line;
  int number = 0;
  size_t count = 0;
  SampleLineReader::Result r;
  while ((r = reader.Next(&line, &number, &error)) == SampleLineReader::kLine) {
    if (!SampleLineReader::IsContent(line)) continue;
    double v = 0;
    const SampleColumnParser::Result got = parser.Line(number, line.data(), line.data() + line.size(), &v, &error);
    ASSERT_NE(got, SampleColumnParser::kBad) << number << ": " << error.Text();
    if (got != SampleColumnParser::kValue) continue;
    ++count;
    resampler.Push(v / 512.0 - 1.0, &ready);
    for (double x : ready) writer.Push(x);
    ready.clear();
  }
  ASSERT_EQ(r, SampleLineReader::kEnd);
  resampler.Finish(&ready);
  for (double x : ready) writer.Push(x);
  ImportResult result;
  ASSERT_TRUE(writer.Finish(&result, nullptr));
  EXPECT_EQ(count, values.size());
  EXPECT_EQ(result.samplesWritten, expected.samplesWritten);
  EXPECT_EQ(result.statusEntries, expected.statusEntries);
  EXPECT_EQ(result.lastHeartRate, expected.lastHeartRate);
  EXPECT_TRUE(FileBytes(streamed) == FileBytes(whole));
  std::remove(input.c_str());
  std::remove(whole.c_str());
  std::remove(streamed.c_str());
}

namespace {

// What the import reads from a file, streamed as the command line does.
struct FixtureRead {
  std::vector<double> values;
  Failure error;
  bool ok = false;
  double statedRate = 0.0;
  int statedRateLine = 0;
  int64_t statedStart = 0;
  std::string columnName;
};

FixtureRead ReadFixture(const std::string& path, int column, const std::string& name) {
  FixtureRead r;
  SampleLineReader reader;
  if (!reader.Open(MString::FromUtf8(path))) return r;
  SampleColumnParser parser = column > 0 ? SampleColumnParser(column) : SampleColumnParser(name);
  std::string line;
  int number = 0;
  SampleLineReader::Result got;
  while ((got = reader.Next(&line, &number, &r.error)) == SampleLineReader::kLine) {
    if (!SampleLineReader::IsContent(line)) continue;
    double v = 0.0;
    const SampleColumnParser::Result kind = parser.Line(number, line.data(), line.data() + line.size(), &v, &r.error);
    if (kind == SampleColumnParser::kBad) return r;
    if (kind == SampleColumnParser::kValue) r.values.push_back(v);
  }
  r.ok = got == SampleLineReader::kEnd && !r.values.empty();
  r.statedRate = parser.StatedRate();
  r.statedRateLine = parser.StatedRateLine();
  r.statedStart = parser.StatedStart();
  r.columnName = parser.ColumnName();
  return r;
}

std::string FixtureText(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  std::fclose(f);
  return text;
}

}  // namespace

// Exports of spreadsheets and wearables as small files: decimal commas where
// semicolons, tabs or nothing separate the fields, a byte-order mark before
// the header, preambles that state a start time and a rate. Each is read the
// same streamed and whole, to the values written in it, or refused at the
// line and column of what cannot be one number.
TEST(SampleImportFixtures, ReadsOrRefusesEachExport) {
  struct Case {
    const char* file;
    int column;        // 0: by name
    const char* name;  // the header searched for
    std::vector<double> values;
    double statedRate;  // 0: none
    int errorLine;      // 0: read
    int errorColumn;
    const char* message;
  };
  const Case cases[] = {
      {"decimal_comma.csv", 0, "PPG", {524.08, 526.5, 529, -1.25}, 0, 0, 0, ""},
      {"decimal_comma.csv", 1, "", {0.0, 0.01, 0.02, 0.03}, 0, 0, 0, ""},
      {"decimal_comma_tab.tsv", 0, "PPG", {524.08, 526.5}, 0, 0, 0, ""},
      {"decimal_comma_one_column.csv", 1, "", {524.08, 526.5}, 0, 0, 0, ""},
      {"bom_header.csv", 0, "time", {0.0, 0.01}, 0, 0, 0, ""},
      {"bom_header.csv", 0, "ppg", {510, 511.5}, 0, 0, 0, ""},
      {"bom_quoted_semicolons.csv", 0, "Zeit", {0.0}, 0, 0, 0, ""},
      {"bom_quoted_semicolons.csv", 2, "", {510.5}, 0, 0, 0, ""},
      {"wearable_header.csv", 0, "PPG", {101.5, 102}, 64, 0, 0, ""},
      {"wearable_header_no_columns.txt", 1, "", {101, 102, 103}, 25, 0, 0, ""},
      {"empatica_bvp.csv", 1, "", {-0.0, 12.5, -3.25}, 64, 0, 0, ""},
      {"empatica_acc.csv", 3, "", {63, 64}, 32, 0, 0, ""},
      {"start_without_rate.csv", 1, "", {}, 0, 1, 0, "a start time (Unix seconds) without the rate on the next line"},
      {"wearable_bad_rate.csv", 1, "", {}, 0, 1, 0, "the rate 'fast' is not a number of values per second"},
      {"wearable_header.csv", 0, "ppg", {}, 0, 3, 0, "no column named 'ppg' in the header"},
      {"bad_grouped_number.csv", 0, "PPG", {}, 0, 3, 2, "'1.234,5' is not a number"},
      {"bad_value_in_column.csv", 0, "PPG", {}, 0, 4, 2, "'52x' is not a number"},
      {"keyed_line_among_values.csv", 2, "", {}, 0, 3, 0, "'Sample rate: 64 Hz' stands among the values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " column " + (c.column > 0 ? std::to_string(c.column) : c.name));
    const std::string path = std::string(KAVENOR_SOURCE_DIR) + "/tests/data/ppg/csv/" + c.file;
    const FixtureRead r = ReadFixture(path, c.column, c.name);
    const std::string text = FixtureText(path);
    ASSERT_FALSE(text.empty());
    Failure whole;
    int column = c.column;
    if (column == 0) FindSampleColumn(text, c.name, &column, &whole);
    std::vector<double> values;
    const bool parsed = column > 0 && ParseSampleText(text, column, &values, &whole);
    if (c.errorLine == 0) {
      ASSERT_TRUE(r.ok) << r.error.line << ": " << r.error.Text();
      EXPECT_EQ(r.values, c.values);
      EXPECT_EQ(r.statedRate, c.statedRate);
      // Only the Empatica-style preamble states its start unambiguously.
      EXPECT_EQ(r.statedStart, std::string(c.file).rfind("empatica", 0) == 0 ? 1704103200 : 0);
      if (c.column == 0) EXPECT_EQ(r.columnName, c.name);
      ASSERT_TRUE(parsed) << whole.line << ": " << whole.Text();
      EXPECT_EQ(values, c.values);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error.line, c.errorLine);
      EXPECT_EQ(r.error.column, c.errorColumn);
      EXPECT_EQ(r.error.Text(), c.message);
      EXPECT_FALSE(parsed);
      EXPECT_EQ(whole.line, c.errorLine);
      EXPECT_EQ(whole.Text(), c.message);
    }
  }
}
