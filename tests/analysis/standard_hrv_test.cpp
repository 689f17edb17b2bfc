// The standard heart-rate-variability figures: known rhythms recovered by each
// spectrum, DFA of white and 1/f noise, the entropy of a regular series, the
// figures a fragment is too short for, no NaN without a reason, and every
// figure against an independent reference (standard_hrv_reference.py beside
// this file, numpy and scipy).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/HrvNonlinear.h"
#include "analysis/HrvSpectra.h"
#include "analysis/StandardHrv.h"
#include "support/TempDir.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Series {
  std::vector<double> times;
  std::vector<double> rr;
};

struct Tone {
  double frequency;  // Hz
  double amplitude;  // s
};

// Beats whose interval is the rhythm's value at the beat that ends it, plus
// white noise of `noise` s: the interval series then samples the rhythm exactly
// at the beat times.
Series Rhythm(double seconds, const std::vector<Tone>& tones, double noise, unsigned seed = 1) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, noise);
  auto value = [&tones](double t) {
    double v = 0.8;
    for (const Tone& tone : tones) v += tone.amplitude * std::sin(2.0 * kPi * tone.frequency * t);
    return v;
  };
  Series s;
  double t = 0.0;
  while (t < seconds) {
    double rr = 0.8;
    for (int i = 0; i < 5; ++i) rr = value(t + rr);
    rr += normal(gen);
    t += rr;
    s.times.push_back(t);
    s.rr.push_back(rr);
  }
  return s;
}

// Intervals from a noise series: 0.8 s plus the noise scaled to `sd`.
Series FromNoise(const std::vector<double>& noise, double sd) {
  Series s;
  double t = 0.0;
  for (double v : noise) {
    const double rr = 0.8 + sd * v;
    t += rr;
    s.times.push_back(t);
    s.rr.push_back(rr);
  }
  return s;
}

std::vector<double> WhiteNoise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = normal(gen);
  return v;
}

// 1/f noise by shaping the spectrum of white noise: amplitude ∝ f^-1/2.
std::vector<double> PinkNoise(size_t n, unsigned seed) {
  std::vector<std::complex<double>> shaped(n);
  const std::vector<double> white = WhiteNoise(n, seed);
  for (size_t i = 0; i < n; ++i) shaped[i] = white[i];
  hrv::Fft(shaped);
  for (size_t k = 1; k < n; ++k) {
    const double f = static_cast<double>(std::min(k, n - k));
    shaped[k] /= std::sqrt(f);
  }
  shaped[0] = 0.0;
  // The inverse as the conjugate of the forward transform of the conjugate.
  for (auto& c : shaped) c = std::conj(c);
  hrv::Fft(shaped);
  std::vector<double> out(n);
  double ss = 0.0;
  for (size_t i = 0; i < n; ++i) ss += shaped[i].real() * shaped[i].real();
  const double scale = std::sqrt(ss / static_cast<double>(n));
  for (size_t i = 0; i < n; ++i) out[i] = shaped[i].real() / scale;
  return out;
}

// Each spectrum recovers a rhythm in each band: its power a²/2 within 5 % and
// its frequency within 0.005 Hz. VLF is checked without the detrending, which
// by design takes part of a 0.02 Hz rhythm away.
struct ToneCase {
  HrvSpectrum spectrum;
  HrvPreset preset;
  const char* band;
  double frequency;
};

class ToneRecovery : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneRecovery, PowerAndPeak) {
  const ToneCase c = GetParam();
  const double amplitude = 0.03;
  const Series s = Rhythm(1200.0, {{c.frequency, amplitude}}, 0.002);
  const StandardHrvResult r = ComputeStandardHrv(s.times, s.rr, StandardHrvSettings::For(c.preset, c.spectrum));
  const double expected = amplitude * amplitude / 2.0 * 1e6;
  const std::string band = c.band;
  ASSERT_TRUE(r.Find(band)->Present()) << r.Find(band)->reason;
  EXPECT_NEAR(r.Value(band), expected, 0.05 * expected) << SpectrumName(c.spectrum) << " " << band;
  EXPECT_NEAR(r.Value(band + "_peak"), c.frequency, 0.005) << SpectrumName(c.spectrum) << " " << band;
}

INSTANTIATE_TEST_SUITE_P(
    Bands, ToneRecovery,
    ::testing::Values(ToneCase{HrvSpectrum::Welch, HrvPreset::Classic, "vlf", 0.02},
                      ToneCase{HrvSpectrum::Welch, HrvPreset::TaskForce, "lf", 0.1},
                      ToneCase{HrvSpectrum::Welch, HrvPreset::TaskForce, "hf", 0.25},
                      ToneCase{HrvSpectrum::Lomb, HrvPreset::Classic, "vlf", 0.02},
                      ToneCase{HrvSpectrum::Lomb, HrvPreset::TaskForce, "lf", 0.1},
                      ToneCase{HrvSpectrum::Lomb, HrvPreset::TaskForce, "hf", 0.25},
                      ToneCase{HrvSpectrum::Ar, HrvPreset::Classic, "vlf", 0.02},
                      ToneCase{HrvSpectrum::Ar, HrvPreset::TaskForce, "lf", 0.1},
                      ToneCase{HrvSpectrum::Ar, HrvPreset::TaskForce, "hf", 0.25},
                      ToneCase{HrvSpectrum::Classic, HrvPreset::Classic, "lf", 0.1}));

TEST(StandardHrv, FastLombMatchesTheDirectSums) {
  const Series s = Rhythm(600.0, {{0.1, 0.03}, {0.27, 0.02}}, 0.01, 3);
  const hrv::Psd psd = hrv::LombScargle(s.times, s.rr, 0.4, 0.0);
  ASSERT_FALSE(psd.Empty());
  const double span = s.times.back() - s.times.front();
  for (size_t k : {3, 57, 119, 200, 323, 479}) {
    const double direct = 2.0 * hrv::LombScargleDirect(s.times, s.rr, psd.FrequencyAt(k)) * span / s.rr.size();
    EXPECT_NEAR(psd.density[k], direct, 1e-3 * direct + 1e-9) << "at " << psd.FrequencyAt(k) << " Hz";
  }
}

TEST(StandardHrv, DfaOfWhiteAndPinkNoise) {
  const Series white = FromNoise(WhiteNoise(8192, 5), 0.03);
  const Series pink = FromNoise(PinkNoise(8192, 6), 0.03);
  const StandardHrvSettings settings = StandardHrvSettings::For(HrvPreset::TaskForce);
  EXPECT_NEAR(ComputeStandardHrv(white.times, white.rr, settings).Value("dfa_a1"), 0.5, 0.1);
  EXPECT_NEAR(ComputeStandardHrv(pink.times, pink.rr, settings).Value("dfa_a1"), 1.0, 0.1);
}

TEST(StandardHrv, RegularSeriesHasNoEntropy) {
  Series s;
  double t = 0.0;
  for (int i = 0; i < 400; ++i) {
    const double rr = 0.8 + 0.1 * (i % 3);
    s.times.push_back(t += rr);
    s.rr.push_back(rr);
  }
  const StandardHrvResult r = ComputeStandardHrv(s.times, s.rr, StandardHrvSettings::For(HrvPreset::TaskForce));
  EXPECT_NEAR(r.Value("sampen"), 0.0, 0.01);
  EXPECT_NEAR(r.Value("apen"), 0.0, 0.05);
}

// What a fragment is too short for is missing with its reason; the rest is there.
TEST(StandardHrv, TooShortFiguresAreMissingWithTheirReason) {
  struct Case {
    double seconds;
    HrvSpectrum spectrum;
    const char* id;
    bool present;
    const char* reasonPart;
  };
  const Case cases[] = {
      {300.0, HrvSpectrum::Welch, "lf", false, "окон Уэлча"},
      {300.0, HrvSpectrum::Welch, "sd1", true, ""},
      {300.0, HrvSpectrum::Lomb, "lf", true, ""},
      {100.0, HrvSpectrum::Lomb, "lf", false, "короче 2 мин"},
      {100.0, HrvSpectrum::Lomb, "lf_hf", false, "короче 2 мин"},
      {100.0, HrvSpectrum::Lomb, "hf", true, ""},
      {50.0, HrvSpectrum::Ar, "hf", false, "короче 1 мин"},
      {40.0, HrvSpectrum::Ar, "dfa_a2", false, "меньше 64 интервалов"},
      {40.0, HrvSpectrum::Ar, "dfa_a1", true, ""},
      {3000.0, HrvSpectrum::Welch, "sdann", false, "короче 1 ч"},
      {3700.0, HrvSpectrum::Welch, "sdann", true, ""},
      {3700.0, HrvSpectrum::Welch, "sdnn_index", true, ""},
  };
  for (const Case& c : cases) {
    const Series s = Rhythm(c.seconds, {{0.1, 0.03}, {0.25, 0.02}}, 0.01);
    const StandardHrvResult r =
        ComputeStandardHrv(s.times, s.rr, StandardHrvSettings::For(HrvPreset::TaskForce, c.spectrum));
    const StandardIndex* index = r.Find(c.id);
    ASSERT_NE(index, nullptr) << c.id;
    EXPECT_EQ(index->Present(), c.present) << c.seconds << " s " << c.id << ": " << index->reason;
    if (!c.present) {
      EXPECT_NE(index->reason.find(c.reasonPart), std::string::npos) << index->reason;
    }
  }
}

// Whatever comes in, every index is a number or missing with a reason.
TEST(StandardHrv, NoNanWithoutAReason) {
  const Series rhythm = Rhythm(200.0, {{0.1, 0.03}}, 0.01);
  std::vector<Series> inputs = {{}, {{1.0}, {0.8}}, {{1.0, 2.0}, {0.8, 1.0}}, {{1, 2, 3}, {1, 1, 1}}};
  Series constant;
  for (int i = 1; i <= 2000; ++i) constant.times.push_back(0.8 * i), constant.rr.push_back(0.8);
  inputs.push_back(constant);
  Series broken = rhythm;
  broken.rr[5] = NAN;
  broken.rr[9] = -1.0;
  broken.times[20] = broken.times[19];  // not after the previous one
  broken.rr[30] = 1e9;                  // far outside the histogram
  inputs.push_back(broken);
  Series jump = rhythm;
  jump.times.back() = 1e12;  // a damaged time mark: nothing is resampled over it
  inputs.push_back(jump);
  for (const Series& s : inputs) {
    for (HrvSpectrum spectrum : {HrvSpectrum::Welch, HrvSpectrum::Lomb, HrvSpectrum::Ar, HrvSpectrum::Classic}) {
      for (HrvPreset preset : {HrvPreset::Classic, HrvPreset::TaskForce}) {
        const StandardHrvResult r = ComputeStandardHrv(s.times, s.rr, StandardHrvSettings::For(preset, spectrum));
        ASSERT_EQ(r.indexes.size(), StandardIndexIds().size());
        for (const StandardIndex& index : r.indexes) {
          EXPECT_TRUE(index.Present() || !index.reason.empty())
              << s.rr.size() << " intervals, " << SpectrumName(spectrum) << ": " << index.id;
        }
      }
    }
  }
}

// Beats left out (an unusable stretch) break the series: the pair across the
// gap is no successive difference.
TEST(StandardHrv, SuccessiveDifferencesSkipAGap) {
  Series s;
  double t = 0.0;
  for (int i = 0; i < 200; ++i) {
    const double rr = i % 2 == 0 ? 0.8 : 0.82;
    t += rr;
    if (i == 100) t += 30.0;  // 30 s without beats before this one
    s.times.push_back(t);
    s.rr.push_back(i == 100 ? 1.2 : rr);
  }
  const StandardHrvResult r = ComputeStandardHrv(s.times, s.rr, StandardHrvSettings::For(HrvPreset::TaskForce));
  // Every successive difference is 20 ms but the two around the 1.2 s interval,
  // one of which crosses the gap: 197 of 20 ms and one of 380 ms.
  const double expected = std::sqrt((197 * 0.02 * 0.02 + 0.38 * 0.38) / 198.0) * 1000.0;
  EXPECT_NEAR(r.Value("rmssd"), expected, 1e-9);
  EXPECT_NEAR(r.Value("pnn50"), 100.0 / 198.0, 1e-9);
}

TEST(StandardHrv, DetrendingRemovesASlowTrendAndKeepsARhythm) {
  // A ramp and a parabola are what the smoothness priors take away; a
  // 0.25-cycles-a-beat rhythm passes.
  std::vector<double> z(5000);
  for (size_t i = 0; i < z.size(); ++i) {
    const double x = static_cast<double>(i) / z.size();
    z[i] = 0.3 * x + 0.2 * x * x + 0.01 * std::sin(2.0 * kPi * 0.25 * i);
  }
  const std::vector<double> d = hrv::SmoothnessPriorsDetrend(z, 500.0);
  for (size_t i = 1000; i < 4000; i += 37) EXPECT_NEAR(d[i], 0.01 * std::sin(2.0 * kPi * 0.25 * i), 1e-4);
}

// Every figure of each preset and spectrum against the reference, on a
// 20-minute fragment and on one of 70 minutes (SDANN, entropies over segments).
TEST(StandardHrv, AgreesWithTheReference) {
#ifndef KAVENOR_STANDARD_HRV_PYTHON
  GTEST_SKIP() << "no Python to run the reference";
#else
  recfixture::TempDir dir;
  const std::vector<Series> series = {
      Rhythm(1200.0, {{0.02, 0.02}, {0.1, 0.03}, {0.28, 0.02}}, 0.02, 11),
      Rhythm(4200.0, {{0.011, 0.03}, {0.07, 0.02}, {0.2, 0.015}}, 0.03, 12),
  };
  for (size_t n = 0; n < series.size(); ++n) {
    const Series& s = series[n];
    const std::string file = dir.Path() + "/series" + std::to_string(n) + ".txt";
    {
      std::ofstream out(file);
      out.precision(17);
      for (size_t i = 0; i < s.rr.size(); ++i) out << s.times[i] << " " << s.rr[i] << "\n";
    }
    const std::string jsonFile = file + ".json";
    const std::string command = std::string(KAVENOR_STANDARD_HRV_PYTHON) + " " + KAVENOR_STANDARD_HRV_SCRIPT +
                                " " + file + " > " + jsonFile;
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "numpy or scipy is not installed";
    ASSERT_EQ(status, 0) << command;
    std::ifstream in(jsonFile);
    const nlohmann::json reference = nlohmann::json::parse(in);
    for (const auto& [key, figures] : reference.items()) {
      const size_t slash = key.find('/');
      HrvPreset preset;
      HrvSpectrum spectrum;
      ASSERT_TRUE(ParsePreset(key.substr(0, slash), &preset));
      ASSERT_TRUE(ParseSpectrum(key.substr(slash + 1), &spectrum));
      const StandardHrvResult r = ComputeStandardHrv(s.times, s.rr, StandardHrvSettings::For(preset, spectrum));
      int compared = 0;
      for (const StandardIndex& index : r.indexes) {
        if (!figures.contains(index.id) || figures[index.id].is_null()) {
          EXPECT_FALSE(index.Present()) << key << " " << index.id << " has no reference value";
          continue;
        }
        ASSERT_TRUE(index.Present()) << key << " " << index.id << ": " << index.reason;
        const double want = figures[index.id].get<double>();
        // The fast Lomb-Scargle extirpolates; everything else is the same sums.
        const double tolerance = spectrum == HrvSpectrum::Lomb ? 2e-3 : 1e-6;
        EXPECT_NEAR(index.value, want, tolerance * std::fabs(want) + 1e-9) << key << " " << index.id;
        ++compared;
      }
      EXPECT_GE(compared, 25) << key;
    }
  }
#endif
}

}  // namespace
