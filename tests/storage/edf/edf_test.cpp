#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <edflib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "storage/MMuxer.h"
#include "storage/PGFiles.h"
#include "storage/edf/EdfExport.h"
#include "storage/edf/EdfHeader.h"
#include "storage/edf/EdfImport.h"
#include "storage/export/TextExport.h"
#include "storage/stream/MStream.h"
#include "support/RecordFixture.h"
#include "support/AtomicFileFaults.h"
#include "support/FileSizeLimit.h"

namespace {

// Unix seconds at the first sample. The fixture's wall clock counts from here and most records
// also carry it as RecordStartT, so expected start times below are this value plus wall-clock
// seconds.
constexpr int64_t kWallStart = 1700000000;

// A file that cannot be opened gives an empty string rather than an error, so a result of "" means
// missing or empty.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what was there. The stream closes on return, so the bytes can be read back at once.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A record written as the acquisition writes it (batches of 20 samples, a
// status every 200 ms, the fixture's signal and rate), in stretches: after
// stretch i the wall clock runs on for pauses[i] seconds while the record
// time stands still. The gain code changes every `gainMs`.
void MakePausedRecord(const std::string& path, const std::vector<double>& seconds, const std::vector<int>& pauses,
                      const std::vector<std::pair<std::string, std::string>>& properties, int gainMs = 5000) {
  // Moved by hand below. It is declared before the file and so outlives it.
  recfixture::WallClock wall;
  PGFiles file(wall.Fn());
  // A fatal assertion in a helper returns from the helper alone; the calling test goes on with
  // whatever was written so far.
  ASSERT_TRUE(file.Create(MString::FromUtf8(path)));
  int64_t k = 0;
  int64_t pausedMs = 0;
  for (size_t s = 0; s < seconds.size(); ++s) {
    // Rounded, not truncated: a product a hair below a whole number would otherwise lose a sample.
    const int64_t count = std::llround(seconds[s] * 100);
    for (int64_t i = 0; i < count; i += 20) {
      // k runs on across stretches and takes no account of pauses, so this is record time at 10 ms
      // a sample.
      const int64_t ms = k * 10;
      // The clock has whole seconds. With stretches {10, 5.5} and a pause of 30, the first batch
      // after the pause has ms = 10000 and pausedMs = 30000, so the clock reads the start plus 40.
      wall.now = kWallStart + (ms + pausedMs) / 1000;
      const double t = ms / 1000.0;
      // The status goes in ahead of its batch, with the rate and gain of the batch's first sample.
      // With gainMs = 5000 the code is 100 up to 5 s, 101 up to 10 s and 102 from there; the cast
      // to eight bits would wrap it once ms / gainMs passes 155.
      ASSERT_TRUE(file.WriteStatus(recfixture::DefaultRate(t), static_cast<uint8_t>(100 + ms / gainMs), 128));
      double batch[20];
      // The last batch of a stretch may be short: 5.5 s are 550 samples, 27 batches of 20 and one
      // of 10.
      const int n = static_cast<int>(std::min<int64_t>(20, count - i));
      for (int j = 0; j < n; ++j) batch[j] = recfixture::DefaultSignal(k + j);
      ASSERT_TRUE(file.WriteSamples(batch, n, 0.01));
      k += n;
    }
    // There may be fewer pauses than stretches; a stretch without an entry is followed directly by
    // the next one.
    if (s < pauses.size()) pausedMs += pauses[s] * 1000;
  }
  for (const auto& p : properties) file.Properties().Get(MString::FromUtf8(p.first)) = MString::FromUtf8(p.second);
  file.Close();
}

// Every sample of a record as stored (1/10,000 units), with its record time.
void StoredSamples(const std::string& path, std::vector<int16_t>* values, std::vector<double>* times = nullptr) {
  // Appends to the vectors without clearing them, so callers pass empty ones.
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(path)));
  file.SeekTime(file.StartTime());
  double v[256], t[256];
  int n;
  while ((n = file.ReadSamples(v, t, 256)) > 0) {
    for (int i = 0; i < n; ++i) {
      // Rounding undoes the division by 10,000 exactly, where truncation could turn 4999.9999 into
      // 4999 and break the comparisons for equality.
      values->push_back(static_cast<int16_t>(std::lround(v[i] * 10000)));
      if (times != nullptr) times->push_back(t[i]);
    }
  }
  file.CloseWithoutSaving();
}

// An export's answer, its reason and what it wrote, in one value.
struct Exported : EdfExportOutcome {
  bool ok = false;
  std::string error;
};

Exported Export(const std::string& record, const std::string& edf, const EdfExportSettings& settings = {}) {
  PGFiles file;
  EXPECT_TRUE(file.Open(MString::FromUtf8(record)));
  Exported outcome;
  Failure why;
  outcome.ok = EdfExport::Write(file, MString::FromUtf8(edf), settings, EdfExport::Progress(), &outcome, &why);
  outcome.error = why.Text();
  file.CloseWithoutSaving();
  return outcome;
}

// Gives the first annotation whose whole text matches, or null. The pointer goes into
// p.annotations and is void once that vector changes, for instance when the same EdfPulse is read
// into again.
const EdfAnnotation* FindNote(const EdfPulse& p, const std::string& text) {
  for (const EdfAnnotation& a : p.annotations)
    if (a.text == text) return &a;
  return nullptr;
}

TEST(EdfExport, RoundTripKeepsEverySampleHeartRateAndTheStartTime) {
  recfixture::TempDir dir;
  const std::string record = dir.File("r.pwv");
  // 12.34 s: the last data record is only partly data.
  recfixture::RecordPlan plan;
  plan.seconds = 12.34;
  ASSERT_TRUE(recfixture::MakeRecord(record, plan,
                                     {{"RecordStartT", std::to_string(kWallStart)},
                                      {"PatName", "Иванов Пётр"},
                                      {"PatAge", "42"},
                                      {"PatNotice", "после нагрузки"}}));
  const Exported out = Export(record, dir.File("r.edf"));
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.samples, 1234);
  EXPECT_EQ(out.dataRecords, 13);
  EXPECT_FALSE(out.discontinuous);

  const std::string bytes = ReadBytes(dir.File("r.edf"));
  EXPECT_EQ(bytes.substr(192, 5), "EDF+C");
  EXPECT_NE(bytes.find("Ivanov_Petr Age=42"), std::string::npos) << bytes.substr(0, 256);
  EXPECT_NE(bytes.find("Kavenor Notes=posle_nagruzki"), std::string::npos) << bytes.substr(0, 256);

  EdfPulse edf;
  Failure error;
  ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("r.edf")), "", &edf, &error)) << error.Text();
  EXPECT_TRUE(edf.ownFile);
  EXPECT_EQ(edf.rate, 100.0);
  EXPECT_EQ(edf.startTime, kWallStart);
  EXPECT_EQ(edf.patientName, "Ivanov Petr");
  std::vector<int16_t> stored;
  StoredSamples(record, &stored);
  ASSERT_EQ(edf.stretches.size(), 1u);
  EXPECT_EQ(edf.digital, stored);  // the padding after 12.34 s is cut off
  ASSERT_NE(FindNote(edf, kEdfRecordingStarts), nullptr);
  EXPECT_EQ(FindNote(edf, kEdfRecordingStarts)->onset, 0.0);
  ASSERT_NE(FindNote(edf, kEdfRecordingEnds), nullptr);
  EXPECT_NEAR(FindNote(edf, kEdfRecordingEnds)->onset, 12.34, 1e-9);
  // The heart rate of second k: the status entry at or before k s, held.
  ASSERT_EQ(edf.heartRate.size(), 13u);
  for (size_t k = 0; k < edf.heartRate.size(); ++k)
    EXPECT_EQ(edf.heartRate[k], static_cast<int16_t>(recfixture::DefaultRate(static_cast<double>(k)) * 100)) << k;

  // And back into a record: the same samples, start time and rates.
  const std::string again = dir.File("again.pwv");
  int64_t written = 0;
  ASSERT_TRUE(WriteEdfRecord(edf, MString::FromUtf8(again), &written, &error)) << error.Text();
  EXPECT_EQ(written, 1234);
  std::vector<int16_t> back;
  StoredSamples(again, &back);
  EXPECT_EQ(back, stored);
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(again)));
  EXPECT_EQ(file.Properties().Get(MString("RecordStartT")).Utf8(), std::to_string(kWallStart));
  double rates[200], times[200];
  const int n = file.ReadHeartRates(rates, times, 200);
  ASSERT_GT(n, 50);
  for (int i = 0; i < n; ++i) {
    const double second = std::floor(times[i] - 0.2 + 1e-9);  // the status follows its batch
    EXPECT_EQ(std::lround(rates[i] * 100), edf.heartRate[static_cast<size_t>(second)]) << times[i];
  }
  file.CloseWithoutSaving();
}

TEST(EdfExport, PausedRecordBecomesDiscontinuousAndComesBackWithItsPause) {
  recfixture::TempDir dir;
  const std::string record = dir.File("paused.pwv");
  MakePausedRecord(record, {10.0, 5.5}, {30}, {{"RecordStartT", std::to_string(kWallStart)}});
  EdfExportSettings discontinuousLayout;
  discontinuousLayout.layout = EdfLayout::kDiscontinuous;
  const Exported out = Export(record, dir.File("p.edf"), discontinuousLayout);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.discontinuous);
  EXPECT_EQ(out.pauses, 1);
  EXPECT_EQ(out.dataRecords, 16);
  EXPECT_EQ(ReadBytes(dir.File("p.edf")).substr(192, 5), "EDF+D");

  EdfPulse edf;
  Failure error;
  ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("p.edf")), "", &edf, &error)) << error.Text();
  ASSERT_EQ(edf.stretches.size(), 2u);
  EXPECT_EQ(edf.stretches[0].count, 1000);
  EXPECT_EQ(edf.stretches[1].count, 550);
  EXPECT_NEAR(edf.stretches[1].onset, 40.0, 1e-9);
  const EdfAnnotation* pause = FindNote(edf, kEdfPause);
  ASSERT_NE(pause, nullptr);
  EXPECT_NEAR(pause->onset, 10.0, 1e-9);
  EXPECT_NEAR(pause->duration, 30.0, 1e-9);
  std::vector<int16_t> stored;
  StoredSamples(record, &stored);
  EXPECT_EQ(edf.digital, stored);
  // Gains: the first status, then every change (5 s, 10 s, 15 s of record time).
  int gains = 0;
  for (const EdfAnnotation& a : edf.annotations) gains += a.text.rfind(kEdfGainPrefix, 0) == 0;
  EXPECT_EQ(gains, 4);
  ASSERT_NE(FindNote(edf, "Gain LFamp=153 HFamp=128"), nullptr);
  EXPECT_NEAR(FindNote(edf, "Gain LFamp=153 HFamp=128")->onset, 40.0, 1e-9);  // 10 s of record time

  // The record made from it pauses at the same place, for as long.
  ASSERT_TRUE(WriteEdfRecord(edf, MString::FromUtf8(dir.File("again.pwv")), nullptr, &error)) << error.Text();
  ASSERT_TRUE(Export(dir.File("again.pwv"), dir.File("again.edf"), discontinuousLayout).ok);
  EdfPulse again;
  ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("again.edf")), "", &again, &error)) << error.Text();
  ASSERT_EQ(again.stretches.size(), 2u);
  EXPECT_NEAR(again.stretches[1].onset, 40.0, 1e-9);
  EXPECT_EQ(again.digital, stored);
  EXPECT_NE(FindNote(again, "Gain LFamp=153 HFamp=128"), nullptr);

  // A gain change at every status entry needs more annotation signals than one.
  MakePausedRecord(record, {3.0, 2.0}, {10}, {}, 200);
  const Exported busy = Export(record, dir.File("busy.edf"), discontinuousLayout);
  ASSERT_TRUE(busy.ok) << busy.error;
  ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("busy.edf")), "", &edf, &error)) << error.Text();
  ASSERT_EQ(edf.stretches.size(), 2u);
  EXPECT_EQ(static_cast<int>(edf.annotations.size()), busy.annotations);
  EXPECT_GT(edf.header.signals.size(), 3u);
}

// The default layout: one EDF+C file in which the pause is filled, so that a
// reader that ignores annotations still has every sample at its true time
// (index / 100 s from the start); the pause is one annotation spanning the
// filler, the gain one annotation per change of the wave's amplifier, and
// the import takes the filler out again.
TEST(EdfExport, PausedRecordStaysContinuousWithThePauseFilled) {
  recfixture::TempDir dir;
  const std::string record = dir.File("paused.pwv");
  // 10.5 s, a pause of 30 s, 5.5 s: the filler starts within a data record.
  MakePausedRecord(record, {10.5, 5.5}, {30}, {{"RecordStartT", std::to_string(kWallStart)}});
  const Exported out = Export(record, dir.File("c.edf"));
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_FALSE(out.discontinuous);
  EXPECT_EQ(out.pauses, 1);
  EXPECT_EQ(out.samples, 1600);
  EXPECT_EQ(out.filled, 3000);
  EXPECT_EQ(out.dataRecords, 46);
  const std::string bytes = ReadBytes(dir.File("c.edf"));
  EXPECT_EQ(bytes.substr(192, 5), "EDF+C");

  // Read as a plain EDF reader does: the data records one after another.
  EdfPulse edf;
  Failure error;
  ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("c.edf")), "", &edf, &error)) << error.Text();
  EXPECT_EQ(edf.header.signals[edf.signal].dimension, kEdfPulseDimension);
  std::vector<int16_t> stored;
  std::vector<double> times;
  StoredSamples(record, &stored, &times);
  ASSERT_EQ(stored.size(), 1600u);
  const int pulseBytes = 2 * 100, recordBytes = static_cast<int>(edf.header.recordBytes);
  const auto sampleAt = [&](int64_t index) {
    const size_t at = static_cast<size_t>(edf.header.headerBytes + (index / 100) * recordBytes + (index % 100) * 2);
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
  };
  ASSERT_LE(pulseBytes, recordBytes);
  for (size_t i = 0; i < stored.size(); ++i) {
    const double trueTime = times[i] + (times[i] >= 10.5 - 1e-9 ? 30.0 : 0.0);
    ASSERT_EQ(sampleAt(std::llround(trueTime * 100)), stored[i]) << times[i];
  }
  for (int64_t k = 1050; k < 4050; ++k) ASSERT_EQ(sampleAt(k), 0) << k;
  const EdfAnnotation* pause = FindNote(edf, kEdfPause);
  ASSERT_NE(pause, nullptr);
  EXPECT_NEAR(pause->onset, 10.5, 1e-9);
  EXPECT_NEAR(pause->duration, 30.0, 1e-9);
  // The wave's gain changes at 5 s, 10 s and 15 s of record time, seen by the
  // status entries at 5 s, 10 s and (batches restart at 10.5 s) 15.1 s; the
  // last stands after the pause.
  std::vector<std::pair<double, std::string>> gains;
  for (const EdfAnnotation& a : edf.annotations)
    if (a.text.rfind(kEdfGainPrefix, 0) == 0) gains.push_back({std::round(a.onset * 100) / 100, a.text});
  const std::vector<std::pair<double, std::string>> expectedGains = {{0.0, "Gain LFamp=155 HFamp=128"},
                                                                     {5.0, "Gain LFamp=154 HFamp=128"},
                                                                     {10.0, "Gain LFamp=153 HFamp=128"},
                                                                     {45.1, "Gain LFamp=152 HFamp=128"}};
  EXPECT_EQ(gains, expectedGains);

  // The import takes the filler out: the same stretches and samples as the
  // discontinuous file gives.
  ASSERT_EQ(edf.stretches.size(), 2u);
  EXPECT_EQ(edf.stretches[0].count, 1050);
  EXPECT_EQ(edf.stretches[1].count, 550);
  EXPECT_NEAR(edf.stretches[1].onset, 40.5, 1e-9);
  EXPECT_EQ(edf.digital, stored);
  ASSERT_TRUE(WriteEdfRecord(edf, MString::FromUtf8(dir.File("again.pwv")), nullptr, &error)) << error.Text();
  std::vector<int16_t> back;
  StoredSamples(dir.File("again.pwv"), &back);
  EXPECT_EQ(back, stored);

  // A wall clock set a day on is no pause to fill with zeros; EDF+D keeps it.
  MakePausedRecord(record, {2.0, 2.0}, {25 * 3600}, {});
  const Exported day = Export(record, dir.File("day.edf"));
  EXPECT_FALSE(day.ok);
  EXPECT_EQ(day.error, "the record pauses for 25 h in all, too long to fill in a continuous file; the "
                       "discontinuous layout (EDF+D) keeps it");
  EXPECT_FALSE(std::filesystem::exists(dir.File("day.edf")));
  EdfExportSettings discontinuousLayout;
  discontinuousLayout.layout = EdfLayout::kDiscontinuous;
  EXPECT_TRUE(Export(record, dir.File("day.edf"), discontinuousLayout).ok);
}

// The beats handed to the export come back one annotation each, at their
// onset in the file (a pause shifts those after it), and only those among the
// samples written.
TEST(EdfExport, OneAnnotationPerBeatGiven) {
  recfixture::TempDir dir;
  const std::string record = dir.File("paused.pwv");
  MakePausedRecord(record, {10.0, 10.0}, {30}, {{"RecordStartT", std::to_string(kWallStart)}});
  EdfExportSettings settings;
  for (double t = 0.3; t < 19.9; t += 0.8) settings.beats.push_back({t, t < 10.0 ? "Beat normal" : "Beat ectopic"});
  settings.beats.push_back({25.0, "Beat normal"});  // after the record
  struct Case {
    bool fragment;
    double start, end;
  };
  for (const Case& c : {Case{false, 0, 0}, Case{true, 4, 14}}) {
    SCOPED_TRACE(c.start);
    settings.fragment = c.fragment;
    settings.start = c.start;
    settings.end = c.end;
    const Exported out = Export(record, dir.File("b.edf"), settings);
    ASSERT_TRUE(out.ok) << out.error;
    EdfPulse edf;
    Failure error;
    ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("b.edf")), "", &edf, &error)) << error.Text();
    std::vector<double> expected;  // onsets in the file
    for (const EdfBeatMark& b : settings.beats) {
      const double from = c.fragment ? c.start : 0.0, to = c.fragment ? c.end : 20.0;
      if (b.time < from || b.time >= to) continue;
      expected.push_back(b.time - from + (b.time >= 10.0 && from < 10.0 ? 30.0 : 0.0));
    }
    std::vector<double> onsets;
    int ectopic = 0;
    for (const EdfAnnotation& a : edf.annotations) {
      if (a.text.rfind(kEdfBeatPrefix, 0) != 0) continue;
      onsets.push_back(a.onset);
      ectopic += a.text == "Beat ectopic";
    }
    EXPECT_EQ(out.beatAnnotations, static_cast<int>(expected.size()));
    ASSERT_EQ(onsets.size(), expected.size());
    for (size_t i = 0; i < onsets.size(); ++i) EXPECT_NEAR(onsets[i], expected[i], 1e-4) << i;
    EXPECT_GT(ectopic, 0);
    EXPECT_EQ(static_cast<int>(edf.annotations.size()), out.annotations);
  }
}

TEST(EdfExport, FragmentTakesTheSamplesOfTheTextExport) {
  recfixture::TempDir dir;
  const std::string record = dir.File("paused.pwv");
  MakePausedRecord(record, {10.0, 10.0}, {30}, {{"RecordStartT", std::to_string(kWallStart)}});
  std::vector<int16_t> stored;
  StoredSamples(record, &stored);
  struct Case {
    double start, end;
    std::vector<int64_t> counts;  // per stretch
    double secondOnset;
    int64_t startTime;
  };
  const Case cases[] = {
      {2, 5, {300}, 0, kWallStart + 2},
      {8, 12, {200, 200}, 32, kWallStart + 8},  // across the pause
      {12, 18, {600}, 0, kWallStart + 42},      // after it: the pause lies before the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EdfExportSettings settings;
    settings.fragment = true;
    settings.start = c.start;
    settings.end = c.end;
    const Exported out = Export(record, dir.File("f.edf"), settings);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.samples, TextExport::PulseValueCount(c.start, c.end, 100));
    EdfPulse edf;
    Failure error;
    ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("f.edf")), "", &edf, &error)) << error.Text();
    ASSERT_EQ(edf.stretches.size(), c.counts.size());
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(edf.stretches[i].count, c.counts[i]);
    if (c.counts.size() > 1) {
      EXPECT_NEAR(edf.stretches[1].onset, c.secondOnset, 1e-9);
    }
    EXPECT_EQ(edf.startTime, c.startTime);
    const std::vector<int16_t> expected(stored.begin() + static_cast<int64_t>(c.start * 100),
                                        stored.begin() + static_cast<int64_t>(c.end * 100));
    EXPECT_EQ(edf.digital, expected);
    EXPECT_EQ(FindNote(edf, kEdfRecordingStarts), nullptr);
    ASSERT_NE(FindNote(edf, kEdfFragmentEnds), nullptr);
  }
}

// The dialog's estimate is the size of the file for fragments without pauses
// and with few annotations, whatever the fragment's fraction of a second.
TEST(EdfExport, TheEstimateIsTheSizeOfTheFile) {
  recfixture::TempDir dir;
  const std::string record = dir.File("plain.pwv");
  MakePausedRecord(record, {20.0}, {}, {});
  const struct {
    double start, end;
  } cases[] = {{2, 5}, {2.5, 9}, {0, 20}, {12, 13.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EdfExportSettings settings;
    settings.fragment = true;
    settings.start = c.start;
    settings.end = c.end;
    const Exported out = Export(record, dir.File("e.edf"), settings);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(EdfExport::EstimateBytes(c.end - c.start), static_cast<int64_t>(ReadBytes(dir.File("e.edf")).size()));
  }
}

// The size field of the first time mark damaged: the samples before the next
// mark are timed back from it, so the export holds them all, as the text
// export does, on the wall clock timed back too.
TEST(EdfExport, ADamagedFirstMarkCostsTheMarkAlone) {
  recfixture::TempDir dir;
  const std::string record = dir.File("r.pwv");
  MakePausedRecord(record, {10.0}, {}, {{"RecordStartT", std::to_string(kWallStart)}});
  std::vector<int16_t> stored;
  StoredSamples(record, &stored);
  std::string bytes = ReadBytes(record);
  MStream stream;
  stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MMuxer muxer;
  muxer.SetStream(&stream);
  int64_t markAt = -1;
  for (auto c = muxer.SeekTo(0); c && markAt < 0; c = muxer.Next())
    if (c->kind == PGFiles::kTimeMark) markAt = muxer.Position();
  ASSERT_GE(markAt, 0);
  // Its payload size 12 is coded 08 03, the 03 the header's last byte.
  const size_t sizeByte = static_cast<size_t>(markAt) + static_cast<size_t>(muxer.HeaderLength()) - 1;
  ASSERT_EQ(bytes.substr(sizeByte - 1, 2), "\x08\x03");
  bytes[sizeByte] = 0x02;
  WriteBytes(record, bytes);
  const Exported out = Export(record, dir.File("r.edf"));
  ASSERT_TRUE(out.ok) << out.error;
  EdfPulse edf;
  Failure error;
  ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("r.edf")), "", &edf, &error)) << error.Text();
  EXPECT_EQ(edf.digital, stored);
  EXPECT_EQ(edf.startTime, kWallStart);
}

TEST(EdfExport, RefusesWhatItCannotWriteAndLeavesNoFile) {
  recfixture::TempDir dir;
  const std::string record = dir.File("r.pwv");
  recfixture::RecordPlan plan;
  plan.seconds = 3;
  ASSERT_TRUE(recfixture::MakeRecord(record, plan));
  EdfExportSettings empty;
  empty.fragment = true;
  empty.start = 2;
  empty.end = 2;
  EXPECT_FALSE(Export(record, dir.File("e.edf"), empty).ok);
  EXPECT_FALSE(Export(record, dir.File("no/such/folder/e.edf")).ok);
  Exported onto = Export(record, record);
  EXPECT_FALSE(onto.ok);
  EXPECT_NE(onto.error.find("record itself"), std::string::npos);
  std::vector<int16_t> samples;
  StoredSamples(record, &samples);
  EXPECT_EQ(samples.size(), 300u);
  EXPECT_EQ(ReadBytes(dir.File("e.edf")), "");

  // The file size limit cuts the file short: EDFlib's buffered writes do not
  // say so, the check afterwards does, and an earlier file stays as it was.
  WriteBytes(dir.File("kept.edf"), "an earlier export");
  Exported cut;
  {
    const FileSizeLimit limit(1100);
    ASSERT_TRUE(limit.Ok());
    cut = Export(record, dir.File("kept.edf"));
  }
  EXPECT_FALSE(cut.ok);
  EXPECT_NE(cut.error.find("incomplete"), std::string::npos) << cut.error;
  EXPECT_EQ(ReadBytes(dir.File("kept.edf")), "an earlier export");

  // Neither does a failed sync or rename, and each says so.
  for (const AtomicFileFault::Step step : {AtomicFileFault::kSync, AtomicFileFault::kRename}) {
    const AtomicFileFault fault(step);
    std::vector<int> progress;
    PGFiles file;
    ASSERT_TRUE(file.Open(MString::FromUtf8(record)));
    Failure failed;
    EXPECT_FALSE(EdfExport::Write(
        file, MString::FromUtf8(dir.File("kept.edf")), EdfExportSettings(), [&](int p) { progress.push_back(p); },
        nullptr, &failed));
    file.CloseWithoutSaving();
    EXPECT_NE(failed.Text().find(std::strerror(AtomicFileFault::ErrorOf(step))), std::string::npos) << failed.Text();
    EXPECT_EQ(failed.error, AtomicFileFault::ErrorOf(step));
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0);
    EXPECT_EQ(ReadBytes(dir.File("kept.edf")), "an earlier export");
  }

  // Nothing but the record and the earlier file is left in the folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);
}

// Field offsets of a header with `ns` signals.
struct Layout {
  size_t ns;
  // After 256 fixed bytes an EDF header stores its fields signal by signal within one field: the
  // labels of all signals, then all transducers, and so on. `base` is the summed width of the
  // fields before this one for a single signal. The samples per data record have base 216, so for
  // signal 1 of 3 the offset is 256 + 216 * 3 + 8 = 912.
  size_t Signal(size_t base, size_t width, size_t i) const { return 256 + base * ns + width * i; }
};

// Overwrites one header field, padded with spaces as EDF asks. Text longer than the field is cut,
// so the length of the file and the other fields never shift.
void Put(std::string* bytes, size_t at, size_t width, const std::string& text) {
  std::string field = text;
  field.resize(width, ' ');
  bytes->replace(at, width, field);
}

TEST(EdfHeader, DamagedFilesAreRefusedWithTheReason) {
  recfixture::TempDir dir;
  MakePausedRecord(dir.File("r.pwv"), {4.0}, {}, {});
  ASSERT_TRUE(Export(dir.File("r.pwv"), dir.File("r.edf")).ok);
  const std::string good = ReadBytes(dir.File("r.edf"));
  EdfHeader h;
  Failure error;
  ASSERT_TRUE(ParseEdfHeader(reinterpret_cast<const uint8_t*>(good.data()), good.size(), good.size(), &h, &error))
      << error.Text();
  ASSERT_EQ(h.signals.size(), 3u);
  EXPECT_EQ(h.records, 4);
  EXPECT_EQ(h.Rate(0), 100.0);
  const Layout l{3};
  struct Case {
    const char* name;
    std::function<void(std::string*)> damage;
    const char* says;
  };
  const Case cases[] = {
      {"cut in the header", [](std::string* b) { b->resize(700); }, "truncated inside its header"},
      {"cut in the first record", [](std::string* b) { b->resize(1024 + 10); }, "the file holds 0 whole ones"},
      {"shorter than a header", [](std::string* b) { b->resize(100); }, "too short"},
      {"one record less", [](std::string* b) { Put(b, 236, 8, "3"); }, "longer than its header"},
      {"records unknown", [](std::string* b) { Put(b, 236, 8, "-1"); }, "not known"},
      {"header size", [](std::string* b) { Put(b, 184, 8, "768"); }, "header size says 768"},
      {"signal count", [](std::string* b) { Put(b, 252, 4, "2"); }, "header size says 1024 bytes, but 2 signals"},
      {"no signals", [](std::string* b) { Put(b, 252, 4, "0"); }, "number of signals"},
      {"zero rate", [l](std::string* b) { Put(b, l.Signal(216, 8, 0), 8, "0"); }, "'Pleth' has no samples"},
      {"zero duration", [](std::string* b) { Put(b, 244, 8, "0"); }, "duration is 0"},
      {"digital range", [l](std::string* b) { Put(b, l.Signal(128, 8, 1), 8, "-40000"); }, "'HR': the digital range"},
      {"physical range", [l](std::string* b) { Put(b, l.Signal(112, 8, 0), 8, "-3.2768"); }, "physical range"},
      {"not a number", [l](std::string* b) { Put(b, l.Signal(216, 8, 1), 8, "one"); }, "are not a number"},
      {"not EDF", [](std::string* b) { (*b)[0] = '\xff'; }, "not an EDF file"},
      {"date", [](std::string* b) { Put(b, 168, 8, "32.13.23"); }, "start date"},
      {"no annotations", [l](std::string* b) { Put(b, l.Signal(0, 16, 2), 16, "Notes"); }, "without an 'EDF Annotations'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(&bytes);
    EdfHeader untouched;
    untouched.records = 77;
    Failure why;
    EXPECT_FALSE(ParseEdfHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bytes.size(),
                                &untouched, &why));
    EXPECT_NE(why.Text().find(c.says), std::string::npos) << why.Text();
    EXPECT_EQ(untouched.records, 77);
    // The reader refuses the same file for the same reason.
    WriteBytes(dir.File("bad.edf"), bytes);
    EdfPulse edf;
    Failure readError;
    EXPECT_FALSE(ReadEdfPulse(MString::FromUtf8(dir.File("bad.edf")), "", &edf, &readError));
    EXPECT_EQ(readError.Text(), why.Text());
  }
  // A named pipe that nobody writes to is refused at once, not waited on.
  ASSERT_EQ(::mkfifo(dir.File("pipe.edf").c_str(), 0600), 0);
  EdfPulse edf;
  Failure pipeError;
  EXPECT_FALSE(ReadEdfPulse(MString::FromUtf8(dir.File("pipe.edf")), "", &edf, &pipeError));
  EXPECT_EQ(pipeError.Text(), "not a regular file");
}

// A damaged file keeps every data record that is intact, and says how many
// it lost: cut short, promising more records than it holds, or with a broken
// annotation list in a data record, continuous and discontinuous.
TEST(EdfImport, ADamagedFileKeepsItsIntactRecords) {
  recfixture::TempDir dir;
  MakePausedRecord(dir.File("c.pwv"), {20.0}, {}, {});
  MakePausedRecord(dir.File("d.pwv"), {10.0, 10.0}, {5}, {});
  ASSERT_TRUE(Export(dir.File("c.pwv"), dir.File("c.edf")).ok);
  EdfExportSettings discontinuousLayout;
  discontinuousLayout.layout = EdfLayout::kDiscontinuous;
  ASSERT_TRUE(Export(dir.File("d.pwv"), dir.File("d.edf"), discontinuousLayout).ok);
  std::vector<int16_t> stored;
  StoredSamples(dir.File("c.pwv"), &stored);
  ASSERT_EQ(stored.size(), 2000u);
  const std::string continuous = ReadBytes(dir.File("c.edf"));
  const std::string discontinuous = ReadBytes(dir.File("d.edf"));
  EdfHeader h;
  Failure error;
  ASSERT_TRUE(ParseEdfHeader(reinterpret_cast<const uint8_t*>(continuous.data()), continuous.size(),
                             continuous.size(), &h, &error));
  ASSERT_EQ(h.records, 20);
  // Checked strictly, as the export checks what it wrote, a file cut short is
  // refused; a reader takes the whole records that are there.
  const std::string shortened = continuous.substr(0, continuous.size() - 10);
  EdfHeader cutShort;
  EXPECT_FALSE(ParseEdfHeader(reinterpret_cast<const uint8_t*>(shortened.data()), shortened.size(),
                              shortened.size(), &cutShort, &error));
  EXPECT_NE(error.Text().find("truncated: the header promises 20 data records"), std::string::npos) << error.Text();
  ASSERT_TRUE(ParseEdfHeader(reinterpret_cast<const uint8_t*>(shortened.data()), shortened.size(),
                             shortened.size(), &cutShort, &error, true));
  EXPECT_EQ(cutShort.recordsInFile, 19);
  EXPECT_EQ(cutShort.damage, error.Text());
  ASSERT_FALSE(h.discontinuous);
  size_t notes = 0;
  while (notes < h.signals.size() && !h.signals[notes].annotations) ++notes;
  ASSERT_LT(notes, h.signals.size());
  // The first byte of the annotation list of data record k (from 0): '+'.
  const auto listOf = [&](int64_t k) {
    return static_cast<size_t>(h.headerBytes + k * h.recordBytes + h.signals[notes].offsetInRecord);
  };
  ASSERT_EQ(continuous[listOf(4)], '+');
  ASSERT_EQ(discontinuous[listOf(13)], '+');
  const int64_t cut = (static_cast<int64_t>(continuous.size()) * 48 / 100 - h.headerBytes) / h.recordBytes;

  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::pair<int64_t, int64_t>> kept;  // runs of records
    std::vector<double> onsets;                     // of the stretches
    std::string warning;
  };
  std::string badNote = continuous;
  badNote[listOf(4)] = 'x';
  std::string badDiscontinuousNote = discontinuous;
  badDiscontinuousNote[listOf(13)] = 'x';
  std::string promising = continuous;
  Put(&promising, 236, 8, "25");
  const Case cases[] = {
      {"cut to 48 %", continuous.substr(0, continuous.size() * 48 / 100), {{0, cut}}, {0.0},
       "EDF: прочитано " + std::to_string(cut) + " из 20 записей данных; остальные повреждены или отсутствуют (файл обрезан)"},
      {"one bad annotation byte", badNote, {{0, 4}, {5, 20}}, {0.0, 5.0},
       "EDF: прочитано 19 из 20 записей данных; остальные повреждены"},
      {"five records promised more", promising, {{0, 20}}, {0.0},
       "EDF: прочитано 20 из 25 записей данных; остальные повреждены или отсутствуют (файл обрезан)"},
      // Records 0-9, the pause, then records 10-19 at 15 s; record 13 lost.
      {"discontinuous, one bad annotation byte", badDiscontinuousNote, {{0, 13}, {14, 20}}, {0.0, 15.0, 19.0},
       "EDF: прочитано 19 из 20 записей данных; остальные повреждены"},
      {"intact", continuous, {{0, 20}}, {0.0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.File("damaged.edf"), c.bytes);
    EdfPulse edf;
    ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("damaged.edf")), "", &edf, &error)) << error.Text();
    EXPECT_TRUE(edf.ownFile);
    std::vector<int16_t> expected;
    for (const auto& run : c.kept)
      expected.insert(expected.end(), stored.begin() + run.first * 100, stored.begin() + run.second * 100);
    EXPECT_EQ(edf.digital, expected);
    std::vector<double> onsets;
    for (const EdfStretch& s : edf.stretches) onsets.push_back(s.onset);
    EXPECT_EQ(onsets, c.onsets);
    EXPECT_EQ(edf.warning, c.warning);
    EXPECT_EQ(edf.heartRate.size(), expected.size() / 100);
  }
}

TEST(EdfHeader, TimeStampedAnnotationLists) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    bool keepsTime;
    bool ok;
    double onset;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"+0\x14\x14\0\0\0"s, true, true, 0.0, {}},
      {"+12.5\x14\x14\0+13.25\x15\x32\x14Pause\x14\0\0"s, true, true, 12.5, {"Pause"}},
      {"+1\x14\x14\0+1\x14One\x14Two\x14\0"s, true, true, 1.0, {"One", "Two"}},
      {"+3\x14\x14\0"s, false, true, 0.0, {}},  // another annotation signal: no time kept
      {"+1\x14Text\x14\0"s, true, false, 0.0, {}},
      {"1\x14\x14\0"s, true, false, 0.0, {}},
      {"+x\x14\x14\0"s, true, false, 0.0, {}},
      {"+1\x15-2\x14\x14\0"s, true, false, 0.0, {}},
      {"+1\x14\x14"s, true, false, 0.0, {}},
      {"+1\x14\x14\0+2\x14Open"s, true, false, 0.0, {}},
      {"\0\0\0"s, true, false, 0.0, {}},
      {"-9999999999\x14\x14\0"s, true, true, -9999999999.0, {}},
      {"+4.4e44\x14\x14\0"s, true, false, 0.0, {}},  // would overflow every clock it meets
      {"+1\x14\x14\0-1e11\x14Late\x14\0"s, true, false, 0.0, {}},
      {"+1\x15\x31\x65\x33\x30\x30\x14\x14\0"s, true, false, 0.0, {}},  // lasting 1e300 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    double onset = -99;
    std::vector<EdfAnnotation> notes;
    Failure error;
    const bool ok = ParseEdfTals(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                 c.keepsTime ? &onset : nullptr, &notes, &error);
    ASSERT_EQ(ok, c.ok) << error.Text();
    if (!ok) {
      EXPECT_FALSE(error.message.IsEmpty());
      EXPECT_TRUE(notes.empty());
      continue;
    }
    if (c.keepsTime) {
      EXPECT_EQ(onset, c.onset);
    }
    ASSERT_EQ(notes.size(), c.texts.size());
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].text, c.texts[i]);
  }
}

// A file of another program, written with EDFlib: each signal with a label,
// a transducer and samples per second, 10 s of a 1.25 Hz wave.
struct ForeignSignal {
  const char* label;
  const char* transducer;
  int rate;
};

// Replaces any file at the path. EDFlib's data records last one second unless told otherwise, so a
// signal's rate is also its block size. Digital and physical ranges are alike, which makes one
// digital step one unit.
void WriteForeign(const std::string& path, const std::vector<ForeignSignal>& signals) {
  const int h = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS, static_cast<int>(signals.size()));
  ASSERT_GE(h, 0);
  for (size_t i = 0; i < signals.size(); ++i) {
    const int s = static_cast<int>(i);
    edf_set_samplefrequency(h, s, signals[i].rate);
    edf_set_label(h, s, signals[i].label);
    edf_set_transducer(h, s, signals[i].transducer);
    edf_set_digital_minimum(h, s, 0);
    edf_set_digital_maximum(h, s, 4095);
    edf_set_physical_minimum(h, s, 0);
    edf_set_physical_maximum(h, s, 4095);
  }
  edf_set_patientname(h, "Doe_John");
  edf_set_startdatetime(h, 2024, 3, 1, 10, 0, 0);
  for (int second = 0; second < 10; ++second) {
    // EDFlib takes one signal's block per call, in signal order, so the loop over signals has to
    // be the inner one.
    for (const ForeignSignal& sig : signals) {
      std::vector<int> block(static_cast<size_t>(sig.rate));
      // Time runs on from second to second, so the wave has no jump at block borders. It starts at
      // 2048 and swings by 1000, well inside 0 to 4095.
      for (int i = 0; i < sig.rate; ++i)
        block[static_cast<size_t>(i)] =
            2048 + static_cast<int>(1000 * std::sin(2 * M_PI * 1.25 * (second + static_cast<double>(i) / sig.rate)));
      ASSERT_EQ(edfwrite_digital_samples(h, block.data()), 0);
    }
  }
  // EDFlib counts annotation times in units of 100 microseconds, so 95000 is 9.5 s, half a second
  // before the signal ends; -1 means no duration.
  edfwrite_annotation_utf8(h, 95000, -1, "Recording ends");
  ASSERT_EQ(edfclose_file(h), 0);
}

TEST(EdfImport, ChoosesThePulseWaveOfAForeignFile) {
  recfixture::TempDir dir;
  const std::string path = dir.File("foreign.edf");
  struct Case {
    std::vector<ForeignSignal> signals;
    std::string label;
    std::string chosen;  // empty: refused
    std::string says;
  };
  const std::vector<Case> cases = {
      {{{"EEG Fp1", "AgAgCl", 200}, {"Pleth", "", 125}}, "", "Pleth", ""},
      {{{"PPG", "", 250}, {"Pulse", "oximeter", 1}}, "", "PPG", ""},  // the 1 Hz pulse is a rate
      {{{"Fp1", "", 100}, {"X1", "finger pulse sensor", 100}}, "", "X1", ""},
      {{{"Pleth", "", 100}, {"PPG", "", 100}}, "ppg", "PPG", ""},
      {{{"Pleth", "", 100}, {"PPG", "", 100}}, "", "", "several pulse-wave signals ('Pleth', 'PPG')"},
      {{{"EEG Fp1", "", 200}, {"Temp", "", 1}}, "", "", "no pulse-wave signal"},
      {{{"Pleth", "", 100}}, "Resp", "", "no signal labelled 'Resp' (signals: 'Pleth')"},
      {{{"Pulse", "", 1}}, "pulse", "", "too few for a pulse wave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signals.front().label + std::string("/") + c.label);
    WriteForeign(path, c.signals);
    EdfPulse edf;
    Failure error;
    const bool ok = ReadEdfPulse(MString::FromUtf8(path), c.label, &edf, &error);
    if (c.chosen.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.Text().find(c.says), std::string::npos) << error.Text();
      continue;
    }
    ASSERT_TRUE(ok) << error.Text();
    const EdfSignalHeader& s = edf.header.signals[edf.signal];
    EXPECT_EQ(s.label, c.chosen);
    EXPECT_FALSE(edf.ownFile);
    EXPECT_EQ(edf.patientName, "Doe John");
    EXPECT_EQ(edf.rate, edf.header.Rate(edf.signal));
    // Cut at "Recording ends" (9.5 s).
    EXPECT_EQ(static_cast<int64_t>(edf.digital.size()), static_cast<int64_t>(std::ceil(9.5 * edf.rate)));
    std::tm local {};
    const time_t start = static_cast<time_t>(edf.startTime);
    localtime_r(&start, &local);
    EXPECT_EQ(local.tm_year, 124);
    EXPECT_EQ(local.tm_hour, 10);
    // The digital range onto the unit's: 0 ... 4095 becomes -1 ... 1.
    EXPECT_EQ(edf.Normalised(0), -1.0);
    EXPECT_EQ(edf.Normalised(4095), 1.0);
    EXPECT_NEAR(edf.Normalised(edf.digital.front()), 2.0 * 2048 / 4095 - 1, 1e-12);
  }
}

// MNE reads what we write: samples, rate, start time and annotations; a
// paused record in the default layout with every sample at its true time
// (its record time plus the pauses before it) and the annotations at theirs.
TEST(EdfExport, AnIndependentReaderAgrees) {
#ifndef KAVENOR_MNE_PYTHON
  GTEST_SKIP() << "no Debian Python";
#else
  recfixture::TempDir dir;
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused);
    const std::string record = dir.File("r.pwv");
    if (paused)
      MakePausedRecord(record, {6.0, 4.0}, {20}, {{"RecordStartT", std::to_string(kWallStart)}});
    else
      MakePausedRecord(record, {12.34}, {}, {{"RecordStartT", std::to_string(kWallStart)}, {"PatName", "Test"}});
    const Exported out = Export(record, dir.File("r.edf"));
    ASSERT_TRUE(out.ok) << out.error;
    // What MNE must see, as JSON: the stored samples in the signal unit, each
    // at its true time (zero where the record paused), the start time as the
    // header's local date and time, the annotations.
    std::vector<int16_t> stored;
    std::vector<double> times;
    StoredSamples(record, &stored, &times);
    std::vector<double> want;
    for (size_t i = 0; i < stored.size(); ++i) {
      const double trueTime = times[i] + (paused && times[i] >= 6.0 - 1e-9 ? 20.0 : 0.0);
      const size_t at = static_cast<size_t>(std::llround(trueTime * 100));
      if (want.size() <= at) want.resize(at + 1, 0.0);
      want[at] = stored[i] / 10000.0;
    }
    struct Note {
      double onset, duration;
      std::string text;
    };
    std::vector<Note> notes;
    if (paused) {
      notes = {{0.0, 0.0, kEdfRecordingStarts}, {0.0, 0.0, "Gain LFamp=155 HFamp=128"},
               {5.0, 0.0, "Gain LFamp=154 HFamp=128"}, {6.0, 20.0, kEdfPause}, {30.0, 0.0, kEdfRecordingEnds}};
    } else {
      EdfPulse edf;
      Failure error;
      ASSERT_TRUE(ReadEdfPulse(MString::FromUtf8(dir.File("r.edf")), "", &edf, &error)) << error.Text();
      for (const EdfAnnotation& a : edf.annotations) notes.push_back({a.onset, std::max(a.duration, 0.0), a.text});
    }
    std::ostringstream json;
    json.precision(17);
    json << "{\"rate\": 100, \"records\": " << out.dataRecords << ", \"samples\": [";
    for (size_t i = 0; i < want.size(); ++i) json << (i ? ", " : "") << want[i];
    std::tm local {};
    const time_t start = kWallStart;
    localtime_r(&start, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    json << "], \"start\": \"" << when << "\", \"annotations\": [";
    for (size_t i = 0; i < notes.size(); ++i)
      json << (i ? ", " : "") << "[" << notes[i].onset << ", " << notes[i].duration << ", \"" << notes[i].text << "\"]";
    json << "]}";
    WriteBytes(dir.File("expected.json"), json.str());
    const std::string command = std::string(KAVENOR_MNE_PYTHON) + " " + KAVENOR_MNE_SCRIPT + " " +
                                dir.File("r.edf") + " " + dir.File("expected.json");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "MNE is not installed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
#endif
}

}  // namespace
