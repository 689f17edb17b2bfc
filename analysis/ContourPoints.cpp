#include "analysis/ContourPoints.h"

#include <algorithm>
#include <cmath>

#include "analysis/AverageBeat.h"
#include "analysis/IndexTable.h"

namespace {

using Samples = std::vector<double>;

long Clamp(long i, long lo, long hi) { return std::max(lo, std::min(hi, i)); }

long ArgMax(const Samples& y, long lo, long hi) {
  long best = lo;
  for (long i = lo + 1; i <= hi; ++i)
    if (y[i] > y[best]) best = i;
  return best;
}

long ArgMin(const Samples& y, long lo, long hi) {
  long best = lo;
  for (long i = lo + 1; i <= hi; ++i)
    if (y[i] < y[best]) best = i;
  return best;
}

bool IsLocalMax(const Samples& y, long i) { return y[i] > y[i - 1] && y[i] >= y[i + 1]; }

// The sample position of an extremum with its fraction and the value there:
// the vertex of the parabola through it and its two neighbours.
struct Refined {
  double at;
  double value;
};

Refined Refine(const Samples& y, long i) {
  const long n = static_cast<long>(y.size());
  if (i <= 0 || i >= n - 1) return {static_cast<double>(i), y[Clamp(i, 0, n - 1)]};
  const double l = y[i - 1], c = y[i], r = y[i + 1];
  const double curvature = l - 2.0 * c + r;
  if (!(std::fabs(curvature) > 1e-15)) return {static_cast<double>(i), c};
  const double off = std::clamp(0.5 * (l - r) / curvature, -0.5, 0.5);
  return {static_cast<double>(i) + off, c - 0.25 * (l - r) * off};
}

// Where the slope crosses zero between samples i and i + 1, as a sample
// position with its fraction.
double Crossing(const Samples& d1, long i) {
  const double a = d1[i], b = d1[i + 1];
  const double f = a != b ? a / (a - b) : 0.5;
  return static_cast<double>(i) + std::clamp(f, 0.0, 1.0);
}

double ValueAtPosition(const Samples& s, double at) {
  const long n = static_cast<long>(s.size());
  const long i = Clamp(static_cast<long>(std::floor(at)), 0, n - 2);
  const double f = std::clamp(at - static_cast<double>(i), 0.0, 1.0);
  return s[i] * (1.0 - f) + s[i + 1] * f;
}

// The onset before the peak by intersecting tangents: where the tangent at
// the steepest point of the upstroke meets the level of the lowest point
// before it. The level and the steep tangent hardly move with noise and
// baseline wander, where the lowest point itself, on a slow run-off, does.
double OnsetBefore(const Samples& s, const Samples& d1, long peak, long lo) {
  lo = std::max(1L, lo);
  if (peak <= lo + 1) return static_cast<double>(lo);
  const long up = ArgMax(d1, lo, peak);
  const long low = ArgMin(s, lo, up);
  // The wide slope finds the steepest point; the tangent's own slope is the
  // central difference of the lightly smoothed wave there, which the wide
  // window would flatten and so move the foot early.
  long steep = up;
  double slope = 0.0;
  const long n = static_cast<long>(s.size());
  for (long i = std::max(1L, up - 2); i <= std::min(n - 2, up + 2); ++i) {
    const double d = 0.5 * (s[i + 1] - s[i - 1]);
    if (d > slope) slope = d, steep = i;
  }
  if (!(slope > 0.0) || steep <= low) return static_cast<double>(low);
  const double at = static_cast<double>(steep) - (s[steep] - s[low]) / slope;
  return std::clamp(at, static_cast<double>(low), static_cast<double>(steep));
}

// The extremum of the wave itself (a maximum for sign +1, a minimum for -1)
// that the smoothed one at i stands for: from i uphill (downhill) along the
// wave, at most `reach` samples, refined by its parabola. The smoothing moves
// a sharp extremum by a few milliseconds towards its slower side, which is one
// sample of the wave but several of a finely resampled average.
double SharpExtremum(const Samples& x, long i, double sign, long reach) {
  const long n = static_cast<long>(x.size());
  long best = Clamp(i, 1, n - 2);
  const long lo = std::max(1L, best - reach), hi = std::min(n - 2, best + reach);
  for (;;) {
    if (best > lo && sign * x[best - 1] > sign * x[best]) {
      --best;
    } else if (best < hi && sign * x[best + 1] > sign * x[best]) {
      ++best;
    } else {
      break;
    }
  }
  return Refine(x, best).at;
}

WavePoint PointAt(const Samples& s, double at, double sampleRate, double startTime) {
  return WavePoint{startTime + at / sampleRate, ValueAtPosition(s, at), true};
}

WavePoint Point(const Samples& y, long i, double sampleRate, double startTime) {
  const Refined r = Refine(y, i);
  return WavePoint{startTime + r.at / sampleRate, r.value, true};
}

// Copies the wave with every value that is not finite read as 0.
Samples Sanitised(const double* values, size_t n) {
  Samples out(values, values + n);
  for (double& v : out)
    if (!std::isfinite(v)) v = 0.0;
  return out;
}

ContourProposal Fail(const char* reason) {
  ContourProposal p;
  p.reason = reason;
  return p;
}

int HalfWidth(double sampleRate, double seconds = kSmoothingHalfWidth) {
  return std::max(1, static_cast<int>(seconds * sampleRate + 0.5));
}

// The wave and its second derivative over the narrower window, the slope
// over the wider one.
struct Smoothed {
  Samples s, d1, d2;
};

Smoothed Smooth(const double* x, size_t n, double sampleRate) {
  Smoothed out;
  Samples unused;
  SmoothedDerivatives(x, n, sampleRate, HalfWidth(sampleRate), &out.s, &unused, &out.d2);
  SmoothedDerivatives(x, n, sampleRate, HalfWidth(sampleRate, kSlopeHalfWidth), &unused, &out.d1, &unused);
  return out;
}

// A cycle without a diastolic wave (many children's and vasodilated
// recordings) still has its onset, its systolic peak and its end: those three
// are proposed, found, on a proposal that is not ok (B3 and B4 are the user's
// to place, the indexes that need them have none).
ContourProposal WithoutDiastolicWave(const Samples& x, const Samples& s, double b1, long p2, double b5,
                                     double sampleRate, double startTime) {
  ContourProposal p = Fail("no diastolic wave");
  const double peakAt = SharpExtremum(x, p2, 1.0, HalfWidth(sampleRate));
  p.points[0] = PointAt(s, b1, sampleRate, startTime);
  p.points[1] = PointAt(s, peakAt, sampleRate, startTime);
  p.points[1].value = Refine(x, static_cast<long>(std::lround(peakAt))).value;
  p.points[4] = PointAt(s, b5, sampleRate, startTime);
  if (!(p.points[1].time > p.points[0].time && p.points[4].time > p.points[1].time)) return Fail("points out of order");
  return p;
}

// The core of the proposal on a sanitised wave, with the onset and the next
// onset as sample positions (hints).
ContourProposal Propose(const Samples& x, double sampleRate, double startTime, double onsetHint,
                        double nextHint) {
  const long n = static_cast<long>(x.size());
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || !std::isfinite(startTime)) return Fail("bad sample rate");
  if (n < 16) return Fail("too few samples");
  if (!std::isfinite(onsetHint) || !std::isfinite(nextHint)) return Fail("no cycle");
  const long onset = Clamp(static_cast<long>(std::lround(onsetHint)), 1, n - 2);
  const long next = Clamp(static_cast<long>(std::lround(nextHint)), 1, n - 2);
  const double cycle = static_cast<double>(next - onset);
  if (cycle < 8.0) return Fail("cycle too short");

  const Smoothed w = Smooth(x.data(), x.size(), sampleRate);
  const Samples& s = w.s;
  const Samples& d1 = w.d1;
  const Samples& d2 = w.d2;

  const long p2 = ArgMax(s, onset, Clamp(onset + static_cast<long>(kPeakShare * cycle), onset, n - 2));
  const double b1 = OnsetBefore(s, d1, p2, onset - static_cast<long>(0.25 * cycle));
  const long i1 = static_cast<long>(b1);
  const double height = s[p2] - ValueAtPosition(s, b1);
  if (!(height > 0.0) || p2 <= i1 + 1) return Fail("no upstroke");
  const long up1 = ArgMax(d1, i1, p2);

  // The next upstroke: its steepest point after the diastolic part; when the
  // wave ends before a real one (a quarter of this beat's steepest slope), the
  // end of the cycle is the lowest point after the peak.
  const long from5 = std::max(p2 + 1, std::max(next - static_cast<long>(0.1 * cycle), p2 + (next - p2) / 2));
  const long to5 = Clamp(next + static_cast<long>(0.25 * cycle), from5, n - 2);
  double b5;
  const long up5 = ArgMax(d1, from5, to5);
  if (d1[up5] > 0.25 * d1[up1] && up5 > from5) {
    b5 = OnsetBefore(s, d1, up5, p2 + 1);
  } else {
    b5 = static_cast<double>(ArgMin(s, from5, n - 2));
  }
  const long i5 = static_cast<long>(b5);
  if (i5 <= p2 + 2) return Fail("no end of cycle");
  // A cycle outside 30 ... 240 per minute is not a pulse wave.
  const double seconds = (b5 - b1) / sampleRate;
  if (!(seconds >= kMinCycle && seconds <= kMaxCycle)) return Fail("no whole cycle");

  ContourProposal p;
  // Notch: the first local minimum within kNotchShare of the cycle that a
  // dicrotic wave rises from and falls from again before the cycle ends (the
  // valley before the next upstroke rises but does not fall); else the e wave.
  const double whole = b5 - b1;
  const long diastoleEnd = i5 - static_cast<long>(0.1 * whole);
  const long notchEnd = Clamp(i1 + static_cast<long>(kNotchShare * whole), p2 + 1, std::max(p2 + 1, diastoleEnd - 1));
  const double prominence = kNotchRise * height;
  double b3 = -1.0;
  for (long i = p2; i < notchEnd && b3 < 0.0; ++i) {
    if (!(d1[i] < 0.0 && d1[i + 1] >= 0.0)) continue;
    const long riseEnd = std::min(diastoleEnd, i + static_cast<long>(0.25 * cycle));
    if (riseEnd <= i + 1) continue;
    const long top = ArgMax(s, i, riseEnd);
    if (top >= riseEnd || top + 1 >= i5) continue;
    const bool rises = s[top] - ValueAtPosition(s, Crossing(d1, i)) >= prominence;
    const bool falls = s[top] - s[ArgMin(s, top + 1, i5)] >= prominence;
    if (rises && falls) b3 = Crossing(d1, i);
  }
  if (b3 < 0.0) {
    b3 = static_cast<double>(ArgMax(d2, p2 + 1, notchEnd));
    p.notchFromSecondDerivative = true;
  }
  // Diastolic peak: the first local maximum after the notch; else the
  // shoulder (a local maximum of the slope); else the inflection where x''
  // turns negative after the e wave.
  // After a notch read off x'' the wave still falls: the search ends at the
  // lowest point of the diastole, so that a ripple in the valley before the
  // next upstroke is not taken for the diastolic wave.
  const long i3 = static_cast<long>(b3);
  const long valley = p.notchFromSecondDerivative && i3 + 1 < i5 ? ArgMin(s, i3 + 1, i5) : i5;
  const long searchEnd = std::min(diastoleEnd, valley);
  const double notchLevel = ValueAtPosition(s, b3);
  double b4 = -1.0;
  for (long i = i3 + 1; i < searchEnd && b4 < 0.0; ++i)
    if (d1[i] > 0.0 && d1[i + 1] <= 0.0 && ValueAtPosition(s, Crossing(d1, i)) >= notchLevel) b4 = Crossing(d1, i);
  if (b4 < 0.0) {
    p.diastolicShoulder = true;
    for (long i = i3 + 1; i < searchEnd && b4 < 0.0; ++i)
      if (IsLocalMax(d1, i)) b4 = Refine(d1, i).at;
    for (long i = i3 + 1; i < searchEnd && b4 < 0.0; ++i)
      if (d2[i] >= 0.0 && d2[i + 1] < 0.0) b4 = Crossing(d2, i);
  }
  if (b4 < 0.0) return WithoutDiastolicWave(x, s, b1, p2, b5, sampleRate, startTime);

  // The peak and a notch of its own are sharp: the smoothing would move them
  // towards their slower side, so they are read off the wave itself.
  const long reach = HalfWidth(sampleRate);
  const double peakAt = SharpExtremum(x, p2, 1.0, reach);
  if (!p.notchFromSecondDerivative) b3 = SharpExtremum(x, static_cast<long>(std::lround(b3)), -1.0, reach);
  const double at[5] = {b1, peakAt, b3, b4, b5};
  for (int k = 0; k < 5; ++k) p.points[k] = PointAt(s, at[k], sampleRate, startTime);
  p.points[1].value = Refine(x, static_cast<long>(std::lround(peakAt))).value;
  if (!p.notchFromSecondDerivative) p.points[2].value = Refine(x, static_cast<long>(std::lround(b3))).value;
  for (int k = 1; k < 5; ++k)
    if (!(p.points[k].time > p.points[k - 1].time)) return Fail("points out of order");

  // SDPPG waves a ... e.
  const long i4 = static_cast<long>(b4);
  const long a = ArgMax(d2, i1, up1);
  const long b = ArgMin(d2, up1, p2);
  const long e = ArgMax(d2, p2, std::max(p2, i4));
  p.waves[0] = Point(d2, a, sampleRate, startTime);
  p.waves[1] = Point(d2, b, sampleRate, startTime);
  p.waves[4] = Point(d2, e, sampleRate, startTime);
  long c = -1;
  for (long i = b + 1; i < e; ++i)
    if (IsLocalMax(d2, i) && (c < 0 || d2[i] > d2[c])) c = i;
  if (c > b && c + 1 < e) {
    p.waves[2] = Point(d2, c, sampleRate, startTime);
    p.waves[3] = Point(d2, ArgMin(d2, c + 1, e - 1), sampleRate, startTime);
  }
  p.ok = true;
  return p;
}

ContourValue Known(double v) {
  ContourValue out;
  if (std::isfinite(v)) {
    out.value = v;
    out.known = true;
  } else {
    out.reason = "not a number";
  }
  return out;
}

ContourValue Missing(const char* reason) {
  ContourValue out;
  out.reason = reason;
  return out;
}

}  // namespace

void SmoothedDerivatives(const double* values, size_t n, double sampleRate, int halfWidth, std::vector<double>* wave,
                         std::vector<double>* first, std::vector<double>* second) {
  wave->assign(n, 0.0);
  first->assign(n, 0.0);
  second->assign(n, 0.0);
  if (n == 0) return;
  const long count = static_cast<long>(n);
  long h = std::max(1, halfWidth);
  if (2 * h + 1 > count) h = (count - 1) / 2;
  if (h < 1 || !(sampleRate > 0.0)) {
    for (size_t i = 0; i < n; ++i) (*wave)[i] = std::isfinite(values[i]) ? values[i] : 0.0;
    return;
  }
  // Orthogonal polynomials 1, k, k^2 - m over k = -h ... h.
  const double m = static_cast<double>(h * (h + 1)) / 3.0;
  double sk2 = 0.0, sq2 = 0.0;
  for (long k = -h; k <= h; ++k) {
    sk2 += static_cast<double>(k * k);
    const double q = static_cast<double>(k * k) - m;
    sq2 += q * q;
  }
  const double width = static_cast<double>(2 * h + 1);
  for (long i = 0; i < count; ++i) {
    const long centre = Clamp(i, h, count - 1 - h);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (long k = -h; k <= h; ++k) {
      const double v = values[centre + k];
      const double x = std::isfinite(v) ? v : 0.0;
      s0 += x;
      s1 += static_cast<double>(k) * x;
      s2 += (static_cast<double>(k * k) - m) * x;
    }
    const double c0 = s0 / width, c1 = s1 / sk2, c2 = s2 / sq2;
    const double k = static_cast<double>(i - centre);
    (*wave)[i] = c0 + c1 * k + c2 * (k * k - m);
    (*first)[i] = (c1 + 2.0 * c2 * k) * sampleRate;
    (*second)[i] = 2.0 * c2 * sampleRate * sampleRate;
  }
}

double FindOnset(const double* values, size_t n, double sampleRate, double peak, double window) {
  if (n < 5 || !(sampleRate > 0.0) || !std::isfinite(peak) || !std::isfinite(window) || window < 1.0) return -1.0;
  const long count = static_cast<long>(n);
  const long p = static_cast<long>(std::lround(peak));
  if (p < 1 || p >= count - 1) return -1.0;
  const int h = HalfWidth(sampleRate, kSlopeHalfWidth);
  const long lo = std::max(0L, p - static_cast<long>(window) - h - 2);
  const long hi = std::min(count - 1, p + h + 2);
  const Smoothed w = Smooth(values + lo, static_cast<size_t>(hi - lo + 1), sampleRate);
  return static_cast<double>(lo) + OnsetBefore(w.s, w.d1, p - lo, p - lo - static_cast<long>(window));
}

ContourProposal ProposeContour(const double* values, size_t n, double sampleRate, double startTime, double onset,
                               double nextOnset) {
  if (values == nullptr) return Fail("no samples");
  return Propose(Sanitised(values, n), sampleRate, startTime, onset, nextOnset);
}

ContourProposal ProposeOnAverage(const AverageBeat& beat) {
  if (beat.Empty() || beat.mean.empty()) return Fail(beat.reason.empty() ? "no average beat" : beat.reason.c_str());
  return Propose(Sanitised(beat.mean.data(), beat.mean.size()), beat.sampleRate,
                 -static_cast<double>(beat.onsetIndex) / beat.sampleRate, beat.onsetIndex,
                 beat.onsetIndex + beat.cycle * beat.sampleRate);
}

ContourProposal ProposeOnSingleBeat(const double* values, size_t n, double sampleRate, double startTime) {
  if (values == nullptr) return Fail("no samples");
  if (n < 16) return Fail("too few samples");
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return Fail("bad sample rate");
  const Samples x = Sanitised(values, n);
  const Smoothed w = Smooth(x.data(), n, sampleRate);
  const long count = static_cast<long>(n);
  const long edge = std::min<long>(HalfWidth(sampleRate) + 1, count / 4);
  // The beat is the one with the steepest upstroke in the fragment's first
  // two thirds; its peak the highest point within 0.3 s after that.
  const long third = std::max(edge + 1, std::min(count - 2 - edge, 2 * count / 3));
  const long up1 = ArgMax(w.d1, edge, third);
  const long peak = ArgMax(w.s, up1, std::min(count - 2, up1 + static_cast<long>(0.3 * sampleRate)));
  // The foot must lie inside the fragment: it does not start on the upstroke.
  if (w.d1[1] > 0.25 * w.d1[up1]) return Fail("the fragment starts after the onset");
  const double onset = OnsetBefore(w.s, w.d1, peak, 1);
  const long from = std::min(count - 2, peak + (count - 1 - peak) / 2);
  const long up = ArgMax(w.d1, from, count - 2);
  // A fragment cut before the next upstroke holds no whole cycle: its lowest
  // point may as well be the notch.
  if (!(w.d1[up] > 0.25 * w.d1[up1] && up > from)) return Fail("the fragment does not reach the next upstroke");
  const double end = OnsetBefore(w.s, w.d1, up, peak + 1);
  return Propose(x, sampleRate, startTime, onset, end);
}

ContourIndexes ComputeContourIndexes(const ContourProposal& p, int heightCm) {
  ContourIndexes out;
  const char* none = p.ok ? nullptr : "no contour points";
  if (none) {
    out.ba = out.ca = out.da = out.ea = out.ageing = out.stiffness = out.reflection = Missing(none);
    return out;
  }
  const WavePoint* w = p.waves.data();
  if (w[0].found && w[0].value > 0.0) {
    const double a = w[0].value;
    out.ba = w[1].found ? Known(w[1].value / a) : Missing("no b wave");
    out.ca = w[2].found ? Known(w[2].value / a) : Missing("c and d waves merged");
    out.da = w[3].found ? Known(w[3].value / a) : Missing("c and d waves merged");
    out.ea = w[4].found ? Known(w[4].value / a) : Missing("no e wave");
    if (w[1].found && w[2].found && w[3].found && w[4].found)
      out.ageing = Known((w[1].value - w[2].value - w[3].value - w[4].value) / a);
    else
      out.ageing = Missing("c and d waves merged");
  } else {
    out.ba = out.ca = out.da = out.ea = out.ageing = Missing("no a wave");
  }
  const WavePoint* b = p.points.data();
  const double delay = b[3].time - b[1].time;
  if (heightCm <= 0)
    out.stiffness = Missing("patient height unknown");
  else if (!(delay > 0.0))
    out.stiffness = Missing("no diastolic peak");
  else
    out.stiffness = Known(heightCm * 0.01 / delay);
  const double systolic = b[1].value - b[0].value;
  out.reflection = systolic > 0.0 ? Known((b[3].value - b[0].value) / systolic * 100.0) : Missing("no upstroke");
  return out;
}

const ContourIndexText kContourIndexTexts[kContourIndexCount] = {
    {"sdppg_b_a", u"b/a", u"-", u"Отношение волн b и a второй производной пульсовой волны", ""},
    {"sdppg_c_a", u"c/a", u"-", u"Отношение волн c и a второй производной пульсовой волны", ""},
    {"sdppg_d_a", u"d/a", u"-", u"Отношение волн d и a второй производной пульсовой волны", ""},
    {"sdppg_e_a", u"e/a", u"-", u"Отношение волн e и a второй производной пульсовой волны", ""},
    {"sdppg_ageing", u"ИС=(b-c-d-e)/a", u"-", u"Индекс старения сосудов по второй производной пульсовой волны", ""},
    {"stiffness_si", u"SI, м/с", u"5–9", u"Индекс жесткости средней пульсовой волны: рост/(tB4-tB2)", "м/с"},
    {"reflection_ri", u"RI, %", u"40–70", u"Индекс отражения средней пульсовой волны: (B4-B1)/(B2-B1)*100%", "%"},
};

const ContourValue& ContourIndexAt(const ContourIndexes& x, int i) {
  const ContourValue* all[kContourIndexCount] = {&x.ba, &x.ca, &x.da, &x.ea, &x.ageing, &x.stiffness, &x.reflection};
  return *all[std::clamp(i, 0, kContourIndexCount - 1)];
}

void PublishContourIndexes(MVarArray& table, const ContourIndexes& indexes) {
  indextable::Reset(table);
  for (int i = 0; i < kContourIndexCount; ++i) {
    const ContourValue& v = ContourIndexAt(indexes, i);
    const ContourIndexText& t = kContourIndexTexts[i];
    // Two decimals are what the ratios are read to.
    const MVariant value = v.known ? MVariant(std::round(v.value * 100.0) / 100.0) : MVariant(u"\u2014");
    indextable::Add(table, MString(t.name), value, MString(t.norm), MString(t.description));
  }
}

const char* ContourFoundBy(const ContourProposal& p, int point) {
  switch (point) {
    case 0: return "intersecting tangents";
    case 1: return "maximum";
    case 2: return p.notchFromSecondDerivative ? "e wave of the second derivative" : "local minimum";
    case 3: return p.diastolicShoulder ? "shoulder" : "local maximum";
    case 4: return "next onset";
    default: return "";
  }
}

MString ContourCaution(const ContourProposal& p) {
  if (p.notchFromSecondDerivative && p.diastolicShoulder)
    return MString(
        u"B3 и B4 найдены по перегибам (инцизура и диастолическая волна не выражены): индексы по ним "
        u"приблизительны");
  if (p.notchFromSecondDerivative)
    return MString(u"B3 найдена по второй производной (инцизура не выражена): ВИ, ИДВ, ДАФ и ДФИ приблизительны");
  if (p.diastolicShoulder)
    return MString(
        u"B4 найдена по перегибу (диастолическая волна не выражена): АДВ, ИО, ДС, ДД и ВОВ "
        u"приблизительны");
  return MString();
}
