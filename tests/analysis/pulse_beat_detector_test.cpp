#include "analysis/PulseBeatDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/LiveChain.h"

namespace {

// A beat cut by either end of the wave has no whole block, and a wave that
// begins with the live filter (an imported record) starts with a step that
// hides the first beat or two: the first 1.5 s and the last second are left
// out of every comparison.
constexpr double kEdge = 1.5;
// How far a found peak may lie from the generated one. The live filter's
// removal of what lies above 6 Hz moves the maximum of the steep systolic peak
// some 5 ... 12 ms towards its slower fall; the rest is noise.
constexpr double kPeakTolerance = 0.020;
// Beats matched within this are the same beat (Charlton et al. 2022).
constexpr double kMatchWindow = 0.15;

std::vector<double> Detect(const livechain::Run& run, int batch = 4096) {
  PulseBeatDetector detector;
  for (size_t i = 0; i < run.times.size(); i += batch) {
    const int n = static_cast<int>(std::min<size_t>(batch, run.times.size() - i));
    detector.Feed(run.times.data() + i, run.values.data() + i, n);
  }
  detector.Finish();
  return detector.Beats();
}

struct Score {
  int truth = 0, matched = 0, extra = 0;
  double worst = 0.0;  // largest distance of a matched peak, seconds
};

// Scores found peaks against the generated ones the way Charlton et al. score
// detectors: each true beat matched by at most one found beat within the
// window; a found beat matching none is extra.
Score Compare(const std::vector<double>& found, const livechain::Run& run, double from, double to) {
  Score s;
  std::vector<bool> used(found.size(), false);
  for (const PulseBeat& b : run.beats) {
    if (b.peak < from || b.peak > to) continue;
    ++s.truth;
    size_t best = found.size();
    for (size_t k = 0; k < found.size(); ++k)
      if (!used[k] && std::fabs(found[k] - b.peak) < kMatchWindow &&
          (best == found.size() || std::fabs(found[k] - b.peak) < std::fabs(found[best] - b.peak)))
        best = k;
    if (best == found.size()) continue;
    used[best] = true;
    ++s.matched;
    s.worst = std::max(s.worst, std::fabs(found[best] - b.peak));
  }
  for (size_t k = 0; k < found.size(); ++k)
    if (!used[k] && found[k] >= from && found[k] <= to) ++s.extra;
  return s;
}

TEST(PulseBeatDetector, FindsEveryGeneratedBeatAtEveryRateAndShape) {
  for (const livechain::Shape& shape : livechain::kShapes) {
    for (double bpm : {40.0, 60.0, 90.0, 150.0, 200.0}) {
      SCOPED_TRACE(testing::Message() << shape.name << " at " << bpm);
      // The generator's own rhythms (slow and breathing swings, jitter),
      // breathing wander and twice its usual noise.
      PulseWaveSettings s = livechain::Shaped(shape, bpm, static_cast<std::uint64_t>(bpm) + 3);
      s.noise = 0.01;
      const livechain::Run run = livechain::Measure(s, 90.0);
      const std::vector<double> found = Detect(run);
      const Score score = Compare(found, run, run.times.front() + kEdge, run.times.back() - 1.0);
      ASSERT_GT(score.truth, 50);
      EXPECT_EQ(score.matched, score.truth);
      EXPECT_EQ(score.extra, 0);
      EXPECT_LT(score.worst, kPeakTolerance);
      std::vector<double> inside;
      for (double t : found)
        if (t >= run.times.front() + kEdge && t <= run.times.back() - 1.0) inside.push_back(t);
      EXPECT_EQ(BeatIntervals::From(inside).rejected, 0);
      if (score.matched != score.truth) {
        for (const PulseBeat& b : run.beats) {
          bool hit = false;
          for (double t : found) hit = hit || std::fabs(t - b.peak) < kMatchWindow;
          if (!hit && b.peak > run.times.front() + kEdge && b.peak < run.times.back() - 1.0)
            ADD_FAILURE() << "missed the beat at " << b.peak;
        }
      }
    }
  }
}

TEST(PulseBeatDetector, IntervalsFollowTheGeneratedOnesBeatByBeat) {
  // Strong breathing and slow swings: intervals differ from beat to beat by
  // far more than the timing error, and every accepted one must follow.
  PulseWaveSettings s = livechain::Shaped(livechain::kShapes[3], 70, 11);
  s.respiratoryDepth = 0.08;
  s.slowDepth = 0.05;
  s.intervalJitter = 0.02;
  const livechain::Run run = livechain::Measure(s, 300.0);  // across two processing windows
  const BeatIntervals intervals = BeatIntervals::From(Detect(run));
  EXPECT_EQ(intervals.rejected, 0);
  int compared = 0;
  for (const BeatInterval& iv : intervals.accepted) {
    auto later = std::find_if(run.beats.begin(), run.beats.end(),
                              [&](const PulseBeat& b) { return std::fabs(b.peak - iv.time) < kMatchWindow; });
    ASSERT_NE(later, run.beats.end()) << iv.time;
    if (later == run.beats.begin()) continue;
    const double truth = later->peak - (later - 1)->peak;
    EXPECT_NEAR(iv.interval, truth, 0.02) << iv.time;
    ++compared;
  }
  EXPECT_GT(compared, 330);
}

TEST(PulseBeatDetector, BatchSizeDoesNotMatter) {
  PulseWaveSettings s;
  s.meanRate = 80;
  const livechain::Run run = livechain::Measure(s, 260.0);
  const std::vector<double> whole = Detect(run, static_cast<int>(run.times.size()));
  ASSERT_GT(whole.size(), 300u);
  for (int batch : {1, 7, 20, 12007}) EXPECT_EQ(Detect(run, batch), whole) << batch;
}

// The classic failure of a detector with a running threshold: a stretch of
// weak signal lowers the threshold, and when the full wave returns its
// diastolic wave passes for a beat until the threshold has climbed back.
TEST(PulseBeatDetector, DiastolicWaveIsNoBeatAfterAWeakStretch) {
  for (double bpm : {50.0, 70.0}) {
    SCOPED_TRACE(bpm);
    PulseWaveSettings s = livechain::Shaped(livechain::kShapes[2], bpm, 5);  // diastolic 70 % of systolic
    livechain::Run run = livechain::Measure(s, 80.0);
    // From 30 s to 45 s the finger barely touches the sensor: a twentieth of
    // the pulse under the same noise.
    for (size_t i = 0; i < run.times.size(); ++i)
      if (run.times[i] >= 30.0 && run.times[i] < 45.0) run.values[i] *= 0.05;
    const std::vector<double> found = Detect(run);
    const Score after = Compare(found, run, 45.0, 60.0);
    EXPECT_EQ(after.matched, after.truth);
    EXPECT_EQ(after.extra, 0);
    const Score before = Compare(found, run, kEdge, 30.0);
    EXPECT_EQ(before.extra, 0);
  }
}

TEST(PulseBeatDetector, ArtefactsAreRejectedNotCounted) {
  PulseWaveSettings s = livechain::Shaped(livechain::kShapes[0], 72, 21);
  s.artefactsPerMinute = 6;
  const livechain::Run run = livechain::Measure(s, 300.0);
  ASSERT_GT(run.artefacts.size(), 25u);
  const BeatIntervals intervals = BeatIntervals::From(Detect(run));
  EXPECT_GT(intervals.rejected, 0);
  // An interval kept spans two true beats next to each other, with the right
  // length; an artefact is never a beat of its own. What gets through: a
  // short artefact riding on a beat moves that beat's peak (here by 0.05 to
  // 0.19 s, four times in five minutes) while both intervals stay within the
  // fraction of their neighbours.
  int wrong = 0;
  for (const BeatInterval& iv : intervals.accepted) {
    auto later = std::find_if(run.beats.begin(), run.beats.end(),
                              [&](const PulseBeat& b) { return std::fabs(b.peak - iv.time) < 0.2; });
    ASSERT_NE(later, run.beats.end()) << iv.time;
    ASSERT_NE(later, run.beats.begin()) << iv.time;
    const double truth = later->peak - (later - 1)->peak;
    ASSERT_NEAR(iv.interval, truth, 0.2) << iv.time;
    if (std::fabs(iv.interval - truth) > 0.05) ++wrong;
  }
  EXPECT_LE(wrong, static_cast<int>(intervals.accepted.size()) / 50);
  EXPECT_GT(intervals.accepted.size(), 330u);
}

TEST(PulseBeatDetector, NothingToFindInDegenerateInput) {
  struct Case {
    const char* name;
    double (*value)(double t);
  } cases[] = {
      {"silence", [](double) { return 0.0; }},
      {"a rail", [](double) { return 511.0 / 512; }},
      {"not a number", [](double) { return std::numeric_limits<double>::quiet_NaN(); }},
      {"a slow drift", [](double t) { return 0.5 * std::sin(0.05 * t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> t, v;
    for (int i = 0; i < 6000; ++i) t.push_back(i * 0.01), v.push_back(c.value(i * 0.01));
    PulseBeatDetector d;
    d.Feed(t.data(), v.data(), static_cast<int>(t.size()));
    d.Finish();
    EXPECT_TRUE(d.Beats().empty());
  }
  PulseBeatDetector empty;
  empty.Feed(nullptr, nullptr, 3);
  empty.Finish();
  EXPECT_TRUE(empty.Beats().empty());
}

TEST(BeatIntervals, RejectsImplausibleIntervals) {
  struct Case {
    const char* name;
    std::vector<double> beats;
    std::vector<double> accepted;  // the intervals kept
    int rejected;
  };
  const Case cases[] = {
      {"none", {}, {}, 0},
      {"one beat", {3.0}, {}, 0},
      {"one interval", {1.0, 1.8}, {0.8}, 0},
      {"steady", {0, 1, 2, 3, 4}, {1, 1, 1, 1}, 0},
      // A missed beat doubles an interval; an extra one splits it in two.
      {"a missed beat", {0, 1, 2, 4, 5, 6, 7}, {1, 1, 1, 1, 1}, 1},
      {"an extra beat", {0, 1, 2, 2.4, 3, 4, 5, 6}, {1, 1, 1, 1, 1}, 2},
      // Outside 0.25 ... 2 s whatever the neighbours say.
      {"a pause", {0, 2.5, 5.0, 7.5}, {}, 3},
      {"too fast", {0, 0.2, 0.4, 0.6}, {}, 3},
      // Within 20 % of the median of the neighbours: a slow swing is followed.
      {"a swing", {0, 1, 2.05, 3.15, 4.3, 5.5}, {1, 1.05, 1.1, 1.15, 1.2}, 0},
      {"just within the fraction", {0, 1, 2, 3.19, 4.19, 5.19}, {1, 1, 1.19, 1, 1}, 0},
      {"just beyond it", {0, 1, 2, 3.21, 4.21, 5.21}, {1, 1, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BeatIntervals r = BeatIntervals::From(c.beats);
    EXPECT_EQ(r.rejected, c.rejected);
    ASSERT_EQ(r.accepted.size(), c.accepted.size());
    for (size_t i = 0; i < c.accepted.size(); ++i) EXPECT_NEAR(r.accepted[i].interval, c.accepted[i], 1e-9);
  }
  // Each interval carries the time of its later beat.
  const BeatIntervals r = BeatIntervals::From({10.0, 11.0, 12.1});
  ASSERT_EQ(r.accepted.size(), 2u);
  EXPECT_EQ(r.accepted[0].time, 11.0);
  EXPECT_EQ(r.accepted[1].time, 12.1);
}

}  // namespace
