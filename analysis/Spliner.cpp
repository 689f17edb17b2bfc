/*
 * Fits a natural cubic spline by solving for the second derivative at each point, then evaluates
 * the cubic of the interval around x. SetPoints must come first; ValueAt shares the interval it
 * found with later calls through lo_ and hi_.
 */
#include "analysis/Spliner.h"

#include <cstddef>
#include <vector>

namespace {

// Slope of a piece; a piece of zero width adds no slope rather than an infinity
// that would spread to every other piece.
double Slope(double x0, double y0, double x1, double y1) {
  const double h = x1 - x0;
  return h != 0.0 ? (y1 - y0) / h : 0.0;
}

}  // namespace

void Spliner::SetPoints(const double* xs, const double* ys, int n) {
  if (n < 2 || !xs || !ys) return;
  xs_.assign(xs, xs + n);
  ys_.assign(ys, ys + n);
  second_.assign(static_cast<size_t>(n), 0.0);
  std::vector<double> u(static_cast<size_t>(n), 0.0);
  const double* x = xs_.data();
  const double* y = ys_.data();
  for (int i = 1; i < n - 1; ++i) {
    const double width = x[i + 1] - x[i - 1];
    const double sig = width != 0.0 ? (x[i] - x[i - 1]) / width : 0.0;
    const double p = sig * second_[i - 1] + 2.0;
    second_[i] = (sig - 1.0) / p;
    const double curvature = Slope(x[i], y[i], x[i + 1], y[i + 1]) - Slope(x[i - 1], y[i - 1], x[i], y[i]);
    u[i] = ((width != 0.0 ? 6.0 * curvature / width : 0.0) - sig * u[i - 1]) / p;
  }
  second_[n - 1] = 0.0;
  // Back substitution: the forward sweep left each second derivative as a factor of its right
  // neighbour plus u, so the values resolve from the last point down.
  for (int k = n - 2; k >= 0; --k) second_[k] = second_[k] * second_[k + 1] + u[k];
  // Equal indexes mean no remembered interval; old ones could lie beyond a shorter set of points.
  lo_ = hi_ = 0;
}

double Spliner::ValueAt(double x) const {
  const int n = Count();
  if (n < 2) return 0.0;
  const double* xs = xs_.data();
  // An x outside the points fails this test, and the search then ends on the first or last
  // interval.
  if (!(lo_ != hi_ && xs[lo_] <= x && x <= xs[hi_])) {
    int lo = 0, hi = n - 1;
    while (hi - lo >= 2) {
      const int k = (lo + hi) / 2;
      if (xs[k] > x)
        hi = k;
      else
        lo = k;
    }
    lo_ = lo;
    hi_ = hi;
  }
  const double h = xs[hi_] - xs[lo_];
  if (h == 0.0) return 0.0;
  const double a = (xs[hi_] - x) / h;
  const double b = (x - xs[lo_]) / h;
  return a * ys_[lo_] + b * ys_[hi_] +
         ((a * a * a - a) * second_[lo_] + (b * b * b - b) * second_[hi_]) * h * h / 6.0;
}
