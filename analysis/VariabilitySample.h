// Which intervals of a record the variability view analyses, and the points its
// charts draw, from the interval list and the last analysis of a
// VariabilityInfo. The sample is the marked fragment, X seconds from its start
// or X beats from its start; an X beyond the record is cut back to what the
// record holds. Pure functions of their arguments; nothing throws.
#pragma once

#include <cstdint>
#include <vector>

class VariabilityInfo;

enum SampleKind : int {
  kSampleMarked = 0,   // the marked fragment
  kSampleSeconds = 1,  // X seconds from the fragment's start
  kSampleBeats = 2,    // X beats from the fragment's start
};

struct SampleRange {
  double start = 0.0;  // seconds on the record clock
  double end = 0.0;
  int first = 0;  // interval indexes, both taken by the analysis
  int last = 0;
  int64_t x = 0;           // the X in force after any correction
  bool corrected = false;  // X went beyond the record and was cut back
};

// The X offered when a kind is chosen for the fragment start ... end: its whole
// seconds, or the beats between its ends; 0 for the marked fragment.
int64_t InitialSampleX(const VariabilityInfo& info, int kind, double start, double end);
// The largest sensible X from `start`: whole seconds to the last beat, or the
// beats that follow it; 0 for the marked fragment.
int64_t MaxSampleX(const VariabilityInfo& info, int kind, double start);
// The sample of `kind` for the marked fragment start ... end and X.
SampleRange ResolveSample(const VariabilityInfo& info, int kind, double start, double end, int64_t x);

struct ChartPoint {
  double x;
  double y;
};

// One bar per interval first ... last - 1: its time from `start` and its length.
std::vector<ChartPoint> RhythmogramBars(const VariabilityInfo& info, int first, int last, double start);
// Successive interval pairs (interval j, interval j + 1), j = first ... last - 1.
std::vector<ChartPoint> ScatterPoints(const VariabilityInfo& info, int first, int last);
// The histogram of the last analysis at 0.3, 0.35, ... 1.6 s: 27 bars.
std::vector<ChartPoint> HistogramBars(const VariabilityInfo& info);
// The smoothed density of the last analysis from 0.3 to 1.6 s in 0.003 s steps.
std::vector<ChartPoint> DensityCurve(const VariabilityInfo& info);
// The power spectrum of the last analysis from 0 to 0.5 Hz in 0.001 Hz steps.
std::vector<ChartPoint> PowerSpectrum(const VariabilityInfo& info);

// The spectral band of a frequency as the analysis sums it: 0 ULF (below
// 0.003 Hz), 1 VLF (below 0.04), 2 LF (below 0.15), 3 HF.
int SpectrumBand(double frequency);
