#include "analysis/Biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 100.0;  // samples per second, the device's
// The beat detector's band.
constexpr double kLowCut = 0.5;
constexpr double kHighCut = 8.0;

// The squared gain of the n-th order Butterworth low-pass through the bilinear
// transform prewarped at the cutoff: the analogue 1 / (1 + (W / Wc)^2n) with
// W = tan(pi f / rate) (Oppenheim AV, Schafer RW, Discrete-Time Signal
// Processing, 3rd ed., chapter 7: the bilinear transformation). The high-pass
// is the same with W / Wc inverted.
double LowPassPower(double f, double cutoff) {
  const double r = std::tan(kPi * f / kRate) / std::tan(kPi * cutoff / kRate);
  return 1.0 / (1.0 + std::pow(r, 4));
}
double HighPassPower(double f, double cutoff) {
  const double r = std::tan(kPi * cutoff / kRate) / std::tan(kPi * f / kRate);
  return 1.0 / (1.0 + std::pow(r, 4));
}

std::vector<double> Sine(double f, int n, double phase = 0.0) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = std::sin(2 * kPi * f * i / kRate + phase);
  return x;
}

// The amplitude of the component at f over samples from ... from + n - 1, n
// holding a whole number of its periods (a one-bin DFT).
double Amplitude(const std::vector<double>& y, double f, int from, int n) {
  double s = 0.0, c = 0.0;
  for (int i = from; i < from + n; ++i) {
    s += y[static_cast<size_t>(i)] * std::sin(2 * kPi * f * i / kRate);
    c += y[static_cast<size_t>(i)] * std::cos(2 * kPi * f * i / kRate);
  }
  return 2.0 * std::hypot(s, c) / n;
}

class BiquadGain : public ::testing::TestWithParam<double> {};

// The band's gain, one way and forward-backward, read off a sine after the
// filter has settled against the analytic response. 20 s hold a whole number
// of periods of each frequency; 40 s before them let the 0.5 Hz high-pass
// settle far below the tolerance.
TEST_P(BiquadGain, MatchesTheAnalyticButterworthResponse) {
  const double f = GetParam();
  const Biquad hp = Biquad::ButterworthHighPass(kLowCut, kRate);
  const Biquad lp = Biquad::ButterworthLowPass(kHighCut, kRate);
  const double power = HighPassPower(f, kLowCut) * LowPassPower(f, kHighCut);
  const int settle = 4000, measured = 2000;

  std::vector<double> once = Sine(f, settle + measured);
  RunCascade(hp, lp, once.data(), static_cast<int>(once.size()), false);
  EXPECT_NEAR(Amplitude(once, f, settle, measured), std::sqrt(power), 1e-4) << f << " Hz, forward";

  // Forward-backward: the power gain, and no phase: the output is the input
  // scaled, sample by sample, away from both ends.
  const std::vector<double> input = Sine(f, 2 * settle + measured, 0.3);
  std::vector<double> both = input;
  RunZeroPhase(hp, lp, both.data(), static_cast<int>(both.size()));
  EXPECT_NEAR(Amplitude(both, f, settle, measured), power, 1e-4) << f << " Hz, forward-backward";
  double worst = 0.0;
  for (int i = settle; i < settle + measured; ++i)
    worst = std::max(worst, std::fabs(both[static_cast<size_t>(i)] - power * input[static_cast<size_t>(i)]));
  EXPECT_LT(worst, 1e-4) << f << " Hz: the forward-backward run shifts the wave";
}

// The band's edges (half power one way), the pass band and the stop band.
INSTANTIATE_TEST_SUITE_P(DetectorBand, BiquadGain, ::testing::Values(0.5, 1.5, 8.0, 20.0));

TEST(BiquadTest, CutoffGainIsHalfPowerAtAnyRate) {
  // The prewarping puts the cutoff exactly where it is asked for.
  for (const double rate : {100.0, 250.0, 1000.0}) {
    for (const double cutoff : {0.5, 8.0, rate / 5}) {
      const double w = 2 * kPi * cutoff / rate;
      const auto gain = [w](const Biquad& q) {
        // |H(e^jw)|, evaluated from the coefficients.
        const double nr = q.b0 + q.b1 * std::cos(w) + q.b2 * std::cos(2 * w);
        const double ni = -(q.b1 * std::sin(w) + q.b2 * std::sin(2 * w));
        const double dr = 1.0 + q.a1 * std::cos(w) + q.a2 * std::cos(2 * w);
        const double di = -(q.a1 * std::sin(w) + q.a2 * std::sin(2 * w));
        return std::hypot(nr, ni) / std::hypot(dr, di);
      };
      EXPECT_NEAR(gain(Biquad::ButterworthLowPass(cutoff, rate)), std::sqrt(0.5), 1e-9) << rate << " " << cutoff;
      EXPECT_NEAR(gain(Biquad::ButterworthHighPass(cutoff, rate)), std::sqrt(0.5), 1e-9) << rate << " " << cutoff;
    }
  }
}

// A wave with a little of everything: slow drift, beats, noise-like detail.
std::vector<double> Wave(int n, double seed) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    x[static_cast<size_t>(i)] = 0.3 * std::sin(0.2 * t + seed) + std::pow(std::sin(1.3 * kPi * t + seed), 9) +
                                0.05 * std::sin(37.0 * t * t + 5 * seed);
  }
  return x;
}

TEST(BiquadTest, TwoLanesRunExactlyAsOneLaneEach) {
  const Biquad hp = Biquad::ButterworthHighPass(kLowCut, kRate);
  const Biquad lp = Biquad::ButterworthLowPass(kHighCut, kRate);
  for (const int n : {1, 2, 3, 1000, 1001}) {
    std::vector<double> a = Wave(n, 0.0), b = Wave(n, 1.7);
    std::vector<BiquadLanes> pairs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      pairs[static_cast<size_t>(i)] = BiquadLanes{a[static_cast<size_t>(i)], b[static_cast<size_t>(i)]};
    RunZeroPhase(hp, lp, pairs.data(), n);
    RunZeroPhase(hp, lp, a.data(), n);
    RunZeroPhase(hp, lp, b.data(), n);
    for (int i = 0; i < n; ++i) {
      // Bit for bit: the detector's beats must not depend on which windows
      // happened to be filtered side by side.
      ASSERT_EQ(pairs[static_cast<size_t>(i)][0], a[static_cast<size_t>(i)]) << "n " << n << ", sample " << i;
      ASSERT_EQ(pairs[static_cast<size_t>(i)][1], b[static_cast<size_t>(i)]) << "n " << n << ", sample " << i;
    }
  }
}

TEST(BiquadTest, TwoSampleStepIsTheOneSampleRecursion) {
  // Step2 reorders the recursion; it must stay the same filter, to rounding.
  for (const Biquad& q : {Biquad::ButterworthHighPass(kLowCut, kRate), Biquad::ButterworthLowPass(kHighCut, kRate)}) {
    const std::vector<double> x = Wave(20000, 0.4);
    BiquadState<double> one, two;
    double worst = 0.0;
    for (size_t i = 0; i + 1 < x.size(); i += 2) {
      const double y0 = one.Step(q, x[i]), y1 = one.Step(q, x[i + 1]);
      double z0 = 0.0, z1 = 0.0;
      two.Step2(q, x[i], x[i + 1], &z0, &z1);
      worst = std::max({worst, std::fabs(y0 - z0), std::fabs(y1 - z1)});
    }
    EXPECT_LT(worst, 1e-12);
  }
}

TEST(BiquadTest, HostileInputGivesFiniteBoundedOutput) {
  const Biquad hp = Biquad::ButterworthHighPass(kLowCut, kRate);
  const Biquad lp = Biquad::ButterworthLowPass(kHighCut, kRate);
  const int n = 3001;
  static constexpr double huge = 1e150;
  static constexpr double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* name;
    double (*at)(int i);
  };
  const Case cases[] = {
      {"zeros", [](int) { return 0.0; }},
      {"full scale at Nyquist", [](int i) { return i % 2 ? 1.0 : -1.0; }},
      {"steps of a million", [](int i) { return (i / 250) % 2 ? 1e6 : -1e6; }},
      {"one impulse", [](int i) { return i == 1500 ? 1.0 : 0.0; }},
      {"huge values", [](int i) { return (i / 7) % 2 ? huge : -huge; }},
      {"subnormal values", [](int i) { return i % 3 ? tiny : -tiny; }},
      {"largest and smallest mixed", [](int i) { return i % 5 == 0 ? huge : (i % 5 == 1 ? tiny : 0.0); }},
  };
  for (const Case& c : cases) {
    for (const int length : {1, 2, n}) {
      std::vector<double> x(static_cast<size_t>(length));
      double peak = 0.0;
      for (int i = 0; i < length; ++i) {
        x[static_cast<size_t>(i)] = c.at(i);
        peak = std::max(peak, std::fabs(x[static_cast<size_t>(i)]));
      }
      RunZeroPhase(hp, lp, x.data(), length);
      for (int i = 0; i < length; ++i) {
        // A stable filter's output is bounded by the input's peak times the
        // sum of its impulse response's magnitudes (a few for this band).
        ASSERT_TRUE(std::isfinite(x[static_cast<size_t>(i)])) << c.name << ", length " << length << ", sample " << i;
        ASSERT_LE(std::fabs(x[static_cast<size_t>(i)]), 10.0 * peak) << c.name << ", sample " << i;
      }
    }
  }
}

}  // namespace
