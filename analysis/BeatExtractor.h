// Beat marking over a stored pulse wave, independent of where the samples come
// from: each sample arrives with the heart rate stored in the record at that
// moment (0 while none is known). A beat is an upward crossing of the threshold
// (exponential baseline - 0.1) at least half a beat period after the previous
// one; its interval is 60 / the stored rate. The comparison starts afresh at
// the first sample after construction or Reset() only. The record reader feeds
// every sample of a record through one extractor to build the interval list.
// No lock: one thread.
#pragma once

// One extracted beat, as the variability analysis keeps it.
struct IntervalRecord {
  float time;      // seconds on the record clock
  float rate;      // stored heart rate at the beat, beats per minute (never 0)
  float interval;  // 60 / rate, seconds
};

class BeatExtractor {
public:
  BeatExtractor() = default;

  // Back to the state before the first sample.
  void Reset();
  // Feeds one sample with the current stored rate; true when it marks a beat,
  // which is then written to *beat (when given).
  bool Feed(double time, double value, double rate, IntervalRecord* beat);

private:
  bool started_ = false;
  double baseline_ = 0.0;
  double previous_ = 0.0;
  double lastBeatTime_ = 0.0;
  double smoothedRate_ = 0.0;
};
