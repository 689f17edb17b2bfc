// The beat list behind the variability figures: what the correction made of the
// detector's beats and spans becomes the interval list (kept beats with an
// interval only), the counts of a fragment by status, the share corrected and
// its warning; and the stored-rate source gives a beat list of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/BeatCorrection.h"
#include "analysis/BeatSummary.h"
#include "analysis/PulseWaveGenerator.h"
#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"
#include "support/RecordFixture.h"

namespace {

// Beats every `period` seconds from `first`, with the fiducial 0.1 s before
// the peak.
std::vector<DetectedBeat> Regular(double first, double period, int n) {
  std::vector<DetectedBeat> beats;
  for (int i = 0; i < n; ++i) beats.push_back({first + i * period, first + i * period - 0.1, 0.9});
  return beats;
}

Beat Kept(double t, double interval, BeatStatus status = BeatStatus::Normal) {
  Beat b;
  b.time = t;
  b.fiducialTime = t;
  b.interval = interval;
  b.status = status;
  return b;
}

}  // namespace

TEST(VariabilityBeats, BeatsInASpanAreArtefactsAndNoIntervalCrossesIt) {
  const std::vector<UnusableSpan> spans = {{20.0, 30.0, SpanReason::Dropout}};
  for (CorrectionMode mode : {CorrectionMode::None, CorrectionMode::Auto}) {
    SCOPED_TRACE(static_cast<int>(mode));
    VariabilityInfo info;
    info.UseBeats(CorrectBeats(Regular(1.0, 0.8, 60), spans, mode), BeatSource::Pulse, mode);
    EXPECT_EQ(info.Correction(), mode);
    const BeatCounts all = info.CountBeats(0.0, 100.0);
    EXPECT_EQ(all.total, 60);
    // Peaks at 1.0 + 0.8 k inside 20 ... 30: k = 24 ... 36.
    EXPECT_EQ(all.Of(BeatStatus::Artefact), 13);
    EXPECT_EQ(all.Of(BeatStatus::Normal), 47);
    EXPECT_EQ(all.corrected, 0);
    EXPECT_FALSE(all.TooManyCorrected());
    // Two stretches: each loses its first beat's interval.
    ASSERT_EQ(info.Count(), 47 - 2);
    for (const IntervalRecord& r : info.Intervals()) {
      EXPECT_NEAR(r.interval, 0.8, 1e-6);
      EXPECT_NEAR(r.rate, 75.0, 1e-3);
      EXPECT_FALSE(r.time > 19.9 && r.time < 30.0) << r.time;  // fiducial times
    }
    for (const Beat& b : info.Beats().beats) {
      if (b.status == BeatStatus::Artefact) EXPECT_TRUE(std::isnan(b.interval));
      EXPECT_NEAR(b.time - b.fiducialTime, 0.1, 1e-9);
    }
    // A fragment counts the beats whose fiducial lies in it.
    const BeatCounts part = info.CountBeats(10.0, 25.0);
    EXPECT_EQ(part.total, 19);
    EXPECT_EQ(part.Of(BeatStatus::Artefact), 7);
  }
}

TEST(VariabilityBeats, CountsAndTheShareCorrected) {
  BeatList list;
  list.fiducial = "test point";
  double t = 0.0;
  // 100 beats: 5 ectopic, 1 missed, 1 extra (removed: no interval), 2 deleted.
  for (int i = 0; i < 100; ++i) {
    t += 0.8;
    BeatStatus s = BeatStatus::Normal;
    if (i % 20 == 5) s = BeatStatus::Ectopic;
    if (i == 33) s = BeatStatus::Missed;
    if (i == 55) s = BeatStatus::Extra;
    if (i == 70 || i == 71) s = BeatStatus::Deleted;
    if (i == 90) s = BeatStatus::Edited;
    list.beats.push_back(Kept(t, IsKept(s) && i > 0 ? 0.8 : NAN, s));
  }
  VariabilityInfo info;
  info.UseBeats(list, BeatSource::Pulse, CorrectionMode::Auto);
  EXPECT_EQ(info.Fiducial(), "test point");
  EXPECT_EQ(info.BeatsFound(), 100);
  const BeatCounts c = info.CountBeats(0.0, 1000.0);
  EXPECT_EQ(c.total, 100);
  EXPECT_EQ(c.Of(BeatStatus::Ectopic), 5);
  EXPECT_EQ(c.Of(BeatStatus::Missed), 1);
  EXPECT_EQ(c.Of(BeatStatus::Extra), 1);
  EXPECT_EQ(c.Of(BeatStatus::Deleted), 2);
  EXPECT_EQ(c.Of(BeatStatus::Edited), 1);
  EXPECT_EQ(c.corrected, 7);
  EXPECT_DOUBLE_EQ(c.CorrectedShare(), 0.07);
  EXPECT_TRUE(c.TooManyCorrected());
  // Kept beats with an interval: all but the first, the extra and the deleted.
  EXPECT_EQ(info.Count(), 100 - 1 - 1 - 2);
  EXPECT_EQ(beatsummary::CorrectedText(c), "Исправлено 7 из 100 ударов (7,0 %)");

  // Exactly 5 % does not warn; a fragment without beats shares nothing.
  BeatCounts five;
  five.total = 100;
  five.corrected = 5;
  EXPECT_FALSE(five.TooManyCorrected());
  const BeatCounts none = info.CountBeats(500.0, 600.0);
  EXPECT_EQ(none.total, 0);
  EXPECT_EQ(none.CorrectedShare(), 0.0);
  EXPECT_EQ(beatsummary::CorrectedText(none), "Исправлено 0 из 0 ударов (0,0 %)");
  BeatCounts one;
  one.total = 21;
  EXPECT_EQ(beatsummary::CorrectedText(one), "Исправлено 0 из 21 удара (0,0 %)");
}

// An interval no heart makes, between two kept beats that nothing corrected, is
// left out of the figures and shown as none.
TEST(VariabilityBeats, ImplausibleIntervalsAreLeftOutAndCounted) {
  BeatList list;
  list.fiducial = "p";
  const double times[] = {1.0, 1.8, 2.6, 2.7, 3.5, 8.0, 8.8};
  for (size_t i = 0; i < std::size(times); ++i) list.beats.push_back(Kept(times[i], i ? times[i] - times[i - 1] : NAN));
  VariabilityInfo info;
  info.UseBeats(list, BeatSource::Pulse, CorrectionMode::None);
  EXPECT_EQ(info.IntervalsRejected(), 2);  // 0.1 s and 4.5 s
  ASSERT_EQ(info.Count(), 4);
  for (const IntervalRecord& r : info.Intervals()) EXPECT_NEAR(r.interval, 0.8, 1e-6);
  EXPECT_TRUE(std::isnan(info.Beats().beats[3].interval));
  EXPECT_TRUE(std::isnan(info.Beats().beats[5].interval));
  EXPECT_EQ(info.CountBeats(0.0, 10.0).Of(BeatStatus::Normal), 7);
}

TEST(VariabilityBeats, TheStoredRateGivesABeatListOfItsOwnAndIsNeverCorrected) {
  recfixture::TempDir dir;
  const std::string path = dir.File("rate.pwv");
  PulseWaveSettings s;
  s.amplitude = 1.2;
  const PulseWave wave = PulseWaveGenerator::Make(s, 61.0);
  recfixture::RecordPlan plan;
  plan.seconds = 60.0;
  plan.signal = [&wave](int64_t k) { return wave.values[static_cast<size_t>(k)]; };
  plan.rate = [](double) { return 75.0; };
  ASSERT_TRUE(recfixture::MakeRecord(path, plan));
  PGFiles file;
  ASSERT_TRUE(file.Open(MString::FromUtf8(path)));

  VariabilityInfo rate;
  ASSERT_TRUE(rate.ExtractBeats(file, BeatSource::Rate, CorrectionMode::Auto));
  EXPECT_EQ(rate.Correction(), CorrectionMode::None);
  EXPECT_EQ(rate.Fiducial(), VariabilityInfo::kRateFiducial);
  ASSERT_GT(rate.Count(), 60);
  ASSERT_EQ(rate.Beats().beats.size(), static_cast<size_t>(rate.Count()));
  for (int i = 0; i < rate.Count(); ++i) {
    const Beat& b = rate.Beats().beats[static_cast<size_t>(i)];
    EXPECT_EQ(b.status, BeatStatus::Normal);
    EXPECT_EQ(static_cast<float>(b.fiducialTime), rate.IntervalAt(i).time);
    EXPECT_DOUBLE_EQ(b.interval, 0.8);
  }

  // The pulse-wave beats: one interval record for each kept beat with an
  // interval, at its fiducial time, whatever the correction.
  for (CorrectionMode mode : {CorrectionMode::None, CorrectionMode::Auto}) {
    VariabilityInfo pulse;
    ASSERT_TRUE(pulse.ExtractBeats(file, BeatSource::Pulse, mode));
    EXPECT_EQ(pulse.Correction(), mode);
    EXPECT_FALSE(pulse.Fiducial().empty());
    std::vector<float> kept;
    for (const Beat& b : pulse.Beats().beats)
      if (IsKept(b.status) && std::isfinite(b.interval)) kept.push_back(static_cast<float>(b.fiducialTime));
    ASSERT_EQ(static_cast<int>(kept.size()), pulse.Count());
    for (int i = 0; i < pulse.Count(); ++i) EXPECT_EQ(pulse.IntervalAt(i).time, kept[static_cast<size_t>(i)]);
    EXPECT_GT(pulse.Count(), 60);

    // Handing the result over keeps all of it.
    VariabilityInfo taken;
    taken.TakeBeats(pulse);
    EXPECT_EQ(taken.Correction(), mode);
    EXPECT_EQ(static_cast<int>(taken.Beats().beats.size()), taken.CountBeats(-1e9, 1e9).total);
    EXPECT_EQ(taken.BeatsFound(), static_cast<int>(taken.Beats().beats.size()));
    EXPECT_EQ(taken.Count(), static_cast<int>(kept.size()));
    EXPECT_TRUE(pulse.Beats().beats.empty());
    EXPECT_EQ(pulse.Count(), 0);
  }
  file.CloseWithoutSaving();
}
