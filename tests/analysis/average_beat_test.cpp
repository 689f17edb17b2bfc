#include "analysis/AverageBeat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/PulseWaveGenerator.h"

namespace {

constexpr double kRate = 100.0;

struct Fixture {
  PulseWave wave;
  BeatList beats;
};

Fixture Make(double seconds, double rate = 75.0) {
  PulseWaveSettings s;
  s.meanRate = rate;
  s.seed = 11;
  Fixture f{PulseWaveGenerator::Make(s, seconds), {}};
  for (const PulseBeat& b : f.wave.beats) {
    Beat beat;
    beat.time = beat.fiducialTime = b.peak;
    f.beats.beats.push_back(beat);
  }
  return f;
}

AverageBeat Average(const Fixture& f, double from = 0.0, double to = 1e9) {
  return ComputeAverageBeat(f.wave.values.data(), f.wave.values.size(), kRate, 0.0, f.beats, from, to);
}

TEST(AverageBeat, EveryCleanBeatEntersAndTheSpreadIsTheNoise) {
  const Fixture f = Make(60.0);
  const AverageBeat avg = Average(f);
  ASSERT_FALSE(avg.Empty()) << avg.reason;
  // Whole cycles between beats with a margin of a quarter cycle either side.
  EXPECT_GE(avg.candidates, static_cast<int>(f.wave.beats.size()) - 4);
  EXPECT_EQ(avg.used, avg.candidates);
  EXPECT_EQ(avg.unlike, 0);
  EXPECT_NEAR(avg.cycle, 60.0 / f.wave.meanRate, 0.05);
  EXPECT_EQ(static_cast<int>(avg.onsets.size()), avg.used);
  // The onset line is taken off: the average starts and ends its cycle at 0.
  const size_t next = static_cast<size_t>(std::lround(avg.onsetIndex + avg.cycle * avg.sampleRate));
  ASSERT_LT(next, avg.mean.size());
  EXPECT_NEAR(avg.mean[avg.onsetIndex], 0.0, 0.005);
  EXPECT_NEAR(avg.mean[next], 0.0, 0.01);
  EXPECT_NEAR(avg.TimeAt(next), avg.cycle, 0.5 / avg.sampleRate);
  // Spread: small against the pulse height (noise, breathing and a few per
  // cent of interval variation), never negative.
  double top = 0.0, widest = 0.0;
  for (size_t i = 0; i < avg.mean.size(); ++i) {
    top = std::max(top, avg.mean[i]);
    widest = std::max(widest, avg.sd[i]);
    EXPECT_GE(avg.sd[i], 0.0);
  }
  EXPECT_GT(top, 0.3);
  EXPECT_LT(widest, 0.2 * top);
}

TEST(AverageBeat, LeavesOutAndCountsWhatDoesNotBelong) {
  Fixture f = Make(60.0);
  // A beat of low quality, one left out by the correction, one inside an
  // unusable span, and a beat whose wave is replaced by a different shape.
  f.beats.beats[10].quality = 0.2;
  f.beats.beats[20].status = BeatStatus::Artefact;
  f.beats.spans.push_back({f.beats.beats[30].time - 0.1, f.beats.beats[30].time + 0.1, SpanReason::Motion});
  const double a = f.beats.beats[40].time - 0.5, b = f.beats.beats[41].time + 0.4;
  for (size_t i = static_cast<size_t>(a * kRate); i < static_cast<size_t>(b * kRate); ++i)
    f.wave.values[i] = 0.3 * std::sin(i * 0.7);
  const AverageBeat all = Average(Make(60.0));
  const AverageBeat avg = Average(f);
  ASSERT_FALSE(avg.Empty());
  EXPECT_EQ(avg.lowQuality, 2);  // the cycles on either side of it
  EXPECT_GE(avg.unlike, 1);
  EXPECT_EQ(avg.used + avg.lowQuality + avg.unlike, avg.candidates);
  // The artefact beat breaks two cycles, the span at least one more.
  EXPECT_LE(avg.candidates, all.candidates - 3);
}

TEST(AverageBeat, FragmentBoundsAndTooFewBeats) {
  const Fixture f = Make(60.0);
  const AverageBeat part = Average(f, 10.0, 20.0);
  ASSERT_FALSE(part.Empty());
  for (double t : part.onsets) {
    EXPECT_GE(t, 9.0);
    EXPECT_LE(t, 20.0);
  }
  EXPECT_LE(part.used, 13);
  const AverageBeat one = Average(f, 10.0, 10.9);
  EXPECT_TRUE(one.Empty());
  EXPECT_EQ(one.reason, "fewer than two beats");
  BeatList none;
  EXPECT_TRUE(ComputeAverageBeat(f.wave.values.data(), f.wave.values.size(), kRate, 0.0, none, 0, 60).Empty());
}

// A minute's windows of five minutes: each with its average and points, the
// rate from them that of the wave; progress heard after every window, and a
// stop keeps what was done.
TEST(ContourTrend, MinuteWindowsWithProgressAndStop) {
  const Fixture f = Make(300.0, 60.0);
  std::vector<size_t> heard;
  const std::vector<ContourTrendWindow> trend = ComputeContourTrend(
      f.wave.times.data(), f.wave.values.data(), f.wave.times.size(), f.beats, 0.0, 300.0, 60.0, 170,
      [&](size_t done, size_t all) {
        EXPECT_EQ(all, 5u);
        heard.push_back(done);
        return true;
      });
  ASSERT_EQ(trend.size(), 5u);
  EXPECT_EQ(heard, (std::vector<size_t>{1, 2, 3, 4, 5}));
  for (size_t k = 0; k < trend.size(); ++k) {
    const ContourTrendWindow& w = trend[k];
    EXPECT_DOUBLE_EQ(w.from, 60.0 * static_cast<double>(k));
    ASSERT_TRUE(w.ok) << w.reason;
    EXPECT_GE(w.used, 50);
    EXPECT_NEAR(60.0 / (w.times[4] - w.times[0]), f.wave.meanRate, 3.0);
    EXPECT_TRUE(w.indexes.stiffness.known);
    EXPECT_TRUE(std::isfinite(w.indexes.stiffness.value));
  }
  const std::vector<ContourTrendWindow> stopped =
      ComputeContourTrend(f.wave.times.data(), f.wave.values.data(), f.wave.times.size(), f.beats, 0.0, 300.0,
                          60.0, 170, [](size_t done, size_t) { return done < 2; });
  EXPECT_EQ(stopped.size(), 2u);
  // The last window is shorter; nothing to do gives nothing.
  const std::vector<ContourTrendWindow> uneven = ComputeContourTrend(
      f.wave.times.data(), f.wave.values.data(), f.wave.times.size(), f.beats, 0.0, 150.0, 60.0, 0);
  ASSERT_EQ(uneven.size(), 3u);
  EXPECT_DOUBLE_EQ(uneven.back().to, 150.0);
  EXPECT_FALSE(uneven.back().indexes.stiffness.known);
  EXPECT_TRUE(ComputeContourTrend(f.wave.times.data(), f.wave.values.data(), f.wave.times.size(), f.beats, 10.0,
                                  10.0, 60.0, 170).empty());
  EXPECT_TRUE(ComputeContourTrend(nullptr, nullptr, 0, f.beats, 0.0, 60.0, 60.0, 170).empty());
}

}  // namespace
