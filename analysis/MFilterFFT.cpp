#include "analysis/MFilterFFT.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Grows a buffer to at least count elements, keeping its contents; false when the
// memory is not there (the buffer is then unchanged).
bool Grow(std::vector<double>& buffer, int count) {
  if (static_cast<int>(buffer.size()) >= count) return true;
  try {
    buffer.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void DropFront(std::vector<double>& buffer, int count, int drop) {
  if (drop <= 0) return;
  std::memmove(buffer.data(), buffer.data() + drop,
               static_cast<size_t>(count - drop) * sizeof(double));
}

}  // namespace

void MFilterFFT::InsertResponsePoint(double frequency, double gain) {
  auto it = std::lower_bound(
      response_.begin(), response_.end(), frequency,
      [](const ResponsePoint& p, double f) { return p.frequency < f; });
  if (it != response_.end() && it->frequency == frequency) {
    it->gain = gain;
    return;
  }
  response_.insert(it, ResponsePoint{frequency, gain});
}

void MFilterFFT::ClearResponse() { response_.clear(); }

double MFilterFFT::GainAt(double frequency) const {
  if (response_.empty()) return 1.0;
  if (frequency > response_.back().frequency) return response_.back().gain;
  if (frequency < response_.front().frequency) return response_.front().gain;
  size_t k = 0;
  while (k < response_.size() && !(response_[k].frequency > frequency)) ++k;
  if (k == response_.size()) k = response_.size() - 1;
  if (k == 0) return response_[0].gain;
  const ResponsePoint& a = response_[k - 1];
  const ResponsePoint& b = response_[k];
  if (!(b.frequency > a.frequency)) return b.gain;
  return a.gain + (b.gain - a.gain) * (frequency - a.frequency) / (b.frequency - a.frequency);
}

void MFilterFFT::Transform(double* a, int n) {
  if (n < 2) return;
  // Bit-reversal permutation with the reversed-increment counter.
  int j = 0;
  for (int i = 0; i < n - 1; ++i) {
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
    }
    int k = n >> 1;
    while (k >= 1 && k <= j) {
      j -= k;
      k >>= 1;
    }
    j += k;
  }
  int stages = 0;
  while ((1 << stages) < n) ++stages;
  for (int s = 1; s <= stages; ++s) {
    const int span = 1 << s;
    const int half = span >> 1;
    const double wr = std::cos(kPi / half);
    const double wi = -std::sin(kPi / half);
    double ur = 1.0, ui = 0.0;
    for (int k = 0; k < half; ++k) {
      for (int i = k; i < n; i += span) {
        const int l = i + half;
        const double tr = ur * a[2 * l] - ui * a[2 * l + 1];
        const double ti = ur * a[2 * l + 1] + ui * a[2 * l];
        a[2 * l] = a[2 * i] - tr;
        a[2 * l + 1] = a[2 * i + 1] - ti;
        a[2 * i] += tr;
        a[2 * i + 1] += ti;
      }
      const double next = ur * wr - ui * wi;
      ui = ur * wi + ui * wr;
      ur = next;
    }
  }
}

bool MFilterFFT::EnsureGrid(int gridLength) {
  if (gridLength <= fftSize_) return true;
  std::vector<double> work;
  std::vector<SpectrumEntry> spectrum;
  try {
    work.assign(static_cast<size_t>(gridLength) * 2, 0.0);
    spectrum.assign(static_cast<size_t>(gridLength / 2), SpectrumEntry{0.0, 0.0});
  } catch (const std::bad_alloc&) {
    return false;
  }
  work_.swap(work);
  spectrum_.swap(spectrum);
  fftSize_ = gridLength;
  return true;
}

void MFilterFFT::FilterBlock(double* v, double* t, int N, int n) {
  if (n < 1 || !v || !t) return;
  const double t0 = t[0];
  const double span = t[n - 1] - t0;
  // Only powers of two: the radix-2 stages would run past any other grid.
  if (span == 0.0 || !IsPowerOfTwo(N) || N < 2) return;
  if (!EnsureGrid(N)) return;

  double* w = work_.data();
  const double gridStep = span / (N - 1);
  double g = t0;
  int i = 1;
  for (int j = 0; j < N; ++j) {
    while (t[i] < g && i < n - 1) ++i;
    double value;
    if (t[i] <= t[i - 1])
      value = v[i - 1];
    else
      value = v[i - 1] + (v[i] - v[i - 1]) * (g - t[i - 1]) / (t[i] - t[i - 1]);
    w[2 * j] = value;
    w[2 * j + 1] = 0.0;
    g += gridStep;
  }

  Transform(w, N);

  // Bin k is weighted together with bin N-1-k and taken to lie at k / span hertz,
  // and the inverse is scaled by 1/(N-1): the cleaned signal and the variability
  // figures are defined by exactly this computation, so it stays as it is.
  const int bins = N / 2;
  for (int k = 0; k < bins; ++k) {
    const double f = k / span;
    const double gain = GainAt(f);
    const int partner = N - 1 - k;
    w[2 * k] *= gain;
    w[2 * k + 1] *= gain;
    w[2 * partner] *= gain;
    w[2 * partner + 1] *= gain;
    spectrum_[k].frequency = f;
    spectrum_[k].amplitude = std::hypot(w[2 * k], w[2 * k + 1]);
  }
  spectrumCount_ = bins;

  for (int k = 0; k < N; ++k) w[2 * k + 1] = -w[2 * k + 1];
  Transform(w, N);
  const double scale = 1.0 / (N - 1);
  for (int k = 0; k < N; ++k) {
    w[2 * k] *= scale;
    w[2 * k + 1] *= -scale;
  }

  const double outStep = n > 1 ? span / (n - 1) : 0.0;
  const double ratio = static_cast<double>(N) / n;
  double b = t0;
  for (int k = 0; k < n; ++k) {
    int c = static_cast<int>(k * ratio);
    if (c >= N - 1) c = N - 2;
    const double gc = t0 + c * gridStep;
    const double y0 = w[2 * c];
    const double y1 = w[2 * (c + 1)];
    v[k] = y0 + (y1 - y0) * (b - gc) / gridStep;
    t[k] = b;
    b += outStep;
  }
}

bool MFilterFFT::Process(const double* values, const double* times, double overlap,
                         int gridLength, int n) {
  if (!values || !times) return false;
  if (n < 1) return true;
  if (n > INT_MAX / 3) return false;
  if (overlap > 1.0) overlap = 1.0;
  if (!(overlap >= 0.1)) overlap = static_cast<double>(0.1f);

  const int needed = 3 * n;
  if (inCapacity_ < needed) {
    if (!Grow(inValues_, needed) || !Grow(inTimes_, needed)) return false;
    inCapacity_ = needed;
  }
  if (outCapacity_ < needed) {
    if (!Grow(outValues_, needed) || !Grow(outTimes_, needed)) return false;
    outCapacity_ = needed;
  }

  if (inCount_ + n > inCapacity_) {
    const int drop = inCount_ + n - inCapacity_;
    DropFront(inValues_, inCount_, drop);
    DropFront(inTimes_, inCount_, drop);
    inCount_ -= drop;
  }
  std::memcpy(inValues_.data() + inCount_, values, static_cast<size_t>(n) * sizeof(double));
  std::memcpy(inTimes_.data() + inCount_, times, static_cast<size_t>(n) * sizeof(double));
  inCount_ += n;

  while (inCount_ >= n && inCount_ > 0) {
    // A hop of at least one sample keeps tiny blocks from looping forever.
    int hop = static_cast<int>(n * overlap);
    if (hop < 1) hop = 1;
    const int keep = static_cast<int>(n * ((1.0 - overlap) * 0.5));
    if (outCapacity_ - n < hop + outCount_) break;

    // The tail of the output arrays serves as scratch for the block.
    double* scratchValues = outValues_.data() + (outCapacity_ - n);
    double* scratchTimes = outTimes_.data() + (outCapacity_ - n);
    std::memcpy(scratchValues, inValues_.data(), static_cast<size_t>(n) * sizeof(double));
    std::memcpy(scratchTimes, inTimes_.data(), static_cast<size_t>(n) * sizeof(double));
    DropFront(inValues_, inCount_, hop);
    DropFront(inTimes_, inCount_, hop);
    inCount_ -= hop;

    FilterBlock(scratchValues, scratchTimes, gridLength, n);

    std::memmove(outValues_.data() + outCount_, scratchValues + keep,
                 static_cast<size_t>(hop) * sizeof(double));
    std::memmove(outTimes_.data() + outCount_, scratchTimes + keep,
                 static_cast<size_t>(hop) * sizeof(double));
    outCount_ += hop;
  }
  return true;
}

double MFilterFFT::SpectrumAt(double frequency) const {
  if (spectrumCount_ < 1) return 0.0;
  const SpectrumEntry* first = spectrum_.data();
  const SpectrumEntry* last = first + spectrumCount_;
  if (frequency > last[-1].frequency || frequency < first[0].frequency) return 0.0;
  const SpectrumEntry* it = std::upper_bound(
      first, last, frequency,
      [](double f, const SpectrumEntry& e) { return f < e.frequency; });
  if (it == last) it = last - 1;
  if (it == first) return first->amplitude;
  const SpectrumEntry& a = it[-1];
  const SpectrumEntry& b = it[0];
  if (!(b.frequency > a.frequency)) return b.amplitude;
  return a.amplitude + (b.amplitude - a.amplitude) * (frequency - a.frequency) /
                           (b.frequency - a.frequency);
}

void MFilterFFT::RemoveOutput(int count) {
  if (count <= 0) return;
  if (count > outCount_) count = outCount_;
  DropFront(outValues_, outCount_, count);
  DropFront(outTimes_, outCount_, count);
  outCount_ -= count;
}

void MFilterFFT::Reset() {
  std::vector<double>().swap(work_);
  std::vector<SpectrumEntry>().swap(spectrum_);
  std::vector<double>().swap(inValues_);
  std::vector<double>().swap(inTimes_);
  std::vector<double>().swap(outValues_);
  std::vector<double>().swap(outTimes_);
  fftSize_ = 0;
  spectrumCount_ = 0;
  inCount_ = inCapacity_ = 0;
  outCount_ = outCapacity_ = 0;
}
