// The nonlinear and geometric figures of the standard heart-rate-variability
// analysis, each a pure function of an interval series in seconds (no state, no
// lock, any thread). A figure that the series cannot give (too short, no
// match) comes back as NaN for the caller to show as missing, never as a
// number made up.
#pragma once

#include <vector>

namespace hrv {

// Poincaré plot descriptors (Brennan, Palaniswami, Kamen 2001, IEEE Trans
// Biomed Eng 48(11):1342-1347): with x = RR_1..n-1 and y = RR_2..n, SD1 =
// std(y - x)/√2 across the line of identity and SD2 = std(y + x)/√2 along it,
// sample standard deviations (n - 1). NaN for fewer than 3 intervals.
struct Poincare {
  double sd1;
  double sd2;
};
Poincare PoincareDescriptors(const std::vector<double>& rr);
// The same over given pairs (x_k, y_k) of an interval and the one after it,
// for a series with gaps whose pairs across a gap are left out. NaN for fewer
// than 2 pairs.
Poincare PoincareOfPairs(const std::vector<double>& x, const std::vector<double>& y);

// Sample entropy (Richman & Moorman 2000, Am J Physiol Heart Circ Physiol
// 278:H2039-H2049): -ln(A/B), B the pairs of templates of length m and A of
// length m + 1 within Chebyshev distance r, self-matches excluded, the same
// N - m templates for both lengths. Templates are sorted by their first value
// and compared only while that value is within r, so the cost is n times the
// number of close neighbours, not n²: on a long fragment the caller keeps
// that number small by taking 5-minute segments. NaN when A or B is 0.
double SampleEntropy(const std::vector<double>& rr, int m, double r);
// Approximate entropy (Pincus 1991, PNAS 88:2297-2301): Φm - Φm+1, Φm the mean
// over the N - m + 1 templates of ln(the share of templates within r, itself
// included). Same neighbour search. NaN for fewer than m + 2 values.
double ApproximateEntropy(const std::vector<double>& rr, int m, double r);
// Both from one search.
void BothEntropies(const std::vector<double>& rr, int m, double r, double* sampen, double* apen);

// Detrended fluctuation analysis (Peng, Havlin, Stanley, Goldberger 1995, Chaos
// 5(1):82-87): the profile y_k = Σ(RR_i - mean) is cut into boxes of n beats
// from its start, each box's least-squares line removed, F(n) the root mean
// square of what is left; the scaling exponent is the least-squares slope of
// log F(n) on log n over every integer n from `from` to `to`. NaN when the
// series is shorter than `to` beats or F vanishes.
double DfaExponent(const std::vector<double>& rr, int from, int to);
// F(n) alone (for the check against the reference).
double DfaFluctuation(const std::vector<double>& rr, int box);

// HRV triangular index and TINN (Task Force of the ESC and NASPE 1996,
// Circulation 93:1043-1065) on the histogram of bins 1/128 s wide: the count of
// intervals divided by the tallest bin, and the base M - N, ms, of the triangle
// with its apex on the tallest bin whose least-squares distance from the
// histogram is smallest (N and M searched over every bin edge on each side).
struct Triangular {
  double index;
  double tinn;
};
Triangular TriangularFigures(const std::vector<double>& rr);

}  // namespace hrv
