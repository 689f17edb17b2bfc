// The true contour points of the generated pulse wave (analysis/PulseWaveGenerator.h):
// the same beats drawn again without noise, baseline wander and 10-bit steps,
// at 1000 samples per second, and the points read off that clean wave by their
// plain definitions: the onset where the tangent at the steepest point of the
// upstroke meets the level of the lowest point in the 0.6 cycle before the
// systolic peak, the peak the highest point near the generator's, the notch the
// first local minimum after it, the diastolic peak the first local maximum
// after the notch, the end the next beat's onset. The beat timing and the
// pulse height do not depend on the noise settings, so the clean beats are the
// noisy wave's beats.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "analysis/PulseWaveGenerator.h"

namespace contourtruth {

struct TruePoints {
  std::array<double, 5> times;  // B1 ... B5, seconds
  std::array<double, 5> amplitudes;  // of the clean wave
  double peakTime;  // as the generator reports it
};

class Truth {
public:
  Truth(PulseWaveSettings settings, double seconds) {
    settings.noise = 0.0;
    settings.baselineWander = 0.0;
    settings.quantise = false;
    settings.artefactsPerMinute = 0.0;
    settings.sampleRate = kRate;
    clean_ = PulseWaveGenerator::Make(settings, seconds);
    const std::vector<PulseBeat>& beats = clean_.beats;
    for (size_t k = 1; k + 2 < beats.size(); ++k) {
      TruePoints p{};
      p.peakTime = beats[k].peak;
      const long peak = Peak(beats[k].peak);
      const double f1 = Foot(peak, beats[k - 1].interval);
      const long next = Peak(beats[k + 1].peak);
      const double f5 = Foot(next, beats[k].interval);
      const long b5 = static_cast<long>(f5);
      long b3 = peak + 1;
      while (b3 < b5 && !(v(b3) < v(b3 - 1) && v(b3) <= v(b3 + 1))) ++b3;
      long b4 = b3 + 1;
      while (b4 < b5 && !(v(b4) > v(b4 - 1) && v(b4) >= v(b4 + 1))) ++b4;
      if (b4 >= b5) continue;
      const double idx[5] = {f1, static_cast<double>(peak), static_cast<double>(b3), static_cast<double>(b4), f5};
      for (int i = 0; i < 5; ++i) {
        p.times[i] = clean_.times.front() + idx[i] / kRate;
        p.amplitudes[i] = At(p.times[i]);
      }
      points_.push_back(p);
    }
  }

  const std::vector<TruePoints>& Points() const { return points_; }
  // The clean wave at a time, by straight interpolation.
  double At(double t) const {
    const double q = (t - clean_.times.front()) * kRate;
    const long i = std::clamp(static_cast<long>(std::floor(q)), 0L, static_cast<long>(clean_.values.size()) - 2);
    const double f = q - static_cast<double>(i);
    return clean_.values[i] * (1.0 - f) + clean_.values[i + 1] * f;
  }
  const PulseWave& Clean() const { return clean_; }

private:
  static constexpr double kRate = 1000.0;
  double v(long i) const { return clean_.values[static_cast<size_t>(i)]; }
  long Index(double t) const {
    return std::clamp(static_cast<long>(std::lround((t - clean_.times.front()) * kRate)), 1L,
                      static_cast<long>(clean_.values.size()) - 2);
  }
  long Peak(double t) const {
    const long lo = Index(t - 0.03), hi = Index(t + 0.03);
    long best = lo;
    for (long i = lo; i <= hi; ++i)
      if (v(i) > v(best)) best = i;
    return best;
  }
  double Foot(long peak, double interval) const {
    const long lo = std::max(1L, peak - static_cast<long>(0.6 * interval * kRate));
    long steep = lo;
    for (long i = lo; i < peak; ++i)
      if (v(i + 1) - v(i - 1) > v(steep + 1) - v(steep - 1)) steep = i;
    double low = v(lo);
    for (long i = lo; i <= steep; ++i) low = std::min(low, v(i));
    const double slope = (v(steep + 1) - v(steep - 1)) / 2.0;  // per sample
    return static_cast<double>(steep) - (v(steep) - low) / slope;
  }

  PulseWave clean_;
  std::vector<TruePoints> points_;
};

}  // namespace contourtruth
