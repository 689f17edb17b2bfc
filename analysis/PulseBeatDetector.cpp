#include "analysis/PulseBeatDetector.h"

#include <algorithm>
#include <cmath>

#include "analysis/Biquad.h"

namespace {

constexpr double kLowCut = 0.5;   // Hz
constexpr double kHighCut = 8.0;  // Hz
constexpr double kFastLowCut = 1.0;    // Hz, where the beats come fast
constexpr double kFastInterval = 0.5;  // seconds: faster than 120 per minute
constexpr size_t kFastMinBeats = 8;    // in a window, to judge its rate by
constexpr double kPeakWindow = 0.111;  // W1, seconds
constexpr double kBeatWindow = 0.667;  // W2, seconds
constexpr double kBeta = 0.02;
constexpr double kStepSeconds = 120.0;  // new samples per processing window
constexpr double kMarginSeconds = 4.0;  // overlap on each side: filter settling
constexpr int kPeakSearch = 5;          // samples beyond a block for the wave's maximum
constexpr int kFirstPeak = 3;           // samples: the earliest peak of a recording
constexpr double kFootSearch = 0.4;     // seconds before a peak for its foot
constexpr double kFitHalfWidth = 0.03;  // seconds either side of a peak for its parabola
constexpr double kPaddingSeconds = 2.0; // reflected wave before the start and after the end

int OddWidth(double seconds, double rate) {
  const int w = static_cast<int>(seconds * rate + 0.5);
  return std::max(1, w | 1);
}

double Median(std::vector<double>& v) {
  const size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + m, v.end());
  if (v.size() % 2) return v[m];
  return 0.5 * (*std::max_element(v.begin(), v.begin() + m) + v[m]);
}

}  // namespace

PulseBeatDetector::PulseBeatDetector(double sampleRate)
    : rate_(sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 100.0), quality_(rate_) {
  w1_ = OddWidth(kPeakWindow, rate_);
  w2_ = OddWidth(kBeatWindow, rate_);
  margin_ = static_cast<int>(kMarginSeconds * rate_);
  step_ = static_cast<int>(kStepSeconds * rate_);
  footSearch_ = static_cast<int>(kFootSearch * rate_ + 0.5);
  fitHalf_ = std::max(1, static_cast<int>(kFitHalfWidth * rate_ + 0.5));
  padding_ = static_cast<int>(kPaddingSeconds * rate_);
}

void PulseBeatDetector::Reset() {
  times_.clear();
  values_.clear();
  firstWindow_ = true;
  finished_ = false;
  candidates_.clear();
  beats_.clear();
  detected_.clear();
  spans_.clear();
  quality_.Reset();
  anyTime_ = false;
}

void PulseBeatDetector::Feed(const double* times, const double* values, int n) {
  if (finished_ || !times || !values || n < 1) return;
  int i = 0;
  while (i < n) {
    // After the first window, two are gathered and filtered together.
    const size_t want = firstWindow_ ? Window() : Window() + static_cast<size_t>(step_);
    const int take = static_cast<int>(std::min<size_t>(want - values_.size(), static_cast<size_t>(n - i)));
    // A time that is not finite is taken one period after the one before,
    // so that no beat or span inherits it.
    const size_t held = times_.size();
    times_.resize(held + static_cast<size_t>(take));
    double* at = times_.data() + held;
    for (int k = 0; k < take; ++k) {
      const double t = times[i + k];
      if (std::isfinite(t)) {
        at[k] = t;
      } else {
        at[k] = anyTime_ ? lastTime_ + 1.0 / rate_ : 0.0;
      }
      if (!anyTime_) firstTime_ = at[k], anyTime_ = true;
      lastTime_ = at[k];
    }
    const size_t had = values_.size();
    values_.resize(had + static_cast<size_t>(take));
    double* to = values_.data() + had;
    for (int k = 0; k < take; ++k) to[k] = std::isfinite(values[i + k]) ? values[i + k] : 0.0;
    i += take;
    if (values_.size() < want) continue;
    if (firstWindow_) {
      ProcessWindow(false);
    } else {
      ProcessPair();
    }
  }
}

void PulseBeatDetector::Filter(const double* values, int n, bool first, bool last, double lowCut,
                               std::vector<double>* out, int* pre) const {
  // Band-passed wave, zero phase, the first value taken off so that the
  // filters start near rest. Where the recording itself begins or ends, the
  // wave is continued by its odd reflection (as filtfilt does), so that the
  // filters' settling does not raise a false block at the edge.
  *pre = first ? std::min(padding_, n - 1) : 0;
  const int before = *pre;
  const int post = last ? std::min(padding_, n - 1) : 0;
  out->resize(static_cast<size_t>(before + n + post));
  double* x = out->data();
  const double x0 = values[0], xn = values[n - 1];
  for (int k = 0; k < before; ++k) x[k] = x0 - values[before - k];
  for (int i = 0; i < n; ++i) x[before + i] = values[i] - x0;
  for (int k = 1; k <= post; ++k) x[before + n - 1 + k] = 2 * xn - values[n - 1 - k] - x0;
  const Biquad hp = Biquad::ButterworthHighPass(lowCut, rate_), lp = Biquad::ButterworthLowPass(kHighCut, rate_);
  RunZeroPhase(hp, lp, x, before + n + post);
}

void PulseBeatDetector::ProcessWindow(bool last) {
  const int n = static_cast<int>(values_.size());
  if (n < 3) return;
  int pre = 0;
  Filter(values_.data(), n, firstWindow_, last, kLowCut, &padded_, &pre);
  Detect(times_.data(), values_.data(), padded_.data() + pre, n, firstWindow_, last);
  firstWindow_ = false;
  if (last) return;
  const int drop = n - 2 * margin_;
  times_.erase(times_.begin(), times_.begin() + drop);
  values_.erase(values_.begin(), values_.begin() + drop);
}

void PulseBeatDetector::ProcessPair() {
  // The two windows overlap as consecutive windows do: the second starts one
  // step after the first. Neither is the first or the last of the recording,
  // so neither is padded.
  const int n = static_cast<int>(Window());
  const double* second = values_.data() + step_;
  pairs_.resize(static_cast<size_t>(n));
  Lanes* x = pairs_.data();
  const double x0 = values_[0], y0 = second[0];
  for (int i = 0; i < n; ++i) x[i] = Lanes{values_[i] - x0, second[i] - y0};
  // Each lane runs the filter exactly as a window alone would.
  const Biquad hp = Biquad::ButterworthHighPass(kLowCut, rate_), lp = Biquad::ButterworthLowPass(kHighCut, rate_);
  RunZeroPhase(hp, lp, x, n);
  padded_.resize(static_cast<size_t>(2 * n));
  double* bandA = padded_.data();
  double* bandB = bandA + n;
  for (int i = 0; i < n; ++i) bandA[i] = x[i][0], bandB[i] = x[i][1];
  Detect(times_.data(), values_.data(), bandA, n, false, false);
  Detect(times_.data() + step_, second, bandB, n, false, false);
  times_.erase(times_.begin(), times_.begin() + 2 * step_);
  values_.erase(values_.begin(), values_.begin() + 2 * step_);
}

void PulseBeatDetector::Detect(const double* times, const double* values, const double* band, int n, bool first,
                               bool last) {
  quality_.Scan(times, values, first ? 0 : margin_, last ? n : n - margin_);
  const size_t firstCandidate = candidates_.size();
  riseAt_.clear();
  FindPeaks(times, values, band, n, first, last);
  // Where the beats come faster than kFastInterval, breathing at a child's
  // rate (0.5 ... 1 Hz) passes the 0.5 Hz edge of the band and moves whole
  // beats below the zero line, where they raise no block. There the band's
  // low edge is raised to kFastLowCut, still below the heart rate.
  // The rate is judged by the taller half of the peaks, which leaves out
  // diastolic waves.
  if (candidates_.size() - firstCandidate >= kFastMinBeats) {
    heights_.clear();
    for (size_t i = firstCandidate; i < candidates_.size(); ++i) heights_.push_back(candidates_[i].height);
    const double tall = 0.5 * Median(heights_);
    heights_.clear();
    double previous = -1;
    for (size_t i = firstCandidate; i < candidates_.size(); ++i) {
      if (candidates_[i].height < tall) continue;
      if (previous >= 0) heights_.push_back(candidates_[i].time - previous);
      previous = candidates_[i].time;
    }
    if (heights_.size() + 1 >= kFastMinBeats && Median(heights_) < kFastInterval) {
      candidates_.resize(firstCandidate);
      riseAt_.clear();
      int pre = 0;
      Filter(values, n, first, last, kFastLowCut, &fast_, &pre);
      FindPeaks(times, values, fast_.data() + pre, n, first, last);
    }
  }
  // Each beat against the window's typical beat. The template is made of
  // the taller half of the candidates, which leaves out most diastolic waves
  // and ripples.
  const int count = static_cast<int>(candidates_.size() - firstCandidate);
  if (count == 0) return;
  heights_.clear();
  for (int i = 0; i < count; ++i) heights_.push_back(candidates_[firstCandidate + i].height);
  const double median = Median(heights_);
  weights_.resize(count);
  qualities_.resize(count);
  for (int i = 0; i < count; ++i) weights_[i] = candidates_[firstCandidate + i].height >= 0.5 * median ? 1.0 : 0.0;
  quality_.Correlate(values, n, riseAt_.data(), weights_.data(), count, qualities_.data());
  for (int i = 0; i < count; ++i) candidates_[firstCandidate + i].quality = qualities_[i];
}

void PulseBeatDetector::FindPeaks(const double* times, const double* values, const double* band, int n, bool first,
                                  bool last) {
  // Clipped and squared, with running sums for both moving averages.
  sums_.resize(n + 1);
  sums_[0] = 0;
  for (int i = 0; i < n; ++i) sums_[i + 1] = sums_[i] + (band[i] > 0 ? band[i] * band[i] : 0.0);
  const double offset = kBeta * sums_[n] / n;
  const auto average = [&](int i, int half) {
    const int lo = std::max(0, i - half), hi = std::min(n - 1, i + half);
    return (sums_[hi + 1] - sums_[lo]) / (hi - lo + 1);
  };

  // Peaks are kept where this window is trusted: not in the margin that the
  // previous window covered, nor in the one that the next will.
  const int keepFrom = first ? 0 : margin_;
  const int keepTo = last ? n : n - margin_;
  const int h1 = w1_ / 2, h2 = w2_ / 2;
  const double inv1 = 1.0 / w1_, inv2 = 1.0 / w2_;
  int blockStart = -1;
  int lastAt = -1;  // the wave's maximum of the candidate before, in this window
  for (int i = 0; i <= n; ++i) {
    bool inside = false;
    if (i >= h2 && i + h2 < n) {  // both windows whole: no clamping
      inside = (sums_[i + h1 + 1] - sums_[i - h1]) * inv1 > (sums_[i + h2 + 1] - sums_[i - h2]) * inv2 + offset;
    } else if (i < n) {
      inside = average(i, h1) > average(i, h2) + offset;
    }
    if (inside && blockStart < 0) blockStart = i;
    if (inside || blockStart < 0) continue;
    const int blockEnd = i;  // exclusive
    const int start = blockStart;
    blockStart = -1;
    if (blockEnd - start < w1_) continue;
    int top = start;
    for (int k = start; k < blockEnd; ++k)
      if (band[k] > band[top]) top = k;
    // The systolic peak of the stored wave itself, near the block.
    const int lo = std::max(0, start - kPeakSearch), hi = std::min(n - 1, blockEnd - 1 + kPeakSearch);
    int at = lo;
    for (int k = lo; k <= hi; ++k)
      if (values[k] > values[at]) at = k;
    // A maximum on the edge of the search is no peak: the wave still rises
    // there, as at the ends of the recording.
    if (at == lo || at == hi) continue;
    const int before = lastAt;
    lastAt = at;
    if (at < keepFrom || at >= keepTo) continue;
    // The vertex of a least-squares parabola through the samples within
    // kFitHalfWidth of the maximum: steadier under noise than three points.
    double time = times[at];
    const int half = std::min({fitHalf_, at, n - 1 - at});
    if (half >= 1) {
      double s1 = 0, sx2 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
      for (int k = -half; k <= half; ++k) {
        const double x = k, y = values[at + k] - values[at];
        s1 += 1, sx2 += x * x, sx4 += x * x * x * x, sy += y, sxy += x * y, sx2y += x * x * y;
      }
      // Symmetric abscissae: the odd sums vanish, so b = sxy / sx2 and a
      // solves the even pair.
      const double b = sxy / sx2;
      const double a = (s1 * sx2y - sx2 * sy) / (s1 * sx4 - sx2 * sx2);
      if (a < 0) {
        const double shift = std::clamp(-b / (2 * a), -1.0, 1.0);
        const double step = (times[at + half] - times[at - half]) / (2.0 * half);
        time += shift * step;
      }
    }
    const Rise rise = Upstroke(times, values, n, at, before, first);
    if (!rise.whole) continue;
    candidates_.push_back(Candidate{time, band[top], rise.time, 1.0, values[at] - rise.foot, rise.footTime});
    riseAt_.push_back(rise.index);
  }
}

PulseBeatDetector::Rise PulseBeatDetector::Upstroke(const double* times, const double* values, int n, int at,
                                                   int before, bool first) const {
  // A peak within the first samples of the recording shows no rise at all:
  // the wave only falls from where it began.
  Rise rise{times[at], at, values[at], times[at], !first || at >= kFirstPeak};
  // The foot: the lowest sample within kFootSearch before the peak, after the
  // candidate before it (a diastolic wave or the beat before).
  const int from = std::max({1, before + 1, at - footSearch_});
  if (at - from < 2 || at + 1 >= n) {
    return rise;
  }
  int foot = at;
  double lowest = values[at];
  for (int k = at - 1; k >= from; --k) {
    const double v = values[k];
    if (v < lowest) lowest = v, foot = k;
  }
  rise.foot = lowest;
  rise.footTime = times[foot];

  // The steepest rise between foot and peak, by the five-point derivative
  // 2 (x[k+2] - x[k-2]) + (x[k+1] - x[k-1]), whose peak is refined by the
  // vertex of the parabola through it and its two neighbours.
  const auto slope = [&](int k) {
    if (k >= 2 && k + 2 < n) return 2 * (values[k + 2] - values[k - 2]) + (values[k + 1] - values[k - 1]);
    const int a = std::max(0, k - 2), b = std::min(n - 1, k + 2);
    return 2 * (values[b] - values[a]) + (values[std::min(n - 1, k + 1)] - values[std::max(0, k - 1)]);
  };
  int best = -1;
  double top = 0;
  for (int k = foot + 1; k < at; ++k) {
    const double d = slope(k);
    if (best < 0 || d > top) best = k, top = d;
  }
  if (best < 0 || top <= 0) return rise;
  const double l = slope(best - 1), r = slope(best + 1);
  const double curve = l - 2 * top + r;
  const double shift = curve < 0 ? std::clamp(0.5 * (l - r) / curve, -1.0, 1.0) : 0.0;
  const double dt = (times[std::min(n - 1, best + 1)] - times[std::max(0, best - 1)]) / 2;
  rise.time = times[best] + shift * dt;
  rise.index = best;
  return rise;
}

namespace {

// The (up to 2 kAround) intervals between the peaks around peak j of a list
// in time order; returns the shortest of them.
template <class T>
double LocalIntervals(const std::vector<T>& peaks, size_t j, std::vector<double>* out) {
  constexpr size_t kAround = 5;
  out->clear();
  const size_t lo = j > kAround ? j - kAround : 0;
  const size_t hi = std::min(peaks.size() - 1, j + kAround);
  double shortest = 0;
  for (size_t k = lo; k < hi; ++k) {
    out->push_back(peaks[k + 1].time - peaks[k].time);
    shortest = k == lo ? out->back() : std::min(shortest, out->back());
  }
  return shortest;
}

}  // namespace

void PulseBeatDetector::Finish() {
  if (finished_) return;
  finished_ = true;
  // What is left may hold one whole window besides the rest, as when the
  // windows go one by one.
  if (!firstWindow_ && values_.size() >= Window()) ProcessWindow(false);
  if (!values_.empty()) ProcessWindow(true);
  times_.clear();
  values_.clear();
  quality_.FinishScan();
  spans_ = quality_.Spans();

  // Nothing on a flat line or at the converter's limits is a beat: what the
  // filters make of the steps at its ends is left out before any peak is
  // compared with its neighbours.
  // Nor is the return from a limit: a rise whose foot lies at the limit.
  // Refractory time: of two peaks too close together the higher stays.
  // Both in place, in one pass.
  std::vector<Candidate> kept;
  kept.swap(candidates_);
  size_t cursor = 0, footCursor = 0, written = 0;
  for (size_t r = 0; r < kept.size(); ++r) {
    const Candidate c = kept[r];
    if (SignalQuality::Inside(spans_, c.time, &cursor)) continue;
    if (SignalQuality::Inside(spans_, c.foot, &footCursor) && spans_[footCursor].reason == SpanReason::Clipped) continue;
    if (written > 0 && c.time - kept[written - 1].time < kRefractory) {
      if (c.height > kept[written - 1].height) kept[written - 1] = c;
      continue;
    }
    kept[written++] = c;
  }
  kept.resize(written);
  // A diastolic wave follows its own systolic peak closely and stays below
  // it: a peak lower than kDominance of the one before it and nearer to that
  // one than kDiastolicShare of the way to the one after is dropped. A weak
  // beat between strong ones lies about halfway and stays. Ripples lower than
  // kRipple of both neighbours are dropped wherever they lie.
  std::vector<Candidate> dominant;
  std::vector<size_t> dropped;  // indexes into kept
  dominant.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    const Candidate& c = kept[i];
    const bool hasBefore = i > 0 && c.time - kept[i - 1].time <= kDominanceWindow;
    const bool hasAfter = i + 1 < kept.size() && kept[i + 1].time - c.time <= kDominanceWindow;
    const double before = hasBefore ? kept[i - 1].height : 0.0;
    const double after = hasAfter ? kept[i + 1].height : 0.0;
    bool diastolic = false;
    if (hasBefore && c.height < kDominance * before) {
      // Without a peak after it within the window, only the distance counts.
      const double span = hasAfter ? kept[i + 1].time - kept[i - 1].time : 2.0 * kDominanceWindow;
      diastolic = c.time - kept[i - 1].time < kDiastolicShare * span;
    }
    const bool ripple = (hasBefore || hasAfter) && c.height < kRipple * std::max(before, after) &&
                        (!hasBefore || c.height < kRipple * before) && (!hasAfter || c.height < kRipple * after);
    if (!diastolic && !ripple) {
      dominant.push_back(c);
    } else {
      dropped.push_back(i);
    }
  }
  // Those rules judge a peak by its neighbours alone, and a neighbour may be
  // missing: beside a dropout, or after a premature beat, whose pause lets the
  // next beat come late. A dropped peak comes back when the beats kept leave a
  // gap of at least kGapShare of the usual interval there and the peak lies at
  // least kPrematureShare of it from both ends: a beat, not the diastolic wave
  // of the one before.
  if (!dropped.empty() && dominant.size() >= 2) {
    std::vector<Candidate> restored;
    std::vector<double> scratch;
    size_t next = 0;  // the first dominant peak after the dropped one
    for (size_t i : dropped) {
      const Candidate& c = kept[i];
      while (next < dominant.size() && dominant[next].time <= c.time) ++next;
      if (next == 0 || next == dominant.size()) continue;
      const double toPrevious = c.time - dominant[next - 1].time, toNext = dominant[next].time - c.time;
      // The median is at least the shortest interval: most peaks fail on it.
      const double shortest = LocalIntervals(dominant, next - 1, &scratch);
      if (toPrevious + toNext < kGapShare * shortest) continue;
      const double usual = Median(scratch);
      if (usual > 0 && toPrevious + toNext >= kGapShare * usual && toPrevious >= kPrematureShare * usual &&
          toNext >= kPrematureShare * usual && (restored.empty() || c.time - restored.back().time >= kRefractory))
        restored.push_back(c);
    }
    if (!restored.empty()) {
      std::vector<Candidate> all(dominant.size() + restored.size());
      std::merge(dominant.begin(), dominant.end(), restored.begin(), restored.end(), all.begin(),
                 [](const Candidate& a, const Candidate& b) { return a.time < b.time; });
      dominant.swap(all);
    }
  }
  kept.clear();
  // A peak far above the beats around it is a movement of the finger, not a
  // beat: it is left out, and the intervals around it then fail their checks.
  beats_.clear();
  beats_.reserve(dominant.size());
  detected_.clear();
  detected_.reserve(dominant.size());
  std::vector<double> heights;
  heights.reserve(dominant.size());
  std::vector<double> around;
  for (size_t i = 0; i < dominant.size(); ++i) {
    around.clear();
    // Only peaks shaped like beats say how tall a beat is here: the bumps of a
    // dropout beside it do not.
    double lowest = 0;
    for (size_t k = i >= kArtefactNeighbours ? i - kArtefactNeighbours : 0;
         k < std::min(dominant.size(), i + kArtefactNeighbours + 1); ++k)
      if (k != i && dominant[k].quality >= SignalQuality::kMinCorrelation) {
        lowest = around.empty() ? dominant[k].height : std::min(lowest, dominant[k].height);
        around.push_back(dominant[k].height);
      }
    // The median is at least the lowest: most peaks pass on it.
    if (!around.empty() && dominant[i].height > kArtefactHeight * lowest &&
        dominant[i].height > kArtefactHeight * Median(around))
      continue;
    beats_.push_back(dominant[i].time);
    detected_.push_back(DetectedBeat{dominant[i].time, dominant[i].fiducial, dominant[i].quality});
    heights.push_back(dominant[i].amplitude);
  }
  if (anyTime_) SignalQuality::AddBeatSpans(detected_, heights, firstTime_, lastTime_, &spans_);
}

BeatIntervals BeatIntervals::From(const std::vector<double>& beatTimes) {
  BeatIntervals result;
  if (beatTimes.size() < 2) return result;
  const size_t count = beatTimes.size() - 1;
  std::vector<double> raw(count);
  for (size_t k = 0; k < count; ++k) raw[k] = beatTimes[k + 1] - beatTimes[k];
  const auto plausible = [](double v) { return v >= kMinInterval && v <= kMaxInterval; };
  constexpr int kSide = 5;
  constexpr size_t kLookAt = 20;  // how far to walk for plausible neighbours
  std::vector<double> around;
  for (size_t k = 0; k < count; ++k) {
    if (!plausible(raw[k])) {
      ++result.rejected;
      continue;
    }
    around.clear();
    int found = 0;
    for (size_t j = k, walked = 0; j > 0 && found < kSide && walked < kLookAt; ++walked)
      if (plausible(raw[--j])) ++found, around.push_back(raw[j]);
    found = 0;
    for (size_t j = k + 1, walked = 0; j < count && found < kSide && walked < kLookAt; ++j, ++walked)
      if (plausible(raw[j])) ++found, around.push_back(raw[j]);
    if (!around.empty()) {
      const double median = Median(around);
      if (std::fabs(raw[k] - median) > kMedianFraction * median) {
        ++result.rejected;
        continue;
      }
    }
    result.accepted.push_back(BeatInterval{beatTimes[k + 1], raw[k]});
  }
  return result;
}


