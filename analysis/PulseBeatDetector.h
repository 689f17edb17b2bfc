// Individual beats of a stored pulse wave, each with its fiducial point and
// quality, the stretches of the wave that cannot hold beats, and the
// beat-to-beat intervals. Feed the samples of a record in order (any batch
// size, the same result), call Finish(), then read the beats. Memory stays
// bounded by two processing windows (about two minutes of samples each) plus
// the list of beats and spans, so a whole day of recording costs a few
// megabytes. No lock: one thread; nothing throws, bad samples (not finite) are
// read as 0.
//
// The detector is the "two event-related moving averages" method of
// Elgendi M, Norton I, Brearley M, Abbott D, Schuurmans D (2013), "Systolic peak
// detection in acceleration photoplethysmograms measured from emergency
// responders in tropical conditions", PLoS ONE 8(10):e76585 (method IV, applied
// to the pulse wave itself, as in Charlton PH et al. (2022) Physiol Meas
// 43:085007):
//   - band-pass 0.5 ... 8 Hz, second-order Butterworth run forward and backward
//     (zero phase; analysis/Biquad.h);
//   - negative values clipped to 0, the rest squared;
//   - a moving average over W1 = 111 ms (the systolic peak) and one over
//     W2 = 667 ms (the beat), both centred;
//   - blocks of interest where the first exceeds the second plus an offset of
//     beta = 0.02 times the mean of the squared signal (the mean taken over the
//     processing window);
//   - blocks narrower than W1 dropped; the largest maximum of each block is a
//     systolic peak.
// Where a window's beats come faster than 120 per minute (a child's), the
// band's low edge is raised to 1 Hz: breathing at 0.5 ... 1 Hz would otherwise
// move the lowest beats of a breath below the zero line, where they raise no
// block.
// Rules of our own follow, because a finger wave's diastolic wave can raise a
// block of its own: of two peaks closer than the refractory time (0.25 s) the
// lower is dropped; a peak lower than kDominance of the one before it and
// nearer to that one than kDiastolicShare of the way to the next is that
// beat's diastolic wave and is dropped (a weak beat between strong ones lies
// about halfway and stays); a ripple lower than kRipple of both neighbours is
// dropped. These compare a peak with its neighbours only, never with a running
// level, so a stretch of noise or a weak signal before a beat does not let its
// diastolic wave through. A neighbour may be missing, beside a dropout or
// after a premature beat's pause: a dropped peak comes back when the peaks
// kept leave a gap of at least kGapShare of the usual interval (the median of
// the ten around) and it lies at least kPrematureShare of that interval from
// both ends of the gap, where no diastolic wave lies.
// Last, a peak higher than kArtefactHeight times the median of the well-shaped
// peaks around it is taken for a movement artefact and dropped.
// Candidates on flat or clipped stretches, and rises from a converter limit,
// are dropped (nothing there is a beat); beats in movement or dropout spans
// are reported with their low quality, for the correction to mark them as
// artefacts (analysis/SignalQuality.h says how spans and qualities are found).
// A beat's time is its systolic peak: the maximum of the stored wave within
// its block, refined by the vertex of a least-squares parabola through the
// samples within 30 ms. Its fiducial, between which the intervals are
// measured, is the maximum slope of the upstroke (the maximum of the
// five-point derivative between the foot and the peak, refined by a parabola),
// among the points with the least jitter against ECG-derived intervals in
// Peralta E, Lazaro J, Bailon R, Marozas V, Gil E (2019), "Optimal fiducial
// points for pulse rate variability analysis from forehead and finger
// photoplethysmographic signals", Physiol Meas 40:025007, and in Charlton et
// al. (2022); a broad, flat-topped systolic peak leaves its maximum to the
// noise but not its upstroke.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/BeatList.h"
#include "analysis/Biquad.h"
#include "analysis/SignalQuality.h"

class PulseBeatDetector {
public:
  static constexpr double kRefractory = 0.25;       // seconds
  static constexpr double kDominance = 0.7;         // of the peak before
  static constexpr double kDiastolicShare = 0.45;   // of the way to the peak after
  static constexpr double kRipple = 0.3;            // of both neighbours
  static constexpr double kDominanceWindow = 1.0;   // seconds either side
  static constexpr double kGapShare = 1.3;         // of the usual interval
  static constexpr double kPrematureShare = 0.5;   // of the usual interval
  static constexpr double kArtefactHeight = 3.0;    // of the median of the neighbours
  static constexpr size_t kArtefactNeighbours = 4;  // either side
  static constexpr const char* kFiducialName = "maximum slope of the upstroke";

  // sampleRate: samples per second of the wave (the record's 100).
  explicit PulseBeatDetector(double sampleRate = 100.0);

  // Appends n samples, oldest first; times in seconds, increasing.
  void Feed(const double* times, const double* values, int n);
  // Processes what is left; Beats() is complete afterwards. Feeding after
  // Finish() starts nothing new: call Reset() first.
  void Finish();
  void Reset();

  // Systolic peak times in seconds, increasing (complete after Finish()), one
  // for each of Detected().
  const std::vector<double>& Beats() const { return beats_; }
  // Every beat with its fiducial time and quality, and the spans of the wave
  // that cannot hold beats (complete after Finish()).
  const std::vector<DetectedBeat>& Detected() const { return detected_; }
  const std::vector<UnusableSpan>& Spans() const { return spans_; }

private:
  struct Candidate {
    double time;
    double height;    // of the band-passed wave
    double fiducial;  // the steepest point of the upstroke, seconds
    double quality;   // 0 ... 1, the correlation with the window's typical beat
    double amplitude; // peak above foot, of the stored wave
    double foot;      // time of the lowest sample before the rise
  };
  struct Rise {
    double time;  // of the steepest rise; the peak's when there is none
    int index;    // its sample
    double foot;  // the lowest value before it
    double footTime;
    bool whole;   // false: a peak on the first samples of the recording, with no rise
  };
  // The steepest rise before the peak at sample `at`, the search beginning
  // after sample `before` (-1: none); first: the window begins the recording.
  Rise Upstroke(const double* times, const double* values, int n, int at, int before, bool first) const;
  // Samples in one processing window: a step and its margins either side.
  size_t Window() const { return static_cast<size_t>(step_) + 2 * static_cast<size_t>(margin_); }
  // One window: the first of the recording, the last, or one left over.
  void ProcessWindow(bool last);
  // Two consecutive windows from the middle of the recording, filtered
  // together.
  void ProcessPair();
  // The band-passed wave of one window, with `pre` samples of reflected
  // wave before it where it begins the recording.
  void Filter(const double* values, int n, bool first, bool last, double lowCut, std::vector<double>* out,
              int* pre) const;
  // The candidate peaks of one window from its band-passed wave.
  void FindPeaks(const double* times, const double* values, const double* band, int n, bool first, bool last);
  // The peaks of one window from its band-passed wave, with their quality;
  // the window's flat and clipped stretches.
  void Detect(const double* times, const double* values, const double* band, int n, bool first, bool last);

  double rate_;
  int w1_, w2_;           // moving-average widths, samples (odd)
  int margin_, step_;     // samples
  int footSearch_;        // samples before a peak to look for its foot
  int fitHalf_;           // samples either side of a peak for its parabola
  int padding_;           // samples of reflected wave at the ends of the recording
  std::vector<double> times_, values_;  // the unprocessed window
  bool firstWindow_ = true;
  bool finished_ = false;
  std::vector<Candidate> candidates_;
  std::vector<double> beats_;
  std::vector<DetectedBeat> detected_;
  std::vector<UnusableSpan> spans_;
  SignalQuality quality_;
  double firstTime_ = 0, lastTime_ = 0;
  bool anyTime_ = false;
  // Scratch, reused across windows.
  std::vector<double> padded_, fast_, sums_, heights_, weights_, qualities_;
  std::vector<int> riseAt_;
  // Two windows side by side, a sample of each.
  using Lanes = BiquadLanes;
  std::vector<Lanes> pairs_;
};

// The intervals between successive beats, each checked as physiologically
// plausible: from kMinInterval to kMaxInterval seconds, and differing by no
// more than kMedianFraction from the median of the (up to ten) nearest
// plausible intervals around it, five on either side, so that the two halves
// of a beat split by an artefact do not outvote the intervals next to them.
// An interval that fails either rule is left out and counted.
struct BeatInterval {
  double time;      // the later beat, seconds
  double interval;  // seconds
};

struct BeatIntervals {
  static constexpr double kMinInterval = 0.25;  // 240 per minute
  static constexpr double kMaxInterval = 2.0;   // 30 per minute
  static constexpr double kMedianFraction = 0.2;

  std::vector<BeatInterval> accepted;
  int rejected = 0;

  static BeatIntervals From(const std::vector<double>& beatTimes);
};
