#include "analysis/SignalQuality.h"

#include <algorithm>
#include <cmath>

namespace {

// Where two spans of different reasons become one, the stronger reason names
// it: a converter at its limit says more than a flat line, a flat line more
// than a lost pulse, a lost pulse more than movement.
int Strength(SpanReason r) {
  switch (r) {
    case SpanReason::Clipped: return 3;
    case SpanReason::Flat: return 2;
    case SpanReason::Dropout: return 1;
    case SpanReason::Motion: return 0;
  }
  return 0;
}

double MedianOf(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  const size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + m, v.end());
  return v[m];
}

// Seconds kept between a span and the beats that bound it.
constexpr double kSpanGuard = 0.02;

}  // namespace

SignalQuality::SignalQuality(double sampleRate) {
  const double rate = sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 100.0;
  block_ = std::max(1, static_cast<int>(kBlockSeconds * rate + 0.5));
  const double span = (kSnippetBefore + kSnippetAfter) * rate;
  stride_ = std::max(1, static_cast<int>(span / kSnippetPoints + 0.5));
  before_ = std::max(1, static_cast<int>(kSnippetBefore * rate / stride_ + 0.5));
}

void SignalQuality::Reset() {
  spans_.clear();
  flatOpen_ = false;
  clipOpen_ = false;
}

void SignalQuality::Add(double from, double to, SpanReason reason) {
  if (!spans_.empty() && from - spans_.back().to < kMergeGap) {
    UnusableSpan& last = spans_.back();
    last.from = std::min(last.from, from);
    last.to = std::max(last.to, to);
    if (Strength(reason) > Strength(last.reason)) last.reason = reason;
    return;
  }
  spans_.push_back(UnusableSpan{from, to, reason});
}

void SignalQuality::CloseFlat() {
  if (!flatOpen_) return;
  flatOpen_ = false;
  if (flatTo_ - flatFrom_ < kFlatSeconds) return;
  const bool rail = flatMax_ <= kLowRail || flatMin_ >= kHighRail;
  Add(flatFrom_, flatTo_, rail ? SpanReason::Clipped : SpanReason::Flat);
}

void SignalQuality::CloseClip() {
  if (!clipOpen_) return;
  clipOpen_ = false;
  if (clipTo_ - clipFrom_ >= kClipSeconds) Add(clipFrom_ - kClipMargin, clipTo_ + kClipMargin, SpanReason::Clipped);
}

void SignalQuality::FinishScan() {
  CloseClip();
  CloseFlat();
}

void SignalQuality::Scan(const double* times, const double* values, int from, int to) {
  for (int b = from; b < to; b += block_) {
    const int e = std::min(to, b + block_);
    double lo = values[b], hi = values[b];
    int low = 0, high = 0;
    for (int k = b; k < e; ++k) {
      const double v = values[k];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      low += v <= kLowRail;
      high += v >= kHighRail;
    }
    // A beat whose top or foot touches a limit for a moment keeps its
    // upstroke, where its fiducial lies: only a longer stretch at a limit
    // is unusable.
    if (low >= kClipSamples || high >= kClipSamples) {
      if (!clipOpen_) clipOpen_ = true, clipFrom_ = times[b];
      clipTo_ = times[e - 1];
    } else {
      CloseClip();
    }
    if (flatOpen_ && std::max(flatMax_, hi) - std::min(flatMin_, lo) <= kFlatRange) {
      flatTo_ = times[e - 1];
      flatMin_ = std::min(flatMin_, lo);
      flatMax_ = std::max(flatMax_, hi);
      continue;
    }
    CloseFlat();
    if (hi - lo <= kFlatRange) {
      flatOpen_ = true;
      flatFrom_ = times[b], flatTo_ = times[e - 1], flatMin_ = lo, flatMax_ = hi;
    }
  }
}

void SignalQuality::Correlate(const double* values, int n, const int* at, const double* weights, int count,
                              double* quality) {
  const int points = kSnippetPoints;
  snippets_.assign(static_cast<size_t>(count) * points, 0.0);
  template_.assign(points, 0.0);
  double totalWeight = 0;
  for (int i = 0; i < count; ++i) {
    double* s = snippets_.data() + static_cast<size_t>(i) * points;
    double mean = 0;
    for (int j = 0; j < points; ++j) {
      const int k = std::clamp(at[i] + (j - before_) * stride_, 0, n - 1);
      s[j] = values[k];
      mean += s[j];
    }
    mean /= points;
    double sq = 0;
    for (int j = 0; j < points; ++j) s[j] -= mean, sq += s[j] * s[j];
    const double scale = sq > 0 ? 1.0 / std::sqrt(sq / points) : 0.0;
    for (int j = 0; j < points; ++j) s[j] *= scale;
    if (weights[i] > 0 && scale > 0) {
      for (int j = 0; j < points; ++j) template_[j] += s[j];
      totalWeight += 1;
    }
  }
  double mean = 0, sq = 0;
  for (double v : template_) mean += v;
  mean /= points;
  for (double& v : template_) v -= mean, sq += v * v;
  const double scale = sq > 0 ? 1.0 / std::sqrt(sq / points) : 0.0;
  for (int i = 0; i < count; ++i) {
    const double* s = snippets_.data() + static_cast<size_t>(i) * points;
    double r = 0;
    for (int j = 0; j < points; ++j) r += s[j] * template_[j];
    r *= scale / points;
    quality[i] = totalWeight > 0 && std::isfinite(r) ? std::clamp(r, 0.0, 1.0) : 0.0;
  }
}

void SignalQuality::AddBeatSpans(const std::vector<DetectedBeat>& beats, const std::vector<double>& heights,
                                 double first, double last, std::vector<UnusableSpan>* spans) {
  const size_t n = beats.size();
  // A beat matches the typical one, and stands out of the noise: its height
  // at least kDropoutHeight of the median of the matching beats around it.
  std::vector<char> matching(n), usable(n);
  for (size_t i = 0; i < n; ++i) matching[i] = beats[i].quality >= kMinCorrelation;
  std::vector<double> around;
  for (size_t i = 0; i < n; ++i) {
    around.clear();
    for (size_t k = i >= kHeightNeighbours ? i - kHeightNeighbours : 0; k < std::min(n, i + kHeightNeighbours + 1); ++k)
      if (k != i && matching[k]) around.push_back(heights[k]);
    usable[i] = matching[i] && (around.empty() || heights[i] >= kDropoutHeight * MedianOf(around));
  }
  const auto good = [&](size_t i) { return usable[i] != 0; };
  std::vector<double> intervals;
  for (size_t i = 1; i < n; ++i)
    if (good(i) && good(i - 1)) intervals.push_back(beats[i].fiducialTime - beats[i - 1].fiducialTime);
  const double gap = std::max(kMaxGap, kGapBeats * MedianOf(intervals));

  std::vector<double> bad;
  const auto close = [&](double from, double to, double goodHeight) {
    if (to <= from) return;
    SpanReason reason = SpanReason::Dropout;
    if (!bad.empty()) reason = MedianOf(bad) < kDropoutHeight * goodHeight ? SpanReason::Dropout : SpanReason::Motion;
    spans->push_back(UnusableSpan{from, to, reason});
  };
  long previous = -1;  // the last good beat
  for (size_t i = 0; i < n; ++i) {
    if (!good(i)) {
      bad.push_back(heights[i]);
      continue;
    }
    const double from = previous >= 0 ? beats[previous].time + kSpanGuard : first;
    const double to = beats[i].fiducialTime - kSpanGuard;
    const double around = previous >= 0 ? 0.5 * (heights[previous] + heights[i]) : heights[i];
    const double since = previous >= 0 ? beats[i].fiducialTime - beats[previous].fiducialTime : to - first;
    if (!bad.empty() || since > gap) close(from, to, around);
    bad.clear();
    previous = static_cast<long>(i);
  }
  const double from = previous >= 0 ? beats[previous].time + kSpanGuard : first;
  if (!bad.empty() || (previous >= 0 && last - beats[previous].fiducialTime > gap))
    close(from, last, previous >= 0 ? heights[previous] : 0.0);

  std::sort(spans->begin(), spans->end(), [](const UnusableSpan& a, const UnusableSpan& b) { return a.from < b.from; });
  std::vector<UnusableSpan> merged;
  for (const UnusableSpan& s : *spans) {
    if (!merged.empty() && s.from <= merged.back().to) {
      UnusableSpan& m = merged.back();
      if (Strength(s.reason) > Strength(m.reason)) m.reason = s.reason;
      m.to = std::max(m.to, s.to);
      continue;
    }
    merged.push_back(s);
  }
  spans->swap(merged);
}

bool SignalQuality::Inside(const std::vector<UnusableSpan>& spans, double t, size_t* cursor) {
  while (*cursor < spans.size() && spans[*cursor].to < t) ++*cursor;
  return *cursor < spans.size() && spans[*cursor].from <= t;
}
