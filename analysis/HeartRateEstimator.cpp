#include "analysis/HeartRateEstimator.h"

#include <cmath>

void HeartRateEstimator::Update(const double* t, const double* v, int n) {
  if (!t || !v || n < 1) return;
  // The first period is measured from the first sample; the outlier rule below
  // pulls it to the true period within a few beats.
  if (!started_) {
    started_ = true;
    lastCrossingTime_ = lastBeatTime_ = t[0];
    baseline_ = 0.0;
  }
  for (int i = 0; i < n; ++i) baseline_ = 0.99 * baseline_ + 0.01 * v[i];

  lastDeviation_ = v[0] - baseline_;
  for (int i = 1; i < n; ++i) {
    const double d = v[i] - baseline_;
    if (d * lastDeviation_ < 0.0) {
      const double dt = t[i] - lastCrossingTime_;
      if (dt > 0.1 && dt < 1.2) {
        if (d > 0.0) ++crossings_;
        lastCrossingTime_ = t[i];
      } else if (dt > 1.2) {
        // Signal lost: start over from this crossing, keeping the periods.
        crossings_ = 1;
        lastCrossingTime_ = lastBeatTime_ = t[i];
        rate_ = 0.0;
      }
      if (crossings_ >= 2) {
        const double p = t[i] - lastBeatTime_;
        if (period_ == 0.0) {
          period_ = p;
          averagePeriod_ = p;
        } else if (averagePeriod_ != 0.0) {
          averagePeriod_ = 0.8 * averagePeriod_ + 0.2 * p;
          if (std::fabs(p - averagePeriod_) / averagePeriod_ < 0.3) period_ = 0.2 * period_ + 0.8 * p;
        }
        if (period_ > 0.0) rate_ = 60.0 / period_;
        crossings_ = 1;
        lastBeatTime_ = t[i];
      }
    }
    if (d != 0.0) lastDeviation_ = d;
  }
}
