// Live heart rate from the cleaned pulse wave: one beat per period, found by
// crossings of an exponential baseline, the period smoothed and rejected as an
// outlier when it strays from a slow average. Fed in batches, oldest first;
// rate() is 0 until a period has been measured and again after a signal loss
// (crossings more than 1.2 s apart). No lock: one thread.
#pragma once

class HeartRateEstimator {
public:
  HeartRateEstimator() = default;

  // Feeds n samples (times in seconds); nothing happens for a missing array or
  // n < 1.
  void Update(const double* times, const double* values, int n);

  // Beats per minute; 0 while none has been measured.
  double rate() const { return rate_; }
  double period() const { return period_; }
  double averagePeriod() const { return averagePeriod_; }
  double baseline() const { return baseline_; }

private:
  bool started_ = false;
  double lastDeviation_ = 0.0;
  double lastBeatTime_ = 0.0;
  double lastCrossingTime_ = 0.0;
  double period_ = 0.0;
  int crossings_ = 0;
  double baseline_ = 0.0;
  double averagePeriod_ = 0.0;
  double rate_ = 0.0;
};
