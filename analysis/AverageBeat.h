// The average beat of a fragment: the kept beats of good quality (a cycle's
// quality is the lower of its two beats'), each cut from its onset to the next
// beat's onset (analysis/ContourPoints.h, the onset rule), the straight line
// between the two onsets taken off (so that baseline wander does not tilt the
// contour), resampled by a band-limited (Lanczos) interpolation to the median
// cycle length, and averaged sample by sample with its standard deviation. A
// cycle whose Pearson correlation with the first average is below
// minCorrelation (an ectopic or a disturbed beat) is left out and counted, and
// the average is taken again without it, on a grid kAverageOversampling times
// finer than the wave's: the beats' onsets fall at different fractions of a
// sample, so together they resolve a notch or a peak narrower than a sample
// step, which a fast pulse at 100 samples per second has (ensemble averaging
// of aligned beats: Sörnmo L, Laguna P (2005) Bioelectrical Signal Processing
// in Cardiac and Neurological Applications, Academic Press, ch. 4: ensemble
// averaging and latency correction; here the beats are aligned on their
// onsets, each at its own fraction of a sample). Pure functions of their
// arguments; any one thread; nothing throws. With no usable beat the result
// is empty and says why.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "analysis/BeatList.h"
#include "analysis/ContourPoints.h"

constexpr double kReferenceLength = 0.03;  // of the median cycle
constexpr double kAverageOversampling = 4.0;  // samples of the average a sample of the wave

struct AverageBeatSettings {
  // Beats of lower quality (BeatList.h, 0 ... 1) do not enter.
  double minQuality = 0.5;
  // Pearson correlation with the first average below which a beat is left out.
  double minCorrelation = 0.9;
  // The average reaches this share of the cycle before the onset and after the
  // next onset, so that the next upstroke is on it.
  double margin = 0.25;
  // Cycles outside these lengths are not beats (240 and 30 per minute).
  double minCycle = kMinCycle;
  double maxCycle = kMaxCycle;
};

struct AverageBeat {
  // Samples per second of mean and sd: kAverageOversampling times the wave's,
  // scaled so that the median cycle is a whole number of samples.
  double sampleRate = 0.0;
  double cycle = 0.0;       // seconds: the median onset-to-onset length
  int onsetIndex = 0;       // the sample of the onset; the next onset is onsetIndex + cycle * sampleRate
  std::vector<double> mean;  // signal units above the line between the onsets
  std::vector<double> sd;
  int candidates = 0;       // whole cycles of kept beats in the fragment
  int lowQuality = 0;       // left out for their quality
  int unlike = 0;           // left out for their correlation
  int used = 0;
  // The reference beat: of the used beats whose cycle is within
  // kReferenceLength of the median (all used beats when none is), the one
  // most like the average. The average is laid on it to show its points on
  // the record: its onset on the record clock, its cycle's length in seconds
  // and its onset level.
  double referenceOnset = 0.0;
  double referenceLength = 0.0;
  double referenceLevel = 0.0;
  std::vector<double> onsets;  // of the used beats, seconds on the record clock
  std::string reason;          // why it is empty

  bool Empty() const { return used == 0; }
  // Seconds from the onset of sample i.
  double TimeAt(size_t i) const { return (static_cast<double>(i) - onsetIndex) / sampleRate; }
};

// The wave is sampled evenly at sampleRate from startTime; beats (on the same
// clock) outside [from, to] and cycles that cross an unusable span are not used.
AverageBeat ComputeAverageBeat(const double* values, size_t n, double sampleRate, double startTime,
                               const BeatList& beats, double from, double to,
                               const AverageBeatSettings& settings = AverageBeatSettings());

// The contour points of a fragment as the views and the command line propose
// them: on its average beat, or, when that has no whole cycle and
// `singleAllowed`, on its single beat. The points are laid on the record: the
// average's cycle on its reference beat's cycle (times scaled by their
// lengths), its heights above that beat's onset level. The indexes of the
// average beat come from proposal.points, in its own frame.
struct FragmentContour {
  double from = 0.0, to = 0.0;  // the fragment, seconds on the record clock
  AverageBeat average;
  ContourProposal proposal;
  bool single = false;
  double times[5] = {};       // seconds on the record clock, B1 first
  double amplitudes[5] = {};  // signal units
};

// times/values: the fragment's samples, evenly spaced, increasing times.
FragmentContour ProposeOnFragment(const double* times, const double* values, size_t n, const BeatList& beats,
                                  double from, double to, bool singleAllowed);

// Samples per second from the median step of the first 2000 times; 0 when
// there are fewer than two or the steps do not increase.
double MedianSampleRate(const double* times, size_t n);

// One window of the contour trend: the points proposed on its average beat
// (seconds from the onset and heights in the average's frame) and the indexes
// that build on them; ok false with the reason when the window has no
// average beat or no proposal.
struct ContourTrendWindow {
  double from = 0.0, to = 0.0;
  bool ok = false;
  std::string reason;
  int used = 0;
  std::array<double, 5> times{}, amplitudes{};
  ContourIndexes indexes;
};

// The windows of a trend: `count` windows of `every` seconds from `from`, the
// last one ending at `to` and so maybe shorter; none when the span or `every`
// is not a positive finite number or there would be more than ten million.
struct ContourTrendPlan {
  ContourTrendPlan(double from, double to, double every);
  size_t count = 0;
  double From(size_t k) const;
  double To(size_t k) const;

 private:
  double from_, to_, every_;
};

// One window of the trend from the samples that cover it (evenly spaced,
// increasing times; those outside from ... to are not used) and the beats in
// time order. heightCm as for ComputeContourIndexes.
ContourTrendWindow ComputeContourWindow(const double* times, const double* values, size_t n,
                                        const BeatList& sortedBeats, double from, double to, int heightCm);

// The contour trend of a record: the average beat of every window of the plan
// of from, to and every, with its proposal. Pure; any one thread. `progress`, when given, hears (windows done, windows in all)
// after each window and stops the work by returning false; the windows done
// so far come back. heightCm as for ComputeContourIndexes.
std::vector<ContourTrendWindow> ComputeContourTrend(const double* times, const double* values, size_t n,
                                                    const BeatList& beats, double from, double to, double every,
                                                    int heightCm,
                                                    const std::function<bool(size_t, size_t)>& progress = {});
