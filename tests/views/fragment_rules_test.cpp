#include <gtest/gtest.h>

#include "views/FragmentRules.h"

using namespace fragment;

TEST(FragmentRules, ScrollRangesOfTheTwoEntryPoints) {
  struct Case {
    double first, last, span;
    ScrollRange opened, shown;
  };
  const Case cases[] = {
      {0.0, 56.0, 5.0, {0, 51}, {0, 53}},
      {12.7, 596.9, 5.0, {12, 591}, {12, 593}},  // trunc(last) first, then the span
      {0.0, 3.0, 5.0, {0, -2}, {0, 0}},          // shorter than a window
      {0.0, 86400.0, 5.0, {0, 86395}, {0, 86397}},
  };
  for (const Case& c : cases) {
    const ScrollRange o = OpenedRange(c.first, c.last, c.span);
    const ScrollRange s = ShownRange(c.first, c.last, c.span);
    EXPECT_EQ(o.minimum, c.opened.minimum) << c.last;
    EXPECT_EQ(o.maximum, c.opened.maximum) << c.last;
    EXPECT_EQ(s.minimum, c.shown.minimum) << c.last;
    EXPECT_EQ(s.maximum, c.shown.maximum) << c.last;
  }
  // Hostile times never overflow a scroll position.
  const ScrollRange wild = OpenedRange(-1e300, 1e300, 5.0);
  EXPECT_LT(wild.minimum, 0);
  EXPECT_GT(wild.maximum, 0);
  EXPECT_EQ(OpenedRange(0.0 / 0.0, 10.0, 5.0).minimum, 0);
}

TEST(FragmentRules, ClampAndWindowStart) {
  EXPECT_EQ(ClampPosition(70, {0, 51}), 51);
  EXPECT_EQ(ClampPosition(-3, {0, 51}), 0);
  EXPECT_EQ(ClampPosition(5, {0, -2}), 0);  // a range upside down keeps its minimum
  struct Case {
    double p, first, last, span, start;
  };
  const Case cases[] = {
      {20.0, 0.0, 56.0, 5.0, 20.0},
      {55.0, 0.0, 56.0, 5.0, 53.5},  // not after last - span / 2
      {-4.0, 2.0, 56.0, 5.0, 2.0},   // not before the first time
      {0.0, 0.0, 3.0, 5.0, 0.0},     // a record shorter than the window starts at its start
      {1.0, -1.0, -1.0, 5.0, -1.0},  // no time range: where the record stands
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(WindowStart(c.p, c.first, c.last, c.span), c.start) << c.p;
}

TEST(FragmentRules, DragNeedsFourPixels) {
  const struct {
    int press, now, moved;
  } cases[] = {{100, 103, 0}, {100, 97, 0}, {100, 104, 4}, {100, 110, 10}, {100, 90, -10}};
  for (const auto& c : cases) EXPECT_EQ(DragPixels(c.press, c.now), c.moved) << c.now;
}

TEST(FragmentRules, AFollowingMarkerPushesTheFixedOne) {
  struct Case {
    MarkerTime start, end;
    bool moved;
    double startAfter, endAfter;
  };
  const Case cases[] = {
      {{true, true, 42.5}, {true, false, 32.5}, true, 42.5, 42.5},   // start passed the end
      {{true, false, 30.0}, {true, true, 12.5}, true, 12.5, 12.5},   // end fell below the start
      {{true, true, 20.0}, {true, false, 32.5}, false, 20.0, 32.5},  // in order
      {{true, true, 42.5}, {true, true, 32.5}, false, 42.5, 32.5},   // both follow
      {{true, false, 42.5}, {true, false, 32.5}, false, 42.5, 32.5}, // both fixed: out of order stays
      {{true, true, 42.5}, {false, false, 32.5}, false, 42.5, 32.5}, // end hidden
  };
  for (Case c : cases) {
    EXPECT_EQ(PushMarkers(&c.start, &c.end), c.moved);
    EXPECT_DOUBLE_EQ(c.start.time, c.startAfter);
    EXPECT_DOUBLE_EQ(c.end.time, c.endAfter);
  }
}

TEST(FragmentRules, ZoomLimits) {
  // A 12 s fragment: 1, 2 and 3 go up (12 >= 0, 5, 10), 4 does not (12 < 15);
  // going down is always taken, 0 never.
  EXPECT_TRUE(ZoomAccepted(1, 2, 12.0));
  EXPECT_TRUE(ZoomAccepted(2, 3, 12.0));
  EXPECT_FALSE(ZoomAccepted(3, 4, 12.0));
  EXPECT_TRUE(ZoomAccepted(3, 2, 12.0));
  EXPECT_TRUE(ZoomAccepted(2, 1, 12.0));
  EXPECT_FALSE(ZoomAccepted(1, 0, 12.0));
  EXPECT_TRUE(ZoomAccepted(25, 24, 1.0));  // down from a zoom that no longer fits
  // A 60 s fragment: up to 13, where the window is the whole fragment.
  EXPECT_TRUE(ZoomAccepted(12, 13, 60.0));
  EXPECT_FALSE(ZoomAccepted(13, 14, 60.0));
  EXPECT_DOUBLE_EQ(ZoomWindow(13, 60.0), 60.0);
  EXPECT_DOUBLE_EQ(ZoomWindow(12, 60.0), 60.0);
  EXPECT_DOUBLE_EQ(ZoomWindow(3, 60.0), 15.0);
  EXPECT_DOUBLE_EQ(ZoomWindow(1, 3.5), 3.5);
}

TEST(FragmentRules, HeartRateScrollRange) {
  const ScrollRange a = FragmentRange(62.5, 122.5, 5.0);
  EXPECT_EQ(a.minimum, 62);
  EXPECT_EQ(a.maximum, 119);
  // A short fragment still scrolls five seconds.
  const ScrollRange b = FragmentRange(10.0, 12.0, 2.0);
  EXPECT_EQ(b.minimum, 10);
  EXPECT_EQ(b.maximum, 15);
}

TEST(FragmentRules, TypedTimes) {
  const struct {
    const char* text;
    bool ok;
    double seconds;
  } cases[] = {
      {"00:00:07", true, 7},       {"01:02:03", true, 3723},   {"24:00:00", true, 86400},
      {"2:05", true, 125},         {"95", true, 95},           {"00:00:07.25", true, 7.25},
      {"00:00:07,5", true, 7.5},   {"", false, 0},             {"1:60:00", false, 0},
      {"00:61", false, 0},         {"1:2:3:4", false, 0},      {"-00:00:01", false, 0},
      {"00:00:", false, 0},        {"ab:cd:ef", false, 0},     {"1.5:00", false, 0},
      {"00:00:07.", false, 0},     {" 00:00:07", false, 0},    {"00:00:07x", false, 0},
  };
  for (const auto& c : cases) {
    double t = -1;
    EXPECT_EQ(ParseClock(c.text, &t), c.ok) << c.text;
    EXPECT_EQ(t, c.ok ? c.seconds : -1) << c.text;
  }
  EXPECT_EQ(ClockText(3723.9), "01:02:03");
  EXPECT_EQ(ClockText(86400), "24:00:00");
  EXPECT_EQ(ClockText(-1), "00:00:00");
}

TEST(FragmentRules, ViewerZoomSteps) {
  EXPECT_EQ(NextViewerSpan(5, 1), 10);
  EXPECT_EQ(NextViewerSpan(5, -1), 5);
  EXPECT_EQ(NextViewerSpan(300, 1), 300);
  EXPECT_EQ(NextViewerSpan(120, 1), 300);
  EXPECT_EQ(NextViewerSpan(45, 1), 60);   // between steps: to the neighbours
  EXPECT_EQ(NextViewerSpan(45, -1), 30);
  EXPECT_EQ(NextViewerSpan(0, 1), 5);
  double span = 5;
  int steps = 0;
  while (span < 300 && steps < 20) span = NextViewerSpan(span, 1), ++steps;
  EXPECT_EQ(steps, kViewerSpanCount - 1);
}
