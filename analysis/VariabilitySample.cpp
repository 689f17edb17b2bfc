#include "analysis/VariabilitySample.h"

#include <cmath>

#include "analysis/VariabilityInfo.h"

namespace {

// The chart scans step their abscissae as 32-bit reals, each sum rounded back
// to 32 bits, so that they meet the analysis's bins where it does.
float Step(float x, double step) { return static_cast<float>(static_cast<double>(x) + step); }

// The histogram and the density are shown over the intervals the variation
// range is searched in.
constexpr float kShownFrom = static_cast<float>(VariabilityInfo::kRangeLow);
constexpr float kShownTo = static_cast<float>(VariabilityInfo::kRangeHigh);

double LastBeatTime(const VariabilityInfo& info) { return info.IntervalAt(info.Count() - 1).time; }

}  // namespace

int64_t InitialSampleX(const VariabilityInfo& info, int kind, double start, double end) {
  switch (kind) {
    case kSampleSeconds:
      return static_cast<int64_t>(std::trunc(end - start));
    case kSampleBeats:
      return info.IndexAtTime(static_cast<float>(end)) - info.IndexAtTime(static_cast<float>(start));
    default:
      return 0;
  }
}

int64_t MaxSampleX(const VariabilityInfo& info, int kind, double start) {
  switch (kind) {
    case kSampleSeconds:
      return static_cast<int64_t>(std::trunc(LastBeatTime(info) - start));
    case kSampleBeats:
      return info.Count() - info.IndexAtTime(static_cast<float>(start)) - 1;
    default:
      return 0;
  }
}

SampleRange ResolveSample(const VariabilityInfo& info, int kind, double start, double end, int64_t x) {
  SampleRange r;
  r.start = start;
  r.end = end;
  r.x = x;
  if (kind == kSampleSeconds) {
    const double last = LastBeatTime(info);
    r.end = start + static_cast<double>(x);
    if (r.end > last) {
      r.x = static_cast<int64_t>(std::trunc(last - start));
      r.corrected = true;
      r.end = last;
    }
  } else if (kind == kSampleBeats) {
    const int64_t f = info.IndexAtTime(static_cast<float>(start));
    // Compared as differences, so that no X can overflow the sum.
    int64_t e;
    if (x > info.Count() - f) {
      e = info.Count();
      r.x = e - f - 1;
      r.corrected = true;
    } else {
      e = x < -f ? 0 : f + x;
    }
    const int index = static_cast<int>(e - 1);
    r.end = info.IntervalAt(index).time;
  }
  r.first = info.IndexAtTime(static_cast<float>(r.start));
  r.last = info.IndexAtTime(static_cast<float>(r.end));
  return r;
}

std::vector<ChartPoint> RhythmogramBars(const VariabilityInfo& info, int first, int last, double start) {
  std::vector<ChartPoint> bars;
  if (first < 0) first = 0;
  if (last > info.Count()) last = info.Count();
  if (last > first) bars.reserve(static_cast<size_t>(last - first));
  const auto& list = info.Intervals();
  for (int j = first; j < last; ++j) {
    const IntervalRecord& r = list[static_cast<size_t>(j)];
    bars.push_back({r.time - start, r.interval});
  }
  return bars;
}

std::vector<ChartPoint> ScatterPoints(const VariabilityInfo& info, int first, int last) {
  std::vector<ChartPoint> points;
  if (first < 0) first = 0;
  if (last > info.Count() - 1) last = info.Count() - 1;
  if (last > first) points.reserve(static_cast<size_t>(last - first));
  const auto& list = info.Intervals();
  for (int j = first; j < last; ++j)
    points.push_back({list[static_cast<size_t>(j)].interval, list[static_cast<size_t>(j) + 1].interval});
  return points;
}

std::vector<ChartPoint> HistogramBars(const VariabilityInfo& info) {
  std::vector<ChartPoint> bars;
  for (float g = kShownFrom; g <= kShownTo; g = Step(g, VariabilityInfo::kBinWidth))
    bars.push_back({g, info.HistogramAt(g)});
  return bars;
}

std::vector<ChartPoint> DensityCurve(const VariabilityInfo& info) {
  std::vector<ChartPoint> curve;
  for (float g = kShownFrom; g <= kShownTo; g = Step(g, 0.003)) curve.push_back({g, info.DensityAt(g)});
  return curve;
}

std::vector<ChartPoint> PowerSpectrum(const VariabilityInfo& info) {
  std::vector<ChartPoint> curve;
  for (float f = 0.0f; f < static_cast<float>(VariabilityInfo::kBandTop); f = Step(f, 0.001))
    curve.push_back({f, info.PowerAt(f)});
  return curve;
}

int SpectrumBand(double frequency) {
  if (frequency < VariabilityInfo::kUlfVlfEdge) return VariabilityInfo::kUlf;
  if (frequency < VariabilityInfo::kVlfLfEdge) return VariabilityInfo::kVlf;
  if (frequency < VariabilityInfo::kLfHfEdge) return VariabilityInfo::kLf;
  return VariabilityInfo::kHf;
}
