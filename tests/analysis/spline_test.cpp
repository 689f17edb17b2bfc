/*
 * Checks Spliner against values that do not depend on its own code: hand-worked lines, the knots
 * themselves, and a reference natural spline solved here by plain elimination. Each test hands its
 * points to SetPoints as arrays with a count, then reads the curve back through ValueAt.
 * ReferenceSpline solves for its moments once, in its constructor, and evaluates from them
 * afterwards. The last tests cover input that defines no proper curve, namely too few points and
 * repeated abscissas.
 */
#include "analysis/Spliner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Natural cubic spline from its textbook definition: the moments M solve the
// tridiagonal continuity equations with M_0 = M_(n-1) = 0 (dense elimination),
// and each piece is written in the moment form.
struct ReferenceSpline {
  std::vector<double> x, y, m;

  ReferenceSpline(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys)) {
    const size_t n = x.size();
    m.assign(n, 0.0);
    // With two points there is no inner knot to solve for; both moments stay 0 and the single
    // piece is a straight line.
    if (n < 3) return;
    const size_t k = n - 2;
    // Row r belongs to inner knot r + 1, and the extra column k holds the right-hand side.
    std::vector<std::vector<double>> a(k, std::vector<double>(k + 1, 0.0));
    for (size_t r = 0; r < k; ++r) {
      const size_t i = r + 1;
      const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      if (r > 0) a[r][r - 1] = h0;
      a[r][r] = 2 * (h0 + h1);
      if (r + 1 < k) a[r][r + 1] = h1;
      a[r][k] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    for (size_t c = 0; c < k; ++c)
      for (size_t r = c + 1; r < k; ++r) {
        // No pivoting is needed while x strictly increases: the diagonal 2 * (h0 + h1) exceeds the
        // sum of its neighbours in the row.
        const double f = a[r][c] / a[c][c];
        for (size_t j = c; j <= k; ++j) a[r][j] -= f * a[c][j];
      }
    // Back substitution runs from the last row up, because each row needs the moments after it.
    // Testing before decrementing lets the unsigned r reach 0 without wrapping.
    for (size_t r = k; r-- > 0;) {
      double s = a[r][k];
      for (size_t j = r + 1; j < k; ++j) s -= a[r][j] * m[j + 1];
      m[r + 1] = s / a[r][r];
    }
  }

  double operator()(double t) const {
    // The search stops at the last piece, so a t outside the knots is evaluated on the extended
    // first or last piece. Needs at least two points.
    size_t i = 0;
    while (i + 2 < x.size() && t > x[i + 1]) ++i;
    const double h = x[i + 1] - x[i];
    const double l = x[i + 1] - t, r = t - x[i];
    return m[i] * l * l * l / (6 * h) + m[i + 1] * r * r * r / (6 * h) + (y[i] / h - m[i] * h / 6) * l +
           (y[i + 1] / h - m[i + 1] * h / 6) * r;
  }
};

double Cubic(double x) { return x * x * x - 2 * x * x + 0.5 * x + 1; }

// Only the knots are compared: the cubic's second derivative is -10 at -1 and 23 at 4.5, so a
// natural spline departs from it between them.
TEST(Spliner, PassesThroughTheKnotsOfACubic) {
  const std::vector<double> xs = {-1.0, -0.2, 0.5, 1.0, 1.8, 3.0, 3.1, 4.5};
  std::vector<double> ys;
  for (double x : xs) ys.push_back(Cubic(x));
  Spliner s;
  s.SetPoints(xs.data(), ys.data(), static_cast<int>(xs.size()));
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(s.ValueAt(xs[i]), ys[i], 1e-12) << xs[i];
  // Natural ends.
  EXPECT_EQ(s.SecondDerivative(0), 0.0);
  EXPECT_EQ(s.SecondDerivative(static_cast<int>(xs.size()) - 1), 0.0);
}

TEST(Spliner, MatchesTheTextbookNaturalSpline) {
  const std::vector<double> xs = {0.0, 0.05, 0.1, 0.3, 0.35, 0.6, 0.9, 1.0, 1.4, 1.95};
  const std::vector<double> ys = {0.0, 0.1, 0.0, 2.5, 3.0, 1.0, -0.5, 0.2, 0.0, 0.0};
  const ReferenceSpline ref(xs, ys);
  Spliner s;
  s.SetPoints(xs.data(), ys.data(), static_cast<int>(xs.size()));
  // The sweep starts before the first knot and ends after the last, 1.95, so extrapolation is
  // compared too.
  for (double x = -0.2; x <= 2.2; x += 0.001) ASSERT_NEAR(s.ValueAt(x), ref(x), 1e-9) << x;
  // Backwards and by jumps: the remembered interval must not leak into the result.
  for (double x : {1.9, 0.02, 1.0, 0.999, 0.31, 2.0, -0.5}) EXPECT_NEAR(s.ValueAt(x), ref(x), 1e-9) << x;
}

TEST(Spliner, TwoPointsAndLinesAreStraight) {
  const double xs[] = {1.0, 3.0}, ys[] = {2.0, -2.0};
  Spliner two;
  two.SetPoints(xs, ys, 2);
  // The slope is (-2 - 2) / (3 - 1) = -2, and it holds outside the points as well: x = 10 gives
  // -16.
  for (double x : {-1.0, 1.0, 1.5, 2.0, 3.0, 10.0}) EXPECT_NEAR(two.ValueAt(x), 2.0 - 2.0 * (x - 1.0), 1e-12) << x;

  std::vector<double> lx, ly;
  for (int i = 0; i < 40; ++i) {
    lx.push_back(i * 0.05);
    ly.push_back(3 * lx.back() - 1);
  }
  Spliner line;
  line.SetPoints(lx.data(), ly.data(), 40);
  for (double x = 0.0; x < 2.0; x += 0.003) ASSERT_NEAR(line.ValueAt(x), 3 * x - 1, 1e-12) << x;
}

TEST(Spliner, TooFewPointsChangeNothing) {
  Spliner s;
  EXPECT_EQ(s.ValueAt(1.0), 0.0);
  const double x1[] = {1.0}, y1[] = {5.0};
  s.SetPoints(x1, y1, 1);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.ValueAt(1.0), 0.0);

  const double xs[] = {0.0, 1.0, 2.0}, ys[] = {0.0, 1.0, 0.0};
  s.SetPoints(xs, ys, 3);
  const double before = s.ValueAt(0.5);
  // A refused call must leave the earlier curve in place, not empty it.
  s.SetPoints(x1, y1, 1);
  EXPECT_EQ(s.ValueAt(0.5), before);
}

TEST(Spliner, ZeroWidthIntervalGivesZeroAndNoNaN) {
  const double xs[] = {0.0, 1.0, 1.0, 2.0, 3.0}, ys[] = {0.0, 1.0, 4.0, 2.0, 1.0};
  Spliner s;
  s.SetPoints(xs, ys, 5);
  for (double x = -1.0; x <= 4.0; x += 0.01) ASSERT_TRUE(std::isfinite(s.ValueAt(x))) << x;
  EXPECT_NEAR(s.ValueAt(3.0), 1.0, 1e-12);

  // A repeated last abscissa: from there on the search ends on the empty piece.
  const double ex[] = {0.0, 1.0, 2.0, 2.0}, ey[] = {0.0, 1.0, 4.0, 2.0};
  Spliner e;
  e.SetPoints(ex, ey, 4);
  EXPECT_EQ(e.ValueAt(2.0), 0.0);
  EXPECT_EQ(e.ValueAt(2.5), 0.0);
  EXPECT_NEAR(e.ValueAt(1.0), 1.0, 1e-12);
  EXPECT_TRUE(std::isfinite(e.ValueAt(1.5)));
}

}  // namespace
