// The stretches of a stored pulse wave that cannot hold beats, and how well
// each beat matches the typical beat around it. Used by the beat detector
// (analysis/PulseBeatDetector.h), which feeds it one processing window at a
// time, so that a day of recording costs the list of spans and nothing more.
// No lock: one thread; nothing throws; any input (not finite included) gives
// spans and qualities without NaN.
//
// Flat line and clipping, scanned in blocks of kBlockSeconds of the wave:
//   - flat: the wave stays within kFlatRange (two steps of the 10-bit
//     converter) for at least kFlatSeconds, as when the sensor delivers a
//     constant value;
//   - clipped: blocks in a row for at least kClipSeconds, each with at least
//     kClipSamples at the converter's limits (raw 0 and 1023, stored as
//     (raw - 512)/512 = -1 and +0.998), with kClipMargin added on both sides,
//     so that the beats cut off at its ends lie inside the span (a top cut off
//     for a moment leaves the beat's upstroke and is kept);
//   - spans closer than kMergeGap are one span (a few samples between two flat
//     stretches are no beat).
// Beat quality by template matching, after Orphanidou C, Bonnici T, Charlton P,
// Clifton D, Vallance D, Tarassenko L (2015), "Signal-quality indices for the
// electrocardiogram and photoplethysmogram: derivation and applications to
// wireless monitoring", IEEE JBHI 19(3):832-838, and Li Q, Clifford GD (2012),
// "Dynamic time warping and machine learning for signal quality assessment of
// pulsatile signals", Physiol Meas 33:1491-1501: each beat's stretch of the wave
// (kSnippetPoints points, kSnippetBefore seconds before its steepest rise to
// kSnippetAfter after it) is correlated with the average of the beats of its
// processing window (each scaled to zero mean and unit deviation first); the
// correlation coefficient, clamped to 0 ... 1, is the beat's quality. A beat
// holds an interval when its quality is at least kMinCorrelation and the
// median quality of the beats around it (kQualityNeighbours either side, the
// beat included) at least kMinMedianCorrelation: Orphanidou's threshold for an
// acceptable pulse signal, taken over a few beats instead of the mean over 10
// s, so that a few odd beats (premature ones among them) leave their
// neighbours usable while a stretch of movement, where some beats match by
// chance, is rejected as a whole. The single-beat threshold is our own: below
// it a beat is not shaped like a pulse at all. Runs of beats that hold no
// interval become a "motion" span, or a "dropout" span when their height is
// below kDropoutHeight of the good beats around them (a sensor that has lost
// the finger shows noise only); so does a stretch of more than
// max(kMaxGap seconds, kGapBeats median intervals) without a good beat.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/BeatList.h"

class SignalQuality {
public:
  static constexpr double kBlockSeconds = 0.1;
  static constexpr double kFlatRange = 2.0 / 512;   // signal units
  static constexpr double kFlatSeconds = 0.5;
  static constexpr double kLowRail = -1.0 + 1.5 / 512;  // raw 1 and below
  static constexpr double kHighRail = 1.0 - 2.5 / 512;  // raw 1022 and above
  static constexpr int kClipSamples = 3;        // of a block
  static constexpr double kClipSeconds = 0.25;  // blocks in a row at a limit
  static constexpr double kClipMargin = 0.1;    // seconds
  static constexpr double kMergeGap = 0.5;     // seconds
  static constexpr int kSnippetPoints = 24;
  static constexpr double kSnippetBefore = 0.12, kSnippetAfter = 0.36;  // seconds
  static constexpr double kMinCorrelation = 0.4;        // of one beat
  static constexpr double kMinMedianCorrelation = 0.86;  // of the beats around
  static constexpr size_t kQualityNeighbours = 2;        // either side
  static constexpr double kDropoutHeight = 0.1;          // of the good beats around
  static constexpr size_t kHeightNeighbours = 8;         // either side
  static constexpr double kMaxGap = 2.0;                 // seconds
  static constexpr double kGapBeats = 3.0;               // median intervals

  explicit SignalQuality(double sampleRate = 100.0);

  // Scans samples [from, to) of a window (times increasing, following the
  // samples scanned before) for flat and clipped stretches.
  void Scan(const double* times, const double* values, int from, int to);
  // Closes a flat or clipped stretch still open at the end of the recording.
  void FinishScan();
  // Flat and clipped spans found so far, in time order.
  const std::vector<UnusableSpan>& Spans() const { return spans_; }
  void Reset();

  // The qualities of the beats of one window: `at` are the sample indexes of
  // their steepest rises, `weights` says which beats form the template (a
  // non-zero weight each). Writes count qualities 0 ... 1.
  void Correlate(const double* values, int n, const int* at, const double* weights, int count, double* quality);

  // From the beats found (time order, with their heights) to the spans where
  // no good beat lies: appends motion and dropout spans to `spans`, then sorts
  // and merges all of them. first and last: the recording's first and last
  // sample times.
  static void AddBeatSpans(const std::vector<DetectedBeat>& beats, const std::vector<double>& heights, double first,
                           double last, std::vector<UnusableSpan>* spans);

  // Whether t lies in one of the spans (sorted, not overlapping), walking
  // forward from *cursor, which the caller keeps between increasing times.
  static bool Inside(const std::vector<UnusableSpan>& spans, double t, size_t* cursor);

private:
  void Add(double from, double to, SpanReason reason);
  void CloseFlat();
  void CloseClip();

  int block_;                      // samples
  int stride_;                     // samples between snippet points
  int before_;                     // snippet points before the steepest rise
  std::vector<UnusableSpan> spans_;
  // The flat stretch being followed.
  bool flatOpen_ = false;
  double flatFrom_ = 0, flatTo_ = 0, flatMin_ = 0, flatMax_ = 0;
  // The stretch at a limit being followed.
  bool clipOpen_ = false;
  double clipFrom_ = 0, clipTo_ = 0;
  std::vector<double> snippets_, scales_, template_;
};
