// Scores the systolic peak B2 proposed on single beats of annotated
// recordings against the rater's systolic-peak marks:
//   contour_score RECORDS FOLDER [-v]
// RECORDS holds the recordings imported as records (kavenor-cli import
// FOLDER/CCCC.csv -o RECORDS/CCCC.pwv --rate 100); FOLDER holds CCCC_ref.csv
// (marked systolic peaks, seconds from the first sample) and CCCC_artif.csv
// (marked artefact spans, "start,end" a line). Every marked peak with a
// marked neighbour either side gets the fragment a user would mark around its
// beat: from halfway back to the mark before to a tenth of the interval
// before the mark after (the next upstroke is on it, the next peak is not);
// fragments touching an artefact span are left out. The beat is proposed on
// as the pulse-indexes view does on a fragment of one beat, and B2 - mark is
// reported per recording: its median, quartiles, 10th and 90th percentiles and
// the share within 20 ms. Beside it, for comparison: where the maximum of the
// file's own samples (FOLDER/CCCC.csv, before the import) lies from the mark,
// and three other readings of the peak on the same stored beat (the first
// sample within 2 % of the pulse height below the maximum; the vertex of the
// least-squares parabola through the samples within 5 % of it; the point
// after the steepest upstroke where the slope has fallen to a tenth). A tool
// run by hand, not a test: it reads files outside the repository.
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/ContourPoints.h"
#include "storage/PGFiles.h"
#include "bench/AnnotatedCsv.h"

namespace {

constexpr double kWithin = 0.020;  // seconds

using bench::ReadRows;
using bench::Span;

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(at);
  const double f = at - static_cast<double>(i);
  return i + 1 < v.size() ? v[i] * (1.0 - f) + v[i + 1] * f : v[i];
}

bool ReadRecord(const std::string& path, std::vector<double>* times, std::vector<double>* values) {
  PGFiles record;
  if (!record.Open(MString::FromUtf8(path)) || !record.SeekFirstMark()) return false;
  std::vector<double> v(4096), t(4096);
  for (int n; (n = record.ReadSamples(v.data(), t.data(), 4096)) > 0;) {
    values->insert(values->end(), v.begin(), v.begin() + n);
    times->insert(times->end(), t.begin(), t.begin() + n);
  }
  record.CloseWithoutSaving();
  return !times->empty();
}

int Score(const std::string& records, const std::string& folder, const std::string& name, bool verbose,
          std::vector<double>* all) {
  std::vector<double> times, values;
  if (!ReadRecord(records + "/" + name + ".pwv", &times, &values)) {
    std::fprintf(stderr, "contour_score: cannot read %s/%s.pwv\n", records.c_str(), name.c_str());
    return 1;
  }
  std::vector<double> marks;
  for (const auto& r : ReadRows(folder + "/" + name + "_ref.csv")) marks.push_back(r[0]);
  std::vector<Span> spans;
  for (const auto& r : ReadRows(folder + "/" + name + "_artif.csv"))
    if (r.size() >= 2) spans.push_back({r[0], r[1]});
  const double rate = 1.0 / (times[1] - times[0]);
  std::vector<double> raw;
  for (const auto& r : ReadRows(folder + "/" + name + ".csv")) raw.push_back(r[0]);
  std::vector<double> d, alt[3], own;
  int tried = 0;
  for (size_t k = 1; k + 1 < marks.size(); ++k) {
    const double from = marks[k] - 0.5 * (marks[k] - marks[k - 1]);
    const double to = marks[k + 1] - 0.1 * (marks[k + 1] - marks[k]);
    bool clear = true;
    for (const Span& s : spans)
      if (s.from < to && s.to > from) clear = false;
    if (!clear) continue;
    const size_t first = static_cast<size_t>(std::lower_bound(times.begin(), times.end(), from) - times.begin());
    const size_t end = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), to) - times.begin());
    if (end <= first + 16) continue;
    ++tried;
    const ContourProposal p = ProposeOnSingleBeat(values.data() + first, end - first, rate, times[first]);
    // A cycle without a diastolic wave still has its systolic peak proposed.
    if (!p.points[1].found) {
      if (verbose) std::printf("    %.2f: %s\n", marks[k], p.reason.c_str());
      continue;
    }
    d.push_back(p.points[1].time - marks[k]);
    // The file's samples start at 0 s, 100 per second, as the import takes them.
    const long m = std::lround(marks[k] * rate);
    if (m >= 8 && m + 8 < static_cast<long>(raw.size())) {
      long j = m;
      for (long q = m - 6; q <= m + 6; ++q)
        if (raw[q] > raw[j]) j = q;
      const double l = raw[j - 1], c = raw[j], r = raw[j + 1];
      const double off = l - 2 * c + r < 0 ? 0.5 * (l - r) / (l - 2 * c + r) : 0.0;
      own.push_back((static_cast<double>(j) + off) / rate - marks[k]);
    }
    {
      const double* x = values.data() + first;
      const long n = static_cast<long>(end - first);
      const long top = std::clamp(std::lround((p.points[1].time - times[first]) * rate), 1L, n - 2);
      const long foot = std::clamp(std::lround((p.points[0].time - times[first]) * rate), 0L, top);
      const double height = x[top] - x[foot];
      long a = top;
      while (a > foot && x[a - 1] >= x[top] - 0.02 * height) --a;
      alt[0].push_back(times[first + a] - marks[k]);
      double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, y0 = 0, y1 = 0, y2 = 0;
      long lo = top, hi = top;
      while (lo > foot && x[lo - 1] >= x[top] - 0.05 * height) --lo;
      while (hi < n - 1 && x[hi + 1] >= x[top] - 0.05 * height) ++hi;
      for (long q = lo; q <= hi; ++q) {
        const double u = static_cast<double>(q - top), y = x[q];
        s0 += 1, s1 += u, s2 += u * u, s3 += u * u * u, s4 += u * u * u * u;
        y0 += y, y1 += u * y, y2 += u * u * y;
      }
      // Normal equations of y = c0 + c1 u + c2 u^2 by Cramer's rule.
      const double det = s0 * (s2 * s4 - s3 * s3) - s1 * (s1 * s4 - s2 * s3) + s2 * (s1 * s3 - s2 * s2);
      double vertex = 0.0;
      if (hi - lo >= 2 && std::fabs(det) > 1e-12) {
        const double c1 = (s0 * (y1 * s4 - s3 * y2) - y0 * (s1 * s4 - s2 * s3) + s2 * (s1 * y2 - y1 * s2)) / det;
        const double c2 = (s0 * (s2 * y2 - y1 * s3) - s1 * (s1 * y2 - y1 * s2) + y0 * (s1 * s3 - s2 * s2)) / det;
        if (c2 < 0) vertex = std::clamp(-c1 / (2 * c2), static_cast<double>(lo - top), static_cast<double>(hi - top));
      }
      alt[1].push_back(times[first + top] + vertex / rate - marks[k]);
      long steep = foot;
      for (long q = foot; q < top; ++q)
        if (x[q + 1] - x[q] > x[steep + 1] - x[steep]) steep = q;
      const double most = x[steep + 1] - x[steep];
      long knee = steep;
      while (knee < top && x[knee + 1] - x[knee] > 0.1 * most) ++knee;
      alt[2].push_back(times[first + knee] - marks[k]);
    }
    if (verbose) std::printf("    %.3f: B2 %+.1f ms\n", marks[k], d.back() * 1e3);
  }
  size_t within = 0;
  for (double x : d) within += std::fabs(x) <= kWithin ? 1 : 0;
  std::printf(
      "%s: %zu of %d beats proposed; B2 - mark median %+.1f ms, quartiles %+.1f %+.1f, 10-90 %% %+.1f "
      "%+.1f ms; within 20 ms %.1f %%\n",
      name.c_str(), d.size(), tried, Quantile(d, 0.5) * 1e3, Quantile(d, 0.25) * 1e3, Quantile(d, 0.75) * 1e3,
      Quantile(d, 0.1) * 1e3, Quantile(d, 0.9) * 1e3, d.empty() ? 0.0 : 100.0 * within / d.size());
  std::printf("    the file's own maximum: median %+.1f ms, quartiles %+.1f %+.1f\n", Quantile(own, 0.5) * 1e3,
              Quantile(own, 0.25) * 1e3, Quantile(own, 0.75) * 1e3);
  const char* const names[3] = {"first within 2 %", "parabola of the top 5 %", "slope down to a tenth"};
  for (int i = 0; i < 3; ++i) {
    size_t in = 0;
    for (double x : alt[i]) in += std::fabs(x) <= kWithin ? 1 : 0;
    std::printf("    %s: median %+.1f ms, quartiles %+.1f %+.1f, within 20 ms %.1f %%\n", names[i],
                Quantile(alt[i], 0.5) * 1e3, Quantile(alt[i], 0.25) * 1e3, Quantile(alt[i], 0.75) * 1e3,
                alt[i].empty() ? 0.0 : 100.0 * in / alt[i].size());
  }
  all->insert(all->end(), d.begin(), d.end());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  const bool verbose = bench::TakeVerbose(argc, argv, &args);
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: contour_score [-v] RECORDS FOLDER\n");
    return 2;
  }
  std::vector<std::string> cases;
  if (DIR* dir = opendir(args[1].c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string n = e->d_name;
      const std::string tail = "_ref.csv";
      if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
        cases.push_back(n.substr(0, n.size() - tail.size()));
    }
    closedir(dir);
  }
  std::sort(cases.begin(), cases.end());
  if (cases.empty()) {
    std::fprintf(stderr, "contour_score: no marked recordings in %s\n", args[1].c_str());
    return 1;
  }
  int rc = 0;
  std::vector<double> all;
  for (const std::string& c : cases) rc |= Score(args[0], args[1], c, verbose, &all);
  size_t within = 0;
  for (double x : all) within += std::fabs(x) <= kWithin ? 1 : 0;
  std::printf("all: %zu beats; B2 - mark median %+.1f ms, within 20 ms %.1f %%\n", all.size(), Quantile(all, 0.5) * 1e3,
              all.empty() ? 0.0 : 100.0 * within / all.size());
  return rc;
}
