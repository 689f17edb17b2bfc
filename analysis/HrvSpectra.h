// The spectral steps of the standard heart-rate-variability analysis, each a pure
// function of its input (no state, no lock, any thread): the detrending of the
// interval series, its even resampling, and the Welch, Lomb-Scargle, Burg and
// whole-fragment spectra as one-sided power spectral densities (unit²/Hz, so
// that the integral over a band is that band's power in unit²). An input too
// short for a method gives an empty spectrum, never a NaN.
#pragma once

#include <complex>
#include <vector>

namespace hrv {

// A one-sided power spectral density on an evenly spaced frequency grid:
// density[k] at frequency k·step, Hz.
struct Psd {
  double step = 0.0;
  std::vector<double> density;

  bool Empty() const { return density.empty(); }
  double FrequencyAt(size_t k) const { return step * static_cast<double>(k); }
  // The power in lo <= f < hi: the density summed over the grid points in the
  // band times the step (the rectangle rule the published programs use).
  double BandPower(double lo, double hi) const;
  // The grid frequency of the largest density in lo <= f < hi; 0 when the band
  // holds no grid point.
  double PeakFrequency(double lo, double hi) const;
};

// In-place radix-2 FFT, forward (e^{-i...}); the size must be a power of two.
void Fft(std::vector<std::complex<double>>& data);

// Smoothness-priors detrending (Tarvainen, Ranta-aho, Karjalainen 2002, IEEE
// Trans Biomed Eng 49(2):172-175): z - (I + λ² D2ᵀ D2)⁻¹ z, with D2 the second
// difference over the beat index. The matrix is pentadiagonal, symmetric and
// positive definite, so a banded LDLᵀ solves it in O(n). λ = 500 removes
// components below about 0.035 cycles a beat. Fewer than 3 values: the values
// minus their mean.
std::vector<double> SmoothnessPriorsDetrend(const std::vector<double>& z, double lambda);

// The values minus their mean.
std::vector<double> RemoveMean(const std::vector<double>& z);

// Natural cubic spline through (times, values), the times strictly increasing,
// sampled every 1/rate s from the first time to the last; empty for fewer than
// 2 points.
std::vector<double> ResampleEven(const std::vector<double>& times, const std::vector<double>& values,
                                 double rate);

// Welch's averaged periodogram (Welch 1967, IEEE Trans Audio Electroacoust
// 15(2):70-73): Hann windows of `window` samples, shifted by `window`·(1 -
// overlap), each window's mean removed, density scaled by fs·Σw² as scipy's
// welch(scaling="density") does. Empty when fewer than `minWindows` windows fit.
Psd Welch(const std::vector<double>& x, double rate, int window, double overlap, int minWindows);

// The periodogram of the whole series as one block (rectangular window, the
// series zero-padded to a power of two of at least 4096 points).
Psd WholePeriodogram(const std::vector<double>& x, double rate);

// Lomb-Scargle periodogram of uneven samples (Lomb 1976, Astrophys Space Sci
// 39:447-462; Scargle 1982, Astrophys J 263:835-853), computed by the fast
// method of Press & Rybicki 1989 (Astrophys J 338:277-280): the samples are
// extirpolated onto a regular grid (Lagrange, 4 points) and two FFTs give the
// sums at every frequency. The grid runs from 0 to maxFrequency with step
// 1/(2·T) (oversampling 2, T the span of the times), but no finer than
// minStep, which keeps a day-long record at a fixed cost. The classical
// normalisation P(f) = ½[(Σy cos)²/Σcos² + (Σy sin)²/Σsin²] (what
// scipy.signal.lombscargle gives) becomes a density by 2·P·T/N. The values'
// mean is removed first. Empty for fewer than 3 samples or a zero span.
Psd LombScargle(const std::vector<double>& times, const std::vector<double>& values, double maxFrequency,
                double minStep);
// The classical Lomb-Scargle P(f) summed directly at one frequency, mean
// removed: the slow check of the fast method.
double LombScargleDirect(const std::vector<double>& times, const std::vector<double>& values, double frequency);

// Autoregressive model by Burg's method (Burg 1967; as in Marple 1987, Digital
// Spectral Analysis, ch. 8): coefficients a[1..order] of x[n] + Σ a_k x[n-k] =
// e[n], and the prediction error variance. False (outputs untouched) when the
// series is shorter than order + 1 or has no variance.
bool BurgAr(const std::vector<double>& x, int order, std::vector<double>* coefficients, double* errorVariance);
// Its one-sided density 2·σ²/fs / |1 + Σ a_k e^{-i2πfk/fs}|² from 0 to
// maxFrequency in steps of `step`; empty when BurgAr fails.
Psd BurgPsd(const std::vector<double>& x, double rate, int order, double maxFrequency, double step);

}  // namespace hrv
