#include "views/FragmentRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace fragment {

namespace {

// Seconds to a whole scroll position, truncated; out-of-range and NaN values
// are held to what a scroll bar can take.
int Whole(double seconds) {
  if (!(seconds == seconds)) return 0;
  constexpr double kLimit = std::numeric_limits<int>::max() / 2;
  return static_cast<int>(std::max(-kLimit, std::min(kLimit, std::trunc(seconds))));
}

}  // namespace

ScrollRange OpenedRange(double first, double last, double span) {
  return {Whole(first), Whole(Whole(last) - span)};
}

ScrollRange ShownRange(double first, double last, double span) {
  return {Whole(first), Whole(Whole(last) - span / 2)};
}

int ClampPosition(int position, const ScrollRange& range) {
  if (position > range.maximum) position = range.maximum;
  if (position < range.minimum) position = range.minimum;
  return position;
}

double WindowStart(double p, double first, double last, double span) {
  double start = p;
  if (start > last - span / 2) start = last - span / 2;
  if (start < first) start = first;
  return start;
}

int DragPixels(int pressX, int nowX) {
  const int moved = nowX - pressX;
  return std::abs(moved) >= kDragThreshold ? moved : 0;
}

bool PushMarkers(MarkerTime* start, MarkerTime* end) {
  if (!start->visible || !end->visible || start->follows == end->follows) return false;
  if (start->follows && start->time > end->time) {
    end->time = start->time;
    return true;
  }
  if (end->follows && end->time < start->time) {
    start->time = end->time;
    return true;
  }
  return false;
}

bool ZoomAccepted(int current, int proposed, double length) {
  if (proposed <= 0) return false;
  return proposed < current || length >= (proposed - 1) * kZoomStep;
}

double ZoomWindow(int zoom, double length) {
  const double w = zoom * kZoomStep;
  return length < w ? length : w;
}

ScrollRange FragmentRange(double start, double end, double width) {
  ScrollRange r{Whole(start), Whole(Whole(end) - width / 2)};
  r.maximum = std::max(r.maximum, Whole(start + 5));
  return r;
}

}  // namespace fragment
