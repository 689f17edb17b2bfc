/*
 * Stores points as packed 16-byte entries in a byte queue and interpolates between the two found
 * by binary search. The transform is applied in Add, so reading needs no rescaling.
 */
#include "analysis/TimeInterpolator.h"

#include <climits>
#include <cstring>

namespace {

struct Point {
  double time;
  double value;
};
static_assert(sizeof(Point) == TimeInterpolator::kPointBytes, "16-byte entries");

Point PointAt(const unsigned char* data, int i) {
  Point p;
  // Copying the bytes avoids relying on the queue's data being aligned for a Point.
  std::memcpy(&p, data + static_cast<size_t>(i) * sizeof(Point), sizeof(Point));
  return p;
}

// NaN fails both comparisons and so counts as outside.
bool WithinLimits(double v) { return v >= -1e6 && v <= 1e6; }

}  // namespace

void TimeInterpolator::SetTransform(double offset, double scale) {
  scale_ = WithinLimits(scale) ? scale : 1.0;
  offset_ = WithinLimits(offset) ? offset : 0.0;
  // Points already stored carry the old transform and cannot be mixed with new ones.
  points_.Clear();
}

bool TimeInterpolator::Add(double time, double value, bool apply) {
  const Point p{time, apply ? (value + offset_) * scale_ : value};
  return points_.Push(&p, static_cast<int>(sizeof(p)), true) >= 0;
}

double TimeInterpolator::ValueAt(double time) {
  points_.Enter();
  const int n = points_.Size() / static_cast<int>(sizeof(Point));
  double result = 0.0;
  if (n >= 2) {
    const unsigned char* data = points_.Data();
    // First point whose time is >= the asked time (times increase).
    int lo = 0, hi = n;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (PointAt(data, mid).time >= time)
        hi = mid;
      else
        lo = mid + 1;
    }
    // Kept within 1 to n - 1 so that a pair exists: with (0, 0) and (1, 10), time 1.5 uses that
    // pair and gives 15.
    int second = lo;
    if (second == 0)
      second = 1;
    else if (second == n)
      second = n - 1;
    const Point a = PointAt(data, second - 1);
    const Point b = PointAt(data, second);
    // Equal times would divide by zero.
    if (!(b.time > a.time))
      result = a.value;
    else
      result = a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
  }
  points_.Leave();
  return result;
}

void TimeInterpolator::Clear() { points_.Clear(); }

int TimeInterpolator::Count() const { return points_.Size() / static_cast<int>(sizeof(Point)); }

void TimeInterpolator::SetMaxPoints(int points) {
  if (points < 0) points = 0;
  // Keeps the byte count below from overflowing an int.
  if (points > INT_MAX / kPointBytes) points = INT_MAX / kPointBytes;
  points_.SetMaxSize(points * kPointBytes);
}
