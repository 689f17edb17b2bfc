// Live heart rate from the cleaned pulse wave: one beat per period, found by
// crossings of an exponential baseline, the period smoothed and rejected as an
// outlier when it strays from a slow average. Fed in batches, oldest first;
// rate() is 0 until a period has been measured and again after a signal loss
// (crossings more than 1.2 s, or 1.2 average periods if longer, apart). No
// lock: one thread.
//
// A finger wave's diastolic wave often rises above the baseline too, so each
// beat crosses it upward twice. Only the systolic upstroke counts: an upward
// crossing is a beat when it comes at least kRefractory of the average period
// after the last beat and its wave then rises to kBand of the recent pulse
// height above the baseline (the height of the recent beats' waves, fading
// with the time constant kHeightMemory). The beat keeps the time of its
// crossing, so a wave without a diastolic crossing is measured as by crossings
// alone. Three more details keep the rate within a few per cent from 40 to 200
// per minute: the crossing time is interpolated between the two samples that
// straddle the baseline, a batch's first sample is compared with the last of
// the batch before, and the first period runs from the first beat rather than
// from the first sample.
//
// The first beats after a start (or a signal loss) can give a rate far off
// while the baseline and the pulse height settle; settled() says when the rate
// can be shown: kSettlePeriods periods in a row agreed with the smoothed
// period within kSettleTolerance. It stays so until the signal is lost.
#pragma once

class HeartRateEstimator {
public:
  static constexpr double kRefractory = 0.4;
  static constexpr double kBand = 0.65;
  static constexpr double kHeightMemory = 2.0;  // seconds
  static constexpr double kLossPeriods = 1.2;  // signal lost: no crossing for this many periods
  static constexpr int kSettlePeriods = 3;
  static constexpr double kSettleTolerance = 0.15;

  HeartRateEstimator() = default;

  // Feeds n samples (times in seconds); nothing happens for a missing array or
  // n < 1.
  void Update(const double* times, const double* values, int n);

  // Beats per minute; 0 while none has been measured.
  double rate() const { return rate_; }
  // Whether rate() is to be trusted (see above); false until then.
  bool settled() const { return settled_; }
  double period() const { return period_; }
  double averagePeriod() const { return averagePeriod_; }
  double baseline() const { return baseline_; }
  // The recent height of the pulse wave above the baseline.
  double pulseHeight() const { return pulseHeight_; }

private:
  void Upstroke(double time);
  double HeightAt(double time) const;
  void CloseWave(double time);
  void Beat(double time);

  bool started_ = false;
  double lastDeviation_ = 0.0;
  double lastBeatTime_ = 0.0;
  double lastCrossingTime_ = 0.0;
  double period_ = 0.0;
  int crossings_ = 0;
  double baseline_ = 0.0;
  double averagePeriod_ = 0.0;
  double rate_ = 0.0;
  int agreeing_ = 0;  // periods in a row near the smoothed period
  bool settled_ = false;
  bool hasPrevious_ = false;     // the last sample of the batch before
  double previousValue_ = 0.0;
  double previousTime_ = 0.0;
  bool lastCrossingUp_ = false;
  bool armed_ = false;           // an upstroke waiting to rise into the band
  double upstrokeTime_ = 0.0;
  double lobePeak_ = 0.0;        // highest deviation since the last upward crossing
  bool beatWave_ = false;        // the wave above the baseline began a beat
  double pulseHeight_ = 0.0;
  double pulseHeightTime_ = 0.0;
};
