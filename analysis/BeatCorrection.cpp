// Artefact and ectopic-beat correction of the interval series after
// Lipponen JA, Tarvainen MP (2019), "A robust algorithm for heart rate
// variability time series artefact correction using novel beat
// classification", J Med Eng Technol 43(3):173-181 (the method of Kubios HRV).
//
// The intervals of all usable stretches (between unusable spans) form one
// series in time order; no interval and no difference reaches across a span.
// With RR(n) the interval ending at beat n+1 (fiducial to fiducial):
//
//   dRR(n)  = RR(n) - RR(n-1)                       successive differences
//   Th1(n)  = alpha * QD(|dRR|) over the 91 beats around n, alpha = 5.2,
//             QD = (Q3 - Q1) / 2 the quartile deviation
//   d(n)    = dRR(n) / Th1(n)                        normalised differences
//   medRR(n)= median of the 11 intervals around n
//   mRR(n)  = RR(n) - medRR(n), doubled where negative (short intervals weigh
//             double); Th2(n) = alpha * QD(|mRR|) over 91 beats; m(n) = mRR/Th2
//
//   Ectopic plane:   S11 = d(n), S12 = max(d(n-1), d(n+1)) if d(n) > 0, else
//                    min(d(n-1), d(n+1)); ectopic where
//                    S11 > 1 and S12 < -c1 S11 - c2, or
//                    S11 < -1 and S12 > -c1 S11 + c2,    c1 = 0.13, c2 = 0.17
//                    (the middle of a negative-positive-negative or
//                    positive-negative-positive pattern of dRR).
//   Long/short plane: S21 = d(n), S22 = min(d(n+1), d(n+2)) if d(n) >= 0, else
//                    max(d(n+1), d(n+2)); long where S21 > 1 and S22 < -1,
//                    short where S21 < -1 and S22 > 1; either where |m(n)| > 3
//                    (long if mRR > 0, short if below).
//   Missed:          long and |RR(n)/2 - medRR(n)| < Th2(n)
//   Extra:           short and |RR(n) + RR(n+1) - medRR(n)| < Th2(n)
//
// The correction of the paper: an ectopic beat's intervals are replaced by
// interpolated values; a missed beat is inserted in the middle of the long
// interval; an extra beat is removed, its two intervals becoming one; long and
// short beats that are neither missed nor extra are corrected by interpolation
// like ectopic ones. In the beat list:
// - ectopic: the dRR pattern's middle interval RR(n) and the one before it,
//   RR(n-1), are the pair the misplaced beat (the one between them, beat n)
//   lengthened and shortened; beat n is Ectopic and the beat after it keeps
//   its Normal status; both intervals are interpolated (Beat::interpolated).
//   Where neighbouring intervals both pass the ectopic test, the one with the
//   larger |d| is the middle (a misplaced beat changes dRR by -e, +2e, -e) and
//   the other is left to the remaining tests: one misplaced beat is one
//   Ectopic beat, and the true interval beside its pair stays as it is.
// - long, short: the beat ending the interval is Ectopic, its interval
//   interpolated. The list has no status of their own: Ectopic means "kept,
//   its interval replaced by an interpolated one" (or left out, in a stretch
//   too short to interpolate; see below).
// - missed: a new beat with status Missed, quality 0, its peak and fiducial
//   halfway between those of its neighbours.
// - extra: the beat stays in the list as Extra, without an interval; the next
//   beat's interval is measured from the beat before it.
// The interpolation is the natural cubic spline (the interpolation Kubios
// uses) through the uncorrected plausible intervals at their beats' fiducial
// times, taken locally (see Interpolate), held within their range and constant
// beyond the stretch's first and last of them. The classification runs once
// over the uncorrected series, as in the paper (no second pass).
//
// Choices of this implementation, beyond the paper:
// - The thresholds have a floor of kMinThreshold (30 ms, three samples of the
//   stored wave). On a very regular rhythm the quartile deviation falls to
//   the timing resolution, and fiducials a sample or two off (a fiducial one
//   10 ms sample late makes dRR +10, -20, +10 ms) would pass the ectopic test.
// - The windows keep their full 91 (11) beats inside the interval's own
//   stretch, shifted at its ends, as the paper's are at the ends of the
//   series. A stretch shorter than a window has too few intervals of its own
//   for the statistics (a stretch of a few beats between two spans of
//   movement is common, and its intervals are the likeliest to be wrong): its
//   window holds the whole stretch and the nearest intervals of the
//   stretches beside it, so that it is judged by the rhythm around it. The
//   differences and the classification's tests stay inside the stretch. The
//   quartiles interpolate linearly between order statistics.
// - For speed the two quartile deviations come from a histogram (the
//   quartiles within 0.125 ms) and the window moves in steps of
//   kThresholdStep beats (its centre at most two beats from the beat's own).
//   The median is exact. The series is taken a group of stretches at a time,
//   split between two stretches longer than the threshold's window, which no
//   window crosses: the same statistics with the scratch of one group.
// - A record of fewer than kMinIntervals intervals in all is too short for
//   the thresholds and the median and is not corrected.
// - A stretch shorter than the median's window (11 intervals) is classified
//   as any other, but nothing in it is interpolated: the spline would rest on
//   the few knots of the stretch or reach across a span for them. An interval
//   that would be interpolated is left out (no interval) instead, its beat
//   still marked Ectopic where it is the one the test found. Missed beats
//   are inserted and extra ones removed as anywhere else. As the ectopic test
//   rarely has both neighbours of an interval there, a long or short interval
//   that is neither a missed nor an extra beat and adds up with the next one
//   to two medians (within Th2) is taken for a misplaced beat's pair, and
//   both are left out.
// - The beat's quality (its correlation with the typical beat) takes no part:
//   the quality check before the correction has already made every stretch
//   of beats that do not look like pulses an unusable span, and a beat of
//   odd shape among good ones is most often a true one (a premature beat
//   among them, whose timing the tests judge). On the eight annotated
//   recordings we tried, all four kept beats below quality 0.7 outside the
//   annotated artefacts were true beats with plausible intervals.
// - A long or short interval outside the plausible range that is neither a
//   missed nor an extra beat gets no interval rather than a made-up one.
// - Where neighbouring intervals both pass the ectopic test, only the one
//   with the larger |d| counts (see "ectopic" above).
#include "analysis/BeatCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "analysis/PulseBeatDetector.h"
#include "analysis/Spliner.h"

namespace {

constexpr double kAlpha = 5.2;
constexpr int kThresholdWindow = 91;
constexpr int kMedianWindow = 11;
// The thresholds' windows move in steps of this many beats.
constexpr int kThresholdStep = 4;
constexpr double kC1 = 0.13;
constexpr double kC2 = 0.17;
constexpr double kLongShortLimit = 3.0;  // |m(n)| above this: long or short
constexpr double kMinThreshold = 0.03;   // seconds, floor of Th1 and Th2
// A record of fewer intervals has too few for the thresholds and the median
// and is not corrected.
constexpr size_t kMinIntervals = kMedianWindow;

constexpr double kMinInterval = BeatIntervals::kMinInterval;
constexpr double kMaxInterval = BeatIntervals::kMaxInterval;
// Two fiducials further apart are not one missed beat even at the slowest
// plausible rate: the stretch ends there.
constexpr double kMaxGap = 2.0 * kMaxInterval;
// A fiducial further than this from its own peak belongs to no beat.
constexpr double kMaxFiducialOffset = kMaxInterval;

const double kNone = std::numeric_limits<double>::quiet_NaN();

bool Plausible(double interval) { return interval >= kMinInterval && interval <= kMaxInterval; }

// A stretch's intervals [from, to) in the series of all usable intervals.
struct Segment {
  int from, to;
};

// Scratch of the classification and interpolation: the series of all usable
// intervals and its statistics, and what the stretches reuse in turn.
struct Workspace {
  std::vector<double> rr, d, median, th2, values, window, xs, ys;
  std::vector<int> diffEnds;
  std::vector<Segment> diffSegments;
  std::vector<uint16_t> histogram;
  std::vector<unsigned char> ectopic;
};

// The first of the w values (w <= n, the series' length) of the window around
// value k of the segment [a, b): centred on k, but kept inside the segment
// where it holds w values (the paper's windows, shifted at the ends of the
// series), and otherwise covering the whole segment and taking the nearest
// values beyond it. The start never decreases along the series, so a window
// only ever slides forward.
int WindowStart(int k, int width, int w, Segment seg, int n) {
  const int lo = std::min(seg.from, seg.to - w), hi = std::max(seg.from, seg.to - w);
  return std::clamp(std::clamp(k - width / 2, lo, hi), 0, n - w);
}

// Calls visit(k, window) for every k of the segments (in order, together
// covering the values or a part of them) with the sorted values of the
// `width` values around k (all of them when there are fewer), the window as
// WindowStart places it. The window slides by one value at a time: the places
// of the value that leaves and of the one that enters are counted, and the
// values between them move by one. Meant for a narrow window; the values are
// finite.
template <class Visit>
void ForEachWindow(const std::vector<double>& values, const std::vector<Segment>& segments, int width, Workspace& ws,
                   Visit visit) {
  const int n = static_cast<int>(values.size());
  if (n == 0) return;
  const int w = std::min(width, n);
  std::vector<double>& sorted = ws.window;
  sorted.assign(values.begin(), values.begin() + w);
  std::sort(sorted.begin(), sorted.end());
  double* s = sorted.data();
  int lo = 0;
  for (const Segment& seg : segments) {
    for (int k = seg.from; k < seg.to; ++k) {
      for (const int start = WindowStart(k, width, w, seg, n); lo < start; ++lo) {
        const double leaving = values[lo], entering = values[lo + w];
        int i = 0, j = 0;  // s[i] is the leaving value; j values are below the entering one
        for (int q = 0; q < w; ++q) {
          i += s[q] < leaving;
          j += s[q] < entering;
        }
        if (j > i) {
          for (; i < j - 1; ++i) s[i] = s[i + 1];
        } else {
          for (; i > j; --i) s[i] = s[i - 1];
        }
        s[i] = entering;
      }
      visit(k, sorted);
    }
  }
}

// The value at fraction p (0 ... 1) of sorted values, linear between order
// statistics.
double Quantile(const std::vector<double>& sorted, double p) {
  const double pos = p * static_cast<double>(sorted.size() - 1);
  const size_t lo = static_cast<size_t>(pos);
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (pos - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

// Calls visit(first, last, qd) for consecutive blocks [first, last) of
// kThresholdStep positions of each segment with the quartile deviation
// (Q3 - Q1) / 2 of the `width` non-negative values around the block's middle,
// the window as in ForEachWindow. A sorted window of 91 values costs some 30 ns a step and
// would take most of the correction's time; here the window is a histogram of
// kBinWidth-wide bins, updated at each step, and a cursor for each of the four
// order statistics the quartiles interpolate between is moved to its bin once
// a block. A quartile is the centre of its order statistic's bin, within half
// a bin (0.125 ms) of the exact one. Values from kBins bins (about a second)
// up share the last: where a quarter of the differences are that large, no
// threshold makes sense of the stretch.
template <class Visit>
void ForEachQuartileDeviation(const std::vector<double>& values, const std::vector<Segment>& segments, int width,
                              Workspace& ws, Visit visit) {
  constexpr double kBinWidth = 0.00025;  // s
  constexpr int kBins = 4096;            // about 1 s
  const int n = static_cast<int>(values.size());
  if (n == 0) return;
  const int w = std::min(width, n);
  const auto bin = [](double v) { return static_cast<int>(std::min(v / kBinWidth, kBins - 1.0)); };
  std::vector<uint16_t>& h = ws.histogram;
  h.assign(kBins, 0);
  // The bin of the order statistic `rank` (0-based) and how many values lie
  // in the bins below it.
  struct Cursor {
    int rank, bin = 0, below = 0;
  };
  const double q1 = 0.25 * (w - 1), q3 = 0.75 * (w - 1);
  Cursor c[4] = {{static_cast<int>(q1)}, {std::min(static_cast<int>(q1) + 1, w - 1)},
                 {static_cast<int>(q3)}, {std::min(static_cast<int>(q3) + 1, w - 1)}};
  const double f1 = q1 - static_cast<int>(q1), f3 = q3 - static_cast<int>(q3);
  const auto value = [&c](int i) { return (c[i].bin + 0.5) * kBinWidth; };
  int lo = 0, hi = 0;  // the histogram holds values[lo, hi)
  for (const Segment& seg : segments) {
    for (int first = seg.from; first < seg.to; first += kThresholdStep) {
      const int last = std::min(first + kThresholdStep, seg.to);
      const int start = WindowStart((first + last - 1) / 2, width, w, seg, n);
      // Values enter before others leave, so that none leaves before it entered.
      for (; hi < start + w; ++hi) {
        const int in = bin(values[hi]);
        ++h[in];
        for (Cursor& cur : c) cur.below += in < cur.bin;
      }
      for (; lo < start; ++lo) {
        const int out = bin(values[lo]);
        --h[out];
        for (Cursor& cur : c) cur.below -= out < cur.bin;
      }
      for (Cursor& cur : c) {
        while (cur.rank < cur.below) cur.below -= h[--cur.bin];
        while (cur.rank >= cur.below + h[cur.bin]) cur.below += h[cur.bin++];
      }
      const double lower = value(0) + f1 * (value(1) - value(0));
      const double upper = value(2) + f3 * (value(3) - value(2));
      visit(first, last, (upper - lower) / 2.0);
    }
  }
}

// What the classification made of the interval RR(n).
enum class Finding : unsigned char {
  Normal,
  Ectopic,       // ends at a misplaced beat (ectopic) or is long or short: interpolated
  AfterEctopic,  // the second of an ectopic beat's pair: interpolated
  Missed,        // a beat is missing in it
  Extra,         // ends at an extra beat, which is removed
  Merged,        // follows an extra beat: joins the interval before it
  Gap,           // long or short, outside the plausible range: no interval
};

// mRR(k): the interval's deviation from its median, doubled where it is
// shorter (short intervals weigh double).
double MedianDeviation(const Workspace& ws, size_t k) {
  const double dev = ws.rr[k] - ws.median[k];
  return dev < 0.0 ? 2.0 * dev : dev;
}

// The time-varying statistics of the series ws.rr, whose segments are the
// usable stretches in order: the normalised differences d (0 at a segment's
// first interval, which has no predecessor, and which no test takes for an
// artefact), the medians and Th2. No difference is taken across a segment's
// end; the windows are placed as WindowStart says, so that a stretch too short
// for them is judged by the nearest intervals of the stretches beside it.
void Statistics(Workspace& ws, const std::vector<Segment>& segments) {
  const std::vector<double>& rr = ws.rr;
  const size_t m = rr.size();
  std::vector<double>& d = ws.d;
  d.assign(m, 0.0);
  // The successive differences of each stretch, one series, and the interval
  // each of them ends.
  ws.values.clear();
  ws.values.reserve(m);
  ws.diffEnds.clear();
  ws.diffEnds.reserve(m);
  ws.diffSegments.clear();
  for (const Segment& seg : segments) {
    const int first = static_cast<int>(ws.values.size());
    for (int k = seg.from + 1; k < seg.to; ++k) {
      ws.values.push_back(std::fabs(rr[k] - rr[k - 1]));
      ws.diffEnds.push_back(k);
    }
    ws.diffSegments.push_back(Segment{first, static_cast<int>(ws.values.size())});
  }
  ForEachQuartileDeviation(ws.values, ws.diffSegments, kThresholdWindow, ws, [&](int first, int last, double qd) {
    const double th1 = std::max(kMinThreshold, kAlpha * qd);
    for (int p = first; p < last; ++p) {
      const int k = ws.diffEnds[p];
      d[k] = (rr[k] - rr[k - 1]) / th1;
    }
  });

  std::vector<double>& median = ws.median;
  median.resize(m);
  ws.values.resize(m);
  ForEachWindow(rr, segments, kMedianWindow, ws, [&](int k, const std::vector<double>& w) {
    median[k] = Quantile(w, 0.5);
    ws.values[k] = std::fabs(MedianDeviation(ws, k));
  });
  std::vector<double>& th2 = ws.th2;
  th2.resize(m);
  ForEachQuartileDeviation(ws.values, segments, kThresholdWindow, ws, [&](int first, int last, double qd) {
    std::fill(th2.begin() + first, th2.begin() + last, std::max(kMinThreshold, kAlpha * qd));
  });
}

// Classifies the intervals of one segment of ws.rr into found, with the
// statistics Statistics left in ws; no test looks beyond the segment. In a
// segment shorter than the median's window the ectopic test rarely has both
// neighbours of an interval, so a long or short interval that is neither a
// missed nor an extra beat and adds up with the next to two medians is the
// misplaced beat's pair, as the test would have found it.
void Classify(Workspace& ws, Segment seg, std::vector<Finding>& found) {
  const bool shortStretch = seg.to - seg.from < kMedianWindow;
  const std::vector<double>& rr = ws.rr;
  const std::vector<double>& d = ws.d;
  const std::vector<double>& median = ws.median;
  const std::vector<double>& th2 = ws.th2;
  const size_t from = static_cast<size_t>(seg.from), to = static_cast<size_t>(seg.to);
  const auto at = [&](size_t k) { return k < to ? d[k] : 0.0; };
  std::vector<unsigned char>& ectopic = ws.ectopic;
  std::fill(ectopic.begin() + seg.from, ectopic.begin() + seg.to, 0);
  for (size_t k = from + 1; k + 1 < to; ++k) {
    const double s11 = d[k];
    const double s12 = s11 > 0.0 ? std::max(d[k - 1], d[k + 1]) : std::min(d[k - 1], d[k + 1]);
    ectopic[k] = (s11 > 1.0 && s12 < -kC1 * s11 - kC2) || (s11 < -1.0 && s12 > -kC1 * s11 + kC2);
  }

  // Of neighbouring ectopic intervals the one with the largest difference is
  // the pattern's middle: a misplaced beat changes dRR by -e, +2e, -e, and an
  // irregular interval beside it can bring either -e over the threshold too.
  const auto middle = [&](size_t k) {
    return k < to && ectopic[k] && !(k + 1 < to && ectopic[k + 1] && std::fabs(d[k + 1]) > std::fabs(d[k])) &&
           !(k > from && ectopic[k - 1] && std::fabs(d[k - 1]) >= std::fabs(d[k]));
  };
  std::fill(found.begin() + seg.from, found.begin() + seg.to, Finding::Normal);
  for (size_t k = from; k < to; ++k) {
    if (middle(k + 1)) {
      found[k] = Finding::Ectopic;
      found[++k] = Finding::AfterEctopic;
      continue;
    }
    if (middle(k)) {  // the first of its pair went to an earlier finding
      found[k] = Finding::Ectopic;
      continue;
    }
    const double mk = MedianDeviation(ws, k);
    const double mNorm = mk / th2[k];
    const bool beyondMedian = std::fabs(mNorm) > kLongShortLimit;
    if (!(std::fabs(d[k]) > 1.0 || beyondMedian)) continue;
    const double s22 = d[k] >= 0.0 ? std::min(at(k + 1), at(k + 2)) : std::max(at(k + 1), at(k + 2));
    const bool isLong = (d[k] > 1.0 && s22 < -1.0) || (beyondMedian && mk > 0.0);
    const bool isShort = (d[k] < -1.0 && s22 > 1.0) || (beyondMedian && mk < 0.0);
    if (isShort && k + 1 < to && std::fabs(rr[k] + rr[k + 1] - median[k]) < th2[k]) {
      found[k] = Finding::Extra;
      found[++k] = Finding::Merged;
      continue;
    }
    if (isLong && std::fabs(rr[k] / 2.0 - median[k]) < th2[k]) {
      found[k] = Finding::Missed;
      continue;
    }
    if (!(isLong || isShort)) continue;
    if (shortStretch && k + 1 < to && std::fabs(rr[k] + rr[k + 1] - 2.0 * median[k]) < th2[k]) {
      found[k] = Finding::Ectopic;
      found[++k] = Finding::AfterEctopic;
      continue;
    }
    found[k] = Plausible(rr[k]) ? Finding::Ectopic : Finding::Gap;
  }
}

// The interval from a kept beat to the next, "none" when implausible.
double IntervalOrNone(double interval) { return Plausible(interval) ? interval : kNone; }

// A stretch beats[from, to) as detected: raw intervals.
void KeepRaw(std::vector<Beat>& beats, size_t from, size_t to) {
  beats[from].interval = kNone;
  for (size_t i = from + 1; i < to; ++i)
    beats[i].interval = IntervalOrNone(beats[i].fiducialTime - beats[i - 1].fiducialTime);
}

// An uncorrected interval: a point the interpolation goes through.
bool Knot(const Beat& b) { return !b.interpolated && IsKept(b.status) && !std::isnan(b.interval); }

// Replaces the interpolated intervals of out[from, to) by the natural cubic
// spline through the kKnots uncorrected intervals on either side of each run
// of corrected ones (further knots change the value by less than a
// hundredth of their own deviation: a natural spline's influence falls by
// about 2 - sqrt(3) = 0.27 a knot), held within those knots' range. Beyond
// the stretch's first or last knot the nearest knot's interval is taken.
void Interpolate(std::vector<Beat>& out, size_t from, size_t to, Workspace& ws) {
  constexpr int kKnots = 4;
  std::vector<double>& xs = ws.xs;
  std::vector<double>& ys = ws.ys;
  Spliner spline;
  for (size_t i = from; i < to;) {
    if (!out[i].interpolated) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < to && !Knot(out[end])) ++end;
    xs.clear();
    ys.clear();
    for (size_t j = i, found = 0; j > from && found < kKnots;)
      if (Knot(out[--j])) ++found, xs.push_back(out[j].fiducialTime), ys.push_back(out[j].interval);
    std::reverse(xs.begin(), xs.end());
    std::reverse(ys.begin(), ys.end());
    const size_t before = xs.size();
    for (size_t j = end, found = 0; j < to && found < kKnots; ++j)
      if (Knot(out[j])) ++found, xs.push_back(out[j].fiducialTime), ys.push_back(out[j].interval);
    if (xs.size() >= 2) spline.SetPoints(xs.data(), ys.data(), static_cast<int>(xs.size()));
    const auto [low, high] = std::minmax_element(ys.begin(), ys.end());
    for (; i < end; ++i) {
      Beat& b = out[i];
      if (!b.interpolated) continue;
      if (xs.empty())
        b.interval = kNone;
      else if (before == 0)
        b.interval = ys.front();
      else if (before == xs.size())
        b.interval = ys.back();
      else
        b.interval = std::clamp(spline.ValueAt(b.fiducialTime), *low, *high);
    }
  }
}

// A stretch beats[from, to), whose intervals are the segment seg of ws.rr,
// classified and corrected in place; the missed beats go to `inserted`, each
// with the index of the beat it comes before. In a stretch shorter than the
// median's window an interval that would be interpolated is left out: the
// spline would rest on the few knots of the stretch or reach across a span for
// them, and a made-up interval is worse than one fewer.
void Correct(std::vector<Beat>& beats, size_t from, size_t to, Segment seg, Workspace& ws,
             std::vector<Finding>& found, std::vector<std::pair<size_t, Beat>>& inserted) {
  Classify(ws, seg, found);
  const bool tooShortToInterpolate = seg.to - seg.from < kMedianWindow;  // as Classify's short stretch
  const double* rr = ws.rr.data() + seg.from;
  const Finding* finding = found.data() + seg.from;
  beats[from].interval = kNone;
  for (size_t k = 0; k + from + 1 < to; ++k) {
    const Beat& before = beats[from + k];
    Beat& b = beats[from + k + 1];
    switch (finding[k]) {
      case Finding::Normal:
        b.interval = IntervalOrNone(rr[k]);
        break;
      case Finding::Ectopic:
        b.status = BeatStatus::Ectopic;
        b.interpolated = !tooShortToInterpolate;
        b.interval = kNone;
        break;
      case Finding::AfterEctopic:
        b.interpolated = !tooShortToInterpolate;
        b.interval = kNone;
        break;
      case Finding::Missed: {
        Beat missed;
        missed.time = before.time + (b.time - before.time) / 2.0;
        missed.fiducialTime = before.fiducialTime + rr[k] / 2.0;
        missed.status = BeatStatus::Missed;
        missed.quality = 0.0;
        missed.interval = IntervalOrNone(missed.fiducialTime - before.fiducialTime);
        b.interval = IntervalOrNone(b.fiducialTime - missed.fiducialTime);
        inserted.emplace_back(from + k + 1, missed);
        break;
      }
      case Finding::Extra:
        b.status = BeatStatus::Extra;
        b.interval = kNone;
        break;
      case Finding::Merged:
        b.interval = IntervalOrNone(rr[k - 1] + rr[k]);
        break;
      case Finding::Gap:
        b.interval = kNone;
        break;
    }
  }
  if (!tooShortToInterpolate) Interpolate(beats, from, to, ws);
}

// Spans with finite ends, each from <= to, sorted and overlapping ones joined,
// so that both ends increase along the list.
std::vector<UnusableSpan> Joined(std::vector<UnusableSpan> spans) {
  std::sort(spans.begin(), spans.end(), [](const UnusableSpan& a, const UnusableSpan& b) { return a.from < b.from; });
  std::vector<UnusableSpan> joined;
  for (const UnusableSpan& s : spans) {
    if (!joined.empty() && s.from <= joined.back().to)
      joined.back().to = std::max(joined.back().to, s.to);
    else
      joined.push_back(s);
  }
  return joined;
}

// Answers whether a joined span meets [lo, hi] for beats taken in fiducial
// order: spans that end before the earliest time a later beat can reach are
// passed once.
class SpanCursor {
public:
  explicit SpanCursor(const std::vector<UnusableSpan>& joined) : joined_(joined) {}
  // fiducial: of the earliest beat concerned; lo >= fiducial - kMaxFiducialOffset.
  bool Meets(double fiducial, double lo, double hi) {
    while (next_ < joined_.size() && joined_[next_].to < fiducial - kMaxFiducialOffset) ++next_;
    for (size_t q = next_; q < joined_.size() && joined_[q].from <= hi; ++q)
      if (joined_[q].to >= lo) return true;
    return false;
  }

private:
  const std::vector<UnusableSpan>& joined_;
  size_t next_ = 0;
};

}  // namespace

BeatList CorrectBeats(const std::vector<DetectedBeat>& detected, const std::vector<UnusableSpan>& spans,
                      CorrectionMode mode) {
  BeatList list;
  // A span without finite ends comes from no quality check and cannot be
  // printed; a reversed one is taken as meant.
  for (UnusableSpan s : spans) {
    if (!std::isfinite(s.from) || !std::isfinite(s.to)) continue;
    if (s.from > s.to) std::swap(s.from, s.to);
    list.spans.push_back(s);
  }
  std::stable_sort(list.spans.begin(), list.spans.end(),
                   [](const UnusableSpan& a, const UnusableSpan& b) { return a.from < b.from; });
  const std::vector<UnusableSpan> joined = Joined(list.spans);

  // A beat without a finite time has no place in the list; one without a
  // usable fiducial cannot be measured from and is kept as Artefact at its peak.
  std::vector<Beat>& beats = list.beats;
  beats.reserve(detected.size() + detected.size() / 32);
  for (const DetectedBeat& d : detected) {
    if (!std::isfinite(d.time)) continue;
    Beat b;
    b.time = d.time;
    b.quality = std::isfinite(d.quality) ? std::clamp(d.quality, 0.0, 1.0) : 0.0;
    const bool fiducialUsable = std::isfinite(d.fiducialTime) && std::fabs(d.fiducialTime - d.time) <= kMaxFiducialOffset;
    b.fiducialTime = fiducialUsable ? d.fiducialTime : d.time;
    if (!fiducialUsable) b.status = BeatStatus::Artefact;
    b.interval = kNone;
    beats.push_back(b);
  }
  const auto earlier = [](const Beat& a, const Beat& b) { return a.fiducialTime < b.fiducialTime; };
  if (!std::is_sorted(beats.begin(), beats.end(), earlier)) std::stable_sort(beats.begin(), beats.end(), earlier);
  if (!joined.empty()) {
    SpanCursor cursor(joined);
    for (Beat& b : beats)
      if (cursor.Meets(b.fiducialTime, std::min(b.time, b.fiducialTime), std::max(b.time, b.fiducialTime)))
        b.status = BeatStatus::Artefact;
  }

  // Two neighbouring usable beats belong to one stretch unless a span lies
  // between them or they are too far apart.
  SpanCursor between(joined);
  const auto together = [&between](const Beat& a, const Beat& b) {
    return b.fiducialTime - a.fiducialTime <= kMaxGap &&
           !between.Meets(a.fiducialTime, std::min(a.time, a.fiducialTime), std::max(b.time, b.fiducialTime));
  };
  // The usable stretches, beats[first, second).
  std::vector<std::pair<size_t, size_t>> stretches;
  for (size_t i = 0; i < beats.size();) {
    if (beats[i].status == BeatStatus::Artefact) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < beats.size() && beats[j].status != BeatStatus::Artefact && together(beats[j - 1], beats[j])) ++j;
    stretches.emplace_back(i, j);
    i = j;
  }
  // The intervals of all stretches are one series in time order, each
  // stretch a segment of it. No window reaches across a whole stretch longer
  // than the threshold's window (WindowStart), so the series falls into
  // groups between two such stretches whose statistics are those of the
  // whole series: each group is taken on its own, and the scratch holds one
  // group at a time.
  std::vector<std::pair<size_t, Beat>> inserted;
  size_t total = 0;
  for (const auto& [i, j] : stretches) total += j - i - 1;
  if (mode == CorrectionMode::Auto && total >= kMinIntervals) {
    const auto longStretch = [&](size_t s) {
      return stretches[s].second - stretches[s].first - 1 > static_cast<size_t>(kThresholdWindow);
    };
    Workspace ws;
    std::vector<Segment> segments;
    std::vector<Finding> found;
    for (size_t first = 0; first < stretches.size();) {
      size_t last = first + 1;
      while (last < stretches.size() && !(longStretch(last - 1) && longStretch(last))) ++last;
      ws.rr.clear();
      segments.clear();
      for (size_t s = first; s < last; ++s) {
        const int from = static_cast<int>(ws.rr.size());
        for (size_t k = stretches[s].first + 1; k < stretches[s].second; ++k)
          ws.rr.push_back(beats[k].fiducialTime - beats[k - 1].fiducialTime);
        segments.push_back(Segment{from, static_cast<int>(ws.rr.size())});
      }
      Statistics(ws, segments);
      found.resize(ws.rr.size());
      ws.ectopic.resize(ws.rr.size());
      for (size_t s = first; s < last; ++s)
        Correct(beats, stretches[s].first, stretches[s].second, segments[s - first], ws, found, inserted);
      first = last;
    }
  } else {
    for (const auto& [i, j] : stretches) KeepRaw(beats, i, j);
  }
  if (!inserted.empty()) {
    // From the back, each beat moves once to its place.
    size_t src = beats.size(), dst = beats.size() + inserted.size();
    beats.resize(dst);
    for (size_t q = inserted.size(); q-- > 0;) {
      const size_t before = inserted[q].first;
      while (src > before) beats[--dst] = beats[--src];
      beats[--dst] = inserted[q].second;
    }
  }
  return list;
}
