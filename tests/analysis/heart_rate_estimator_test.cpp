#include "analysis/HeartRateEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "analysis/MRejectionFilter.h"
#include "analysis/PulseWaveGenerator.h"
#include "support/LiveChain.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Feeds a signal sampled at 100 per second in batches, the way the acquisition
// hands over cleaned samples; returns the rate after each batch.
class Feeder {
public:
  explicit Feeder(HeartRateEstimator& e, int batch = 20) : estimator_(e), batch_(batch) {}

  std::vector<double> Feed(double seconds, const std::function<double(double)>& signal) {
    std::vector<double> rates;
    std::vector<double> t, v;
    const int count = static_cast<int>(seconds * 100 + 0.5);
    for (int i = 0; i < count; ++i) {
      ++index_;
      t.push_back(0.01 * index_);
      v.push_back(signal(t.back()));
      if (static_cast<int>(t.size()) == batch_) {
        estimator_.Update(t.data(), v.data(), batch_);
        rates.push_back(estimator_.rate());
        t.clear();
        v.clear();
      }
    }
    if (!t.empty()) estimator_.Update(t.data(), v.data(), static_cast<int>(t.size()));
    return rates;
  }

private:
  HeartRateEstimator& estimator_;
  int batch_;
  long index_ = 0;
};

TEST(HeartRateEstimator, SettlesAt75OnA1_25HzWave) {
  HeartRateEstimator e;
  Feeder feed(e);
  const auto wave = [](double t) { return 0.5 * std::sin(2 * kPi * 1.25 * t); };
  // The first period runs from the first beat to the second, not from the
  // first sample: the rate is near as soon as there is one (the baseline is
  // still settling), and the smoothing takes it the rest of the way.
  std::vector<double> rates = feed.Feed(2.0, wave);
  EXPECT_NEAR(e.rate(), 75.0, 3.0);
  for (double r : rates) EXPECT_TRUE(r == 0.0 || std::fabs(r - 75.0) < 3.0) << r;
  feed.Feed(8.0, wave);
  EXPECT_NEAR(e.rate(), 75.0, 0.1);
  rates = feed.Feed(10.0, wave);
  for (double r : rates) EXPECT_NEAR(r, 75.0, 0.01);
}

TEST(HeartRateEstimator, NothingHappensWithoutSamples) {
  HeartRateEstimator e;
  double t[2] = {1, 2}, v[2] = {1, -1};
  e.Update(nullptr, v, 2);
  e.Update(t, nullptr, 2);
  e.Update(t, v, 0);
  EXPECT_EQ(e.rate(), 0.0);
  EXPECT_EQ(e.baseline(), 0.0);
}

// A pulse train: high for 0.4 s from each beat, low otherwise, so that the
// upward baseline crossings fall exactly on the beat times.
class PulseTrain {
public:
  void Beat(double interval) { beats_.push_back(beats_.empty() ? 0.055 : beats_.back() + interval); }
  double operator()(double t) const {
    for (auto it = beats_.rbegin(); it != beats_.rend(); ++it)
      if (t >= *it - 1e-9) return t < *it + 0.4 ? 1.0 : -1.0;
    return -1.0;
  }
  double Last() const { return beats_.back(); }

private:
  std::vector<double> beats_;
};

TEST(HeartRateEstimator, AcceptsOnlyPeriodsNearTheAverage) {
  struct Case {
    double interval;
    bool accepted;
  } cases[] = {{0.8, true}, {0.7, true}, {0.62, false}, {1.3, true}, {1.44, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    HeartRateEstimator e;
    Feeder feed(e, 10);
    PulseTrain train;
    for (int i = 0; i < 30; ++i) train.Beat(1.0);
    train.Beat(c.interval);
    train.Beat(1.0);
    const double settledUntil = train.Last() - 1.0 - c.interval + 0.2;
    feed.Feed(settledUntil, std::cref(train));
    ASSERT_NEAR(e.rate(), 60.0, 0.01);
    ASSERT_NEAR(e.averagePeriod(), 1.0, 0.01);
    const double period = e.period(), average = e.averagePeriod();
    feed.Feed(c.interval, std::cref(train));  // the odd beat completes
    const double p = c.interval;
    const double newAverage = 0.8 * average + 0.2 * p;
    ASSERT_EQ(std::fabs(p - newAverage) / newAverage < 0.3, c.accepted);  // the table is right
    EXPECT_NEAR(e.averagePeriod(), newAverage, 0.011);
    if (c.accepted)
      EXPECT_NEAR(e.rate(), 60.0 / (0.2 * period + 0.8 * p), 0.8);
    else
      EXPECT_EQ(e.rate(), 60.0 / period);
  }
}

// The rate is to be shown only once kSettlePeriods periods in a row agree
// with the smoothed one: a first period far off (a start on an unsettled
// wave) holds it off until the rate has come round, and a signal loss
// unsettles it again.
TEST(HeartRateEstimator, SettledOnlyOnceThePeriodsAgreeWithTheRate) {
  HeartRateEstimator e;
  Feeder feed(e, 10);
  PulseTrain train;
  // A short first period (0.55 s, 109 per minute), then a steady 60.
  train.Beat(0.55);
  train.Beat(0.55);
  for (int i = 0; i < 40; ++i) train.Beat(1.0);
  double fed = 0.0, firstSettled = -1.0, offBefore = 0.0;
  while (fed < 30.0) {
    feed.Feed(0.1, std::cref(train));
    fed += 0.1;
    if (!e.settled()) {
      if (e.rate() > 0.0) offBefore = std::max(offBefore, std::fabs(e.rate() - 60.0));
      ASSERT_LT(firstSettled, 0.0) << "unsettled again at " << fed;
      continue;
    }
    if (firstSettled < 0.0) firstSettled = fed;
    // Settled, the rate is the beats' own.
    ASSERT_NEAR(e.rate(), 60.0, 60.0 * HeartRateEstimator::kSettleTolerance) << fed;
  }
  // Not before three agreeing periods after the odd one (about 4.5 s), and
  // not much after the smoothing has caught up.
  EXPECT_GT(offBefore, 60.0 * HeartRateEstimator::kSettleTolerance);  // what it held off
  EXPECT_GT(firstSettled, 0.55 + 3.0);
  EXPECT_LT(firstSettled, 20.0);
  EXPECT_NEAR(e.rate(), 60.0, 0.5);

  // Signal lost, then back: unsettled until the periods agree again.
  feed.Feed(2.0, [](double) { return 0.8; });
  const auto wave = [](double t) { return std::sin(2 * kPi * t); };
  feed.Feed(0.6, wave);
  EXPECT_EQ(e.rate(), 0.0);
  EXPECT_FALSE(e.settled());
  feed.Feed(2.0, wave);
  EXPECT_FALSE(e.settled());
  feed.Feed(5.0, wave);
  EXPECT_TRUE(e.settled());
  EXPECT_NEAR(e.rate(), 60.0, 0.5);
}

TEST(HeartRateEstimator, CloseCrossingsCountOnce) {
  // A 1 Hz wave with a 20 ms notch dipping back below the baseline just after
  // each upward crossing: the extra crossings fall within 0.1 s and are ignored.
  const auto clean = [](double t) { return std::sin(2 * kPi * t); };
  const auto notched = [&](double t) {
    const double phase = t - std::floor(t);
    return phase > 0.005 && phase < 0.025 ? -0.5 : clean(t);
  };
  HeartRateEstimator a, b;
  Feeder fa(a), fb(b);
  fa.Feed(20.0, clean);
  fb.Feed(20.0, notched);
  EXPECT_NEAR(a.rate(), 60.0, 0.5);
  EXPECT_NEAR(b.rate(), 60.0, 0.5);
}

TEST(HeartRateEstimator, SignalLossDropsTheRateUntilTheNextPeriod) {
  HeartRateEstimator e;
  Feeder feed(e);
  const auto wave = [](double t) { return std::sin(2 * kPi * t); };
  feed.Feed(15.0, wave);
  ASSERT_NEAR(e.rate(), 60.0, 0.5);
  // Two seconds with no crossing: the wave sits on a level above the baseline.
  feed.Feed(2.0, [](double) { return 0.8; });
  EXPECT_NEAR(e.rate(), 60.0, 0.5);  // nothing noticed yet
  const double keptPeriod = e.period();
  // The next crossings lie more than 1.2 s after the last one: restart.
  feed.Feed(0.6, wave);
  EXPECT_EQ(e.rate(), 0.0);
  EXPECT_EQ(e.period(), keptPeriod);
  feed.Feed(2.0, wave);
  EXPECT_GT(e.rate(), 40.0);
  feed.Feed(5.0, wave);
  EXPECT_NEAR(e.rate(), 60.0, 0.5);
}

TEST(HeartRateEstimator, StaysFiniteOnDegenerateInput) {
  struct Case {
    const char* name;
    std::function<double(double)> signal;
    double rate;
  } cases[] = {
      {"silence", [](double) { return 0.0; }, 0.0},
      {"constant", [](double) { return 0.7; }, 0.0},
      {"rail", [](double) { return 511.0 / 512; }, 0.0},
      {"clipped at both ends", [](double t) { return std::clamp(5 * std::sin(2 * kPi * 1.1 * t), -1.0, 511.0 / 512); }, 66.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeartRateEstimator e;
    Feeder feed(e);
    const std::vector<double> rates = feed.Feed(30.0, c.signal);
    for (double r : rates) ASSERT_TRUE(std::isfinite(r));
    EXPECT_TRUE(std::isfinite(e.baseline()));
    EXPECT_TRUE(std::isfinite(e.period()));
    EXPECT_NEAR(e.rate(), c.rate, 1.0);
  }
}

// The live chain: normalised sensor samples into the rejection filter, batches of
// 5 to 100 cleaned samples into the estimator, the rate read every 200 ms.
struct LiveRun {
  std::vector<double> rates;  // one per 200 ms after the first 20 s
  double generated = 0.0;
};

LiveRun RunLive(const PulseWaveSettings& settings, double seconds) {
  PulseWaveGenerator generator(settings);
  MRejectionFilter filter;
  filter.AddResponsePoint(0.0, 6.0);
  filter.AddResponsePoint(1.0, 8.0);
  HeartRateEstimator estimator;
  LiveRun run;
  double times[100], values[100];
  const long total = static_cast<long>(seconds * 100);
  double liveTime = 0.0;
  for (long i = 0; i < total; ++i) {
    liveTime += 0.01;
    double x = PulseWaveGenerator::FromRaw(generator.NextRaw());
    filter.Push(&x, &liveTime, 1);
    if (i % 2 == 1) {  // one message of two samples every 20 ms
      int k = filter.ReadyCount();
      if (k >= 5) {
        k = std::min(k, 100);
        filter.Pop(values, times, k);
        estimator.Update(times, values, k);
      }
    }
    if (i % 20 == 19 && liveTime > 20.0) run.rates.push_back(estimator.rate());
  }
  run.generated = generator.MeanRate();
  return run;
}

TEST(HeartRateEstimator, FollowsTheSyntheticPulseThroughTheLiveFilter) {
  for (double bpm : {60.0, 75.0, 90.0}) {
    SCOPED_TRACE(bpm);
    PulseWaveSettings s;
    s.meanRate = bpm;
    s.seed = static_cast<std::uint64_t>(bpm);
    const LiveRun run = RunLive(s, 120.0);
    ASSERT_NEAR(run.generated, bpm, 0.02 * bpm);
    double sum = 0.0;
    for (double r : run.rates) {
      ASSERT_TRUE(std::isfinite(r));
      EXPECT_GT(r, 0.8 * bpm);
      EXPECT_LT(r, 1.2 * bpm);
      sum += r;
    }
    EXPECT_NEAR(sum / run.rates.size(), run.generated, 0.02 * bpm);
  }
}

TEST(HeartRateEstimator, ClippedPulseStillGivesARate) {
  PulseWaveSettings s;
  s.meanRate = 70;
  s.amplitude = 1.6;
  s.offset = 0.5;  // the peaks run into the top of the range
  const LiveRun run = RunLive(s, 60.0);
  ASSERT_FALSE(run.rates.empty());
  double sum = 0.0;
  for (double r : run.rates) {
    ASSERT_TRUE(std::isfinite(r));
    sum += r;
  }
  EXPECT_NEAR(sum / run.rates.size(), run.generated, 3.0);
}

// Finger waves whose diastolic wave rises above the baseline cross it upward
// twice per beat; only the systolic upstroke may count. Steady rhythms, so
// that every reading can be held to the generated rate: twice the usual noise
// and the usual breathing wander of the baseline.
TEST(HeartRateEstimator, HoldsTheRateOnFingerWavesWithADiastolicWave) {
  for (const livechain::Shape& shape : livechain::kShapes) {
    for (double bpm : {40.0, 60.0, 90.0, 150.0, 200.0}) {
      // At 200 per minute the deep notch with its late diastolic wave splits
      // each 0.3 s beat into two waves of nearly the same height, 0.15 s
      // apart: no crossing rule can tell them apart (the detector on the
      // stored wave can, by their shape).
      if (bpm == 200.0 && shape.notchDepth > 0.5) continue;
      SCOPED_TRACE(testing::Message() << shape.name << " at " << bpm);
      PulseWaveSettings s = livechain::Shaped(shape, bpm, static_cast<std::uint64_t>(bpm));
      s.noise = 0.01;
      s.slowDepth = s.respiratoryDepth = s.intervalJitter = 0.0;
      const livechain::Run run = livechain::Measure(s, 60.0);
      ASSERT_NEAR(run.trueRate, bpm, 0.01 * bpm);
      double worst = 0.0;
      for (size_t i = 0; i < run.rates.size(); ++i)
        if (run.rateTimes[i] >= 10.0) worst = std::max(worst, std::fabs(run.rates[i] / run.trueRate - 1.0));
      EXPECT_LE(worst, 0.03);
    }
  }
}

// The band follows the pulse height: a jolt four times the pulse raises it,
// and it fades again within seconds instead of shutting out the beats after
// (which here come at 75 per minute, so that only counted beats can show).
TEST(HeartRateEstimator, RecoversFromAJolt) {
  const auto wave = [](double t) {
    const double beats = t < 31.0 ? t : 31.0 + 1.25 * (t - 31.0);
    const double phase = beats - std::floor(beats);
    const auto bump = [](double x, double c, double w) { return std::exp(-(x - c) * (x - c) / (w * w)); };
    double v = bump(phase, 0.15, 0.05) + 0.6 * bump(phase, 0.45, 0.07);  // diastolic wave above the baseline
    v += 4.0 * bump(t, 30.7, 0.08);                                       // the jolt, between two beats
    return v - 0.25;
  };
  HeartRateEstimator e;
  Feeder feed(e);
  const std::vector<double> before = feed.Feed(30.0, wave);
  for (size_t i = 50; i < before.size(); ++i) ASSERT_NEAR(before[i], 60.0, 1.0) << i;
  // The band is back within a few seconds; the outlier rule then takes some
  // more beats to accept periods after the long gap.
  feed.Feed(12.0, wave);
  const std::vector<double> after = feed.Feed(10.0, wave);
  for (double r : after) EXPECT_NEAR(r, 75.0, 1.0);
}

}  // namespace
