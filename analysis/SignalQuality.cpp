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

// The range of a block of samples and how many of them lie at the
// converter's limits. Two samples a step (GCC and Clang vectors): the
// comparisons of one do not wait on the other's. Only a block that reaches a
// limit is counted.
void BlockRange(const double* v, int n, double* lo, double* hi, int* rails) {
  typedef double Pair __attribute__((vector_size(16)));
  Pair mn = {v[0], v[0]}, mx = mn;
  int k = 0;
  for (; k + 1 < n; k += 2) {
    Pair x;
    __builtin_memcpy(&x, v + k, sizeof x);
    mn = x < mn ? x : mn;
    mx = x > mx ? x : mx;
  }
  double a = std::min(mn[0], mn[1]), b = std::max(mx[0], mx[1]);
  if (k < n) a = std::min(a, v[k]), b = std::max(b, v[k]);
  int c = 0;
  if (a <= SignalQuality::kLowRail || b >= SignalQuality::kHighRail)
    for (int i = 0; i < n; ++i) c += v[i] <= SignalQuality::kLowRail || v[i] >= SignalQuality::kHighRail;
  *lo = a, *hi = b, *rails = c;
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
    double lo, hi;
    int rails;
    BlockRange(values + b, e - b, &lo, &hi, &rails);
    // A beat whose top or foot touches a limit for a moment keeps its
    // upstroke, where its fiducial lies: only a longer stretch at a limit
    // is unusable.
    if (rails >= kClipSamples) {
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
  snippets_.resize(static_cast<size_t>(count) * points);
  scales_.resize(static_cast<size_t>(count));
  template_.assign(points, 0.0);
  // Each snippet with the scale that gives it unit deviation. Its mean need
  // not be taken off: the template's is, and a constant then adds nothing to
  // the products.
  int used = 0;
  for (int i = 0; i < count; ++i) {
    double* s = snippets_.data() + static_cast<size_t>(i) * points;
    const int from = at[i] - before_ * stride_, to = from + (points - 1) * stride_;
    if (from >= 0 && to < n) {
      const double* v = values + from;
      for (int j = 0; j < points; ++j) s[j] = v[j * stride_];
    } else {
      for (int j = 0; j < points; ++j) s[j] = values[std::clamp(from + j * stride_, 0, n - 1)];
    }
    double sum = 0, sq = 0;
    for (int j = 0; j < points; ++j) sum += s[j], sq += s[j] * s[j];
    const double var = sq / points - (sum / points) * (sum / points);
    // Below a part in a million of a converter step the snippet is a flat line.
    const double scale = var > 1e-12 ? 1.0 / std::sqrt(var) : 0.0;
    scales_[i] = scale;
    if (weights[i] > 0 && scale > 0) {
      for (int j = 0; j < points; ++j) template_[j] += s[j] * scale;
      ++used;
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
    r *= scales_[i] * scale / points;
    quality[i] = used > 0 && std::isfinite(r) ? std::clamp(r, 0.0, 1.0) : 0.0;
  }
}

void SignalQuality::AddBeatSpans(const std::vector<DetectedBeat>& beats, const std::vector<double>& heights,
                                 double first, double last, std::vector<UnusableSpan>* spans) {
  const size_t n = beats.size();
  // A beat matches the typical one, and stands out of the noise: its height
  // at least kDropoutHeight of the median of the matching beats around it.
  std::vector<char> matching(n), usable(n);
  for (size_t i = 0; i < n; ++i) {
    matching[i] = beats[i].quality >= kMinCorrelation;
    if (!matching[i]) continue;
    // And so do the beats around it, most of them: a beat shaped like the
    // others by chance amid movement does not hold an interval. The median
    // of m qualities (the upper one of an even count) reaches the threshold
    // when m - m/2 of them do.
    int m = 0, above = 0;
    for (size_t k = i >= kQualityNeighbours ? i - kQualityNeighbours : 0; k < std::min(n, i + kQualityNeighbours + 1);
         ++k)
      ++m, above += beats[k].quality >= kMinMedianCorrelation;
    matching[i] = above >= m - m / 2;
  }
  std::vector<double> around;
  for (size_t i = 0; i < n; ++i) {
    usable[i] = matching[i];
    if (!matching[i]) continue;
    const size_t lo = i >= kHeightNeighbours ? i - kHeightNeighbours : 0, hi = std::min(n, i + kHeightNeighbours + 1);
    double highest = 0;
    for (size_t k = lo; k < hi; ++k)
      if (k != i && matching[k]) highest = std::max(highest, heights[k]);
    // The median is at most the highest: most beats pass on it.
    if (heights[i] >= kDropoutHeight * highest) continue;
    around.clear();
    for (size_t k = lo; k < hi; ++k)
      if (k != i && matching[k]) around.push_back(heights[k]);
    usable[i] = heights[i] >= kDropoutHeight * MedianOf(around);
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
