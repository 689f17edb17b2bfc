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

// Templates i = 0 ... count - 1 sorted by their first value.
std::vector<int> SortedTemplates(const std::vector<double>& rr, size_t count) {
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&rr](int a, int b) { return rr[static_cast<size_t>(a)] < rr[static_cast<size_t>(b)]; });
  return order;
}

bool Close(const double* a, const double* b, int length, double r) {
  for (int k = 0; k < length; ++k) {
    if (std::fabs(a[k] - b[k]) > r) return false;
  }
  return true;
}

}  // namespace

Poincare PoincareDescriptors(const std::vector<double>& rr) {
  if (rr.size() < 3) return {kNaN, kNaN};
  std::vector<double> diff(rr.size() - 1), sum(rr.size() - 1);
  for (size_t i = 0; i + 1 < rr.size(); ++i) {
    diff[i] = rr[i + 1] - rr[i];
    sum[i] = rr[i + 1] + rr[i];
  }
  return {SampleStd(diff) / std::sqrt(2.0), SampleStd(sum) / std::sqrt(2.0)};
}

double SampleEntropy(const std::vector<double>& rr, int m, double r) {
  if (m < 1 || rr.size() < static_cast<size_t>(m) + 2 || !(r >= 0.0)) return kNaN;
  const size_t count = rr.size() - static_cast<size_t>(m);
  const std::vector<int> order = SortedTemplates(rr, count);
  double a = 0.0, b = 0.0;
  for (size_t p = 0; p < count; ++p) {
    const size_t i = static_cast<size_t>(order[p]);
    for (size_t q = p + 1; q < count; ++q) {
      const size_t j = static_cast<size_t>(order[q]);
      if (rr[j] - rr[i] > r) break;
      if (!Close(&rr[i], &rr[j], m, r)) continue;
      b += 1.0;
      if (std::fabs(rr[i + static_cast<size_t>(m)] - rr[j + static_cast<size_t>(m)]) <= r) a += 1.0;
    }
  }
  if (a == 0.0 || b == 0.0) return kNaN;
  return -std::log(a / b);
}

double ApproximateEntropy(const std::vector<double>& rr, int m, double r) {
  if (m < 1 || rr.size() < static_cast<size_t>(m) + 2 || !(r >= 0.0)) return kNaN;
  const size_t countM = rr.size() - static_cast<size_t>(m) + 1;
  const size_t countM1 = countM - 1;
  std::vector<double> cm(countM, 1.0), cm1(countM1, 1.0);
  const std::vector<int> order = SortedTemplates(rr, countM);
  for (size_t p = 0; p < countM; ++p) {
    const size_t i = static_cast<size_t>(order[p]);
    for (size_t q = p + 1; q < countM; ++q) {
      const size_t j = static_cast<size_t>(order[q]);
      if (rr[j] - rr[i] > r) break;
      if (!Close(&rr[i], &rr[j], m, r)) continue;
      cm[i] += 1.0;
      cm[j] += 1.0;
      if (i < countM1 && j < countM1 &&
          std::fabs(rr[i + static_cast<size_t>(m)] - rr[j + static_cast<size_t>(m)]) <= r) {
        cm1[i] += 1.0;
        cm1[j] += 1.0;
      }
    }
  }
  double phiM = 0.0, phiM1 = 0.0;
  for (double c : cm) phiM += std::log(c / static_cast<double>(countM));
  for (double c : cm1) phiM1 += std::log(c / static_cast<double>(countM1));
  return phiM / static_cast<double>(countM) - phiM1 / static_cast<double>(countM1);
}

double DfaFluctuation(const std::vector<double>& rr, int box) {
  const size_t n = rr.size();
  if (box < 3 || n < static_cast<size_t>(box)) return kNaN;
  const double mean = std::accumulate(rr.begin(), rr.end(), 0.0) / static_cast<double>(n);
  std::vector<double> profile(n);
  double acc = 0.0;
  for (size_t i = 0; i < n; ++i) profile[i] = acc += rr[i] - mean;
  const size_t len = static_cast<size_t>(box);
  const size_t boxes = n / len;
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

double DfaExponent(const std::vector<double>& rr, int from, int to) {
  if (from < 3 || to <= from || rr.size() < static_cast<size_t>(to)) return kNaN;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int count = 0;
  for (int box = from; box <= to; ++box) {
    const double f = DfaFluctuation(rr, box);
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
