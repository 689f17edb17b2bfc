// Natural cubic spline (second derivative 0 at both ends) through points with
// increasing abscissae. Outside the points the end pieces are extended. An
// evaluation reuses the interval found by the previous one, so scans over
// neighbouring abscissae need no new search. No lock: one thread at a time.
#pragma once

#include <vector>

class Spliner {
public:
  Spliner() = default;

  // Copies n points and computes the second derivatives; with fewer than two
  // points (or a missing array) nothing changes.
  void SetPoints(const double* xs, const double* ys, int n);
  // Value at x; 0 before any points are set and inside an interval of zero width.
  double ValueAt(double x) const;

  int Count() const { return static_cast<int>(xs_.size()); }
  double SecondDerivative(int i) const { return second_[i]; }

private:
  std::vector<double> xs_, ys_, second_;
  // The interval of the last evaluation; belongs to this spline's points.
  mutable int lo_ = 0, hi_ = 0;
};
