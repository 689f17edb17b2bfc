#include "storage/export/TextExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "storage/PGFiles.h"
#include "support/RecordFixture.h"
#include "support/AtomicFileFaults.h"
#include "support/FileSizeLimit.h"

namespace {

using recfixture::RecordPlan;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines of a CR LF text; every line must end with CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    // The expectation does not end the loop, so the break below has to: npos + 2 would wrap round
    // to 1 and the search would start again near the front.
    EXPECT_NE(end, std::string::npos) << "unterminated line at " << at;
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The values of a line, each followed by the delimiter.
std::vector<std::string> Words(const std::string& line, const std::string& delimiter) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(delimiter, at);
    EXPECT_NE(end, std::string::npos) << "every value is followed by the delimiter";
    if (end == std::string::npos) break;
    words.push_back(line.substr(at, end - at));
    at = end + delimiter.size();
  }
  return words;
}

// The last value needs its delimiter too: "12 7 " gives 12 and 7, while "12 7" fails the
// expectation and returns 12 alone. An empty line gives no values.
std::vector<long> Numbers(const std::string& line, const std::string& delimiter) {
  std::vector<long> values;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(delimiter, at);
    EXPECT_NE(end, std::string::npos) << "every value is followed by the delimiter";
    if (end == std::string::npos) break;
    values.push_back(std::stol(line.substr(at, end - at)));
    at = end + delimiter.size();
  }
  return values;
}

// The stored pulse wave of the default plan, linearly interpolated, in the
// export's unit.
double Expected(double t) {
  // Stored samples are 0.01 s apart. For t = 3.7505 the position is 375.05, so the result is
  // sample 375 plus 0.05 of the step to sample 376, times 1000.
  const double pos = t / 0.01;
  const auto k = static_cast<int64_t>(std::floor(pos));
  const double a = recfixture::ReadBack(recfixture::DefaultSignal(k));
  const double b = recfixture::ReadBack(recfixture::DefaultSignal(k + 1));
  return 1000.0 * (a + (b - a) * (pos - static_cast<double>(k)));
}

class TextExportFile : public ::testing::Test {
protected:
  void Make(double seconds, int statusMs = 200) {
    RecordPlan plan;
    plan.seconds = seconds;
    plan.statusMs = statusMs;
    recordEnd_ = seconds;
    ASSERT_TRUE(recfixture::MakeRecord(dir_.File("r.pwv"), plan));
    ASSERT_TRUE(record_.Open(MString::FromUtf8(dir_.File("r.pwv"))));
  }
  std::string Export(const TextExportSettings& s, std::vector<int>* progress = nullptr) {
    const std::string out = dir_.File("out.txt");
    TextExport::Progress report;
    if (progress) report = [progress](int p) { progress->push_back(p); };
    EXPECT_TRUE(TextExport::Write(record_, MString::FromUtf8(out), s, report));
    return ReadFile(out);
  }

  recfixture::TempDir dir_;
  PGFiles record_;
  double recordEnd_ = 0.0;
};

TEST(TextExportRules, DelimiterFrequencyBarsAndEstimate) {
  const struct {
    const char16_t* edit;
    const char* delimiter;
  } delimiters[] = {{u";n", ";\r\n"}, {u"", " "}, {u" ", " "}, {u"\t", "\t"}, {u"nn", "\r\n\r\n"}, {u", ", ", "}};
  for (const auto& d : delimiters)
    EXPECT_EQ(TextExport::DelimiterFromText(MString(d.edit)).Utf8(), d.delimiter) << d.delimiter;

  // Numbers are brought into the range 10 to 2000, so 5 becomes 10 and 5000 becomes 2000.
  // Hexadecimal is understood. Text that is not a whole number, such as 1,5, gives the second
  // argument, here 77.
  const struct {
    const char16_t* edit;
    int hz;
  } frequencies[] = {{u"5", 10}, {u"5000", 2000}, {u"250", 250}, {u"0x20", 32}, {u"abc", 77}, {u"", 77}, {u"1,5", 77}};
  for (const auto& f : frequencies) EXPECT_EQ(TextExport::FrequencyFromText(MString(f.edit), 77), f.hz);

  // An end before the new start moves to 5 s after it, 10 + 5 = 15, but not past the third
  // argument, hence 12 in the second case. An end already behind the start stays.
  double end = 8.0;
  TextExport::FollowStart(10.0, &end, 100.0);
  EXPECT_EQ(end, 15.0);
  end = 8.0;
  TextExport::FollowStart(10.0, &end, 12.0);
  EXPECT_EQ(end, 12.0);
  end = 30.0;
  TextExport::FollowStart(10.0, &end, 100.0);
  EXPECT_EQ(end, 30.0);

  EXPECT_EQ(TextExport::EstimateBytes(60, 100, 1, true, true), 24312);
  EXPECT_EQ(TextExport::EstimateBytes(60, 100, 1, false, true), 312);
  EXPECT_EQ(TextExport::EstimateBytes(60, 100, 1, false, false), 0);
}

TEST(TextExportRules, ValueCounts) {
  EXPECT_EQ(TextExport::PulseValueCount(0, 60, 100), 6000);
  EXPECT_EQ(TextExport::PulseValueCount(17, 77, 100), 6000);
  EXPECT_EQ(TextExport::PulseValueCount(0, 0, 100), 0);
  EXPECT_EQ(TextExport::PulseValueCount(5, 0, 100), 0);
  // 721 blocks of 4.993 s, each on its own grid from its start: 4994 values each.
  EXPECT_EQ(TextExport::PulseValueCount(0, 3600, 1000), 721 * 4994);
  EXPECT_EQ(TextExport::PulseValueCount(0, 60, 5), 600);  // limited to 10 per second
}

TEST_F(TextExportFile, SixtySecondsInTwoBlocksWithIntervals) {
  Make(70.0);
  TextExportSettings s;
  s.start = 0;
  s.end = 60;
  s.beats = BeatSource::Rate;  // the stored rate's intervals, known here
  s.correction = CorrectionMode::None;
  std::vector<int> progress;
  const std::string text = Export(s, &progress);
  ASSERT_GT(text.size(), 3u);
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");  // no byte-order mark
  EXPECT_EQ(progress, (std::vector<int>{0, 50, 100}));

  const std::vector<std::string> lines = Lines(text);
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0], "Начало фрагмента (относительно начала записи, сек):");
  EXPECT_EQ(lines[1], "0");
  EXPECT_EQ(lines[2], "Длительность фрагмента (сек):");
  EXPECT_EQ(lines[3], "60");
  EXPECT_EQ(lines[4], "Значения выражены в условных единицах. Частота дискретизации (Гц):");
  EXPECT_EQ(lines[5], "100");
  EXPECT_EQ(lines[6], "Количество экспортированных сэмплов:");
  EXPECT_EQ(lines[7], "6000");
  EXPECT_EQ(lines[8], "#Amp");
  const std::vector<long> values = Numbers(lines[9], " ");
  ASSERT_EQ(values.size(), 6000u);
  for (size_t k = 0; k < values.size(); ++k) ASSERT_NEAR(values[k], std::trunc(Expected(k * 0.01)), 1) << k;
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "Количество экспортированных кардиоинтервалов:");
  const long n = std::stol(lines[12]);
  EXPECT_GT(n, 50);
  EXPECT_EQ(lines[13], "Длительности кардиоинтервалов выражены в миллисекундах:");
  // Intervals in milliseconds to the microsecond: 60000 / the stored rate.
  const std::vector<std::string> intervals = Words(lines[14], " ");
  ASSERT_EQ(static_cast<long>(intervals.size()), n);
  bool fractional = false;
  for (const std::string& text : intervals) {
    ASSERT_EQ(text.size() - text.find('.'), 4u) << text;
    const double ms = std::stod(text);
    EXPECT_GE(ms, 60000.0 / 75 - 1e-3);  // the stored rates lie between 65 and 75
    EXPECT_LE(ms, 60000.0 / 65 + 1e-3);
    fractional = fractional || ms != std::trunc(ms);
  }
  EXPECT_TRUE(fractional);
  EXPECT_EQ(lines[15], "");
  ASSERT_EQ(lines.size(), 16u + 22u + 1u + 6u);
  EXPECT_EQ(lines[16].rfind("<ЧСС(HR)>, уд/мин = ", 0), 0u) << lines[16];
  EXPECT_EQ(lines[23], "Mo, мс = " + lines[23].substr(std::string("Mo, мс = ").size()));
  for (size_t i = 16; i < 38; ++i) EXPECT_NE(lines[i].find(" = "), std::string::npos) << lines[i];
  // After the Part's last line, what the intervals came from.
  EXPECT_EQ(lines[38], "");
  EXPECT_EQ(lines[39], "Источник интервалов = из записанной ЧСС");
  EXPECT_EQ(lines[40], "Коррекция = нет");
  EXPECT_EQ(lines[41], "Опорная точка = пересечение порога");
  EXPECT_EQ(lines[42].rfind("Удары фрагмента = normal ", 0), 0u) << lines[42];
  EXPECT_NE(lines[42].find(", ectopic 0, missed 0, extra 0, artefact 0, edited 0, deleted 0"), std::string::npos);
  EXPECT_EQ(lines[43].rfind("Исправлено 0 из ", 0), 0u) << lines[43];
  EXPECT_EQ(lines.back(), "");
}

// The figures after the intervals are those of the intervals written, and
// those are the intervals whose beats lie in the fragment: recomputed from the
// file they agree.
TEST_F(TextExportFile, StatisticsAreThoseOfTheIntervalsWritten) {
  Make(70.0);
  for (const BeatSource source : {BeatSource::Rate, BeatSource::Pulse}) {
    TextExportSettings s;
    s.start = 5;
    s.end = 55;
    s.pulse = false;
    s.beats = source;
    s.correction = CorrectionMode::None;
    const std::vector<std::string> lines = Lines(Export(s));
    ASSERT_GT(lines.size(), 12u);
    const long n = std::stol(lines[5]);
    std::vector<double> ms;
    for (const std::string& w : Words(lines[7], " ")) ms.push_back(std::stod(w));
    ASSERT_EQ(static_cast<long>(ms.size()), n);

    VariabilityInfo beats;
    ASSERT_TRUE(beats.ExtractBeats(record_, source, CorrectionMode::None));
    long inside = 0;
    for (const IntervalRecord& r : beats.Intervals()) inside += r.time >= 5.0f && r.time <= 55.0f;
    EXPECT_EQ(n, inside);

    double rates = 0, diffs = 0, mean = 0;
    int large = 0;
    for (size_t i = 0; i < ms.size(); ++i) {
      rates += 60000.0 / ms[i];
      mean += ms[i];
      if (i > 0) {
        const double d = ms[i] - ms[i - 1];
        diffs += d * d;
        large += std::fabs(d) > 50.0;
      }
    }
    mean /= n;
    double squares = 0;
    for (const double m : ms) squares += (m - mean) * (m - mean);
    const auto figure = [&lines](const std::string& name) {
      for (const std::string& l : lines)
        if (l.rfind(name + " = ", 0) == 0) return std::stod(l.substr(name.size() + 3));
      ADD_FAILURE() << name;
      return -1.0;
    };
    EXPECT_NEAR(figure("<ЧСС(HR)>, уд/мин"), rates / n, 0.002);
    EXPECT_NEAR(figure("СКО(SDNN), мс"), std::trunc(std::sqrt(squares / n)), 1.0);
    EXPECT_NEAR(figure("RMSSD, мс"), std::trunc(std::sqrt(diffs / (n - 1))), 1.0);
    EXPECT_NEAR(figure("PNN50, %"), std::trunc(100.0 * large / (n - 1)), 1.0);
    EXPECT_NEAR(figure("Mo, мс"), std::trunc(60000.0 / (rates / n)), 1.0);
  }
}

// By default the intervals are those between the beats found on the wave,
// corrected, and the lines after the statistics say so.
TEST_F(TextExportFile, TheDefaultIntervalsAreThePulseWaveBeatsCorrected) {
  Make(70.0);
  TextExportSettings s;
  s.end = 60;
  s.pulse = false;
  const std::vector<std::string> lines = Lines(Export(s));
  ASSERT_GT(lines.size(), 12u);
  const long n = std::stol(lines[5]);
  EXPECT_GT(n, 50);
  EXPECT_EQ(static_cast<long>(Words(lines[7], " ").size()), n);
  // Six lines after the statistics' empty last line.
  ASSERT_EQ(lines[lines.size() - 7], "");
  const size_t at = lines.size() - 6;
  EXPECT_EQ(lines[at], "Источник интервалов = по пульсовой волне");
  EXPECT_EQ(lines[at + 1], "Коррекция = автоматическая");
  EXPECT_EQ(lines[at + 2].rfind("Опорная точка = ", 0), 0u);
  EXPECT_EQ(lines[at + 3].rfind("Удары фрагмента = normal ", 0), 0u) << lines[at + 3];
  EXPECT_EQ(lines[at + 4].rfind("Исправлено ", 0), 0u) << lines[at + 4];
  EXPECT_EQ(lines.back(), "");
}

TEST_F(TextExportFile, DelimiterWithLineBreaksAndAFragmentInside) {
  Make(40.0);
  TextExportSettings s;
  s.start = 10;
  s.end = 20;
  s.delimiter = TextExport::DelimiterFromText(MString(u";n"));
  s.intervals = false;
  const std::vector<std::string> lines = Lines(Export(s));
  EXPECT_EQ(lines[1], "10");
  EXPECT_EQ(lines[3], "10");
  EXPECT_EQ(lines[7], "1000");
  EXPECT_EQ(lines[8], "#Amp");
  // One value per line, each ending in the semicolon, then the two closing
  // line ends.
  ASSERT_EQ(lines.size(), 9u + 1000u + 2u);
  for (int k = 0; k < 1000; ++k) {
    const std::string& line = lines[9 + static_cast<size_t>(k)];
    ASSERT_EQ(line.back(), ';');
    EXPECT_NEAR(std::stol(line), std::trunc(Expected(10.0 + k * 0.01)), 1) << k;
  }
  EXPECT_EQ(lines[1009], "");
  EXPECT_EQ(lines[1010], "");
}

TEST_F(TextExportFile, LowFrequencyBlocksHoldAllTheirSamples) {
  // At 10 per second a block of this fragment spans 300 s, 30,000 samples.
  Make(610.0);
  TextExportSettings s;
  s.start = 0;
  s.end = 600;
  s.frequency = 10;
  s.intervals = false;
  const std::vector<std::string> lines = Lines(Export(s));
  EXPECT_EQ(lines[5], "10");
  EXPECT_EQ(lines[7], "6000");
  const std::vector<long> values = Numbers(lines[9], " ");
  ASSERT_EQ(values.size(), 6000u);
  // Value k falls on stored sample 10 * k. The last value of the first block, k = 2999, therefore
  // needs sample 29,990, far more samples than the block has values.
  for (size_t k = 0; k < values.size(); ++k) ASSERT_NEAR(values[k], std::trunc(Expected(k * 0.1)), 1) << k;
}

TEST_F(TextExportFile, HighFrequencyIsInterpolatedUpToEachBlockEnd) {
  Make(12.0);
  TextExportSettings s;
  s.start = 0;
  s.end = 10;
  s.frequency = 2000;  // four blocks of 2.5 s
  s.intervals = false;
  const std::vector<std::string> lines = Lines(Export(s));
  const std::vector<long> values = Numbers(lines[9], " ");
  ASSERT_EQ(values.size(), 20000u);
  EXPECT_EQ(lines[7], "20000");
  for (size_t k = 0; k < values.size(); ++k) {
    // k / 5000 is a whole-number division and gives the block: value 7501 is number 2501 of block
    // 1, at 2.5 + 1.2505 = 3.7505 s. The last value of block 0, at 2.4995 s, lies between samples
    // 249 and 250, so it needs the sample at 2.50 s, where the next block begins.
    const double t = (k / 5000) * 2.5 + (k % 5000) * 0.0005;
    ASSERT_NEAR(values[k], std::trunc(Expected(t)), 1) << k;
  }
}

TEST_F(TextExportFile, PartsLeftOutOrEmpty) {
  Make(30.0);
  TextExportSettings s;
  s.start = 0;
  s.end = 30;
  s.pulse = false;
  const std::vector<std::string> lines = Lines(Export(s));
  ASSERT_GT(lines.size(), 8u);
  EXPECT_EQ(lines[3], "30");
  EXPECT_EQ(lines[4], "Количество экспортированных кардиоинтервалов:");

  s.intervals = false;
  EXPECT_EQ(Export(s), "");
}

TEST_F(TextExportFile, NoBeatsWritesNoIntervalPart) {
  Make(30.0, 0);  // no heart-rate entries, so no beats from the stored rate
  TextExportSettings s;
  s.beats = BeatSource::Rate;
  s.start = 0;
  s.end = 30;
  s.pulse = false;
  EXPECT_EQ(Export(s), "");
  s.pulse = true;
  const std::vector<std::string> lines = Lines(Export(s));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[7], "3000");
}

TEST_F(TextExportFile, UncreatableFile) {
  Make(5.0);
  TextExportSettings s;
  s.end = 5;
  std::vector<int> progress;
  Failure why;
  EXPECT_FALSE(TextExport::Write(
      record_, MString::FromUtf8(dir_.File("missing/out.txt")), s, [&](int p) { progress.push_back(p); }, &why));
  EXPECT_TRUE(why.message == TextExport::kCannotCreateText);
  EXPECT_EQ(why.error, ENOENT);
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(MString(TextExport::kCannotCreateText).Utf8(), "Ошибка! Не удается создать указанный файл!");
}

// A failure at the write (the disk full), the sync or the rename is reported,
// leaves the previous export as it was and no temporary; the progress never
// reaches 100.
TEST_F(TextExportFile, AFailedWriteIsReportedAndKeepsThePreviousFile) {
  Make(20.0);
  TextExportSettings s;
  s.end = 20;
  s.frequency = 2000;  // about 200 kB
  struct Case {
    const char* what;
    rlim_t sizeLimit;
    int fault;  // an AtomicFileFault step, or -1
  } cases[] = {{"full disk", 64 * 1024, -1},
               {"sync", RLIM_INFINITY, AtomicFileFault::kSync},
               {"rename", RLIM_INFINITY, AtomicFileFault::kRename}};
  const std::string out = dir_.File("out.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(out, std::ios::binary) << "previous export"; }
    std::vector<int> progress;
    bool result = true;
    Failure why;
    {
      std::optional<AtomicFileFault> fault;
      if (c.fault >= 0) fault.emplace(static_cast<AtomicFileFault::Step>(c.fault));
      const FileSizeLimit limit(c.sizeLimit);
      ASSERT_TRUE(limit.Ok());
      result = TextExport::Write(
          record_, MString::FromUtf8(out), s, [&](int p) { progress.push_back(p); }, &why);
    }
    EXPECT_FALSE(result);
    EXPECT_TRUE(why.message == TextExport::kWriteFailedText);
    EXPECT_EQ(ReadFile(out), "previous export");
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"out.txt", "r.pwv"}));
  }
  // Done, the progress ends at 100, once the file is in place.
  std::vector<int> progress;
  ASSERT_TRUE(TextExport::Write(record_, MString::FromUtf8(out), s, [&](int p) {
    if (p == 100) {
      EXPECT_NE(ReadFile(out), "previous export");
    }
    progress.push_back(p);
  }));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

}  // namespace
