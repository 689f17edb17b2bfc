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

  // Qualities and spans too, over a recording long enough for pairs of
  // windows, with faults at the seams of windows.
  s.dropouts = {{122.0, 3.0, PulseDropout::kFlat, -1.0}, {238.0, 6.0, PulseDropout::kNoise, 0.8},
                {362.0, 4.0, PulseDropout::kFlat, 0.2}};
  const livechain::Run faulty = livechain::Measure(s, 500.0);
  const auto detect = [&faulty](int batch, std::vector<DetectedBeat>* beats, std::vector<UnusableSpan>* spans) {
    PulseBeatDetector d;
    for (size_t i = 0; i < faulty.times.size(); i += batch) {
      const int n = static_cast<int>(std::min<size_t>(batch, faulty.times.size() - i));
      d.Feed(faulty.times.data() + i, faulty.values.data() + i, n);
    }
    d.Finish();
    *beats = d.Detected();
    *spans = d.Spans();
  };
  std::vector<DetectedBeat> beats, other;
  std::vector<UnusableSpan> spans, otherSpans;
  detect(static_cast<int>(faulty.times.size()), &beats, &spans);
  ASSERT_GE(spans.size(), 3u);
  for (int batch : {13, 4096}) {
    SCOPED_TRACE(batch);
    detect(batch, &other, &otherSpans);
    ASSERT_EQ(other.size(), beats.size());
    for (size_t i = 0; i < beats.size(); ++i) {
      EXPECT_EQ(other[i].fiducialTime, beats[i].fiducialTime);
      EXPECT_EQ(other[i].quality, beats[i].quality);
    }
    ASSERT_EQ(otherSpans.size(), spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(otherSpans[i].from, spans[i].from);
      EXPECT_EQ(otherSpans[i].to, spans[i].to);
      EXPECT_EQ(otherSpans[i].reason, spans[i].reason);
    }
  }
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

// The beats the detector reports outside its unusable spans.
std::vector<double> DetectUsable(const livechain::Run& run) {
  PulseBeatDetector detector;
  detector.Feed(run.times.data(), run.values.data(), static_cast<int>(run.times.size()));
  detector.Finish();
  std::vector<double> out;
  for (const DetectedBeat& b : detector.Detected()) {
    bool inside = false;
    for (const UnusableSpan& s : detector.Spans()) inside = inside || (b.time >= s.from && b.time <= s.to);
    if (!inside) out.push_back(b.time);
  }
  return out;
}

// Waves on which a rule for the diastolic wave, which judges a peak by its
// neighbours, drops a true beat: a small premature beat (its pause lets the
// next beat come late, so it lies nearer the beat before than halfway), a
// child's fast beats under strong breathing, and a beat beside a dropout.
// None of the mendings may let a strong diastolic wave through.
TEST(PulseBeatDetector, EveryBeatWhereNeighbourRulesWouldDropOne) {
  struct Case {
    const char* name;
    int shape;
    double bpm;
    void (*change)(PulseWaveSettings* s);
  };
  const Case cases[] = {
      {"premature beats, usual shape", 0, 70,
       [](PulseWaveSettings* s) { s->prematurePerMinute = 6, s->prematureHeight = 0.45, s->prematureCoupling = 0.6; }},
      {"premature beats, weak diastolic wave", 1, 60,
       [](PulseWaveSettings* s) { s->prematurePerMinute = 6, s->prematureHeight = 0.5, s->prematureCoupling = 0.65; }},
      {"an infant breathing strongly", 1, 130,
       [](PulseWaveSettings* s) {
         s->respiratoryFrequency = 0.6, s->amplitudeModulation = 0.35, s->baselineWander = 0.25;
       }},
      {"an infant faster still", 0, 145,
       [](PulseWaveSettings* s) {
         s->respiratoryFrequency = 0.7, s->amplitudeModulation = 0.3, s->baselineWander = 0.15;
       }},
      {"flat-line dropouts, strong diastolic wave", 2, 95,
       [](PulseWaveSettings* s) {
         s->dropouts = {{40.0, 2.5, PulseDropout::kFlat, -0.6}, {100.0, 1.2, PulseDropout::kFlat, -0.6},
                        {150.0, 4.0, PulseDropout::kFlat, -1.0}};
       }},
      {"flat-line dropouts, deep notch", 3, 55,
       [](PulseWaveSettings* s) {
         s->dropouts = {{40.0, 3.0, PulseDropout::kFlat, 0.0}, {100.0, 1.5, PulseDropout::kLost, 0.0}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PulseWaveSettings s = livechain::Shaped(livechain::kShapes[c.shape], c.bpm, 31);
    c.change(&s);
    const livechain::Run run = livechain::Measure(s, 200.0);
    const std::vector<double> found = DetectUsable(run);
    const auto nearDropout = [&s](double t) {
      for (const PulseDropout& d : s.dropouts)
        if (t > d.start - 0.5 && t < d.start + d.duration + 1.0) return true;
      return false;
    };
    // Beats whose peak lies in a dropout are not in the wave.
    livechain::Run truth = run;
    truth.beats.clear();
    int premature = 0;
    for (const PulseBeat& b : run.beats) {
      if (nearDropout(b.peak)) continue;
      truth.beats.push_back(b);
      premature += b.premature;
    }
    if (s.prematurePerMinute > 0) {
      EXPECT_GT(premature, 10);
    }
    const Score score = Compare(found, truth, kEdge, run.times.back() - 1.0);
    EXPECT_EQ(score.matched, score.truth);
    // Strong breathing under fast beats tilts the systolic peak: the live
    // filter moves its maximum a little further.
    EXPECT_LT(score.worst, 1.5 * kPeakTolerance);
    // No extra beat anywhere, the edges of the flat lines included; where the
    // pulse itself comes back mid-beat, the half beat it shows cannot be placed.
    for (double t : found) {
      bool match = t < kEdge;
      for (const PulseBeat& b : run.beats) match = match || std::fabs(b.peak - t) < kMatchWindow;
      for (const PulseDropout& d : s.dropouts)
        match = match || (d.kind == PulseDropout::kLost && t > d.start && t < d.start + d.duration + 1.0);
      EXPECT_TRUE(match) << "a beat at " << t;
    }
  }
}

// On broad, flat-topped systolic peaks the maximum wanders with the noise; the
// steepest point of the upstroke does not.
TEST(PulseBeatDetector, TheFiducialJittersLessThanThePeakOnFlatTops) {
  PulseWaveSettings s = livechain::Shaped(livechain::kShapes[0], 65, 9);
  s.systolicTop = 0.09;
  s.noise = 0.006;
  const livechain::Run run = livechain::Measure(s, 300.0);
  PulseBeatDetector detector;
  detector.Feed(run.times.data(), run.values.data(), static_cast<int>(run.times.size()));
  detector.Finish();
  EXPECT_STREQ(PulseBeatDetector::kFiducialName, "maximum slope of the upstroke");
  // Each beat's error against the generated onset, less the mean error: what
  // is left is the jitter the intervals see.
  std::vector<double> peakError, fiducialError;
  for (const DetectedBeat& d : detector.Detected()) {
    auto b = std::find_if(run.beats.begin(), run.beats.end(),
                          [&](const PulseBeat& p) { return std::fabs(p.peak - d.time) < kMatchWindow; });
    if (b == run.beats.end() || d.time < kEdge) continue;
    EXPECT_LT(d.fiducialTime, d.time);
    EXPECT_GT(d.quality, 0.9);
    peakError.push_back(d.time - b->onset);
    fiducialError.push_back(d.fiducialTime - b->onset);
  }
  ASSERT_GT(peakError.size(), 300u);
  const auto deviation = [](const std::vector<double>& v) {
    double m = 0, q = 0;
    for (double x : v) m += x;
    m /= v.size();
    for (double x : v) q += (x - m) * (x - m);
    return std::sqrt(q / v.size());
  };
  const double peak = deviation(peakError), fiducial = deviation(fiducialError);
  EXPECT_GT(peak, 0.005);
  EXPECT_LT(fiducial, 0.5 * peak);
  EXPECT_LT(fiducial, 0.003);
}

// A steady rhythm whose interval is no whole number of samples puts each
// upstroke at a new phase between samples: the intervals between fiducials
// then differ from the generated one by the sub-sample error of the fiducial
// and the noise alone: 0.9 ... 1.5 ms (standard deviation) with the parabola's
// refinement, 3 ... 5 ms with the fiducial left on its nearest sample.
TEST(PulseBeatDetector, SteadyIntervalsStaySteadyAtEverySubSamplePhase) {
  for (double bpm : {47.0, 73.0, 97.0, 143.0}) {
    SCOPED_TRACE(bpm);
    PulseWaveSettings s = livechain::Shaped(livechain::kShapes[0], bpm, 5);
    s.respiratoryDepth = 0, s.slowDepth = 0, s.intervalJitter = 0;
    const livechain::Run run = livechain::Measure(s, 120.0);
    PulseBeatDetector detector;
    detector.Feed(run.times.data(), run.values.data(), static_cast<int>(run.times.size()));
    detector.Finish();
    const double interval = 60.0 / bpm;
    std::vector<double> fiducials;
    for (const DetectedBeat& d : detector.Detected())
      if (d.time > kEdge) fiducials.push_back(d.fiducialTime);
    ASSERT_GT(fiducials.size(), 80u);
    double square = 0;
    for (size_t i = 1; i < fiducials.size(); ++i) {
      const double error = fiducials[i] - fiducials[i - 1] - interval;
      square += error * error;
    }
    EXPECT_LT(std::sqrt(square / (fiducials.size() - 1)), 0.0022);
  }
}

// A recording that begins on or just after a systolic peak shows no rise to
// it: no beat is placed on its first samples.
TEST(PulseBeatDetector, NoBeatOnTheFirstSamples) {
  PulseWaveSettings s = livechain::Shaped(livechain::kShapes[0], 75, 4);
  const livechain::Run run = livechain::Measure(s, 60.0);
  const PulseBeat& beat = run.beats[10];
  for (double after : {-0.01, 0.0, 0.01, 0.02, 0.05}) {
    SCOPED_TRACE(after);
    const size_t from = static_cast<size_t>(std::lower_bound(run.times.begin(), run.times.end(), beat.peak + after) -
                                            run.times.begin());
    std::vector<double> t(run.times.begin() + from, run.times.end()), v(run.values.begin() + from, run.values.end());
    PulseBeatDetector d;
    d.Feed(t.data(), v.data(), static_cast<int>(t.size()));
    d.Finish();
    ASSERT_FALSE(d.Beats().empty());
    EXPECT_GT(d.Beats().front(), t.front() + 0.03);
    EXPECT_GT(d.Detected().front().fiducialTime, t.front());
  }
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
