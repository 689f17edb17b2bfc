#include "analysis/MRejectionFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The live configuration: everything above 8 Hz is removed, everything below
// 6 Hz kept.
void ConfigureLive(MRejectionFilter& filter) {
  filter.ClearResponse();
  ASSERT_TRUE(filter.AddResponsePoint(0.0, 6.0));
  ASSERT_TRUE(filter.AddResponsePoint(1.0, 8.0));
}

struct Stream {
  std::vector<double> inValues, inTimes;
  std::vector<double> outValues, outTimes;
};

// Feeds samples one at a time with the time advancing by 0.01 s per sample, as
// the acquisition does, and takes whatever comes out.
Stream RunStream(MRejectionFilter& filter, int samples, const std::function<double(double)>& signal) {
  Stream s;
  double t = 0.0;
  for (int i = 0; i < samples; ++i) {
    t += 0.01;
    const double v = signal(t);
    s.inValues.push_back(v);
    s.inTimes.push_back(t);
    filter.Push(&v, &t, 1);
    const int ready = filter.ReadyCount();
    if (ready > 0) {
      std::vector<double> values(ready), times(ready);
      EXPECT_TRUE(filter.Pop(values.data(), times.data(), ready));
      s.outValues.insert(s.outValues.end(), values.begin(), values.end());
      s.outTimes.insert(s.outTimes.end(), times.begin(), times.end());
    }
  }
  return s;
}

TEST(RejectionFilterCurve, PointsSetLowestPassAndSpacing) {
  MRejectionFilter filter;
  EXPECT_FALSE(filter.AddResponsePoint(1.0, 0.05));  // below 0.1 Hz
  EXPECT_TRUE(filter.Response().empty());

  EXPECT_TRUE(filter.AddResponsePoint(0.0, 6.0));
  EXPECT_EQ(filter.LowestPass(), 0.0);  // gain 0 passes nothing
  EXPECT_EQ(filter.MinSpacing(), 6.0);
  EXPECT_TRUE(filter.AddResponsePoint(1.0, 8.0));
  EXPECT_EQ(filter.LowestPass(), 8.0);
  EXPECT_EQ(filter.MinSpacing(), 2.0);

  // The other order: 6 Hz is not above the highest point present.
  filter.ClearResponse();
  EXPECT_EQ(filter.LowestPass(), 0.0);
  EXPECT_EQ(filter.MinSpacing(), 0.0);
  EXPECT_TRUE(filter.AddResponsePoint(1.0, 8.0));
  EXPECT_TRUE(filter.AddResponsePoint(0.0, 6.0));
  EXPECT_EQ(filter.LowestPass(), 8.0);
  EXPECT_EQ(filter.MinSpacing(), 8.0);

  // The block then spans two periods of 8 Hz: 25 samples at 100 per second.
  std::vector<double> v(30, 0.0), t(30);
  for (int i = 0; i < 30; ++i) t[i] = 0.01 * (i + 1);
  EXPECT_TRUE(filter.Push(v.data(), t.data(), 30));
  EXPECT_EQ(filter.BlockLength(), 25);
  EXPECT_EQ(filter.GridLength(), 64);
}

TEST(RejectionFilterPush, RefusedInput) {
  MRejectionFilter filter;
  double v[3] = {0, 0, 0}, t[3] = {1, 1, 1};
  EXPECT_FALSE(filter.Push(v, t, 3));  // no passing point yet
  EXPECT_EQ(filter.PendingCount(), 0);

  ConfigureLive(filter);
  EXPECT_FALSE(filter.Push(v, t, 0));
  EXPECT_FALSE(filter.Push(nullptr, t, 1));
  // Equal times: no usable sampling interval, but the samples are kept.
  EXPECT_FALSE(filter.Push(v, t, 3));
  EXPECT_EQ(filter.PendingCount(), 3);
}

TEST(RejectionFilterPush, LiveBlockAndQueue) {
  MRejectionFilter filter;
  ConfigureLive(filter);
  double t = 0.0;
  double v = 0.0;
  std::vector<double> values(200), times(200);
  // Less than one block: nothing comes out.
  for (int i = 0; i < 99; ++i) {
    t += 0.01;
    v = std::sin(t);
    ASSERT_TRUE(filter.Push(&v, &t, 1));
  }
  EXPECT_EQ(filter.ReadyCount(), 0);
  EXPECT_FALSE(filter.Pop(values.data(), times.data(), 1));
  while (filter.ReadyCount() == 0) {
    t += 0.01;
    v = std::sin(t);
    ASSERT_TRUE(filter.Push(&v, &t, 1));
  }
  // One second per block, the first cleaned samples when it is complete: the
  // first three quarters of it (the rest waits for the next block's centre).
  EXPECT_EQ(filter.BlockLength(), 100);
  EXPECT_EQ(filter.GridLength(), 256);
  EXPECT_NEAR(t, 1.0, 1e-9);
  const int ready = filter.ReadyCount();
  EXPECT_EQ(ready, 75);

  EXPECT_FALSE(filter.Pop(values.data(), times.data(), ready + 1));
  EXPECT_EQ(filter.ReadyCount(), ready);
  EXPECT_FALSE(filter.Pop(nullptr, times.data(), 1));
  ASSERT_TRUE(filter.Pop(values.data(), times.data(), 10));
  EXPECT_NEAR(times[0], 0.01, 1e-12);
  EXPECT_NEAR(times[9], 0.10, 1e-12);
  ASSERT_TRUE(filter.Pop(values.data(), times.data(), ready - 10));
  EXPECT_EQ(filter.ReadyCount(), 0);
}

TEST(RejectionFilterPush, EverySampleLeavesOnceInOrderWithinALatency) {
  MRejectionFilter filter;
  ConfigureLive(filter);
  std::vector<double> leftAt;  // input time of the last sample pushed when each output appeared
  std::vector<double> times;
  double t = 0.0;
  for (int i = 0; i < 2000; ++i) {
    t += 0.01;
    const double v = 0.3 * std::sin(2 * kPi * 1.2 * t);
    ASSERT_TRUE(filter.Push(&v, &t, 1));
    const int ready = filter.ReadyCount();
    if (ready > 0) {
      std::vector<double> vs(ready), ts(ready);
      ASSERT_TRUE(filter.Pop(vs.data(), ts.data(), ready));
      times.insert(times.end(), ts.begin(), ts.end());
      leftAt.insert(leftAt.end(), ready, t);
    }
  }
  ASSERT_GT(times.size(), 1800u);
  double expected = 0.0;
  for (size_t i = 0; i < times.size(); ++i) {
    expected += 0.01;
    ASSERT_NEAR(times[i], expected, 1e-9) << i;
    const double delay = leftAt[i] - times[i];
    EXPECT_GE(delay, 0.2) << i;
    EXPECT_LE(delay, 1.3) << i;
  }
}

double Rms(const std::vector<double>& v, size_t from) {
  double sum = 0.0;
  for (size_t i = from; i < v.size(); ++i) sum += v[i] * v[i];
  return std::sqrt(sum / double(v.size() - from));
}

TEST(RejectionFilterPush, KeepsTheSlowWaveAndRemovesTheFastOne) {
  struct Case {
    const char* name;
    std::function<double(double)> signal;
    std::function<double(double)> expected;  // what should come out
    double tolerance;
  };
  const auto slow = [](double t) { return 0.5 * std::sin(2 * kPi * 2 * t); };
  const auto fast = [](double t) { return 0.5 * std::sin(2 * kPi * 20 * t + 0.3); };
  const Case cases[] = {
      {"2 Hz kept", slow, slow, 0.02},
      {"20 Hz removed", fast, [](double) { return 0.0; }, 0.02},
      {"mixture cleaned", [&](double t) { return slow(t) + fast(t); }, slow, 0.02},
      {"level kept", [](double) { return 0.25; }, [](double) { return 0.25; }, 1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MRejectionFilter filter;
    ConfigureLive(filter);
    const Stream s = RunStream(filter, 1000, c.signal);
    ASSERT_GT(s.outValues.size(), 800u);
    std::vector<double> error;
    // The very first half block is cleaned by extrapolation; judge the rest.
    for (size_t i = 30; i < s.outValues.size(); ++i) {
      ASSERT_TRUE(std::isfinite(s.outValues[i]));
      error.push_back(s.outValues[i] - c.expected(s.outTimes[i]));
      // Block edges leave ripples of a few per cent; a gap in the filtered
      // series would leave a spike.
      EXPECT_NEAR(s.outValues[i], c.expected(s.outTimes[i]), 4 * c.tolerance + 1e-9) << s.outTimes[i];
    }
    EXPECT_LT(Rms(error, 0), c.tolerance);
  }
}

TEST(RejectionFilterPush, BatchesGiveTheSameResultAsSingleSamples) {
  MRejectionFilter single, batched;
  ConfigureLive(single);
  ConfigureLive(batched);
  const auto signal = [](double t) { return 0.4 * std::sin(2 * kPi * 1.3 * t) + 0.1 * std::sin(2 * kPi * 11 * t); };
  const Stream a = RunStream(single, 1200, signal);

  std::vector<double> values, times;
  for (int i = 0; i < 1200; i += 4) {
    double v[4], t[4];
    for (int k = 0; k < 4; ++k) {
      t[k] = a.inTimes[i + k];
      v[k] = a.inValues[i + k];
    }
    ASSERT_TRUE(batched.Push(v, t, 4));
  }
  const int ready = batched.ReadyCount();
  values.resize(ready);
  times.resize(ready);
  ASSERT_TRUE(batched.Pop(values.data(), times.data(), ready));
  // Block boundaries may fall a few samples apart; compare where both are settled.
  ASSERT_GT(ready, 900);
  for (int i = 100; i < std::min<int>(ready, static_cast<int>(a.outValues.size())); ++i) {
    ASSERT_NEAR(times[i], a.outTimes[i], 1e-12);
    EXPECT_NEAR(values[i], a.outValues[i], 0.02) << i;
  }
}

}  // namespace
