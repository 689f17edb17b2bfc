#include "analysis/HrvSpectra.h"

#include <algorithm>
#include <cmath>

#include "analysis/Spliner.h"

namespace hrv {
namespace {

constexpr double kPi = 3.14159265358979323846;

size_t NextPowerOfTwo(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Adds `value` at the fractional position x of a periodic grid as the
// 4-point Lagrange interpolation would read it back (Press & Rybicki's
// "extirpolation").
void Extirpolate(std::vector<double>& grid, double x, double value) {
  const long n = static_cast<long>(grid.size());
  const double fl = std::floor(x);
  if (x == fl) {
    grid[static_cast<size_t>(static_cast<long>(fl) % n)] += value;
    return;
  }
  const long first = static_cast<long>(fl) - 1;
  for (int m = 0; m < 4; ++m) {
    double w = 1.0;
    for (int l = 0; l < 4; ++l) {
      if (l != m) w *= (x - static_cast<double>(first + l)) / static_cast<double>(m - l);
    }
    grid[static_cast<size_t>(((first + m) % n + n) % n)] += w * value;
  }
}

// P(f) of the classical Lomb-Scargle periodogram from the four sums at f.
double LombPower(double c, double s, double c2, double s2, double n) {
  const double r = std::hypot(c2, s2);
  double cosTau = 1.0, sinTau = 0.0;
  if (r > 0.0) {
    const double cos2 = c2 / r;
    cosTau = std::sqrt(std::max(0.0, (1.0 + cos2) / 2.0));
    sinTau = std::sqrt(std::max(0.0, (1.0 - cos2) / 2.0));
    if (s2 < 0.0) sinTau = -sinTau;
  }
  const double cosSum = n / 2.0 + r / 2.0;
  const double sinSum = n / 2.0 - r / 2.0;
  const double yc = c * cosTau + s * sinTau;
  const double ys = s * cosTau - c * sinTau;
  double p = 0.0;
  if (cosSum > 1e-9 * n) p += yc * yc / cosSum;
  if (sinSum > 1e-9 * n) p += ys * ys / sinSum;
  return p / 2.0;
}

}  // namespace

double Psd::BandPower(double lo, double hi) const {
  double sum = 0.0;
  for (size_t k = 0; k < density.size(); ++k) {
    const double f = FrequencyAt(k);
    if (f >= lo && f < hi) sum += density[k];
  }
  return sum * step;
}

double Psd::PeakFrequency(double lo, double hi) const {
  double best = -1.0, at = 0.0;
  for (size_t k = 0; k < density.size(); ++k) {
    const double f = FrequencyAt(k);
    if (f >= lo && f < hi && density[k] > best) {
      best = density[k];
      at = f;
    }
  }
  return at;
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  if (n < 2) return;
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // One table of e^{-2πik/n} per size, each entry from its exact angle, so the
  // error does not grow along a stage; Welch asks for the same size hundreds
  // of times.
  thread_local std::vector<std::complex<double>> table;
  if (table.size() != n / 2) {
    table.resize(n / 2);
    for (size_t k = 0; k < n / 2; ++k) table[k] = std::polar(1.0, -2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
  }
  // Plain real arithmetic: std::complex's product checks for infinities on
  // every butterfly.
  double* d = reinterpret_cast<double*>(a.data());
  const double* tw = reinterpret_cast<const double*>(table.data());
  for (size_t len = 2; len <= n; len <<= 1) {
    const size_t half = len / 2;
    const size_t stride = n / len;
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < half; ++k) {
        const size_t p = 2 * (i + k), q = 2 * (i + k + half);
        const double wr = tw[2 * k * stride], wi = tw[2 * k * stride + 1];
        const double vr = d[q] * wr - d[q + 1] * wi;
        const double vi = d[q] * wi + d[q + 1] * wr;
        d[q] = d[p] - vr;
        d[q + 1] = d[p + 1] - vi;
        d[p] += vr;
        d[p + 1] += vi;
      }
    }
  }
}

std::vector<double> RemoveMean(const std::vector<double>& z) {
  double mean = 0.0;
  for (double v : z) mean += v;
  if (!z.empty()) mean /= static_cast<double>(z.size());
  std::vector<double> out(z);
  for (double& v : out) v -= mean;
  return out;
}

std::vector<double> SmoothnessPriorsDetrend(const std::vector<double>& z, double lambda) {
  const size_t n = z.size();
  if (n < 3) return RemoveMean(z);
  const double l2 = lambda * lambda;
  // The three bands of A = I + λ² D2ᵀD2: main, first and second off-diagonal.
  std::vector<double> a0(n, 1.0), a1(n, 0.0), a2(n, 0.0);
  const double c[3] = {1.0, -2.0, 1.0};
  for (size_t k = 0; k + 2 < n; ++k) {
    for (int p = 0; p < 3; ++p) {
      a0[k + p] += l2 * c[p] * c[p];
      if (p < 2) a1[k + p] += l2 * c[p] * c[p + 1];
    }
    a2[k] += l2 * c[0] * c[2];
  }
  // Banded LDLᵀ: l1[i] = L(i, i-1), l2[i] = L(i, i-2).
  std::vector<double> d(n), lo1(n, 0.0), lo2(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    double di = a0[i];
    if (i >= 1) di -= lo1[i] * lo1[i] * d[i - 1];
    if (i >= 2) di -= lo2[i] * lo2[i] * d[i - 2];
    d[i] = di;
    if (i + 2 < n) lo2[i + 2] = a2[i] / di;
    if (i + 1 < n) {
      double v = a1[i];
      if (i >= 1) v -= lo2[i + 1] * lo1[i] * d[i - 1];
      lo1[i + 1] = v / di;
    }
  }
  std::vector<double> s(n);
  for (size_t i = 0; i < n; ++i) {
    double v = z[i];
    if (i >= 1) v -= lo1[i] * s[i - 1];
    if (i >= 2) v -= lo2[i] * s[i - 2];
    s[i] = v;
  }
  for (size_t i = 0; i < n; ++i) s[i] /= d[i];
  for (size_t i = n; i-- > 0;) {
    if (i + 1 < n) s[i] -= lo1[i + 1] * s[i + 1];
    if (i + 2 < n) s[i] -= lo2[i + 2] * s[i + 2];
  }
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = z[i] - s[i];
  return out;
}

std::vector<double> ResampleEven(const std::vector<double>& times, const std::vector<double>& values,
                                 double rate) {
  std::vector<double> out;
  const size_t n = std::min(times.size(), values.size());
  if (n < 2 || !(rate > 0.0) || !(times[n - 1] > times[0])) return out;
  Spliner spline;
  spline.SetPoints(times.data(), values.data(), static_cast<int>(n));
  const size_t count = static_cast<size_t>(std::floor((times[n - 1] - times[0]) * rate)) + 1;
  out.resize(count);
  // The spline's own formula, walking the knots forward with the grid instead
  // of searching for each point.
  size_t lo = 0;
  for (size_t k = 0; k < count; ++k) {
    const double x = times[0] + static_cast<double>(k) / rate;
    while (lo + 2 < n && times[lo + 1] <= x) ++lo;
    const size_t hi = lo + 1;
    const double h = times[hi] - times[lo];
    const double a = (times[hi] - x) / h;
    const double b = (x - times[lo]) / h;
    out[k] = a * values[lo] + b * values[hi] +
             ((a * a * a - a) * spline.SecondDerivative(static_cast<int>(lo)) +
              (b * b * b - b) * spline.SecondDerivative(static_cast<int>(hi))) *
                 h * h / 6.0;
  }
  return out;
}

Psd Welch(const std::vector<double>& x, double rate, int window, double overlap, int minWindows) {
  Psd psd;
  if (window < 2 || !(rate > 0.0)) return psd;
  const size_t w = static_cast<size_t>(window);
  const size_t shift = std::max<size_t>(1, w - static_cast<size_t>(std::floor(w * overlap)));
  if (x.size() < w) return psd;
  const size_t windows = (x.size() - w) / shift + 1;
  if (static_cast<int>(windows) < minWindows) return psd;
  const size_t nfft = NextPowerOfTwo(w);
  // Periodic Hann, as spectral estimators use (and scipy's get_window gives).
  std::vector<double> hann(w);
  double energy = 0.0;
  for (size_t i = 0; i < w; ++i) {
    hann[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(w));
    energy += hann[i] * hann[i];
  }
  const size_t bins = nfft / 2 + 1;
  psd.step = rate / static_cast<double>(nfft);
  psd.density.assign(bins, 0.0);
  // Two windows a transform: one as the real part, the next as the imaginary
  // part, parted again by the symmetry of real transforms.
  std::vector<std::complex<double>> buf(nfft);
  auto windowed = [&](size_t s, double* out) {
    const double* seg = x.data() + s * shift;
    double mean = 0.0;
    for (size_t i = 0; i < w; ++i) mean += seg[i];
    mean /= static_cast<double>(w);
    for (size_t i = 0; i < w; ++i) out[i] = (seg[i] - mean) * hann[i];
  };
  std::vector<double> re(nfft, 0.0), im(nfft, 0.0);
  for (size_t s = 0; s < windows; s += 2) {
    const bool pair = s + 1 < windows;
    windowed(s, re.data());
    if (pair) windowed(s + 1, im.data());
    for (size_t i = 0; i < nfft; ++i) buf[i] = {re[i], pair ? im[i] : 0.0};
    Fft(buf);
    for (size_t k = 0; k < bins; ++k) {
      const std::complex<double> zk = buf[k];
      const std::complex<double> zm = std::conj(buf[(nfft - k) % nfft]);
      if (pair) {
        psd.density[k] += std::norm(zk + zm) / 4.0 + std::norm(zk - zm) / 4.0;
      } else {
        psd.density[k] += std::norm(zk);
      }
    }
  }
  const double scale = 1.0 / (rate * energy * static_cast<double>(windows));
  for (size_t k = 0; k < bins; ++k) {
    const bool edge = k == 0 || (nfft % 2 == 0 && k == bins - 1);
    psd.density[k] *= scale * (edge ? 1.0 : 2.0);
  }
  return psd;
}

Psd WholePeriodogram(const std::vector<double>& x, double rate) {
  Psd psd;
  if (x.size() < 2 || !(rate > 0.0)) return psd;
  const size_t nfft = std::max<size_t>(4096, NextPowerOfTwo(x.size()));
  std::vector<std::complex<double>> buf(nfft);
  double mean = 0.0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  for (size_t i = 0; i < x.size(); ++i) buf[i] = x[i] - mean;
  Fft(buf);
  const size_t bins = nfft / 2 + 1;
  psd.step = rate / static_cast<double>(nfft);
  psd.density.resize(bins);
  const double scale = 1.0 / (rate * static_cast<double>(x.size()));
  for (size_t k = 0; k < bins; ++k) {
    const bool edge = k == 0 || k == bins - 1;
    psd.density[k] = std::norm(buf[k]) * scale * (edge ? 1.0 : 2.0);
  }
  return psd;
}

Psd LombScargle(const std::vector<double>& times, const std::vector<double>& values, double maxFrequency,
                double minStep) {
  Psd psd;
  const size_t n = std::min(times.size(), values.size());
  if (n < 3 || !(maxFrequency > 0.0)) return psd;
  const double t0 = times[0];
  const double span = times[n - 1] - t0;
  if (!(span > 0.0)) return psd;
  const std::vector<double> y = RemoveMean(std::vector<double>(values.begin(), values.begin() + n));
  const double step = std::max(1.0 / (2.0 * span), minStep);
  const size_t freqs = static_cast<size_t>(std::floor(maxFrequency / step)) + 1;
  // The 2ω sums reach index 2·freqs; a grid eight times that keeps the
  // 4-point extirpolation (its error falls as the fourth power of the grid)
  // within about 0.05 % at the top frequency.
  const size_t grid = NextPowerOfTwo(16 * freqs);
  std::vector<double> w1(grid, 0.0), w2(grid, 0.0);
  const double g = static_cast<double>(grid);
  for (size_t j = 0; j < n; ++j) {
    const double phase = step * (times[j] - t0);
    Extirpolate(w1, (phase - std::floor(phase)) * g, y[j]);
    const double phase2 = 2.0 * phase;
    Extirpolate(w2, (phase2 - std::floor(phase2)) * g, 1.0);
  }
  // Both real grids in one complex transform, separated by symmetry.
  std::vector<std::complex<double>> z(grid);
  for (size_t m = 0; m < grid; ++m) z[m] = {w1[m], w2[m]};
  Fft(z);
  psd.step = step;
  psd.density.assign(freqs, 0.0);
  const double count = static_cast<double>(n);
  for (size_t k = 1; k < freqs; ++k) {
    const std::complex<double> zk = z[k];
    const std::complex<double> zm = std::conj(z[grid - k]);
    const std::complex<double> f1 = (zk + zm) / 2.0;
    const std::complex<double> f2 = (zk - zm) / std::complex<double>(0.0, 2.0);
    const double p = LombPower(f1.real(), -f1.imag(), f2.real(), -f2.imag(), count);
    psd.density[k] = 2.0 * p * span / count;
  }
  return psd;
}

double LombScargleDirect(const std::vector<double>& times, const std::vector<double>& values, double frequency) {
  const size_t n = std::min(times.size(), values.size());
  if (n < 3) return 0.0;
  const std::vector<double> y = RemoveMean(std::vector<double>(values.begin(), values.begin() + n));
  const double omega = 2.0 * kPi * frequency;
  double c = 0, s = 0, c2 = 0, s2 = 0;
  for (size_t j = 0; j < n; ++j) {
    const double t = times[j] - times[0];
    c += y[j] * std::cos(omega * t);
    s += y[j] * std::sin(omega * t);
    c2 += std::cos(2.0 * omega * t);
    s2 += std::sin(2.0 * omega * t);
  }
  return LombPower(c, s, c2, s2, static_cast<double>(n));
}

bool BurgAr(const std::vector<double>& x, int order, std::vector<double>* coefficients, double* errorVariance) {
  const size_t n = x.size();
  if (order < 1 || n < static_cast<size_t>(order) + 1) return false;
  std::vector<double> f(x), b(x);
  double e = 0.0;
  for (double v : x) e += v * v;
  e /= static_cast<double>(n);
  if (!(e > 0.0)) return false;
  std::vector<double> a(static_cast<size_t>(order) + 1, 0.0), prev;
  a[0] = 1.0;
  for (int m = 1; m <= order; ++m) {
    double num = 0.0, den = 0.0;
    for (size_t i = static_cast<size_t>(m); i < n; ++i) {
      num += f[i] * b[i - 1];
      den += f[i] * f[i] + b[i - 1] * b[i - 1];
    }
    if (!(den > 0.0)) break;
    const double k = -2.0 * num / den;
    prev = a;
    for (int i = 1; i <= m; ++i) a[static_cast<size_t>(i)] = prev[static_cast<size_t>(i)] + k * prev[static_cast<size_t>(m - i)];
    for (size_t i = n - 1; i >= static_cast<size_t>(m); --i) {
      const double fi = f[i];
      f[i] = fi + k * b[i - 1];
      b[i] = b[i - 1] + k * fi;
    }
    e *= (1.0 - k * k);
  }
  coefficients->assign(a.begin() + 1, a.end());
  *errorVariance = e;
  return true;
}

Psd BurgPsd(const std::vector<double>& x, double rate, int order, double maxFrequency, double step) {
  Psd psd;
  std::vector<double> a;
  double e = 0.0;
  if (!(rate > 0.0) || !(step > 0.0) || !BurgAr(RemoveMean(x), order, &a, &e)) return psd;
  const size_t freqs = static_cast<size_t>(std::floor(maxFrequency / step)) + 1;
  psd.step = step;
  psd.density.resize(freqs);
  for (size_t k = 0; k < freqs; ++k) {
    const double omega = 2.0 * kPi * step * static_cast<double>(k) / rate;
    std::complex<double> sum(1.0, 0.0);
    for (size_t j = 0; j < a.size(); ++j) sum += a[j] * std::polar(1.0, -omega * static_cast<double>(j + 1));
    const double mag = std::norm(sum);
    psd.density[k] = mag > 0.0 ? 2.0 * e / rate / mag : 0.0;
  }
  return psd;
}

}  // namespace hrv
