// Frequency-domain band filter for a real signal given as (value, time) pairs.
// A block is resampled onto a uniform power-of-two grid, transformed, weighted bin
// by bin with a piecewise-linear gain curve, transformed back and resampled onto a
// uniform grid spanning the block. A streaming front end cuts a continuous input
// into overlapping blocks and keeps the central part of each. The amplitude
// spectrum of the last block is kept for callers that want only the spectrum.
// No lock: one thread at a time. Buffers only grow, so a running stream does not
// allocate; a failed allocation makes Process return false and stores nothing.
#pragma once

#include <vector>

class MFilterFFT {
public:
  struct ResponsePoint {
    double frequency;  // Hz
    double gain;
  };
  struct SpectrumEntry {
    double frequency;  // Hz
    double amplitude;
  };

  MFilterFFT() = default;
  virtual ~MFilterFFT() = default;
  MFilterFFT(const MFilterFFT&) = delete;
  MFilterFFT& operator=(const MFilterFFT&) = delete;

  // Inserts a point at its sorted place; an existing point with exactly the same
  // frequency only gets the new gain.
  void InsertResponsePoint(double frequency, double gain);
  virtual void ClearResponse();
  // Gain of the curve at a frequency: 1.0 for an empty curve, the end gains
  // beyond the ends, linear in between.
  double GainAt(double frequency) const;
  const std::vector<ResponsePoint>& Response() const { return response_; }

  // Filters one block of n samples in place with grid length N (a power of two).
  // Afterwards the times form a uniform grid from the first to the last input
  // time. The block is left untouched when n < 1, N is not a positive power of
  // two, the block spans no time, or the grid cannot be allocated.
  void FilterBlock(double* values, double* times, int gridLength, int n);

  // Appends n samples to the input buffer and filters every complete block of n
  // samples, consecutive blocks overlapping by n - trunc(n * overlap) samples
  // (overlap limited to 0.1 ... 1). The filtered central parts are appended to
  // the output series. False only when a buffer cannot be allocated.
  bool Process(const double* values, const double* times, double overlap,
               int gridLength, int n);

  // Amplitude of the last block's spectrum at a frequency, linearly
  // interpolated; 0 outside the bin range and while there is no spectrum.
  double SpectrumAt(double frequency) const;
  // The last block's spectrum: gridLength/2 entries, bin i at i / block span.
  // Mutable so that a caller may smooth the amplitudes in place.
  int SpectrumCount() const { return spectrumCount_; }
  SpectrumEntry* Spectrum() { return spectrum_.data(); }
  const SpectrumEntry* Spectrum() const { return spectrum_.data(); }

  // Streaming output series, oldest first. The caller drains it with
  // RemoveOutput once consumed; Process stops filtering while it is too full.
  int OutCount() const { return outCount_; }
  const double* OutValues() const { return outValues_.data(); }
  const double* OutTimes() const { return outTimes_.data(); }
  void RemoveOutput(int count);

  int InCount() const { return inCount_; }
  int FftSize() const { return fftSize_; }

  // Forgets buffered input, output and the spectrum and releases the grid;
  // the gain curve stays.
  void Reset();

  // In-place forward transform X_k = sum x_m e^(-2 pi i k m / N) of N complex
  // numbers stored as (re, im) pairs; N must be a power of two.
  static void Transform(double* data, int n);

private:
  bool EnsureGrid(int gridLength);

  std::vector<ResponsePoint> response_;
  int fftSize_ = 0;
  std::vector<double> work_;  // fftSize_ complex numbers
  std::vector<SpectrumEntry> spectrum_;
  int spectrumCount_ = 0;  // bins of the last filtered block

  std::vector<double> inValues_, inTimes_;
  int inCount_ = 0;
  int inCapacity_ = 0;
  std::vector<double> outValues_, outTimes_;
  int outCount_ = 0;
  int outCapacity_ = 0;
};
