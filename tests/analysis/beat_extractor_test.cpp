#include "analysis/BeatExtractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "analysis/PulseWaveGenerator.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<IntervalRecord> Extract(BeatExtractor& x, double seconds, const std::function<double(double)>& wave,
                                    const std::function<double(double)>& storedRate) {
  std::vector<IntervalRecord> beats;
  for (int i = 1; i <= static_cast<int>(seconds * 100 + 0.5); ++i) {
    const double t = 0.01 * i;
    IntervalRecord r;
    if (x.Feed(t, wave(t), storedRate(t), &r)) beats.push_back(r);
  }
  return beats;
}

TEST(BeatExtractor, OneBeatPerPulseWithTheStoredRate) {
  PulseWaveSettings s;
  s.meanRate = 75;
  s.amplitude = 1.2;  // the span the gain control keeps
  s.startTime = 0.01;
  // A record holds the cleaned wave, not the sensor's 10-bit steps.
  s.quantise = false;
  const PulseWave w = PulseWaveGenerator::Make(s, 60.0);
  BeatExtractor x;
  std::vector<IntervalRecord> beats;
  for (size_t i = 0; i < w.values.size(); ++i) {
    IntervalRecord r;
    if (x.Feed(w.times[i], w.values[i], 75.0, &r)) beats.push_back(r);
  }
  // The baseline needs a few seconds to settle; from then on every beat is marked
  // once, on its upstroke.
  size_t matched = 0;
  for (const PulseBeat& b : w.beats) {
    if (b.onset < 5.0 || b.onset > 59.0) continue;
    int hits = 0;
    for (const IntervalRecord& r : beats)
      if (r.time >= b.onset && r.time <= b.peak + 0.01) ++hits;
    EXPECT_EQ(hits, 1) << b.onset;
    matched += hits == 1;
  }
  EXPECT_GT(matched, 60u);
  for (const IntervalRecord& r : beats) {
    EXPECT_EQ(r.rate, 75.0f);
    EXPECT_FLOAT_EQ(r.interval, 0.8f);
  }
}

TEST(BeatExtractor, NoBeatsWithoutCrossingsOrWithoutRate) {
  const auto pulse = [](double t) { return 0.5 * std::sin(2 * kPi * 1.2 * t) + 0.05; };
  struct Case {
    const char* name;
    std::function<double(double)> wave;
    std::function<double(double)> rate;
  } cases[] = {
      {"above the threshold", [](double t) { return 0.3 + 0.05 * std::sin(2 * kPi * t); }, [](double) { return 70.0; }},
      {"no stored rate", pulse, [](double) { return 0.0; }},
      {"silence", [](double) { return 0.0; }, [](double) { return 70.0; }},
  };
  for (const Case& c : cases) {
    BeatExtractor x;
    EXPECT_TRUE(Extract(x, 30.0, c.wave, c.rate).empty()) << c.name;
  }
}

TEST(BeatExtractor, CrossingsWithinHalfAPeriodGiveOneBeat) {
  // Two upstrokes 0.2 s apart in every second; at 60 per minute the second
  // falls inside the half-period refractory time.
  const auto doubled = [](double t) {
    const double phase = t - std::floor(t);
    return (phase > 0.1 && phase < 0.15) || (phase > 0.3 && phase < 0.5) ? 0.5 : -0.5;
  };
  BeatExtractor x;
  const std::vector<IntervalRecord> beats = Extract(x, 20.0, doubled, [](double) { return 60.0; });
  ASSERT_GE(beats.size(), 18u);
  for (size_t i = 1; i < beats.size(); ++i) EXPECT_NEAR(beats[i].time - beats[i - 1].time, 1.0, 0.015);
}

TEST(BeatExtractor, ASampleOfExactlyZeroIsAnOrdinaryValue) {
  // Period 1 s: the downstroke passes through exactly 0 at 0.2 s, the upstroke
  // crosses the threshold at 0.5 s. Restarting at the zero would move the last
  // beat time into the downstroke, and the upstroke, less than half a period
  // later, would be lost.
  const auto wave = [](int i) {
    const int phase = i % 100;
    if (phase < 20) return 0.5;
    if (phase == 20) return 0.0;
    return phase < 50 ? -0.5 : 0.5;
  };
  BeatExtractor x;
  std::vector<IntervalRecord> beats;
  for (int i = 1; i <= 2000; ++i) {
    IntervalRecord r;
    if (x.Feed(0.01 * i, wave(i), 60.0, &r)) beats.push_back(r);
  }
  ASSERT_GE(beats.size(), 18u);
  for (size_t i = 1; i < beats.size(); ++i) EXPECT_NEAR(beats[i].time - beats[i - 1].time, 1.0, 0.005);

  // A first sample of 0 still starts the comparison like any other.
  x.Reset();
  IntervalRecord r{};
  EXPECT_FALSE(x.Feed(0.0, 0.0, 60.0, &r));
  for (int i = 1; i <= 60; ++i) x.Feed(0.01 * i, -0.5, 60.0, &r);
  EXPECT_TRUE(x.Feed(0.61, 0.5, 60.0, &r));
}

TEST(BeatExtractor, CrossingWaitsForAStoredRate) {
  BeatExtractor x;
  IntervalRecord r{};
  for (int i = 1; i <= 300; ++i) ASSERT_FALSE(x.Feed(0.01 * i, -0.5, 0.0, &r));
  ASSERT_FALSE(x.Feed(3.01, -0.9, 0.0, &r));  // below the threshold
  // Above it, but no rate is known yet: the crossing is kept pending.
  for (int i = 2; i <= 5; ++i) ASSERT_FALSE(x.Feed(3.0 + 0.01 * i, 0.5, 0.0, &r));
  ASSERT_TRUE(x.Feed(3.06, 0.5, 70.0, &r));
  EXPECT_FLOAT_EQ(r.time, 3.06f);
  EXPECT_FLOAT_EQ(r.rate, 70.0f);
  EXPECT_FLOAT_EQ(r.interval, static_cast<float>(60.0 / 70.0));
  // Once taken, staying above the threshold marks nothing more.
  EXPECT_FALSE(x.Feed(3.07, 0.5, 70.0, &r));

  x.Reset();
  for (int i = 1; i <= 300; ++i) ASSERT_FALSE(x.Feed(0.01 * i, -0.5, 0.0, &r));
  ASSERT_FALSE(x.Feed(3.01, -0.9, 0.0, &r));
  // The wave drops back below the threshold before a rate is known: nothing.
  ASSERT_FALSE(x.Feed(3.02, 0.5, 0.0, &r));
  ASSERT_FALSE(x.Feed(3.03, -0.9, 70.0, &r));
  ASSERT_FALSE(x.Feed(3.04, -0.9, 70.0, &r));
}

}  // namespace
