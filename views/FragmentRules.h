// The arithmetic of browsing a record and choosing a fragment, kept apart from
// the windows: scroll limits, where a window may start, drag steps, the markers
// pushing each other, the heart-rate view's zoom and scroll range. Plain
// functions without Qt; every input is a value, every answer a value.
#pragma once

#include <string>

namespace fragment {

struct ScrollRange {
  int minimum = 0;
  int maximum = 0;
};

// Scroll range after opening with the dialog: a full window fits before the end.
ScrollRange OpenedRange(double first, double last, double span);
// Scroll range when the current record is shown again: the last half window
// may be blank.
ScrollRange ShownRange(double first, double last, double span);
// `position` moved into the range (a range whose maximum lies below its minimum
// keeps the minimum).
int ClampPosition(int position, const ScrollRange& range);

// Where a window asked to start at `p` does start: not after last − span / 2,
// then not before first.
double WindowStart(double p, double first, double last, double span);

// A drag step: the pixels the mouse moved since the last step, or 0 while it
// has moved less than 4 pixels either way. The window then moves back in time
// by (moved − 1) pixels' worth: right by 10 goes back 9, left by 10 forward 11.
int DragPixels(int pressX, int nowX);
constexpr int kDragThreshold = 4;

// Marker state for the push rule.
struct MarkerTime {
  bool visible = false;
  bool follows = false;
  double time = 0.0;
};
// When both markers are visible and exactly one follows, the following one
// drags the fixed one along once it passes it. True when a marker moved.
bool PushMarkers(MarkerTime* start, MarkerTime* end);

// Heart-rate view: zoom steps of 5 s, 1 ... 25.
constexpr int kZoomMin = 1;
constexpr int kZoomMax = 25;
constexpr double kZoomStep = 5.0;
// Whether the zoom may go from `current` to `proposed` on a fragment of
// `length` seconds: above 0, and down always, up while the fragment is at
// least (proposed − 1) × 5 s long.
bool ZoomAccepted(int current, int proposed, double length);
// The window width at a zoom: zoom × 5 s, at most the fragment's length.
double ZoomWindow(int zoom, double length);
// Scroll range of the heart-rate view: from trunc(start) to
// trunc(trunc(end) − width / 2), but at least trunc(start + 5).
ScrollRange FragmentRange(double start, double end, double width);

// Record viewer zoom: the window's width, from 5 s (the default) to 5 min.
constexpr double kViewerSpans[] = {5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0};
constexpr int kViewerSpanCount = 7;
// The next width up (steps > 0) or down (steps < 0) from `current`, held to
// the ends; a width between steps goes to the neighbouring step.
double NextViewerSpan(double current, int steps);

// A time typed as hh:mm:ss, mm:ss or ss (each part whole, the seconds may
// have a fraction with a point or a comma; minutes and seconds below 60 when
// a larger part is given). False, and `seconds` untouched, otherwise.
bool ParseClock(const std::string& text, double* seconds);
// hh:mm:ss of whole seconds, truncated ("00:00:00" for what is not a time ≥ 0).
std::string ClockText(double seconds);

}  // namespace fragment
