// Scores the beats of the stored wave against manual beat marks and the
// intervals against the ECG, on a folder of annotated recordings:
//   beat_score FOLDER [WAVE.csv]
// FOLDER holds CCCC.csv (raw 10-bit values, 100 per second, one a line),
// CCCC_ref.csv (marked systolic peaks, seconds), CCCC_artif.csv (marked
// artefact spans, "start,end" a line) and CCCC_ecg.csv (ECG R peaks, seconds).
// Each recording goes the way an imported one goes: mapped to (raw - 512)/512,
// through the live rejection filter into a record file, read back, beats found
// and corrected (CorrectionMode::Auto). Beats are scored as Charlton et al.
// (2022) Physiol Meas 43:085007 score them: a kept beat matches a marked one
// within 150 ms, one to one, marked artefact spans left out; sensitivity,
// positive predictive value and F1. RMSSD and SDNN come from the intervals of
// the kept beats (fiducial to fiducial) and from the R peaks, each using only
// intervals whose both ends lie outside the marked artefact spans; errSD is
// the standard deviation of each interval's difference from the R-R interval
// of the same two beats (-v adds its autocorrelation). WAVE.csv,
// when given, is a "timer,hr" file (milliseconds, raw value) at an irregular
// rate: resampled to 100 per second on its own timer and reported alone.
// A tool run by hand, not a test: it reads files outside the repository.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/BeatCorrection.h"
#include "analysis/PulseBeatDetector.h"
#include "device/SampleImport.h"
#include "storage/PGFiles.h"
#include "bench/AnnotatedCsv.h"

namespace {

constexpr double kMatch = 0.15;  // seconds
constexpr double kMinInterval = 0.2, kMaxInterval = 2.0;  // plausible R-R, seconds
constexpr double kNeighbourFraction = 0.25;  // of the local median: a missed or extra R peak

using bench::ReadRows;
using bench::Span;

std::vector<double> Column(const std::vector<std::vector<double>>& rows, size_t k) {
  std::vector<double> out;
  for (const auto& r : rows)
    if (r.size() > k) out.push_back(r[k]);
  return out;
}

bool Inside(double t, const std::vector<Span>& spans) {
  for (const Span& s : spans)
    if (t >= s.from && t <= s.to) return true;
  return false;
}

struct Pipeline {
  BeatList list;
  double seconds = 0.0;
};

// The signal (signal units, 100 per second) as an imported record, read back
// and run through the detector and the correction.
Pipeline Run(const std::vector<double>& signal) {
  Pipeline p;
  char name[] = "/tmp/beat_scoreXXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return p;
  close(fd);
  const std::string path = std::string(name) + ".pwv";
  WriteImportedRecord(signal, MString::FromUtf8(path), 1700000000, nullptr, nullptr);
  PGFiles record;
  if (record.Open(MString::FromUtf8(path)) && record.SeekFirstMark()) {
    PulseBeatDetector detector;
    std::vector<double> v(4096), t(4096);
    for (int n; (n = record.ReadSamples(v.data(), t.data(), 4096)) > 0;) {
      detector.Feed(t.data(), v.data(), n);
      p.seconds = t[n - 1];
    }
    detector.Finish();
    p.list = CorrectBeats(detector.Detected(), detector.Spans(), CorrectionMode::Auto);
    p.list.fiducial = PulseBeatDetector::kFiducialName;
  }
  record.CloseWithoutSaving();
  std::remove(path.c_str());
  std::remove(name);
  return p;
}

struct Figures {
  double rmssd = NAN, sdnn = NAN, mean = NAN;
  int count = 0;
};

// Intervals as (end time, length, consecutive with the one before).
struct Interval {
  double end, length;
  bool follows;
};

Figures Of(const std::vector<Interval>& iv) {
  Figures f;
  if (iv.size() < 2) return f;
  double sum = 0, sq = 0, dsq = 0;
  int pairs = 0;
  for (size_t i = 0; i < iv.size(); ++i) {
    sum += iv[i].length;
    if (i > 0 && iv[i].follows) {
      const double d = iv[i].length - iv[i - 1].length;
      dsq += d * d, ++pairs;
    }
  }
  f.count = static_cast<int>(iv.size());
  f.mean = sum / iv.size();
  for (const Interval& x : iv) sq += (x.length - f.mean) * (x.length - f.mean);
  f.sdnn = std::sqrt(sq / iv.size()) * 1000;
  f.rmssd = pairs ? std::sqrt(dsq / pairs) * 1000 : NAN;
  return f;
}

double LocalMedian(const std::vector<double>& lengths, size_t k) {
  std::vector<double> around;
  for (size_t j = k >= 5 ? k - 5 : 0; j < std::min(lengths.size(), k + 6); ++j)
    if (j != k) around.push_back(lengths[j]);
  if (around.empty()) return lengths[k];
  std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
  return around[around.size() / 2];
}

// Successive beat times to intervals whose ends both lie outside the spans;
// with `plausible`, also within range and near the local median.
std::vector<Interval> Intervals(const std::vector<double>& starts, const std::vector<double>& ends,
                                const std::vector<Span>& spans, bool plausible) {
  std::vector<double> lengths;
  for (size_t i = 0; i < ends.size(); ++i) lengths.push_back(ends[i] - starts[i]);
  std::vector<Interval> out;
  bool previousKept = false;
  for (size_t i = 0; i < ends.size(); ++i) {
    bool keep = !Inside(starts[i], spans) && !Inside(ends[i], spans);
    if (keep && plausible) {
      const double m = LocalMedian(lengths, i);
      keep = lengths[i] >= kMinInterval && lengths[i] <= kMaxInterval &&
             std::fabs(lengths[i] - m) <= kNeighbourFraction * m;
    }
    // Consecutive: this interval starts where the one before ended.
    const bool follows = previousKept && i > 0 && starts[i] == ends[i - 1];
    if (keep) out.push_back(Interval{ends[i], lengths[i], follows});
    previousKept = keep;
  }
  return out;
}

// The kept beats' intervals (their fiducials), as the correction gives them;
// none across an unusable span, which the correction is to see to.
void BeatIntervalsOf(const BeatList& list, std::vector<double>* starts, std::vector<double>* ends) {
  double previous = NAN;
  const auto crosses = [&list](double from, double to) {
    for (const UnusableSpan& s : list.spans)
      if (s.from < to && s.to > from) return true;
    return false;
  };
  for (const Beat& b : list.beats) {
    if (!IsKept(b.status)) {
      previous = NAN;
      continue;
    }
    if (std::isfinite(b.interval) && std::isfinite(previous) && !crosses(previous, b.fiducialTime)) {
      starts->push_back(b.fiducialTime - b.interval);
      ends->push_back(b.fiducialTime);
    }
    previous = b.fiducialTime;
  }
}

struct Score {
  int truth = 0, found = 0, matched = 0;
  double Se() const { return truth ? 100.0 * matched / truth : NAN; }
  double Ppv() const { return found ? 100.0 * matched / found : NAN; }
  double F1() const { return truth + found ? 200.0 * matched / (truth + found) : NAN; }
};

Score Match(const std::vector<double>& found, const std::vector<double>& marks, const std::vector<Span>& spans,
            std::vector<double>* missed, std::vector<double>* extra) {
  Score s;
  std::vector<double> f, m;
  for (double t : found)
    if (!Inside(t, spans)) f.push_back(t);
  for (double t : marks)
    if (!Inside(t, spans)) m.push_back(t);
  s.truth = static_cast<int>(m.size());
  s.found = static_cast<int>(f.size());
  // Both lists in time order: a greedy walk pairs each mark with the nearest
  // unused beat within the window.
  std::vector<bool> used(f.size(), false);
  size_t lo = 0;
  for (double t : m) {
    while (lo < f.size() && f[lo] < t - kMatch) ++lo;
    size_t best = f.size();
    for (size_t k = lo; k < f.size() && f[k] <= t + kMatch; ++k)
      if (!used[k] && (best == f.size() || std::fabs(f[k] - t) < std::fabs(f[best] - t))) best = k;
    if (best == f.size()) {
      missed->push_back(t);
      continue;
    }
    used[best] = true;
    ++s.matched;
  }
  for (size_t k = 0; k < f.size(); ++k)
    if (!used[k]) extra->push_back(f[k]);
  return s;
}

double Median(std::vector<double> v);

// The error of each interval between kept fiducials against the R-R interval
// of the same two beats, seconds: each fiducial is paired with the R peak
// nearest to it less the median pulse arrival time (fiducial after the R peak
// before it), and an interval counts when its two R peaks are successive and
// the R-R interval is plausible (as the ECG's own figures take them).
std::vector<double> IntervalErrors(const std::vector<double>& starts, const std::vector<double>& ends,
                                   const std::vector<double>& ecg, const std::vector<Span>& spans) {
  std::vector<double> errors;
  if (ecg.size() < 3 || ends.empty()) return errors;
  std::vector<double> arrivals;
  for (double e : ends) {
    const auto it = std::upper_bound(ecg.begin(), ecg.end(), e);
    if (it != ecg.begin()) arrivals.push_back(e - *(it - 1));
  }
  const double arrival = Median(arrivals);
  const auto nearestR = [&](double t) -> long {
    const double u = t - arrival;
    long j = static_cast<long>(std::lower_bound(ecg.begin(), ecg.end(), u) - ecg.begin());
    if (j > 0 && (j == static_cast<long>(ecg.size()) || u - ecg[j - 1] < ecg[j] - u)) --j;
    return std::fabs(ecg[j] - u) < kMatch ? j : -1;
  };
  std::vector<double> rr;
  for (size_t i = 1; i < ecg.size(); ++i) rr.push_back(ecg[i] - ecg[i - 1]);
  for (size_t i = 0; i < ends.size(); ++i) {
    if (Inside(starts[i], spans) || Inside(ends[i], spans)) continue;
    const long a = nearestR(starts[i]), b = nearestR(ends[i]);
    if (a < 0 || b != a + 1) continue;
    const double r = rr[a], m = LocalMedian(rr, a);
    if (r < kMinInterval || r > kMaxInterval || std::fabs(r - m) > kNeighbourFraction * m) continue;
    errors.push_back((ends[i] - starts[i]) - r);
  }
  return errors;
}

// The standard deviation of the errors (NAN with fewer than ten), and in
// *lags their autocorrelation at lags 1 ... lags->size(): timing noise of each
// fiducial alone shows as -0.5 at lag 1 and nothing beyond, a swing of the
// pulse arrival time with breathing as a wave at the breathing period.
double Deviation(const std::vector<double>& errors, std::vector<double>* lags) {
  std::fill(lags->begin(), lags->end(), NAN);
  if (errors.size() < 10) return NAN;
  double mean = 0, q = 0;
  for (double e : errors) mean += e;
  mean /= errors.size();
  for (double e : errors) q += (e - mean) * (e - mean);
  for (size_t lag = 1; lag <= lags->size() && lag < errors.size() && q > 0; ++lag) {
    double c = 0;
    for (size_t i = lag; i < errors.size(); ++i) c += (errors[i] - mean) * (errors[i - lag] - mean);
    (*lags)[lag - 1] = c / q;
  }
  return std::sqrt(q / errors.size());
}

double Median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !std::isfinite(x); }), v.end());
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void PrintTimes(const char* what, const std::vector<double>& times) {
  if (times.empty()) return;
  std::printf("    %s:", what);
  for (size_t i = 0; i < times.size() && i < 12; ++i) std::printf(" %.2f", times[i]);
  if (times.size() > 12) std::printf(" ... (%zu)", times.size());
  std::printf("\n");
}

int ScoreFolder(const std::string& folder, bool verbose) {
  std::vector<std::string> cases;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      const auto endsWith = [&n](const std::string& tail) {
        return n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
      };
      if (endsWith(".csv") && !endsWith("_ref.csv") && !endsWith("_artif.csv") && !endsWith("_ecg.csv"))
        cases.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(cases.begin(), cases.end());
  if (cases.empty()) {
    std::fprintf(stderr, "beat_score: no recordings in %s\n", folder.c_str());
    return 1;
  }
  std::printf("fiducial: %s\n", PulseBeatDetector::kFiducialName);
  std::printf("%-16s %7s %7s %7s %5s %5s | %7s %7s %7s %7s | %7s %7s %7s %7s | %6s %6s %6s\n", "recording", "Se%",
              "PPV%", "F1%", "miss", "extra", "RMSSDe", "RMSSD", "RMSSDf", "dRMSSD", "SDNNe", "SDNN", "SDNNf", "dSDNN",
              "spans", "spanS", "errSD");
  Score all;
  std::vector<double> dr, ds, drf, dsf, f1s, errorSds;
  for (const std::string& c : cases) {
    const std::string base = folder + "/" + c;
    std::vector<double> signal;
    for (double raw : Column(ReadRows(base + ".csv"), 0)) signal.push_back(raw / 512.0 - 1.0);
    const std::vector<double> marks = Column(ReadRows(base + "_ref.csv"), 0);
    const std::vector<double> ecg = Column(ReadRows(base + "_ecg.csv"), 0);
    std::vector<Span> spans;
    for (const auto& r : ReadRows(base + "_artif.csv"))
      if (r.size() >= 2) spans.push_back(Span{r[0], r[1]});

    const Pipeline p = Run(signal);
    std::vector<double> kept;
    for (const Beat& b : p.list.beats)
      if (IsKept(b.status)) kept.push_back(b.time);
    std::vector<double> missed, extra;
    const Score s = Match(kept, marks, spans, &missed, &extra);
    all.truth += s.truth, all.found += s.found, all.matched += s.matched;

    std::vector<double> es, ee;
    for (size_t i = 1; i < ecg.size(); ++i) es.push_back(ecg[i - 1]), ee.push_back(ecg[i]);
    const Figures truth = Of(Intervals(es, ee, spans, true));
    std::vector<double> bs, be;
    BeatIntervalsOf(p.list, &bs, &be);
    const Figures got = Of(Intervals(bs, be, spans, false));
    const Figures filtered = Of(Intervals(bs, be, spans, true));
    std::vector<double> lags(8);
    const std::vector<double> errors = IntervalErrors(bs, be, ecg, spans);
    const double errorSd = Deviation(errors, &lags);
    errorSds.push_back(errorSd * 1000);
    double spanSeconds = 0;
    for (const UnusableSpan& u : p.list.spans) spanSeconds += u.to - u.from;
    std::printf(
        "%-16s %7.3f %7.3f %7.3f %5zu %5zu | %7.2f %7.2f %7.2f %7.2f | %7.2f %7.2f %7.2f %7.2f | %6zu %6.1f %6.2f\n",
        c.c_str(), s.Se(), s.Ppv(), s.F1(), missed.size(), extra.size(), truth.rmssd, got.rmssd, filtered.rmssd,
        got.rmssd - truth.rmssd, truth.sdnn, got.sdnn, filtered.sdnn, got.sdnn - truth.sdnn, p.list.spans.size(),
        spanSeconds, errorSd * 1000);
    if (verbose) {
      PrintTimes("missed", missed);
      PrintTimes("extra", extra);
      std::printf("    interval error against R-R: %zu intervals, autocorrelation at lags 1-%zu:", errors.size(),
                  lags.size());
      for (double r : lags) std::printf(" %+.2f", r);
      std::printf("\n");
      for (const UnusableSpan& u : p.list.spans)
        std::printf("    span %.2f-%.2f %s\n", u.from, u.to, SpanReasonName(u.reason));
    }
    f1s.push_back(s.F1());
    dr.push_back(std::fabs(got.rmssd - truth.rmssd));
    ds.push_back(std::fabs(got.sdnn - truth.sdnn));
    drf.push_back(std::fabs(filtered.rmssd - truth.rmssd));
    dsf.push_back(std::fabs(filtered.sdnn - truth.sdnn));
  }
  std::printf("all: Se %.3f %% PPV %.3f %% F1 %.3f %% (lowest F1 %.3f %%)\n", all.Se(), all.Ppv(), all.F1(),
              *std::min_element(f1s.begin(), f1s.end()));
  std::printf("median |dRMSSD| %.2f ms, |dSDNN| %.2f ms; with the plausibility filter (f) %.2f ms, %.2f ms\n",
              Median(dr), Median(ds), Median(drf), Median(dsf));
  std::printf("median SD of (interval - R-R interval) %.2f ms\n", Median(errorSds));
  return 0;
}

// A "timer,hr" file: the raw values at their own times, interpolated to 100
// per second.
int ScoreWave(const std::string& path, bool verbose) {
  const auto rows = ReadRows(path);
  std::vector<double> t, v;
  for (const auto& r : rows)
    if (r.size() >= 2 && (t.empty() || r[0] > t.back())) t.push_back(r[0] / 1000.0), v.push_back(r[1]);
  if (t.size() < 2) {
    std::fprintf(stderr, "beat_score: no timer,value rows in %s\n", path.c_str());
    return 1;
  }
  std::vector<double> signal;
  size_t k = 0;
  for (double at = t.front(); at <= t.back(); at += 0.01) {
    while (k + 2 < t.size() && t[k + 1] < at) ++k;
    const double a = std::clamp((at - t[k]) / (t[k + 1] - t[k]), 0.0, 1.0);
    signal.push_back((v[k] + a * (v[k + 1] - v[k])) / 512.0 - 1.0);
  }
  const Pipeline p = Run(signal);
  std::vector<double> bs, be;
  BeatIntervalsOf(p.list, &bs, &be);
  const Figures got = Of(Intervals(bs, be, {}, false));
  const Figures filtered = Of(Intervals(bs, be, {}, true));
  int kept = 0;
  for (const Beat& b : p.list.beats) kept += IsKept(b.status);
  std::printf("%s: %.1f s at %.1f per second, %zu beats (%d kept), %d intervals\n", path.c_str(), t.back() - t.front(),
              (t.size() - 1) / (t.back() - t.front()), p.list.beats.size(), kept, got.count);
  std::printf("  HR %.2f /min, SDNN %.2f ms, RMSSD %.2f ms; with the plausibility filter HR %.2f, SDNN %.2f, RMSSD "
              "%.2f (%d intervals)\n",
              60.0 / got.mean, got.sdnn, got.rmssd, 60.0 / filtered.mean, filtered.sdnn, filtered.rmssd, filtered.count);
  for (const UnusableSpan& u : p.list.spans)
    std::printf("  span %.2f-%.2f %s\n", u.from, u.to, SpanReasonName(u.reason));
  if (verbose) {
    for (const Beat& b : p.list.beats)
      std::printf("    %.3f %s q %.2f iv %.3f\n", b.time, BeatStatusName(b.status), b.quality, b.interval);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  const bool verbose = bench::TakeVerbose(argc, argv, &args);
  if (args.empty()) {
    std::fprintf(stderr, "usage: beat_score [-v] FOLDER [WAVE.csv]\n");
    return 2;
  }
  int rc = ScoreFolder(args[0], verbose);
  if (args.size() > 1) rc |= ScoreWave(args[1], verbose);
  return rc;
}
