/*
 * Checks an interpolator that collects time and value points one at a time and answers with the
 * straight line through two neighbouring points, extended beyond the ends. Each test fills its own
 * instance through Add and compares ValueAt with hand-worked numbers or a chord computed in the
 * test. A transform applies to points as they enter and setting one empties the list, so
 * SetTransform comes before Add. The last test reads while a second thread is adding.
 */
#include "analysis/TimeInterpolator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(TimeInterpolator, FewPointsGiveZero) {
  TimeInterpolator ip;
  EXPECT_EQ(ip.ValueAt(0.0), 0.0);
  ip.Add(1.0, 7.0);
  for (double t : {-5.0, 1.0, 2.0}) EXPECT_EQ(ip.ValueAt(t), 0.0) << t;
}

TEST(TimeInterpolator, LinearInsideAndExtendedOutside) {
  TimeInterpolator ip;
  ip.Add(0.0, 0.0);
  ip.Add(1.0, 10.0);
  struct Case { double t, v; } cases[] = {{0.5, 5}, {2.0, 20}, {-1.0, -10}, {0.0, 0}, {1.0, 10}};
  for (const Case& c : cases) EXPECT_NEAR(ip.ValueAt(c.t), c.v, 1e-12) << c.t;

  ip.Add(2.0, 4.0);
  EXPECT_NEAR(ip.ValueAt(1.5), 7.0, 1e-12);
  EXPECT_NEAR(ip.ValueAt(3.0), -2.0, 1e-12);  // the last segment, extended
}

TEST(TimeInterpolator, RepeatedTimes) {
  TimeInterpolator ip;
  ip.Add(1.0, 5.0);
  ip.Add(1.0, 9.0);
  ip.Add(2.0, 3.0);
  // The pair used has no width: its first value.
  EXPECT_EQ(ip.ValueAt(0.5), 5.0);
  EXPECT_EQ(ip.ValueAt(1.0), 5.0);
  // Beyond the repeated time the following segment counts.
  EXPECT_NEAR(ip.ValueAt(1.5), 6.0, 1e-12);
}

TEST(TimeInterpolator, TransformOnEntry) {
  TimeInterpolator ip;
  ip.SetTransform(0.0, 1000.0);
  ip.Add(0.0, 0.25);
  ip.Add(1.0, -0.5);
  EXPECT_NEAR(ip.ValueAt(0.0), 250.0, 1e-9);
  EXPECT_NEAR(ip.ValueAt(1.0), -500.0, 1e-9);
  // With false the value is stored as given, so 3.0 does not become 3000.
  ip.Add(2.0, 3.0, false);  // untransformed
  EXPECT_NEAR(ip.ValueAt(2.0), 3.0, 1e-12);

  ip.SetTransform(1.0, 2.0);
  EXPECT_EQ(ip.Count(), 0);  // points removed
  ip.Add(0.0, 1.0);
  ip.Add(1.0, 2.0);
  // The offset is added before scaling: (1 + 1) * 2 = 4, where the other order would give 3.
  EXPECT_NEAR(ip.ValueAt(0.0), 4.0, 1e-12);

  // Offset and scale are judged separately: one that is NaN or too large in magnitude falls back
  // to 0 or 1 while the other is kept. A magnitude of 1e6 is still accepted.
  struct Case { double offset, scale, expectOffset, expectScale; } cases[] = {
      {0, 1e7, 0, 1}, {0, -2e6, 0, 1}, {2e6, 3, 0, 3}, {-1e6, 1e6, -1e6, 1e6}, {NAN, NAN, 0, 1}};
  for (const Case& c : cases) {
    ip.SetTransform(c.offset, c.scale);
    EXPECT_EQ(ip.Offset(), c.expectOffset);
    EXPECT_EQ(ip.Scale(), c.expectScale);
  }
}

TEST(TimeInterpolator, ResamplesA100HzSeries) {
  TimeInterpolator ip;
  ip.SetTransform(0.0, 1000.0);
  const auto wave = [](double t) { return 0.6 * std::sin(2 * kPi * 1.1 * t); };
  for (int i = 0; i < 1000; ++i) ip.Add(5.0 + i * 0.01, wave(5.0 + i * 0.01));
  // At 30 Hz: each output lies on the chord between the two samples around it.
  for (double t = 5.0; t < 14.99; t += 1.0 / 30) {
    // Index of the sample at or after t; for t = 5 + 1/30 it is ceil(3.33) = 4, the chord from
    // 5.03 to 5.04. The 1e-9 keeps rounding from pushing a t on a sample to the next one.
    const int i = static_cast<int>(std::ceil((t - 5.0) / 0.01 - 1e-9));
    const double t1 = 5.0 + i * 0.01, t0 = t1 - 0.01;
    double expected = 1000.0 * wave(t1);
    if (i > 0) expected = 1000.0 * (wave(t0) + (wave(t1) - wave(t0)) * (t - t0) / 0.01);
    ASSERT_NEAR(ip.ValueAt(t), expected, 1e-6) << t;
    // A chord strays from a sine by at most amplitude * (omega * step)^2 / 8, here about 0.36 on a
    // scaled amplitude of 600.
    ASSERT_NEAR(ip.ValueAt(t), 1000.0 * wave(t), 1000.0 * 0.6 * std::pow(2 * kPi * 1.1 * 0.01, 2) / 8 + 1e-6);
  }
}

TEST(TimeInterpolator, SizeLimitRefusesFurtherPoints) {
  TimeInterpolator ip;
  ip.SetMaxPoints(1000);
  int accepted = 0;
  for (int i = 0; i < 2000; ++i) accepted += ip.Add(i * 0.01, i) ? 1 : 0;
  EXPECT_EQ(accepted, 1000);
  EXPECT_EQ(ip.Count(), 1000);
  EXPECT_NEAR(ip.ValueAt(5.0), 500.0, 1e-9);
  ip.Clear();
  EXPECT_EQ(ip.Count(), 0);
}

TEST(TimeInterpolator, ReadsWhileAnotherThreadAdds) {
  TimeInterpolator ip;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) ip.Add(i * 0.01, 2.0 * i * 0.01);
    done = true;
  });
  int reads = 0;
  // The minimum of 100 reads holds even if the writer finishes first.
  while (!done || reads < 100) {
    const int held = ip.Count();  // only grows, so at least this many are read
    const double v = ip.ValueAt(1.234);
    if (held >= 2) {
      // All points lie on v = 2t, so any two of them give 2.468 at 1.234, by interpolation or
      // extension, however far the writer has got.
      EXPECT_NEAR(v, 2.468, 1e-9);
    }
    ++reads;
  }
  writer.join();
  EXPECT_EQ(ip.Count(), 20000);
}

}  // namespace
