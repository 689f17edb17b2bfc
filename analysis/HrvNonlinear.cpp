#include "analysis/HrvNonlinear.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace hrv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kBinsPerSecond = 128.0;
// A histogram wider than this many bins (32 s of spread) is not an interval
// series; the search for the triangle would only waste time on it.
constexpr long kMaxBins = 4096;

double SampleStd(const std::vector<double>& v) {
  const size_t n = v.size();
  if (n < 2) return kNaN;
  const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(n);
  double ss = 0.0;
  for (double x : v) ss += (x - mean) * (x - mean);
  return std::sqrt(ss / static_cast<double>(n - 1));
}

struct EntropyCounts {
  double sampen;
  double apen;
};

// One neighbour search for both entropies. The templates of length m + 1 that
// SampEn counts are exactly those ApEn's Φm+1 counts (the first N - m), and
// its m-templates are ApEn's less the last one. The templates are copied,
// sorted by their first value, into one contiguous array, so the scan of the
// candidates within r of a template reads memory in order.
EntropyCounts Entropies(const std::vector<double>& rr, int m, double r) {
  const EntropyCounts none{kNaN, kNaN};
  if (m < 1 || rr.size() < static_cast<size_t>(m) + 2 || !(r >= 0.0)) return none;
  const size_t width = static_cast<size_t>(m) + 1;
  const size_t countM = rr.size() - static_cast<size_t>(m) + 1;
  const size_t countM1 = countM - 1;
  std::vector<int> order(countM);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&rr](int a, int b) { return rr[static_cast<size_t>(a)] < rr[static_cast<size_t>(b)]; });
  // Each template's values; the last template has no (m+1)-th value (0 here)
  // and takes part at length m only.
  std::vector<double> t(countM * width);
  const int last = static_cast<int>(countM) - 1;
  for (size_t p = 0; p < countM; ++p) {
    const size_t i = static_cast<size_t>(order[p]);
    for (size_t k = 0; k < width; ++k) t[p * width + k] = i + k < rr.size() ? rr[i + k] : 0.0;
  }
  std::vector<double> cm(countM, 1.0), cm1(countM, 1.0);
  double a = 0.0, b = 0.0;
  const size_t mm = static_cast<size_t>(m);
  for (size_t p = 0; p < countM; ++p) {
    const double* x = &t[p * width];
    const bool xLast = order[p] == last;
    for (size_t q = p + 1; q < countM; ++q) {
      const double* y = &t[q * width];
      if (y[0] - x[0] > r) break;
      bool close = true;
      for (size_t k = 1; k < mm; ++k) close = close && std::fabs(x[k] - y[k]) <= r;
      if (!close) continue;
      cm[p] += 1.0;
      cm[q] += 1.0;
      const bool yLast = order[q] == last;
      if (xLast || yLast) continue;
      b += 1.0;
      if (std::fabs(x[mm] - y[mm]) <= r) {
        a += 1.0;
        cm1[p] += 1.0;
        cm1[q] += 1.0;
      }
    }
  }
  double phiM = 0.0, phiM1 = 0.0;
  for (size_t p = 0; p < countM; ++p) {
    phiM += std::log(cm[p] / static_cast<double>(countM));
    if (static_cast<size_t>(order[p]) < countM1) phiM1 += std::log(cm1[p] / static_cast<double>(countM1));
  }
  EntropyCounts out;
  out.sampen = a > 0.0 && b > 0.0 ? -std::log(a / b) : kNaN;
  out.apen = phiM / static_cast<double>(countM) - phiM1 / static_cast<double>(countM1);
  return out;
}

double Fluctuation(const std::vector<double>& profile, int box) {
  const size_t len = static_cast<size_t>(box);
  const size_t boxes = profile.size() / len;
  const double bn = static_cast<double>(box);
  const double kMean = (bn - 1.0) / 2.0;
  const double sxx = bn * (bn * bn - 1.0) / 12.0;
  double residual = 0.0;
  for (size_t s = 0; s < boxes; ++s) {
    const double* y = &profile[s * len];
    // Sums about the box's first value, so that a profile far from 0 loses no
    // digits to the subtraction.
    const double y0 = y[0];
    double sy = 0.0, sky = 0.0, syy = 0.0;
    for (size_t k = 0; k < len; ++k) {
      const double v = y[k] - y0;
      sy += v;
      sky += static_cast<double>(k) * v;
      syy += v * v;
    }
    const double cross = sky - kMean * sy;
    residual += std::max(0.0, syy - sy * sy / bn - cross * cross / sxx);
  }
  return std::sqrt(residual / static_cast<double>(boxes * len));
}

std::vector<double> Profile(const std::vector<double>& rr) {
  const double mean = std::accumulate(rr.begin(), rr.end(), 0.0) / static_cast<double>(rr.size());
  std::vector<double> profile(rr.size());
  double acc = 0.0;
  for (size_t i = 0; i < rr.size(); ++i) profile[i] = acc += rr[i] - mean;
  return profile;
}

}  // namespace

Poincare PoincareDescriptors(const std::vector<double>& rr) {
  if (rr.size() < 3) return {kNaN, kNaN};
  return PoincareOfPairs(std::vector<double>(rr.begin(), rr.end() - 1), std::vector<double>(rr.begin() + 1, rr.end()));
}

Poincare PoincareOfPairs(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = std::min(x.size(), y.size());
  if (n < 2) return {kNaN, kNaN};
  std::vector<double> diff(n), sum(n);
  for (size_t i = 0; i < n; ++i) {
    diff[i] = y[i] - x[i];
    sum[i] = y[i] + x[i];
  }
  return {SampleStd(diff) / std::sqrt(2.0), SampleStd(sum) / std::sqrt(2.0)};
}

double SampleEntropy(const std::vector<double>& rr, int m, double r) { return Entropies(rr, m, r).sampen; }

double ApproximateEntropy(const std::vector<double>& rr, int m, double r) { return Entropies(rr, m, r).apen; }

void BothEntropies(const std::vector<double>& rr, int m, double r, double* sampen, double* apen) {
  const EntropyCounts e = Entropies(rr, m, r);
  *sampen = e.sampen;
  *apen = e.apen;
}

double DfaFluctuation(const std::vector<double>& rr, int box) {
  if (box < 3 || rr.size() < static_cast<size_t>(box)) return kNaN;
  return Fluctuation(Profile(rr), box);
}

double DfaExponent(const std::vector<double>& rr, int from, int to) {
  if (from < 3 || to <= from || rr.size() < static_cast<size_t>(to)) return kNaN;
  const std::vector<double> profile = Profile(rr);
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int count = 0;
  for (int box = from; box <= to; ++box) {
    const double f = Fluctuation(profile, box);
    if (!(f > 0.0)) return kNaN;
    const double x = std::log10(static_cast<double>(box));
    const double y = std::log10(f);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    ++count;
  }
  const double den = count * sxx - sx * sx;
  return den > 0.0 ? (count * sxy - sx * sy) / den : kNaN;
}

Triangular TriangularFigures(const std::vector<double>& rr) {
  if (rr.size() < 3) return {kNaN, kNaN};
  const auto [lo, hi] = std::minmax_element(rr.begin(), rr.end());
  if (!std::isfinite(*lo) || !std::isfinite(*hi)) return {kNaN, kNaN};
  const long first = static_cast<long>(std::floor(*lo * kBinsPerSecond));
  const long last = static_cast<long>(std::floor(*hi * kBinsPerSecond));
  if (last - first + 1 > kMaxBins) return {kNaN, kNaN};
  const long bins = last - first + 1;
  std::vector<double> d(static_cast<size_t>(bins), 0.0);
  for (double v : rr) d[static_cast<size_t>(static_cast<long>(std::floor(v * kBinsPerSecond)) - first)] += 1.0;
  const long apex = static_cast<long>(std::max_element(d.begin(), d.end()) - d.begin());
  const double height = d[static_cast<size_t>(apex)];
  // Each side of the triangle is fitted on its own: the error of one side does
  // not depend on where the other ends.
  auto sideError = [&](long edge, bool left) {
    double e = 0.0;
    for (long t = left ? 0 : apex + 1; t < (left ? apex : bins); ++t) {
      double q = left ? height * static_cast<double>(t - edge) / static_cast<double>(apex - edge)
                      : height * static_cast<double>(edge - t) / static_cast<double>(edge - apex);
      q = std::max(0.0, q);
      const double diff = d[static_cast<size_t>(t)] - q;
      e += diff * diff;
    }
    return e;
  };
  long bestN = apex - 1, bestM = apex + 1;
  double bestLeft = std::numeric_limits<double>::infinity(), bestRight = bestLeft;
  for (long edge = -1; edge < apex; ++edge) {
    const double e = sideError(edge, true);
    if (e < bestLeft) bestLeft = e, bestN = edge;
  }
  for (long edge = apex + 1; edge <= bins; ++edge) {
    const double e = sideError(edge, false);
    if (e < bestRight) bestRight = e, bestM = edge;
  }
  return {static_cast<double>(rr.size()) / height,
          static_cast<double>(bestM - bestN) / kBinsPerSecond * 1000.0};
}

}  // namespace hrv
