#include "analysis/AverageBeat.h"

#include <algorithm>
#include <cmath>

#include "analysis/ContourPoints.h"

namespace {

// Band-limited interpolation between the samples: the Lanczos windowed sinc
// with a = 3 (Duchon CE (1979) "Lanczos filtering in one and two dimensions",
// J Appl Meteorol 18:1016-1022), six taps. Below a third of the sample rate
// (33 Hz at 100/s, where a finger pulse wave holds all but its noise) it passes
// the wave within a per cent, where a cubic already rounds a notch 15 ms wide
// and pulls a steep-sided peak towards its slower side. Weights are tabled by
// the fraction, in kPhases steps, each set scaled to sum to one so that a
// level stays a level.
class Lanczos {
public:
  static constexpr int kTaps = 6;  // samples i - 2 ... i + 3
  static constexpr int kPhases = 1024;

  Lanczos() {
    constexpr double kPi = 3.14159265358979323846;
    for (int p = 0; p <= kPhases; ++p) {
      const double f = static_cast<double>(p) / kPhases;
      double sum = 0.0;
      for (int k = 0; k < kTaps; ++k) {
        const double x = f - static_cast<double>(k - 2);
        const double w = std::fabs(x) < 1e-12 ? 1.0
                         : std::fabs(x) >= 3.0
                             ? 0.0
                             : 3.0 * std::sin(kPi * x) * std::sin(kPi * x / 3.0) / (kPi * kPi * x * x);
        weights_[p][k] = w;
        sum += w;
      }
      for (double& w : weights_[p]) w /= sum;
    }
  }

  double operator()(const std::vector<double>& x, double q) const {
    const long n = static_cast<long>(x.size());
    if (!(q >= 0.0)) q = 0.0;
    if (q > static_cast<double>(n)) q = static_cast<double>(n);
    const long i = static_cast<long>(q);
    const double* w = weights_[static_cast<int>((q - static_cast<double>(i)) * kPhases + 0.5)];
    double v = 0.0;
    if (i >= 2 && i + 3 < n) {
      const double* p = x.data() + (i - 2);
      for (int k = 0; k < kTaps; ++k) v += w[k] * p[k];
    } else {
      for (int k = 0; k < kTaps; ++k) v += w[k] * x[static_cast<size_t>(std::clamp(i - 2 + k, 0L, n - 1))];
    }
    return v;
  }

private:
  double weights_[kPhases + 1][kTaps];
};

const Lanczos& Interpolator() {
  static const Lanczos table;
  return table;
}

double Interpolate(const std::vector<double>& x, double q) { return Interpolator()(x, q); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
  double m = v[mid];
  if (v.size() % 2 == 0) m = 0.5 * (m + *std::max_element(v.begin(), v.begin() + static_cast<long>(mid)));
  return m;
}

double Correlation(const double* a, const double* b, size_t n) {
  double ma = 0.0, mb = 0.0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double da = a[i] - ma, db = b[i] - mb;
    sab += da * db, saa += da * da, sbb += db * db;
  }
  return saa > 0.0 && sbb > 0.0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

struct Cycle {
  double onset;  // sample position
  double length; // samples
  double quality;
};

AverageBeat Empty(AverageBeat beat, const char* reason) {
  beat.used = 0;
  beat.mean.clear();
  beat.sd.clear();
  beat.onsets.clear();
  beat.reason = reason;
  return beat;
}

}  // namespace

AverageBeat ComputeAverageBeat(const double* values, size_t n, double sampleRate, double startTime,
                               const BeatList& beats, double from, double to, const AverageBeatSettings& settings) {
  AverageBeat out;
  out.sampleRate = sampleRate;
  if (values == nullptr || n < 16) return Empty(out, "too few samples");
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || !std::isfinite(startTime))
    return Empty(out, "bad sample rate");
  std::vector<double> x(values, values + n);
  for (double& v : x)
    if (!std::isfinite(v)) v = 0.0;

  // Peaks of the beats inside the fragment, in order, with whether each is kept.
  struct Peak {
    double at;
    bool kept;
    double quality;
  };
  std::vector<Peak> peaks;
  const double last = static_cast<double>(n - 1);
  for (const Beat& b : beats.beats) {
    if (!std::isfinite(b.time) || b.time < from || b.time > to) continue;
    const double at = (b.time - startTime) * sampleRate;
    if (at < 1.0 || at > last - 1.0) continue;
    const double q = std::isfinite(b.quality) ? b.quality : 0.0;
    peaks.push_back({at, IsKept(b.status), q});
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.at < b.at; });
  std::vector<double> gaps;
  for (size_t i = 1; i < peaks.size(); ++i)
    if (peaks[i].kept && peaks[i - 1].kept) gaps.push_back(peaks[i].at - peaks[i - 1].at);
  const double minCycle = settings.minCycle * sampleRate, maxCycle = settings.maxCycle * sampleRate;
  const double typical = std::clamp(Median(gaps), minCycle, maxCycle);
  if (gaps.empty()) return Empty(out, "fewer than two beats");

  std::vector<double> onsets(peaks.size(), -1.0);
  for (size_t i = 0; i < peaks.size(); ++i)
    if (peaks[i].kept) onsets[i] = FindOnset(x.data(), n, sampleRate, peaks[i].at, 0.6 * typical);

  const double margin = std::clamp(std::isfinite(settings.margin) ? settings.margin : 0.25, 0.0, 1.0);
  std::vector<Cycle> cycles;
  for (size_t i = 0; i + 1 < peaks.size(); ++i) {
    if (!peaks[i].kept || !peaks[i + 1].kept || onsets[i] < 0.0 || onsets[i + 1] < 0.0) continue;
    const double length = onsets[i + 1] - onsets[i];
    if (!(length >= minCycle && length <= maxCycle)) continue;
    const double first = onsets[i] - margin * length, end = onsets[i + 1] + margin * length;
    if (first < 0.0 || end > last) continue;
    const double t0 = startTime + first / sampleRate, t1 = startTime + end / sampleRate;
    bool usable = true;
    for (const UnusableSpan& s : beats.spans)
      if (s.from < t1 && s.to > t0) usable = false;
    if (!usable) continue;
    ++out.candidates;
    const double q = std::min(peaks[i].quality, peaks[i + 1].quality);
    if (q < settings.minQuality) {
      ++out.lowQuality;
      continue;
    }
    cycles.push_back({onsets[i], length, q});
  }
  if (cycles.empty()) return Empty(out, out.candidates ? "no beat of good quality" : "no whole cycle");

  std::vector<double> lengths;
  for (const Cycle& c : cycles) lengths.push_back(c.length);
  const double median = Median(lengths);
  // The grid of the wave, on which the beats are screened, and one
  // kAverageOversampling times finer, on which the beats kept are averaged.
  // Each beat's onset falls at its own fraction of a sample, so on the finer
  // grid the beats fill in between one another's samples (equivalent-time
  // sampling) and the average holds a notch or a peak narrower than the
  // wave's sample step, which the points are then read off.
  struct Grid {
    long steps, pad;
    size_t width;
  };
  auto grid = [&](double factor) {
    const long steps = std::max(8L, std::lround(median * factor));
    const long pad = std::lround(margin * static_cast<double>(steps));
    return Grid{steps, pad, static_cast<size_t>(steps + 2 * pad + 1)};
  };
  const Grid coarse = grid(1.0), fine = grid(kAverageOversampling);
  out.sampleRate = sampleRate * static_cast<double>(fine.steps) / median;
  out.cycle = median / sampleRate;
  out.onsetIndex = static_cast<int>(fine.pad);

  // A cycle on a grid, the line between its onsets taken off. The cycles are
  // resampled again for each pass rather than kept: a day holds a hundred
  // thousand of them.
  std::vector<double> levels(cycles.size()), one(fine.width);
  auto resample = [&](size_t k, const Grid& g) {
    const Cycle& c = cycles[k];
    const double l0 = Interpolate(x, c.onset), l1 = Interpolate(x, c.onset + c.length);
    levels[k] = l0;
    const double step = 1.0 / static_cast<double>(g.steps);
    const Lanczos& at = Interpolator();
    for (size_t j = 0; j < g.width; ++j) {
      const double u = (static_cast<double>(j) - static_cast<double>(g.pad)) * step;
      one[j] = at(x, c.onset + u * c.length) - (l0 + u * (l1 - l0));
    }
  };
  // Mean and sample deviation of the cycles in use (Welford's update).
  auto average = [&](const std::vector<char>& use, const Grid& g, std::vector<double>* mean, std::vector<double>* sd) {
    mean->assign(g.width, 0.0);
    sd->assign(g.width, 0.0);
    size_t count = 0;
    for (size_t k = 0; k < cycles.size(); ++k) {
      if (!use[k]) continue;
      resample(k, g);
      ++count;
      for (size_t j = 0; j < g.width; ++j) {
        const double d = one[j] - (*mean)[j];
        (*mean)[j] += d / static_cast<double>(count);
        (*sd)[j] += d * (one[j] - (*mean)[j]);
      }
    }
    for (double& v : *sd) v = count > 1 ? std::sqrt(std::max(0.0, v) / static_cast<double>(count - 1)) : 0.0;
    return count;
  };

  std::vector<char> use(cycles.size(), 1);
  average(use, coarse, &out.mean, &out.sd);
  // Correlation over the cycle itself, onset to next onset.
  std::vector<double> r(cycles.size());
  const size_t span = static_cast<size_t>(coarse.steps + 1);
  for (size_t k = 0; k < cycles.size(); ++k) {
    resample(k, coarse);
    r[k] = Correlation(&one[static_cast<size_t>(coarse.pad)], &out.mean[static_cast<size_t>(coarse.pad)], span);
    if (!(r[k] >= settings.minCorrelation)) {
      use[k] = 0;
      ++out.unlike;
    }
  }
  const size_t used = average(use, fine, &out.mean, &out.sd);
  if (used == 0) return Empty(out, "no beat like the others");
  out.used = static_cast<int>(used);
  size_t best = cycles.size();
  bool bestNear = false;
  for (size_t k = 0; k < cycles.size(); ++k) {
    if (!use[k]) continue;
    out.onsets.push_back(startTime + cycles[k].onset / sampleRate);
    const bool near = std::fabs(cycles[k].length - median) <= kReferenceLength * median;
    if (best == cycles.size() || (near && !bestNear) || (near == bestNear && r[k] > r[best])) {
      best = k;
      bestNear = near;
    }
  }
  out.referenceOnset = startTime + cycles[best].onset / sampleRate;
  out.referenceLength = cycles[best].length / sampleRate;
  out.referenceLevel = levels[best];
  return out;
}

double MedianSampleRate(const double* times, size_t n) {
  if (times == nullptr || n < 2) return 0.0;
  std::vector<double> steps;
  for (size_t i = 1; i < n && i < 2000; ++i) steps.push_back(times[i] - times[i - 1]);
  const double step = Median(steps);
  return step > 0.0 && std::isfinite(step) ? 1.0 / step : 0.0;
}

FragmentContour ProposeOnFragment(const double* times, const double* values, size_t n, const BeatList& beats,
                                  double from, double to, bool singleAllowed) {
  FragmentContour out;
  out.from = from;
  out.to = to;
  const double rate = MedianSampleRate(times, n);
  if (rate <= 0.0 || values == nullptr) {
    out.average.reason = "too few samples";
    out.proposal.reason = out.average.reason;
    return out;
  }
  out.average = ComputeAverageBeat(values, n, rate, times[0], beats, from, to);
  if (!out.average.Empty()) {
    out.proposal = ProposeOnAverage(out.average);
  } else if (singleAllowed) {
    out.single = true;
    out.proposal = ProposeOnSingleBeat(values, n, rate, times[0]);
  } else {
    out.proposal.reason = out.average.reason;
  }
  // All five points, or the three a cycle without a diastolic wave has.
  if (out.proposal.ok || out.proposal.points[1].found) {
    const AverageBeat& a = out.average;
    const double shift = out.single ? 0.0 : a.referenceOnset;
    const double scale = out.single || !(a.cycle > 0.0) ? 1.0 : a.referenceLength / a.cycle;
    const double lift = out.single ? 0.0 : a.referenceLevel;
    for (int i = 0; i < 5; ++i) {
      if (!out.proposal.points[i].found) continue;
      out.times[i] = out.proposal.points[i].time * scale + shift;
      out.amplitudes[i] = out.proposal.points[i].value + lift;
    }
  }
  return out;
}

ContourTrendPlan::ContourTrendPlan(double from, double to, double every) : from_(from), to_(to), every_(every) {
  if (!std::isfinite(from) || !std::isfinite(to) || !(every > 0.0) || !std::isfinite(every) || !(to > from)) return;
  const double total = std::ceil((to - from) / every);
  if (total >= 1.0 && total <= 1e7) count = static_cast<size_t>(total);
}

double ContourTrendPlan::From(size_t k) const { return from_ + static_cast<double>(k) * every_; }

double ContourTrendPlan::To(size_t k) const { return std::min(to_, From(k) + every_); }

ContourTrendWindow ComputeContourWindow(const double* times, const double* values, size_t n, const BeatList& beats,
                                        double from, double to, int heightCm) {
  ContourTrendWindow w;
  w.from = from;
  w.to = to;
  const size_t first = times ? static_cast<size_t>(std::lower_bound(times, times + n, from) - times) : 0;
  const size_t end = times ? static_cast<size_t>(std::upper_bound(times, times + n, to) - times) : 0;
  // Only the window's own beats and spans: a day holds some hundred thousand
  // beats, a minute a hundred.
  BeatList window;
  window.fiducial = beats.fiducial;
  auto lo = std::lower_bound(beats.beats.begin(), beats.beats.end(), from,
                             [](const Beat& b, double t) { return b.time < t; });
  for (; lo != beats.beats.end() && lo->time <= to; ++lo) window.beats.push_back(*lo);
  for (const UnusableSpan& s : beats.spans)
    if (s.from < to && s.to > from) window.spans.push_back(s);
  const bool some = end > first && values != nullptr;
  const FragmentContour c = ProposeOnFragment(some ? times + first : nullptr, some ? values + first : nullptr,
                                              some ? end - first : 0, window, from, to, false);
  w.ok = c.proposal.ok;
  w.reason = c.proposal.reason;
  w.used = c.average.used;
  for (size_t i = 0; i < 5; ++i) {
    w.times[i] = c.proposal.points[i].time;
    w.amplitudes[i] = c.proposal.points[i].value;
  }
  w.indexes = ComputeContourIndexes(c.proposal, heightCm);
  return w;
}

std::vector<ContourTrendWindow> ComputeContourTrend(const double* times, const double* values, size_t n,
                                                    const BeatList& beats, double from, double to, double every,
                                                    int heightCm, const std::function<bool(size_t, size_t)>& progress) {
  std::vector<ContourTrendWindow> out;
  const ContourTrendPlan plan(from, to, every);
  if (times == nullptr || values == nullptr || n < 2 || plan.count == 0) return out;
  out.reserve(plan.count);
  const auto earlier = [](const Beat& a, const Beat& b) { return a.time < b.time; };
  BeatList sorted;
  const bool inOrder = std::is_sorted(beats.beats.begin(), beats.beats.end(), earlier);
  if (!inOrder) {
    sorted = beats;
    std::stable_sort(sorted.beats.begin(), sorted.beats.end(), earlier);
  }
  for (size_t k = 0; k < plan.count; ++k) {
    out.push_back(ComputeContourWindow(times, values, n, inOrder ? beats : sorted, plan.From(k), plan.To(k), heightCm));
    if (progress && !progress(k + 1, plan.count)) break;
  }
  return out;
}
