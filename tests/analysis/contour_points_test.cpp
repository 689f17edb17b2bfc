#include "analysis/ContourPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/AverageBeat.h"
#include "analysis/IndexTable.h"
#include "analysis/PulseWaveGenerator.h"
#include "ContourTruth.h"

namespace {

constexpr double kPointTolerance = 0.020;  // seconds
constexpr double kIndexTolerance = 0.05;   // relative
constexpr double kRate = 100.0;

PulseWaveSettings Noisy(double rate, uint64_t seed) {
  PulseWaveSettings s;
  s.meanRate = rate;
  s.seed = seed;
  s.noise = 0.004;
  s.baselineWander = 0.05;
  return s;
}

// The sixteen numeric indexes of the point table, unrounded, from five points
// (the stiffness index for a height of 1.7 m).
std::vector<double> PartIndexes(const double t[5], const double a[5]) {
  const double h = a[1] - a[0], wave = t[4] - t[0];
  return {1.7 / (t[3] - t[1]), (a[3] - a[4]) / h * 100, h, a[3] - a[4], a[2] - a[4], (a[2] - a[4]) / h * 100,
          t[2] - t[0], t[4] - t[3], t[4] - t[2], wave, (t[1] - t[0]) / wave * 100, t[1] - t[0],
          t[3] - t[0], t[4] - t[3], t[3] - t[1], 60.0 / wave};
}

const char* const kIndexNames[16] = {"ИЖ", "ИО", "АПВ", "АДВ", "ВИ", "ИДВ", "ДАФ", "ДДФ",
                                     "ДФИ", "ДПВ", "ИВВ", "ВН", "ДС", "ДД", "ВОВ", "ЧСС"};

// The largest relative difference.
double ExpectIndexesClose(const double t[5], const double a[5], const double tt[5], const double ta[5],
                          double tolerance, const std::string& where) {
  const std::vector<double> got = PartIndexes(t, a), want = PartIndexes(tt, ta);
  double worst = 0.0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], tolerance * std::fabs(want[i])) << kIndexNames[i] << " " << where;
    worst = std::max(worst, std::fabs(got[i] - want[i]) / std::fabs(want[i]));
  }
  return worst;
}

BeatList BeatsAt(const std::vector<double>& peaks) {
  BeatList list;
  for (double t : peaks) {
    Beat b;
    b.time = b.fiducialTime = t;
    list.beats.push_back(b);
  }
  return list;
}

// Peaks as a detector finds them: off by up to 15 ms either way.
std::vector<double> DetectedPeaks(const contourtruth::Truth& truth) {
  std::vector<double> peaks;
  int k = 0;
  for (const PulseBeat& b : truth.Clean().beats) peaks.push_back(b.peak + 0.015 * (k++ % 3 - 1));
  return peaks;
}

// A fragment that holds one beat, as a user marks it: a little before its
// onset to a little after the next. Its points are held to the 20 ms, its
// indexes not to the 5 % of the average's: one beat's heights carry its own
// noise and the baseline wander between its points, which only the average
// takes off.
TEST(ContourPoints, SingleBeatsAtEveryRate) {
  for (double rate : {40.0, 60.0, 75.0, 100.0, 130.0, 160.0, 200.0}) {
    for (uint64_t seed : {1u, 2u}) {
      const PulseWaveSettings settings = Noisy(rate, seed);
      const PulseWave wave = PulseWaveGenerator::Make(settings, 30.0);
      const contourtruth::Truth truth(settings, 30.0);
      ASSERT_GT(truth.Points().size(), 8u);
      double worst[5] = {0, 0, 0, 0, 0};
      for (size_t k = 2; k < truth.Points().size() - 2; ++k) {
        const contourtruth::TruePoints& p = truth.Points()[k];
        const double cycle = p.times[4] - p.times[0];
        const size_t first = static_cast<size_t>((p.times[0] - 0.1 * cycle) * kRate);
        const size_t end = static_cast<size_t>((p.times[4] + 0.1 * cycle) * kRate);
        const ContourProposal got =
            ProposeOnSingleBeat(wave.values.data() + first, end - first, kRate, wave.times[first]);
        const std::string where = "rate " + std::to_string(rate) + " beat " + std::to_string(k);
        EXPECT_TRUE(got.ok) << got.reason << " " << where;
        if (!got.ok) continue;
        for (int i = 0; i < 5; ++i) {
          EXPECT_NEAR(got.points[i].time, p.times[i], kPointTolerance) << "B" << i + 1 << " " << where;
          worst[i] = std::max(worst[i], std::fabs(got.points[i].time - p.times[i]));
        }
      }
      std::printf("single beats %3.0f/min seed %d: worst B1..B5 %.1f %.1f %.1f %.1f %.1f ms\n", rate,
                  static_cast<int>(seed), worst[0] * 1e3, worst[1] * 1e3, worst[2] * 1e3, worst[3] * 1e3,
                  worst[4] * 1e3);
    }
  }
}

// A fragment that starts on the upstroke or ends before the next one holds no
// whole cycle: no proposal, rather than points on half a wave.
TEST(ContourPoints, SingleBeatNeedsAWholeCycle) {
  const PulseWaveSettings settings = Noisy(75.0, 3);
  const PulseWave wave = PulseWaveGenerator::Make(settings, 20.0);
  const contourtruth::Truth truth(settings, 20.0);
  const contourtruth::TruePoints& p = truth.Points()[6];
  const double cycle = p.times[4] - p.times[0];
  struct Case {
    double from, to;
    const char* reason;
  } const cases[] = {
      {p.times[0] + 0.03, p.times[4] + 0.1 * cycle, "the fragment starts after the onset"},
      {p.times[0] - 0.1 * cycle, p.times[4] - 0.1 * cycle, "the fragment does not reach the next upstroke"},
      {p.times[0] - 0.1 * cycle, p.times[2], "the fragment does not reach the next upstroke"},
  };
  for (const Case& c : cases) {
    const size_t first = static_cast<size_t>(c.from * kRate), end = static_cast<size_t>(c.to * kRate);
    const ContourProposal got = ProposeOnSingleBeat(wave.values.data() + first, end - first, kRate, c.from);
    EXPECT_FALSE(got.ok) << c.from << " ... " << c.to;
    EXPECT_EQ(got.reason, c.reason) << c.from << " ... " << c.to;
  }
}

// A whole cycle without a diastolic wave (a child's or a vasodilated pulse): a
// raised-cosine upstroke of kRise seconds and a convex exponential run-off to
// the next onset, so that there is neither a notch, nor a shoulder, nor an
// inflection after the peak. No proposal of all five, but the onset (where the
// tangent at the steepest point, halfway up, meets the foot's level: kRise
// (1/2 - 1/pi) after the foot), the peak and the end are still proposed where
// they are, and B3 and B4 are left to the user.
TEST(ContourPoints, WithoutADiastolicWaveTheOnsetPeakAndEndStillStand) {
  constexpr double kRise = 0.12, kDecay = 0.2, kFoot = 0.1;
  constexpr double kPi = 3.14159265358979323846;
  for (double cycle : {1.0, 0.5}) {
    const double tail = std::exp(-(cycle - kRise) / kDecay);
    std::vector<double> x;
    for (int i = 0; i < 4 * static_cast<int>(cycle * kRate); ++i) {
      const double t = std::fmod(i / kRate, cycle);
      x.push_back(t < kRise ? kFoot + (1 - kFoot) * 0.5 * (1 - std::cos(kPi * t / kRise))
                            : kFoot + (1 - kFoot) * (std::exp(-(t - kRise) / kDecay) - tail) / (1 - tail));
    }
    // The second cycle, from a little before its foot to a little into the third.
    const size_t first = static_cast<size_t>((cycle - 0.1 * cycle) * kRate);
    const size_t end = static_cast<size_t>((2 * cycle + 0.2 * cycle) * kRate);
    const ContourProposal got = ProposeOnSingleBeat(x.data() + first, end - first, kRate, first / kRate);
    const std::string where = "cycle " + std::to_string(cycle);
    EXPECT_FALSE(got.ok) << where;
    EXPECT_EQ(got.reason, "no diastolic wave") << where;
    const double onset = kRise * (0.5 - 1 / kPi);
    const double truth[5] = {cycle + onset, cycle + kRise, 0, 0, 2 * cycle + onset};
    for (int i : {0, 1, 4}) {
      ASSERT_TRUE(got.points[i].found) << "B" << i + 1 << " " << where;
      EXPECT_NEAR(got.points[i].time, truth[i], kPointTolerance) << "B" << i + 1 << " " << where;
    }
    EXPECT_FALSE(got.points[2].found) << where;
    EXPECT_FALSE(got.points[3].found) << where;
    EXPECT_FALSE(ComputeContourIndexes(got, 170).ba.known) << where;
  }
}

// The average of a minute's beats: its points against the mean true points of
// the beats it used, each beat's points taken as shares of its cycle; and the
// point table's indexes from both. Two seeds, so that no one run of the noise
// and of the rhythm decides it.
TEST(ContourPoints, AverageBeatAtEveryRate) {
  for (double rate : {40.0, 60.0, 75.0, 100.0, 130.0, 160.0, 200.0}) {
    for (uint64_t seed : {7u, 2u}) {
      const PulseWaveSettings settings = Noisy(rate, seed);
      const double seconds = 60.0;
      const PulseWave wave = PulseWaveGenerator::Make(settings, seconds);
      const contourtruth::Truth truth(settings, seconds);
      const std::string where = "rate " + std::to_string(rate) + " seed " + std::to_string(seed);

      const AverageBeat avg = ComputeAverageBeat(wave.values.data(), wave.values.size(), kRate, 0.0,
                                                 BeatsAt(DetectedPeaks(truth)), 0.0, seconds);
      ASSERT_FALSE(avg.Empty()) << avg.reason;
      EXPECT_GE(avg.used, static_cast<int>(0.8 * rate)) << where;
      EXPECT_EQ(avg.used + avg.unlike + avg.lowQuality, avg.candidates);
      ASSERT_EQ(avg.mean.size(), avg.sd.size());

      // Mean shares and heights (above the line between the onsets) of the used beats.
      double share[5] = {0, 0, 0, 0, 0}, height[5] = {0, 0, 0, 0, 0};
      int matched = 0;
      for (double onset : avg.onsets) {
        for (const contourtruth::TruePoints& p : truth.Points()) {
          if (std::fabs(p.times[0] - onset) > 0.03) continue;
          const double cycle = p.times[4] - p.times[0];
          for (int i = 0; i < 5; ++i) {
            const double u = (p.times[i] - p.times[0]) / cycle;
            share[i] += u;
            height[i] += p.amplitudes[i] - (p.amplitudes[0] + u * (p.amplitudes[4] - p.amplitudes[0]));
          }
          ++matched;
          break;
        }
      }
      ASSERT_GE(matched, avg.used * 9 / 10) << where;

      const ContourProposal got = ProposeOnAverage(avg);
      ASSERT_TRUE(got.ok) << got.reason << " " << where;
      double t[5], a[5], tt[5], ta[5];
      for (int i = 0; i < 5; ++i) {
        tt[i] = share[i] / matched * avg.cycle;
        ta[i] = height[i] / matched;
        t[i] = got.points[i].time;
        a[i] = got.points[i].value;
        EXPECT_NEAR(t[i], tt[i], kPointTolerance) << "B" << i + 1 << " " << where;
      }
      // The notch of a fast pulse is narrower than 15 ms, one and a half sample
      // steps: only the finely resampled average resolves it. Even so the
      // average, whose beats' notches lie a few ms apart, holds its bottom a
      // little above the mean of theirs (at 200/min by 4-5 % of the notch
      // height ВИ, the same on a noise-free wave sampled at 1000/s).
      const double worst = ExpectIndexesClose(t, a, tt, ta, kIndexTolerance, where);
      std::printf(
          "average %3.0f/min seed %d (%d beats): B1..B5 off by %.1f %.1f %.1f %.1f %.1f ms, indexes within %.1f %%\n",
          rate, static_cast<int>(seed), avg.used, (t[0] - tt[0]) * 1e3, (t[1] - tt[1]) * 1e3, (t[2] - tt[2]) * 1e3,
          (t[3] - tt[3]) * 1e3, (t[4] - tt[4]) * 1e3, worst * 100);

      // The generated contour has a notch and a diastolic peak of its own, and
      // SDPPG waves in the order Takazawa gives them.
      EXPECT_FALSE(got.notchFromSecondDerivative) << where;
      EXPECT_FALSE(got.diastolicShoulder) << where;
      EXPECT_GT(got.waves[0].value, 0.0);
      EXPECT_LT(got.waves[1].value, 0.0);
      EXPECT_GT(got.waves[4].value, 0.0);
      EXPECT_LT(got.waves[0].time, got.waves[1].time);
      EXPECT_LT(got.waves[1].time, got.waves[4].time);
    }
  }
}

// The second derivative's waves on a wave whose second derivative is known in
// closed form: two Gaussians (systolic and diastolic) and a Gaussian dip (the
// notch), sampled at 100/s, against the extrema of the exact x'' on a 0.1 ms grid.
TEST(ContourPoints, SecondDerivativeWavesOnAClosedForm) {
  struct G {
    double height, centre, width;
  };
  const G parts[3] = {{1.0, 0.30, 0.07}, {0.5, 0.62, 0.10}, {-0.06, 0.48, 0.03}};
  auto x = [&](double t) {
    double v = 0.0;
    for (const G& g : parts) v += g.height * std::exp(-0.5 * std::pow((t - g.centre) / g.width, 2));
    return v;
  };
  auto x2 = [&](double t) {
    double v = 0.0;
    for (const G& g : parts) {
      const double z = (t - g.centre) / g.width;
      v += g.height * (z * z - 1.0) / (g.width * g.width) * std::exp(-0.5 * z * z);
    }
    return v;
  };
  std::vector<double> wave;
  for (int i = 0; i < 130; ++i) wave.push_back(x(i / kRate) + x((i + 100) / kRate) + x((i - 100) / kRate));
  const ContourProposal got = ProposeContour(wave.data(), wave.size(), kRate, 0.0, 10.0, 110.0);
  ASSERT_TRUE(got.ok) << got.reason;
  // Exact a (first maximum), b (minimum before the peak) and e (maximum at the notch).
  auto extreme = [&](double from, double to, double sign) {
    double best = from;
    for (double t = from; t <= to; t += 1e-4)
      if (sign * x2(t) > sign * x2(best)) best = t;
    return best;
  };
  EXPECT_NEAR(got.waves[0].time, extreme(0.10, 0.25, 1), 0.012);
  EXPECT_NEAR(got.waves[1].time, extreme(0.25, 0.30, -1), 0.012);
  EXPECT_NEAR(got.waves[4].time, extreme(0.40, 0.55, 1), 0.012);
  const ContourIndexes ix = ComputeContourIndexes(got, 170);
  ASSERT_TRUE(ix.ba.known);
  // The 5-point quadratic smooths the narrow notch: its e wave is read lower,
  // its b/a within a tenth.
  EXPECT_NEAR(ix.ba.value, x2(extreme(0.25, 0.30, -1)) / x2(extreme(0.10, 0.25, 1)), 0.1);
  ASSERT_TRUE(ix.stiffness.known);
  EXPECT_NEAR(ix.stiffness.value, 1.7 / (got.points[3].time - got.points[1].time), 1e-9);
}

TEST(ContourPoints, IndexesAndTheirTable) {
  ContourProposal p;
  p.ok = true;
  const double t[5] = {0.1, 0.25, 0.4, 0.55, 0.95}, a[5] = {0.1, 0.9, 0.45, 0.6, 0.1};
  for (int i = 0; i < 5; ++i) p.points[i] = WavePoint{t[i], a[i], true};
  p.waves = {WavePoint{0.12, 10.0, true}, WavePoint{0.2, -8.0, true}, WavePoint{}, WavePoint{},
             WavePoint{0.42, 2.0, true}};
  const ContourIndexes ix = ComputeContourIndexes(p, 170);
  EXPECT_DOUBLE_EQ(ix.ba.value, -0.8);
  EXPECT_DOUBLE_EQ(ix.ea.value, 0.2);
  EXPECT_FALSE(ix.ca.known);
  EXPECT_FALSE(ix.ageing.known);
  EXPECT_EQ(ix.ageing.reason, "c and d waves merged");
  EXPECT_NEAR(ix.stiffness.value, 1.7 / 0.3, 1e-12);
  EXPECT_NEAR(ix.reflection.value, 62.5, 1e-12);
  EXPECT_FALSE(ComputeContourIndexes(p, 0).stiffness.known);

  MVarArray table;
  PublishContourIndexes(table, ix);
  ASSERT_EQ(table.Count(), kContourIndexCount);
  EXPECT_EQ(indextable::Value(table, MString(u"b/a")).ToDouble(), -0.8);
  EXPECT_EQ(indextable::Value(table, MString(u"c/a")).ToString().Utf8(), "\u2014");
  EXPECT_NEAR(indextable::Value(table, MString(u"SI, м/с")).ToDouble(), 5.67, 1e-9);
}

// No input makes a NaN or a point out of order: flat, stepped, not finite,
// too short, noise only, huge values.
TEST(ContourPoints, NoNaNOnAnyInput) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> cases;
  cases.push_back(std::vector<double>(300, 0.0));
  cases.push_back(std::vector<double>(300, nan));
  cases.push_back(std::vector<double>(3, 0.5));
  cases.push_back({});
  std::vector<double> step(300, -0.5), noise(300), huge(300), mixed(300);
  for (size_t i = 150; i < 300; ++i) step[i] = 0.5;
  uint64_t r = 12345;
  for (size_t i = 0; i < 300; ++i) {
    r = r * 6364136223846793005ull + 1442695040888963407ull;
    noise[i] = static_cast<double>(r >> 11) / 9007199254740992.0 - 0.5;
    huge[i] = 1e300 * std::sin(i * 0.1);
    mixed[i] = i % 7 == 0 ? inf : std::sin(i * 0.08);
  }
  cases.push_back(step);
  cases.push_back(noise);
  cases.push_back(huge);
  cases.push_back(mixed);
  for (size_t c = 0; c < cases.size(); ++c) {
    const std::vector<double>& w = cases[c];
    for (double fs : {100.0, 0.0, -1.0, nan}) {
      const ContourProposal p = ProposeOnSingleBeat(w.data(), w.size(), fs, 0.0);
      const ContourProposal q = ProposeContour(w.data(), w.size(), fs, 0.0, 20, 120);
      for (const ContourProposal* x : {&p, &q}) {
        for (const WavePoint& pt : x->points) EXPECT_TRUE(std::isfinite(pt.time) && std::isfinite(pt.value)) << c;
        for (const WavePoint& pt : x->waves) EXPECT_TRUE(std::isfinite(pt.time) && std::isfinite(pt.value)) << c;
        if (x->ok) {
          for (int i = 1; i < 5; ++i) EXPECT_GT(x->points[i].time, x->points[i - 1].time) << c;
        } else {
          EXPECT_FALSE(x->reason.empty());
        }
        const ContourIndexes ix = ComputeContourIndexes(*x, 170);
        for (int i = 0; i < kContourIndexCount; ++i) {
          const ContourValue& v = ContourIndexAt(ix, i);
          EXPECT_TRUE(std::isfinite(v.value)) << c;
          EXPECT_TRUE(v.known || !v.reason.empty()) << c;
        }
      }
      BeatList beats = BeatsAt({0.3, 0.9, 1.5, 2.1, nan, inf, -5});
      beats.beats[1].quality = nan;
      const AverageBeat avg = ComputeAverageBeat(w.data(), w.size(), fs, 0.0, beats, 0.0, 3.0);
      for (double v : avg.mean) EXPECT_TRUE(std::isfinite(v)) << c;
      for (double v : avg.sd) EXPECT_TRUE(std::isfinite(v)) << c;
      EXPECT_TRUE(std::isfinite(avg.cycle) && std::isfinite(avg.referenceLevel)) << c;
      if (avg.Empty()) {
        EXPECT_FALSE(avg.reason.empty());
      }
      ProposeOnAverage(avg);
    }
  }
  EXPECT_FALSE(ProposeOnSingleBeat(nullptr, 100, 100.0, 0.0).ok);
  EXPECT_TRUE(ComputeAverageBeat(nullptr, 100, 100.0, 0.0, BeatList(), 0, 1).Empty());
}

}  // namespace

// A point read off an inflection says so, and the user is told which indexes
// it makes approximate; points at extrema of the wave carry no caution.
TEST(ContourPoints, InflectionPointsAreNamedAndCautioned) {
  struct Case {
    double diastolicHeight, notchDepth, rate;
    bool inflection;
  };
  for (const Case& c : {Case{0.42, 0.07, 75.0, false}, Case{0.15, 0.0, 75.0, true}}) {
    PulseWaveSettings settings = Noisy(c.rate, 3);
    settings.diastolicHeight = c.diastolicHeight;
    settings.notchDepth = c.notchDepth;
    const double seconds = 60.0;
    const PulseWave wave = PulseWaveGenerator::Make(settings, seconds);
    const contourtruth::Truth truth(settings, seconds);
    const AverageBeat avg = ComputeAverageBeat(wave.values.data(), wave.values.size(), kRate, 0.0,
                                               BeatsAt(DetectedPeaks(truth)), 0.0, seconds);
    ASSERT_FALSE(avg.Empty()) << avg.reason;
    const ContourProposal got = ProposeOnAverage(avg);
    ASSERT_TRUE(got.ok) << got.reason;
    const bool flagged = got.notchFromSecondDerivative || got.diastolicShoulder;
    EXPECT_EQ(flagged, c.inflection) << "diastolic height " << c.diastolicHeight;
    EXPECT_EQ(ContourCaution(got).IsEmpty(), !flagged);
    EXPECT_STREQ(ContourFoundBy(got, 1), "maximum");
    EXPECT_STREQ(ContourFoundBy(got, 2),
                 got.notchFromSecondDerivative ? "e wave of the second derivative" : "local minimum");
    EXPECT_STREQ(ContourFoundBy(got, 3), got.diastolicShoulder ? "shoulder" : "local maximum");
  }
}
