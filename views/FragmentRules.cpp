#include "views/FragmentRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

double NextViewerSpan(double current, int steps) {
  if (!(current > 0)) return kViewerSpans[0];
  int at = 0;  // the step at or just below current
  for (int i = 0; i < kViewerSpanCount; ++i)
    if (kViewerSpans[i] <= current + 1e-9) at = i;
  const bool onStep = std::fabs(kViewerSpans[at] - current) < 1e-9;
  int target = at + steps;
  if (steps < 0 && !onStep) target = at + steps + 1;
  target = std::max(0, std::min(kViewerSpanCount - 1, target));
  return kViewerSpans[target];
}

bool ParseClock(const std::string& text, double* seconds) {
  if (seconds == nullptr || text.empty() || text.size() > 32) return false;
  double parts[3] = {0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (true) {
    if (count == 3) return false;
    const size_t begin = i;
    double whole = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole = whole * 10 + (text[i++] - '0');
    if (i == begin) return false;
    double fraction = 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
      ++i;
      double scale = 0.1;
      const size_t digits = i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        fraction += (text[i++] - '0') * scale;
        scale /= 10;
      }
      if (i == digits || i < text.size()) return false;  // a fraction only on the last part
    }
    parts[count++] = whole + fraction;
    if (i == text.size()) break;
    if (text[i] != ':' || fraction != 0) return false;
    ++i;
  }
  double total = 0;
  for (int k = 0; k < count; ++k) {
    if (k > 0 && parts[k] >= 60) return false;
    total = total * 60 + parts[k];
  }
  *seconds = total;
  return true;
}

std::string ClockText(double seconds) {
  if (!(seconds >= 0) || !(seconds < 1e9)) return "00:00:00";
  const long long s = static_cast<long long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace fragment
