#include "analysis/HeartRateEstimator.h"

#include <algorithm>
#include <cmath>

void HeartRateEstimator::Update(const double* t, const double* v, int n) {
  if (!t || !v || n < 1) return;
  if (!started_) {
    started_ = true;
    lastCrossingTime_ = lastBeatTime_ = t[0];
    baseline_ = 0.0;
  }
  for (int i = 0; i < n; ++i) baseline_ = 0.99 * baseline_ + 0.01 * v[i];

  // The first sample of a batch is compared with the last one of the batch
  // before: a beat whose upstroke crosses the baseline just between two
  // batches would otherwise be lost (and lost again at every beat while the
  // rate and the batches keep step).
  int from = 1;
  if (hasPrevious_) from = 0;
  else lastDeviation_ = v[0] - baseline_;
  for (int i = from; i < n; ++i) {
    const double d = v[i] - baseline_;
    const double previousValue = i > 0 ? v[i - 1] : previousValue_;
    const double previousTime = i > 0 ? t[i - 1] : previousTime_;
    if (d * lastDeviation_ < 0.0) {
      const double dt = t[i] - lastCrossingTime_;
      // Below 50 per minute the wave can rest under the baseline for more than
      // 1.2 s between beats: the gap that means a lost signal grows with the
      // average period there.
      const double lost = std::max(1.2, kLossPeriods * averagePeriod_);
      // Where between the two samples the wave met the baseline: at 200 per
      // minute one sample step is 3 % of the period.
      const double before = previousValue - baseline_;
      const double at = before * d < 0.0 ? previousTime + (t[i] - previousTime) * before / (before - d) : t[i];
      if (dt > 0.1 && dt < lost) {
        if (d > 0.0) Upstroke(at);
        else CloseWave(t[i]);
        lastCrossingTime_ = t[i];
        lastCrossingUp_ = d > 0.0;
      } else if (dt > lost) {
        // Signal lost: start over from this crossing, keeping the periods.
        crossings_ = 1;
        lastCrossingTime_ = lastBeatTime_ = t[i];
        lastCrossingUp_ = d > 0.0;
        rate_ = 0.0;
        agreeing_ = 0;
        settled_ = false;
        armed_ = false;
        beatWave_ = false;
        lobePeak_ = 0.0;
      } else if (dt <= 0.1 && d > 0.0) {
        // Close crossings count as one where they are noise on a crossing; but
        // a rise just after a wave has sunk below the baseline can be the next
        // beat's upstroke following its predecessor's diastolic wave, and of
        // noisy crossings before a rise the last one times it.
        if (!lastCrossingUp_) {
          Upstroke(at);
          lastCrossingTime_ = t[i];
          lastCrossingUp_ = true;
        } else if (armed_) {
          upstrokeTime_ = at;
        }
      }
    }
    if (d > lobePeak_) lobePeak_ = d;
    // An armed upstroke becomes a beat once its wave rises into the band; the
    // beat keeps the time of its baseline crossing.
    if (armed_ && d > 0.0 && d >= kBand * HeightAt(t[i])) {
      armed_ = false;
      beatWave_ = true;
      if (++crossings_ >= 2) {
        Beat(upstrokeTime_);
      } else if (period_ == 0.0) {
        // The first period runs from the first beat, not from the first
        // sample: measured from the start it can be nearly two periods long,
        // which at 40 per minute the outlier rule takes over 10 s to undo.
        lastBeatTime_ = upstrokeTime_;
      }
    }
    if (d != 0.0) lastDeviation_ = d;
  }
  hasPrevious_ = true;
  previousValue_ = v[n - 1];
  previousTime_ = t[n - 1];
}

void HeartRateEstimator::Upstroke(double time) {
  // A beat's upstroke, unless it comes too soon after the last beat to be
  // anything but that beat's diastolic wave.
  armed_ = averagePeriod_ == 0.0 || time - lastBeatTime_ >= kRefractory * averagePeriod_;
  upstrokeTime_ = time;
  lobePeak_ = 0.0;
}

double HeartRateEstimator::HeightAt(double time) const {
  if (pulseHeight_ == 0.0) return 0.0;
  return pulseHeight_ * std::exp(-(time - pulseHeightTime_) / kHeightMemory);
}

void HeartRateEstimator::CloseWave(double time) {
  // The pulse height follows a higher beat at once and a lower one by halves;
  // between beats it fades, so that a weaker stretch or the end of an artefact
  // lowers the band within a few seconds.
  if (beatWave_) {
    const double height = HeightAt(time);
    pulseHeight_ = lobePeak_ >= height ? lobePeak_ : 0.5 * (height + lobePeak_);
    pulseHeightTime_ = time;
  }
  armed_ = false;
  beatWave_ = false;
  lobePeak_ = 0.0;
}

void HeartRateEstimator::Beat(double time) {
  const double p = time - lastBeatTime_;
  if (period_ == 0.0) {
    period_ = p;
    averagePeriod_ = p;
  } else if (averagePeriod_ != 0.0) {
    averagePeriod_ = 0.8 * averagePeriod_ + 0.2 * p;
    if (std::fabs(p - averagePeriod_) / averagePeriod_ < 0.3) period_ = 0.2 * period_ + 0.8 * p;
  }
  if (period_ > 0.0) rate_ = 60.0 / period_;
  // The rate stands for the beats only when they keep saying the same: a
  // first period measured on an unsettled baseline holds the smoothed one off
  // until the average has caught up.
  if (period_ > 0.0 && std::fabs(p - period_) < kSettleTolerance * period_) {
    if (++agreeing_ >= kSettlePeriods) settled_ = true;
  } else {
    agreeing_ = 0;
  }
  crossings_ = 1;
  lastBeatTime_ = time;
}
