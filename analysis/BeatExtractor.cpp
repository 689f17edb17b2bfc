#include "analysis/BeatExtractor.h"

void BeatExtractor::Reset() { *this = BeatExtractor(); }

bool BeatExtractor::Feed(double t, double x, double rate, IntervalRecord* beat) {
  baseline_ = 0.99 * baseline_ + 0.01 * x;
  // Only the first sample starts the comparison: a later sample that happens to
  // be exactly 0 is an ordinary value, and restarting there would lose the beat
  // whose upstroke passes through it.
  if (!started_) {
    started_ = true;
    previous_ = x;
    lastBeatTime_ = t;
    smoothedRate_ = rate;
  }
  const double threshold = baseline_ - 0.1;
  bool marked = false;
  if (previous_ < threshold && threshold < x) {
    // Without a stored rate the crossing stays pending: it is examined again at
    // the next sample, as long as the wave stays above the threshold.
    if (rate == 0.0) return false;
    smoothedRate_ = 0.8 * smoothedRate_ + 0.2 * rate;
    if (smoothedRate_ > 0.0 && t - lastBeatTime_ > 30.0 / smoothedRate_) {
      if (beat) {
        beat->time = static_cast<float>(t);
        beat->rate = static_cast<float>(rate);
        beat->interval = static_cast<float>(60.0 / rate);
      }
      lastBeatTime_ = t;
      marked = true;
    }
  }
  previous_ = x;
  return marked;
}
