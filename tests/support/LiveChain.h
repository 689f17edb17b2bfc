// The live measuring chain on a generated pulse wave, on a simulated clock:
// sensor samples (10-bit) into the live rejection filter, batches of 5 to 100
// cleaned samples into the heart-rate estimator every 20 ms, the rate read
// every 200 ms. Keeps the cleaned samples (what a recording stores) and the
// rates read, so that both the live rate and what is found later on the stored
// wave can be checked against the beats the generator made. Header-only.
#pragma once

#include <algorithm>
#include <vector>

#include "analysis/HeartRateEstimator.h"
#include "analysis/MRejectionFilter.h"
#include "analysis/PulseWaveGenerator.h"

namespace livechain {

struct Run {
  std::vector<double> times, values;    // the cleaned (stored) wave
  std::vector<double> rateTimes, rates;  // the live rate every 200 ms
  std::vector<PulseBeat> beats;          // what the generator made
  std::vector<PulseArtefact> artefacts;
  double trueRate = 0.0;                 // 60 / the mean generated interval
};

inline Run Measure(const PulseWaveSettings& settings, double seconds) {
  PulseWaveGenerator generator(settings);
  MRejectionFilter filter;
  filter.AddResponsePoint(0.0, 6.0);
  filter.AddResponsePoint(1.0, 8.0);
  HeartRateEstimator estimator;
  Run run;
  double times[100], values[100];
  const long total = static_cast<long>(seconds * 100 + 0.5);
  double liveTime = settings.startTime;
  for (long i = 0; i < total; ++i) {
    double x = PulseWaveGenerator::FromRaw(generator.NextRaw(&liveTime));
    filter.Push(&x, &liveTime, 1);
    if (i % 2 == 1) {  // one message of two samples every 20 ms
      int k = filter.ReadyCount();
      if (k >= 5) {
        k = std::min(k, 100);
        filter.Pop(values, times, k);
        estimator.Update(times, values, k);
        run.times.insert(run.times.end(), times, times + k);
        run.values.insert(run.values.end(), values, values + k);
      }
    }
    if (i % 20 == 19) {
      run.rateTimes.push_back(liveTime);
      run.rates.push_back(estimator.rate());
    }
  }
  run.beats = generator.Beats();
  run.artefacts = generator.Artefacts();
  run.trueRate = generator.MeanRate();
  return run;
}

// The shapes of finger waves the measurement has to hold on: the generator's
// own, a weak and a strong diastolic wave, and the two shapes of the reference
// recordings (a sharp systolic peak, a notch well below the wave's mean and a
// diastolic wave up to 70 % of the systolic one).
struct Shape {
  const char* name;
  double diastolicHeight, diastolicDelay, notchDepth, notchWidth;
};
inline const Shape kShapes[] = {
    {"usual", 0.42, 0.28, 0.07, 0.025},
    {"weak diastolic", 0.15, 0.30, 0.02, 0.025},
    {"strong diastolic", 0.70, 0.30, 0.10, 0.03},
    {"deep notch", 0.55, 0.30, 0.60, 0.05},
};

inline PulseWaveSettings Shaped(const Shape& shape, double bpm, std::uint64_t seed) {
  PulseWaveSettings s;
  s.meanRate = bpm;
  s.seed = seed;
  s.diastolicHeight = shape.diastolicHeight;
  s.diastolicDelay = shape.diastolicDelay;
  s.notchDepth = shape.notchDepth;
  s.notchWidth = shape.notchWidth;
  return s;
}

}  // namespace livechain
