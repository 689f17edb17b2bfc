// Beat extraction, variability and the heart-rate series over records written
// the way the acquisition writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "analysis/HeartRateSeries.h"
#include "analysis/IndexTable.h"
#include "analysis/PulseWaveGenerator.h"
#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"
#include "support/RecordFixture.h"

namespace {

using recfixture::RecordPlan;

// A record of the synthetic pulse wave, with the stored heart rate given by
// `rate` (a function of record time).
struct PulseRecord {
  recfixture::TempDir dir;
  std::string path;
  PulseWave wave;

  PulseRecord(double seconds, const std::function<double(const PulseWave&, double)>& rate, int statusMs = 200,
              double meanRate = 75.0) {
    PulseWaveSettings s;
    s.meanRate = meanRate;
    s.amplitude = 1.2;
    s.seed = 7;
    wave = PulseWaveGenerator::Make(s, seconds);
    RecordPlan plan;
    plan.seconds = seconds;
    plan.statusMs = statusMs;
    const PulseWave* w = &wave;
    plan.signal = [w](int64_t k) { return w->values[static_cast<size_t>(k)]; };
    plan.rate = [w, rate](double t) { return rate(*w, t); };
    path = dir.File("pulse.pwv");
    EXPECT_TRUE(recfixture::MakeRecord(path, plan));
  }
};

// The rate of the beat under way at time t: 60 / its onset-to-onset interval.
double TrueRate(const PulseWave& w, double t) {
  double rate = 60.0 / w.beats.front().interval;
  for (const PulseBeat& b : w.beats) {
    if (b.onset > t) break;
    rate = 60.0 / b.interval;
  }
  return rate;
}

TEST(ExtractBeats, ConstantStoredRateGivesOneBeatPerPulse) {
  PulseRecord rec(120.0, [](const PulseWave&, double) { return 75.0; });
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(rec.path)));
  VariabilityInfo v;
  ASSERT_TRUE(v.ExtractBeats(file, BeatSource::Rate));

  // After a few beats for the smoothed rate to settle, every pulse is marked
  // once, on its upstroke.
  int matched = 0;
  for (const PulseBeat& b : rec.wave.beats) {
    if (b.onset < 8.0 || b.onset > 119.0) continue;
    int hits = 0;
    for (const IntervalRecord& r : v.Intervals()) hits += r.time >= b.onset && r.time <= b.peak + 0.01;
    EXPECT_EQ(hits, 1) << b.onset;
    matched += hits == 1;
  }
  EXPECT_GT(matched, 130);
  EXPECT_LE(v.Count(), static_cast<int>(rec.wave.beats.size()));
  for (const IntervalRecord& r : v.Intervals()) {
    ASSERT_EQ(r.rate, 75.0f);
    ASSERT_FLOAT_EQ(r.interval, 0.8f);
  }

  v.Compute(v.IndexAtTime(0.0f), v.IndexAtTime(static_cast<float>(file.EndTime())));
  const MVarArray& t = v.Results();
  EXPECT_EQ(indextable::Value(t, MString(u"<ЧСС(HR)>, уд/мин")).ToInt(), 75);
  EXPECT_EQ(indextable::Value(t, MString(u"Mo, мс")).ToInt(), 800);
  EXPECT_EQ(indextable::Value(t, MString(u"TP, мс^2")).ToInt(), 0);
}

TEST(ExtractBeats, VaryingRateFollowsTheGeneratedRhythm) {
  PulseRecord rec(300.0, TrueRate, 200, 68.0);
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(rec.path)));
  VariabilityInfo v;
  ASSERT_TRUE(v.ExtractBeats(file, BeatSource::Rate));
  ASSERT_GT(v.Count(), 300);
  EXPECT_LE(v.Count(), static_cast<int>(rec.wave.beats.size()));

  v.Compute(v.IndexAtTime(10.0f), v.IndexAtTime(290.0f));
  double sum = 0.0;
  int n = 0;
  for (const PulseBeat& b : rec.wave.beats) {
    if (b.onset >= 10.0 && b.onset < 290.0) {
      sum += b.interval;
      ++n;
    }
  }
  const double meanRate = 60.0 / (sum / n);
  EXPECT_NEAR(v.MeanRate(), meanRate, 0.5);
  EXPECT_NEAR(v.MeanInterval(), sum / n, 0.005);
  // The generator swings the intervals by a few per cent with a slow and a
  // breathing rhythm: both bands hold power, and the spread is that of the
  // generated intervals.
  double sq = 0.0;
  for (const PulseBeat& b : rec.wave.beats)
    if (b.onset >= 10.0 && b.onset < 290.0) sq += std::pow(b.interval - sum / n, 2);
  EXPECT_NEAR(std::sqrt(v.Dispersion()), std::sqrt(sq / n), 0.25 * std::sqrt(sq / n));
  EXPECT_GT(v.Lf(), 0.0);
  EXPECT_GT(v.Hf(), 0.0);
  EXPECT_EQ(v.Results().Count(), 22);
}

// Intervals between the beats found on the stored wave keep the beat-to-beat
// variation that RMSSD and PNN50 measure (the live rate that a recording
// stores is smoothed and hides it).
TEST(ExtractBeats, PulseSourceKeepsTheBeatToBeatVariation) {
  PulseRecord rec(300.0, TrueRate, 200, 68.0);
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(rec.path)));
  double sq = 0.0;
  int pairs = 0;
  for (size_t i = 1; i < rec.wave.beats.size(); ++i) {
    if (rec.wave.beats[i].onset < 10.0 || rec.wave.beats[i].onset > 290.0) continue;
    sq += std::pow(rec.wave.beats[i].interval - rec.wave.beats[i - 1].interval, 2);
    ++pairs;
  }
  const double trueRmssd = std::sqrt(sq / pairs);

  VariabilityInfo pulse, rate;
  ASSERT_TRUE(pulse.ExtractBeats(file, BeatSource::Pulse));
  ASSERT_TRUE(rate.ExtractBeats(file, BeatSource::Rate));
  EXPECT_EQ(pulse.Source(), BeatSource::Pulse);
  EXPECT_EQ(rate.Source(), BeatSource::Rate);
  // Every generated beat once; the first interval belongs to no found beat.
  EXPECT_NEAR(pulse.BeatsFound(), static_cast<int>(rec.wave.beats.size()), 1);
  EXPECT_EQ(pulse.IntervalsRejected(), 0);
  EXPECT_EQ(pulse.Count(), pulse.BeatsFound() - 1);
  EXPECT_EQ(rate.BeatsFound(), rate.Count());
  EXPECT_EQ(rate.IntervalsRejected(), 0);
  for (const IntervalRecord& r : pulse.Intervals()) ASSERT_NEAR(r.rate * r.interval, 60.0f, 1e-3f);

  pulse.Compute(pulse.IndexAtTime(10.0f), pulse.IndexAtTime(290.0f));
  rate.Compute(rate.IndexAtTime(10.0f), rate.IndexAtTime(290.0f));
  EXPECT_NEAR(pulse.Rmssd(), trueRmssd, 0.15 * trueRmssd);
  EXPECT_NEAR(pulse.MeanRate(), rate.MeanRate(), 1.0);

  pulse.Clear();
  EXPECT_EQ(pulse.BeatsFound(), 0);
  EXPECT_EQ(pulse.IntervalsRejected(), 0);
}

// The beats on the wave need no stored rate.
TEST(ExtractBeats, PulseSourceNeedsNoStoredRate) {
  PulseRecord rec(60.0, [](const PulseWave&, double) { return 0.0; });
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(rec.path)));
  VariabilityInfo rate, pulse;
  ASSERT_TRUE(rate.ExtractBeats(file, BeatSource::Rate));
  EXPECT_EQ(rate.Count(), 0);
  ASSERT_TRUE(pulse.ExtractBeats(file, BeatSource::Pulse));
  EXPECT_GT(pulse.Count(), 70);
  VariabilityInfo closed;
  PGFiles none;
  EXPECT_FALSE(closed.ExtractBeats(none, BeatSource::Pulse));
  EXPECT_EQ(closed.Count(), 0);
  EXPECT_EQ(closed.BeatsFound(), 0);
}

TEST(ExtractBeats, TheRateStartsAtZeroForEveryExtraction) {
  // One status every 5 s: none before 10 s holds a rate.
  PulseRecord rec(60.0, [](const PulseWave&, double t) { return t < 10.0 ? 0.0 : 75.0; }, 5000);
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(rec.path)));
  VariabilityInfo v;
  ASSERT_TRUE(v.ExtractBeats(file, BeatSource::Rate));
  ASSERT_GT(v.Count(), 40);
  EXPECT_GE(v.IntervalAt(0).time, 10.0f);
  const std::vector<IntervalRecord> first = v.Intervals();

  // The record object now holds the last status (75 per minute); a second pass
  // must not carry it back to the start.
  ASSERT_EQ(file.LastStatus().heartRate, 7500);
  ASSERT_TRUE(v.ExtractBeats(file, BeatSource::Rate));
  ASSERT_EQ(v.Count(), static_cast<int>(first.size()));
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(v.Intervals()[i].time, first[i].time);

  // Likewise after reading the heart-rate series in the middle of the record.
  ReadHeartRateSeries(file, 20.0, 30.0);
  ASSERT_TRUE(v.ExtractBeats(file, BeatSource::Rate));
  EXPECT_EQ(v.Count(), static_cast<int>(first.size()));
}

TEST(ExtractBeats, NothingWithoutRatesOrWithoutARecord) {
  PulseRecord rec(30.0, [](const PulseWave&, double) { return 75.0; }, 0);
  PGFiles file;
  VariabilityInfo v;
  v.AddInterval();
  EXPECT_FALSE(v.ExtractBeats(file, BeatSource::Rate));  // not open
  EXPECT_EQ(v.Count(), 0);
  ASSERT_TRUE(file.Open(MString::FromUtf8(rec.path)));
  EXPECT_TRUE(v.ExtractBeats(file, BeatSource::Rate));
  EXPECT_EQ(v.Count(), 0);
}

// One damaged byte, the size field of the first time mark: the samples before
// the next mark are timed back from it, so beats are found there too, and all
// that follows the next mark is found as in the intact record.
TEST(ExtractBeats, ADamagedFirstMarkLosesOnlyTheMark) {
  PulseRecord rec(60.0, [](const PulseWave&, double) { return 75.0; });
  const MString path = MString::FromUtf8(rec.path);
  VariabilityInfo intact;
  {
    PGFiles file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(intact.ExtractBeats(file, BeatSource::Rate));
  }

  std::fstream io(rec.path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
  // The record starts with a status (47 03 00 08 02 and 8 bytes), then the
  // first time mark: 47 01, back distance 13 (09 03), size 12 (08 03).
  const std::vector<char> mark{0x47, 0x01, 0x09, 0x03, 0x08, 0x03};
  ASSERT_GE(bytes.size(), 19u);
  ASSERT_EQ(std::vector<char>(bytes.begin() + 13, bytes.begin() + 19), mark);
  io.seekp(18);
  io.put(0x05);
  io.close();

  PGFiles file;
  ASSERT_TRUE(file.Open(path));
  // The damaged mark is passed over: the samples before the next one are
  // timed back from it.
  ASSERT_EQ(file.StartTime(), 0.0);
  VariabilityInfo v;
  ASSERT_TRUE(v.ExtractBeats(file, BeatSource::Rate));
  std::vector<float> expected;
  std::vector<float> found;
  for (const IntervalRecord& r : intact.Intervals())
    if (r.time >= 4.0f) expected.push_back(r.time);
  bool before = false;
  for (const IntervalRecord& r : v.Intervals()) {
    if (r.time >= 4.0f) found.push_back(r.time);
    before = before || r.time < 4.0f;
  }
  EXPECT_TRUE(before);
  EXPECT_GT(expected.size(), 60u);
  EXPECT_EQ(found, expected);
}

TEST(HeartRateSeries, StoredEntriesInFileOrder) {
  recfixture::TempDir dir;
  RecordPlan plan;
  plan.seconds = 40.0;
  ASSERT_TRUE(recfixture::MakeRecord(dir.File("r.pwv"), plan));
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(dir.File("r.pwv"))));

  const std::vector<HeartRatePoint> s = ReadHeartRateSeries(file, 0.0, 10.0);
  ASSERT_GT(s.size(), 40u);
  EXPECT_LE(s.front().time, 0.2 + 1e-9);
  EXPECT_GT(s.back().time, 10.0);  // the first entry beyond the end is included
  EXPECT_LE(s[s.size() - 2].time, 10.0);
  double sum = 0, lo = 1e9, hi = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Stored as whole hundredths of a beat per minute, at whole milliseconds.
    EXPECT_DOUBLE_EQ(s[i].rate, std::trunc(recfixture::DefaultRate(s[i].time) * 100) / 100) << s[i].time;
    if (i > 0) {
      EXPECT_NEAR(s[i].time - s[i - 1].time, 0.2, 1e-9);
    }
    sum += s[i].rate;
    lo = std::min(lo, s[i].rate);
    hi = std::max(hi, s[i].rate);
  }
  const HeartRateSummary summary = SummariseHeartRate(file, 0.0, 10.0);
  EXPECT_EQ(summary.count, static_cast<int>(s.size()));
  EXPECT_DOUBLE_EQ(summary.minimum, lo);
  EXPECT_DOUBLE_EQ(summary.maximum, hi);
  EXPECT_NEAR(summary.mean, sum / s.size(), 1e-9);

  const std::vector<HeartRatePoint> later = ReadHeartRateSeries(file, 20.0, 21.0);
  ASSERT_FALSE(later.empty());
  EXPECT_NEAR(later.front().time, 20.2, 0.21);
  EXPECT_GT(later.back().time, 21.0);
}

TEST(HeartRateSeries, ARecordWithoutEntriesGivesTheRateAtTheStart) {
  recfixture::TempDir dir;
  RecordPlan plan;
  plan.seconds = 10.0;
  plan.statusMs = 0;
  ASSERT_TRUE(recfixture::MakeRecord(dir.File("r.pwv"), plan));
  PGFiles file;
  EXPECT_TRUE(ReadHeartRateSeries(file, 0.0, 5.0).empty());
  ASSERT_TRUE(file.Open(MString::FromUtf8(dir.File("r.pwv"))));
  EXPECT_TRUE(ReadHeartRateSeries(file, 0.0, 5.0).empty());
  const HeartRateSummary summary = SummariseHeartRate(file, 0.0, 5.0);
  EXPECT_EQ(summary.count, 0);
  EXPECT_EQ(summary.mean, 0.0);
}

}  // namespace
