#include "analysis/PulseWaveGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

PulseWaveSettings Clean(double bpm) {
  PulseWaveSettings s;
  s.meanRate = bpm;
  s.noise = 0.0;
  s.baselineWander = 0.0;
  s.amplitudeModulation = 0.0;
  s.slowDepth = 0.0;
  s.respiratoryDepth = 0.0;
  s.intervalJitter = 0.0;
  s.quantise = false;
  return s;
}

TEST(PulseWaveGenerator, SameSeedSameWave) {
  PulseWaveSettings s;
  s.artefactsPerMinute = 4;
  const PulseWave a = PulseWaveGenerator::Make(s, 30.0);
  const PulseWave b = PulseWaveGenerator::Make(s, 30.0);
  EXPECT_EQ(a.values, b.values);
  ASSERT_EQ(a.beats.size(), b.beats.size());
  s.seed = 2;
  const PulseWave c = PulseWaveGenerator::Make(s, 30.0);
  EXPECT_NE(a.values, c.values);

  // Streaming in pieces gives the same samples as one call.
  s.seed = 1;
  PulseWaveGenerator g(s);
  std::vector<double> t(3000), v(3000);
  g.Generate(t.data(), v.data(), 1234);
  g.Generate(t.data() + 1234, v.data() + 1234, 3000 - 1234);
  EXPECT_EQ(v, a.values);
  EXPECT_EQ(g.Beats().size(), a.beats.size());
}

TEST(PulseWaveGenerator, TimesAndSensorSteps) {
  PulseWaveSettings s;
  s.startTime = 0.01;
  const PulseWave w = PulseWaveGenerator::Make(s, 10.0);
  ASSERT_EQ(w.times.size(), 1000u);
  for (size_t i = 0; i < w.times.size(); ++i) {
    ASSERT_NEAR(w.times[i], 0.01 + 0.01 * i, 1e-12);
    const double raw = w.values[i] * 512 + 512;
    ASSERT_EQ(raw, std::floor(raw));  // a whole 10-bit step
    ASSERT_GE(raw, 0);
    ASSERT_LE(raw, 1023);
  }
  struct Case {
    double x;
    int raw;
  } cases[] = {{0.0, 512}, {-1.0, 0}, {-3.0, 0}, {0.998046875, 1023}, {2.0, 1023},
                                                 {0.001953125, 513}, {0.0029, 513}, {NAN, 512}};
  for (const Case& c : cases) EXPECT_EQ(PulseWaveGenerator::ToRaw(c.x), c.raw) << c.x;
  for (int raw : {0, 1, 511, 512, 1023}) EXPECT_EQ(PulseWaveGenerator::ToRaw(PulseWaveGenerator::FromRaw(raw)), raw);
}

TEST(PulseWaveGenerator, ReportsTheBeatsItMade) {
  for (double bpm : {45.0, 60.0, 75.0, 90.0, 140.0}) {
    SCOPED_TRACE(bpm);
    PulseWaveSettings s;
    s.meanRate = bpm;
    const PulseWave w = PulseWaveGenerator::Make(s, 300.0);
    EXPECT_NEAR(w.meanRate, bpm, 0.01 * bpm);
    ASSERT_GT(w.beats.size(), 10u);
    EXPECT_NEAR(double(w.beats.size()), 300.0 * bpm / 60.0, 2.0);
    double lo = 1e9, hi = 0;
    for (size_t i = 0; i < w.beats.size(); ++i) {
      const PulseBeat& b = w.beats[i];
      ASSERT_GE(b.onset, 0.0);
      ASSERT_LE(b.onset, 299.99);
      if (i + 1 < w.beats.size()) {
        ASSERT_NEAR(w.beats[i + 1].onset - b.onset, b.interval, 1e-9);
      }
      lo = std::min(lo, b.interval);
      hi = std::max(hi, b.interval);
      // The systolic peak is the highest point of its beat.
      const size_t at = static_cast<size_t>(std::lround(b.peak * 100));
      if (at >= 10 && at + 10 < w.values.size() && i + 1 < w.beats.size()) {
        const size_t end = std::min(w.values.size(), static_cast<size_t>(w.beats[i + 1].onset * 100));
        const size_t begin = static_cast<size_t>(b.onset * 100) + 1;
        const double top = *std::max_element(w.values.begin() + begin, w.values.begin() + end);
        EXPECT_GT(w.values[at], top - 0.1);
      }
    }
    // The intervals swing with the slow and the breathing rhythm.
    const double mean = 60.0 / bpm;
    EXPECT_GT(hi - lo, 0.05 * mean);
    EXPECT_LT(hi - lo, 0.4 * mean);
  }
}

TEST(PulseWaveGenerator, ContourHasNotchAndDiastolicWave) {
  const PulseWave w = PulseWaveGenerator::Make(Clean(60), 10.0);
  const double top = *std::max_element(w.values.begin(), w.values.end());
  const double bottom = *std::min_element(w.values.begin(), w.values.end());
  EXPECT_NEAR(top - bottom, 0.6, 0.01);
  double mean = 0;
  for (double v : w.values) mean += v;
  EXPECT_NEAR(mean / w.values.size(), 0.0, 0.02);

  // Within one beat: rise to the peak, fall to the notch, rise again to the
  // diastolic wave, then fall (to the foot of the next beat).
  const PulseBeat& b = w.beats[3];
  std::vector<double> beat(w.values.begin() + std::lround(b.onset * 100),
                           w.values.begin() + std::lround((b.onset + b.interval) * 100));
  std::vector<int> turns;  // +1 maximum, -1 minimum
  for (size_t i = 1; i + 1 < beat.size(); ++i) {
    if (beat[i] > beat[i - 1] && beat[i] >= beat[i + 1]) turns.push_back(+1);
    if (beat[i] < beat[i - 1] && beat[i] <= beat[i + 1]) turns.push_back(-1);
  }
  ASSERT_GE(turns.size(), 3u);
  EXPECT_EQ(std::vector<int>(turns.begin(), turns.begin() + 3), (std::vector<int>{+1, -1, +1}));
  EXPECT_LE(turns.size(), 4u);
}

TEST(PulseWaveGenerator, ClippingAndArtefacts) {
  PulseWaveSettings s;
  s.amplitude = 1.0;
  s.clipHigh = 0.25;
  s.clipLow = -0.25;
  s.artefactsPerMinute = 6;
  PulseWaveGenerator g(s);
  std::vector<double> t(12000), v(12000);
  g.Generate(t.data(), v.data(), 12000);
  int clipped = 0;
  for (double x : v) {
    ASSERT_GE(x, -0.25);
    ASSERT_LE(x, 0.25);
    clipped += (x == 0.25 || x == -0.25);
  }
  EXPECT_GT(clipped, 100);
  const std::vector<PulseArtefact> artefacts = g.Artefacts();
  EXPECT_GE(artefacts.size(), 4u);
  EXPECT_LE(artefacts.size(), 30u);
  for (const PulseArtefact& a : artefacts) {
    EXPECT_GE(a.duration, 0.3);
    EXPECT_LE(std::fabs(a.amplitude), s.artefactAmplitude);
  }
}

TEST(PulseWaveGenerator, PrematureBeatsComeEarlySmallAndAlone) {
  PulseWaveSettings s = Clean(60);
  s.prematurePerMinute = 10;
  s.prematureCoupling = 0.6;
  s.prematureHeight = 0.4;
  const PulseWave w = PulseWaveGenerator::Make(s, 600.0);
  int premature = 0, sinceLast = 100;
  for (size_t i = 1; i + 1 < w.beats.size(); ++i) {
    const PulseBeat& b = w.beats[i];
    ++sinceLast;
    if (!b.premature) continue;
    ++premature;
    EXPECT_GE(sinceLast, 3) << b.peak;  // single ones
    sinceLast = 0;
    // Early after the beat before, then the compensatory pause: the two
    // intervals add up to two usual ones.
    EXPECT_NEAR(w.beats[i - 1].interval, 0.6, 1e-9);
    EXPECT_NEAR(w.beats[i - 1].interval + b.interval, 2.0, 1e-9);
    // Smaller than its neighbours.
    const auto at = [&w](double t) { return w.values[static_cast<size_t>(t * 100 + 0.5)]; };
    EXPECT_LT(at(b.peak) - at(b.onset), 0.6 * (at(w.beats[i + 1].peak) - at(w.beats[i + 1].onset)));
  }
  EXPECT_GT(premature, 50);
  EXPECT_LT(premature, 110);
  // None asked for, none made, and the wave is the one it was.
  s.prematurePerMinute = 0;
  const PulseWave plain = PulseWaveGenerator::Make(s, 60.0);
  for (const PulseBeat& b : plain.beats) EXPECT_FALSE(b.premature);
  EXPECT_EQ(plain.values, PulseWaveGenerator::Make(Clean(60), 60.0).values);
}

TEST(PulseWaveGenerator, DropoutsAndFlatTops) {
  PulseWaveSettings s;
  s.dropouts = {{2.0, 1.0, PulseDropout::kFlat, -1.0}, {5.0, 2.0, PulseDropout::kLost, 0.0},
                {9.0, 2.0, PulseDropout::kNoise, 0.5}};
  const PulseWave w = PulseWaveGenerator::Make(s, 12.0);
  const auto range = [&w](double from, double to) {
    double lo = 1e9, hi = -1e9;
    for (size_t i = 0; i < w.times.size(); ++i)
      if (w.times[i] >= from && w.times[i] < to) lo = std::min(lo, w.values[i]), hi = std::max(hi, w.values[i]);
    return hi - lo;
  };
  EXPECT_EQ(range(2.0, 3.0), 0.0);
  EXPECT_EQ(w.values[250], -1.0);
  EXPECT_LT(range(5.0, 7.0), 0.2);  // noise and wander only
  EXPECT_GT(range(0.0, 2.0), 0.5);
  EXPECT_GT(range(9.0, 11.0), 1.0);

  // A plateau at the systolic maximum: within 10 % of the top for longer.
  const auto topWidth = [](double top) {
    PulseWaveSettings c = Clean(60);
    c.systolicTop = top;
    const PulseWave p = PulseWaveGenerator::Make(c, 10.0);
    const double high = *std::max_element(p.values.begin(), p.values.end());
    int near = 0;
    for (double x : p.values) near += x > high - 0.1 * c.amplitude;
    return near;
  };
  EXPECT_GT(topWidth(0.1), topWidth(0.0) + 60);
}

}  // namespace
