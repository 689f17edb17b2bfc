#include "analysis/MFilterFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

using Complex = std::complex<double>;

// Plain O(N^2) discrete Fourier transform, X_k = sum x_m e^(-2 pi i k m / N).
std::vector<Complex> NaiveDft(const std::vector<Complex>& x) {
  const size_t n = x.size();
  std::vector<Complex> out(n);
  for (size_t k = 0; k < n; ++k) {
    Complex sum = 0.0;
    for (size_t m = 0; m < n; ++m) sum += x[m] * std::polar(1.0, -2.0 * kPi * double((k * m) % n) / double(n));
    out[k] = sum;
  }
  return out;
}

struct Block {
  std::vector<double> values, times;
};

Block Sampled(int n, double dt, const std::function<double(double)>& f, double t0 = 0.0) {
  Block b;
  for (int i = 0; i < n; ++i) {
    b.times.push_back(t0 + i * dt);
    b.values.push_back(f(b.times.back()));
  }
  return b;
}

// The block filter worked out step by step with a naive transform: linear
// resampling onto the grid, weighting of bin k and bin N-1-k with the gain at
// k / span, inverse scaled by 1/(N-1), straight-line resampling back.
Block ReferenceFilter(const Block& in, int N, const std::function<double(double)>& gain,
                      std::vector<double>* amplitudes) {
  const int n = static_cast<int>(in.values.size());
  const double t0 = in.times[0];
  const double span = in.times[n - 1] - t0;
  const double step = span / (N - 1);
  std::vector<Complex> grid(N);
  double g = t0;
  int i = 1;
  for (int j = 0; j < N; ++j) {
    while (in.times[i] < g && i < n - 1) ++i;
    const double a = in.times[i - 1], b = in.times[i];
    grid[j] = in.values[i - 1] + (in.values[i] - in.values[i - 1]) * (g - a) / (b - a);
    g += step;
  }
  std::vector<Complex> X = NaiveDft(grid);
  amplitudes->assign(N / 2, 0.0);
  for (int k = 0; k < N / 2; ++k) {
    const double w = gain(k / span);
    X[k] *= w;
    X[N - 1 - k] *= w;
    (*amplitudes)[k] = std::abs(X[k]);
  }
  std::vector<double> back(N);
  for (int m = 0; m < N; ++m) {
    Complex sum = 0.0;
    for (int k = 0; k < N; ++k) sum += X[k] * std::polar(1.0, 2.0 * kPi * double((size_t(k) * m) % N) / N);
    back[m] = sum.real() / (N - 1);
  }
  Block out;
  const double ratio = double(N) / n;
  for (int k = 0; k < n; ++k) {
    const double b = t0 + k * span / (n - 1);
    int c = static_cast<int>(k * ratio);
    if (c >= N - 1) c = N - 2;
    const double gc = t0 + c * step;
    out.times.push_back(b);
    out.values.push_back(back[c] + (back[c + 1] - back[c]) * (b - gc) / step);
  }
  return out;
}

double Gain68(double f) { return f <= 6 ? 0.0 : f >= 8 ? 1.0 : (f - 6) / 2; }

TEST(FilterFFTGain, CurveLookup) {
  MFilterFFT filter;
  EXPECT_EQ(filter.GainAt(3.0), 1.0);  // empty curve passes everything

  filter.InsertResponsePoint(5.0, 0.3);
  for (double f : {0.0, 5.0, 50.0}) EXPECT_EQ(filter.GainAt(f), 0.3) << f;

  filter.ClearResponse();
  filter.InsertResponsePoint(8.0, 1.0);
  filter.InsertResponsePoint(6.0, 0.0);  // sorted into place
  struct Case { double f, gain; } cases[] = {{0, 0}, {6, 0}, {6.5, 0.25}, {7, 0.5}, {8, 1}, {100, 1}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(filter.GainAt(c.f), c.gain) << c.f;

  filter.InsertResponsePoint(8.0, 0.5);  // same frequency: only the gain changes
  ASSERT_EQ(filter.Response().size(), 2u);
  EXPECT_DOUBLE_EQ(filter.GainAt(7.0), 0.25);
}

TEST(FilterFFTBlock, SpectrumMatchesNaiveDft) {
  // n == N: the grid falls on the samples, so the spectrum is the plain DFT.
  const int N = 64;
  Block b = Sampled(N, 0.01, [](double t) { return 0.3 + std::sin(2 * kPi * 7 * t) + 0.5 * std::cos(2 * kPi * 19 * t); });
  std::vector<Complex> x(b.values.begin(), b.values.end());
  const std::vector<Complex> X = NaiveDft(x);
  const double span = b.times.back() - b.times.front();

  MFilterFFT filter;
  filter.FilterBlock(b.values.data(), b.times.data(), N, N);
  ASSERT_EQ(filter.SpectrumCount(), N / 2);
  for (int k = 0; k < N / 2; ++k) {
    EXPECT_NEAR(filter.Spectrum()[k].frequency, k / span, 1e-12);
    EXPECT_NEAR(filter.Spectrum()[k].amplitude, std::abs(X[k]), 1e-9) << k;
    EXPECT_NEAR(filter.SpectrumAt(k / span), std::abs(X[k]), 1e-9) << k;
  }
  // Between bins the spectrum is interpolated linearly.
  EXPECT_NEAR(filter.SpectrumAt(4.5 / span), (std::abs(X[4]) + std::abs(X[5])) / 2, 1e-9);
  // Nothing below the first bin or above the last.
  EXPECT_EQ(filter.SpectrumAt(-0.1), 0.0);
  EXPECT_EQ(filter.SpectrumAt((N / 2 - 1) / span + 1e-6), 0.0);
  EXPECT_EQ(filter.SpectrumAt(1000.0), 0.0);
}

TEST(FilterFFTBlock, EmptyCurveOnlyScalesByNOverNMinusOne) {
  const int N = 128;
  Block b = Sampled(N, 0.01, [](double t) { return std::sin(2 * kPi * 3 * t) - 0.2 * t; });
  const Block original = b;
  MFilterFFT filter;
  filter.FilterBlock(b.values.data(), b.times.data(), N, N);
  for (int i = 0; i < N; ++i) {
    EXPECT_NEAR(b.values[i], original.values[i] * N / (N - 1), 1e-9) << i;
    EXPECT_NEAR(b.times[i], original.times[i], 1e-12) << i;
  }
}

TEST(FilterFFTBlock, MatchesStepByStepReference) {
  struct Case {
    const char* name;
    int n, N;
    std::function<double(double)> gain;
    std::vector<MFilterFFT::ResponsePoint> curve;
  };
  const Case cases[] = {
      {"live band 6..8 Hz", 100, 256, Gain68, {{6, 0}, {8, 1}}},
      {"one point", 100, 256, [](double) { return 0.5; }, {{3, 0.5}}},
      {"low pass", 50, 128, [](double f) { return f <= 4 ? 1.0 : f >= 5 ? 0.0 : 5 - f; }, {{4, 1}, {5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slightly irregular times, so the resampling onto the grid is exercised.
    Block in;
    for (int i = 0; i < c.n; ++i) {
      const double t = 1.0 + 0.01 * i + 0.002 * std::sin(i * 1.7);
      in.times.push_back(t);
      in.values.push_back(0.4 * std::sin(2 * kPi * 2 * t) + 0.3 * std::sin(2 * kPi * 20 * t) + 0.1);
    }
    std::vector<double> amplitudes;
    const Block expected = ReferenceFilter(in, c.N, c.gain, &amplitudes);

    MFilterFFT filter;
    for (const auto& p : c.curve) filter.InsertResponsePoint(p.frequency, p.gain);
    Block out = in;
    filter.FilterBlock(out.values.data(), out.times.data(), c.N, c.n);
    for (int i = 0; i < c.n; ++i) {
      EXPECT_NEAR(out.values[i], expected.values[i], 1e-9) << i;
      EXPECT_NEAR(out.times[i], expected.times[i], 1e-12) << i;
    }
    for (int k = 0; k < c.N / 2; ++k) EXPECT_NEAR(filter.Spectrum()[k].amplitude, amplitudes[k], 1e-9) << k;
  }
}

TEST(FilterFFTBlock, DegenerateBlocksStayUntouched) {
  struct Case {
    const char* name;
    int N;
    bool sameTimes;
  } cases[] = {{"odd grid", 255, false},      {"grid not a power of two", 96, false},
               {"zero grid", 0, false},       {"negative grid", -256, false},
               {"no time span", 256, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = Sampled(100, 0.01, [](double t) { return std::sin(20 * t); });
    if (c.sameTimes) b.times.assign(b.times.size(), 5.0);
    const Block original = b;
    MFilterFFT filter;
    filter.InsertResponsePoint(1.0, 0.0);
    filter.FilterBlock(b.values.data(), b.times.data(), c.N, 100);
    EXPECT_EQ(b.values, original.values);
    EXPECT_EQ(b.times, original.times);
    EXPECT_EQ(filter.SpectrumCount(), 0);
    EXPECT_EQ(filter.SpectrumAt(0.0), 0.0);
  }
}

TEST(FilterFFTBlock, SpanlessBlockKeepsThePreviousSpectrum) {
  MFilterFFT filter;
  Block b = Sampled(64, 0.01, [](double t) { return std::cos(2 * kPi * 5 * t); });
  filter.FilterBlock(b.values.data(), b.times.data(), 64, 64);
  const double before = filter.SpectrumAt(5.0);
  ASSERT_GT(before, 1.0);
  Block flat = Sampled(64, 0.0, [](double) { return 3.0; });
  filter.FilterBlock(flat.values.data(), flat.times.data(), 64, 64);
  EXPECT_EQ(filter.SpectrumAt(5.0), before);
}

TEST(FilterFFTStream, HalfOverlapKeepsTheCentralHalf) {
  MFilterFFT filter;
  Block in = Sampled(300, 0.01, [](double t) { return std::sin(2 * kPi * 1.5 * t); }, 0.01);

  ASSERT_TRUE(filter.Process(in.values.data(), in.times.data(), 0.5, 256, 100));
  ASSERT_EQ(filter.OutCount(), 50);
  for (int i = 0; i < 50; ++i) {
    EXPECT_NEAR(filter.OutTimes()[i], in.times[25 + i], 1e-12);
    // Passed through the empty curve: the input, up to resampling and N/(N-1).
    EXPECT_NEAR(filter.OutValues()[i], in.values[25 + i] * 256 / 255, 2e-3);
  }
  ASSERT_TRUE(filter.Process(in.values.data() + 100, in.times.data() + 100, 0.5, 256, 100));
  ASSERT_EQ(filter.OutCount(), 150);
  for (int i = 0; i < 150; ++i) EXPECT_NEAR(filter.OutTimes()[i], in.times[25 + i], 1e-12) << i;

  filter.RemoveOutput(40);
  EXPECT_EQ(filter.OutCount(), 110);
  EXPECT_NEAR(filter.OutTimes()[0], in.times[65], 1e-12);
}

TEST(FilterFFTStream, OverlapIsLimited) {
  struct Case { double overlap; int out; } cases[] = {{2.0, 100}, {1.0, 100}, {0.0, 10}, {-3.0, 10}, {0.25, 25}};
  for (const Case& c : cases) {
    MFilterFFT filter;
    Block in = Sampled(100, 0.01, [](double t) { return t; });
    ASSERT_TRUE(filter.Process(in.values.data(), in.times.data(), c.overlap, 256, 100));
    EXPECT_EQ(filter.OutCount(), c.out) << c.overlap;
  }
}

TEST(FilterFFTStream, FullOutputWaitsForTheCaller) {
  MFilterFFT filter;
  Block in = Sampled(1000, 0.01, [](double t) { return std::sin(t); });
  for (int call = 0; call < 5; ++call)
    ASSERT_TRUE(filter.Process(in.values.data() + 100 * call, in.times.data() + 100 * call, 1.0, 128, 100));
  // Room for three blocks, one of them kept as scratch: two are out, the rest waits.
  EXPECT_EQ(filter.OutCount(), 200);
  EXPECT_EQ(filter.InCount(), 300);
  filter.RemoveOutput(200);
  ASSERT_TRUE(filter.Process(in.values.data() + 500, in.times.data() + 500, 1.0, 128, 100));
  EXPECT_EQ(filter.OutCount(), 200);
  // The oldest waiting input was dropped to make room: blocks resume at sample 300.
  EXPECT_NEAR(filter.OutTimes()[0], in.times[300], 1e-12);
}

TEST(FilterFFTStream, ResetForgetsEverythingButTheCurve) {
  MFilterFFT filter;
  filter.InsertResponsePoint(2.0, 0.25);
  Block in = Sampled(150, 0.01, [](double t) { return std::cos(2 * kPi * 4 * t); });
  ASSERT_TRUE(filter.Process(in.values.data(), in.times.data(), 0.5, 256, 100));
  ASSERT_GT(filter.SpectrumAt(4.0), 0.0);
  filter.Reset();
  EXPECT_EQ(filter.OutCount(), 0);
  EXPECT_EQ(filter.InCount(), 0);
  EXPECT_EQ(filter.FftSize(), 0);
  for (double f : {0.0, 1.0, 4.0, 20.0}) EXPECT_EQ(filter.SpectrumAt(f), 0.0);
  EXPECT_EQ(filter.GainAt(10.0), 0.25);
}

TEST(FilterFFTStream, WholeSeriesSpectrum) {
  // One block of an irregular series onto a large grid, as the variability
  // analysis uses it: the 0.1 Hz peak stands out of the spectrum.
  std::vector<double> values, times;
  double t = 0.0;
  for (int i = 0; i < 300; ++i) {
    t += 0.8 + 0.05 * std::sin(i * 0.9);
    times.push_back(t);
    values.push_back(0.05 * std::sin(2 * kPi * 0.1 * t));
  }
  MFilterFFT filter;
  filter.Reset();
  ASSERT_TRUE(filter.Process(values.data(), times.data(), 1.0, 4096, 300));
  EXPECT_EQ(filter.OutCount(), 300);
  const double peak = filter.SpectrumAt(0.1);
  EXPECT_GT(peak, 10 * filter.SpectrumAt(0.3));
  EXPECT_GT(peak, 10 * filter.SpectrumAt(0.02));
  for (int k = 0; k < filter.SpectrumCount(); ++k) ASSERT_TRUE(std::isfinite(filter.Spectrum()[k].amplitude));
}

}  // namespace
