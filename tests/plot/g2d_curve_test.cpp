// The curve's point bookkeeping in the three modes, texts, markers and layout.
#include "plot/G2dGraph.h"
#include "plot/PlotTestSupport.h"

#include "core/Clock.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// Equal to a channel's default line colour, so CountColour() finds the curve without the tests
// setting it.
const QColor kCurve(0, 0, 255);

// One channel on a width × height image at 96 DPI, `span` seconds across and
// 2 units over the height.
struct Fixture {
  // `rig` has to be declared before the other members, because they refer into it. SetSpan() comes
  // after Layout(), as it has no effect without a canvas. For 600 × 200 pixels, 3 s and 2 units
  // this gives 200 pixels per second and 100 per unit.
  Fixture(int mode, double gapMm, int width, int height, double span)
      : rig(width, height), target(rig.target), graph(rig.graph), channel(&rig.Channel()) {
    graph.SetScrollMode(mode, gapMm);
    rig.Layout();
    graph.SetSpan(span, 2);
  }

  // Samples i0 … i1 − 1 at 100 per second, fed `batch` at a time.
  void Feed(int i0, int i1, int batch, double (*value)(double) = nullptr) {
    // Times are computed from the index, so the batch size does not alter them. i1 is excluded:
    // Feed(0, 1001, 37) sends 27 batches of 37 and a last one of 2, ending at 10.00 s.
    for (int i = i0; i < i1; i += batch) {
      std::vector<double> xs;
      std::vector<double> ys;
      for (int k = i; k < std::min(i1, i + batch); ++k) {
        xs.push_back(k * 0.01);
        ys.push_back(value ? value(k * 0.01) : 0.5 * std::sin(k * 0.05));
      }
      graph.AddPoints(0, xs.data(), static_cast<int>(xs.size()), ys.data());
    }
  }

  const std::vector<G2dPoint>& Points() const { return channel->Points(); }

  GraphRig rig;
  QImage& target;
  G2dGraph& graph;
  G2dChannel* channel = nullptr;
};

TEST(Channel, DefaultsAtCreation) {
  EnsureGuiApp();
  G2dGraph graph;
  G2dChannel& channel = graph.AddChannel("Запись");
  EXPECT_EQ(channel.title, MString("Запись"));
  EXPECT_EQ(channel.xLabel, MString("X[unknown]"));
  EXPECT_EQ(channel.yLabel, MString("Y[unknown]"));
  EXPECT_TRUE(channel.showAxes);
  EXPECT_EQ(channel.mode, kG2dSweep);
  EXPECT_EQ(channel.lineColour, QColor(0, 0, 255));
  EXPECT_FLOAT_EQ(channel.lineWidthMm, 0.3f);
  EXPECT_EQ(channel.gap, static_cast<int>(10 * G2dPixelsPerMm(G2dScreenDpi())));
  EXPECT_TRUE(channel.PenUp());
  // A hundredth of a millimetre is far less than a pixel, so the result shows the lower limit of
  // 1.
  EXPECT_EQ(channel.MmToPixels(0.01), 1.0);
  EXPECT_EQ(graph.ChannelCount(), 1);
  EXPECT_EQ(graph.GetChannel(0), &channel);

  const G2dMarker& marker = channel.AddMarker();
  EXPECT_EQ(marker.position, 0.0);
  EXPECT_EQ(marker.colour, QColor(0, 0, 0));
  EXPECT_FALSE(marker.pixelPositioned);
  EXPECT_TRUE(marker.visible);
  EXPECT_FLOAT_EQ(marker.widthMm, 0.5f);

  const G2dText& text = channel.Grid().AddText("HR", 1, 2, 0x12, true, QColor(0, 0, 255), true);
  EXPECT_EQ(text.fontSize, 8);
  EXPECT_EQ(text.fontStyle, 0);
  EXPECT_EQ(text.align, 0x12);
  EXPECT_TRUE(text.fixed);
  EXPECT_TRUE(text.autoRemove);
  channel.Grid().ClearTexts();
  EXPECT_EQ(channel.Grid().TextCount(), 0);
  EXPECT_EQ(graph.VisibleSpan(), 0.0);  // not laid out
}

class ScrollMode : public ::testing::TestWithParam<int> {};

TEST_P(ScrollMode, NewestPointOnWidthMinusGapAndOneOffscreenStart) {
  Fixture f(kG2dScroll, 10, 600, 200, 3);
  f.Feed(0, 1001, GetParam());  // 0 … 10 s
  const auto& points = f.Points();
  const int w = f.channel->Width() - f.channel->gap;
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(points.back().x, w);
  for (size_t i = 0; i < points.size(); ++i) {
    if (points[i].x < 0) {
      EXPECT_EQ(i, 0u) << "only the start of the line may lie off-screen";
    }
    EXPECT_LE(points[i].x, w);
    if (i > 0) {
      EXPECT_GT(points[i].x, points[i - 1].x);
    }
  }
  // About the 3 s on screen, not the 10 s fed.
  EXPECT_LE(points.size(), 320u);
  // At 200 pixels per second the samples lie 2 pixels apart, and the 10 mm gap takes about 38 of
  // the 600 pixels: some 281 points are on screen, plus the one before the left edge.
  EXPECT_GE(points.size(), 280u);
}

INSTANTIATE_TEST_SUITE_P(BatchSizes, ScrollMode, ::testing::Values(1, 5, 37));

TEST(ScrollModeBack, BatchBeforeTheOriginOnlyMovesTheOriginBack) {
  Fixture f(kG2dScroll, 10, 600, 200, 3);
  f.Feed(0, 1001, 5);
  // A copy, since Points() returns a reference to the vector that AddPoints() may change.
  const std::vector<G2dPoint> before = f.Points();
  const double xs[] = {2.0, 2.1};
  const double ys[] = {0.3, 0.4};
  f.graph.AddPoints(0, xs, 2, ys);
  EXPECT_EQ(f.channel->Origin(), 2.0);
  ASSERT_EQ(f.Points().size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(f.Points()[i].x, before[i].x);
}

TEST(SweepMode, WrapsWithANewStrokeAndErasesTheGapAhead) {
  Fixture f(kG2dSweep, 10, 600, 200, 3);
  f.Feed(0, 401, 2);  // 0 … 4 s: one full sweep and a third
  f.graph.Paint();
  const auto& points = f.Points();
  const int width = f.channel->Width();
  const int gap = f.channel->gap;
  // 4.0 s at 200 pixels per second is 800, so the pen stands at 200 in the second sweep.
  const int pen = static_cast<int>(f.channel->XScale() * 4.0) % width;
  ASSERT_EQ(points.back().x, pen);

  size_t wrap = 0;
  // Starts at 1 because the first point has nothing before it to wrap from; wrap == 0 can then
  // mean that no wrap was found.
  for (size_t i = 1; i < points.size(); ++i) {
    if (points[i].startsStroke) {
      EXPECT_EQ(wrap, 0u) << "one wrap only";
      wrap = i;
    }
  }
  ASSERT_GT(wrap, 0u);
  EXPECT_LT(points[wrap].x, 3);
  const int erasedTo = (pen + gap) % width;
  // The old sweep comes first in the vector. Its points up to the end of the gap, about 200 + 37,
  // must have been removed, leaving those further right.
  for (size_t i = 0; i < wrap; ++i) EXPECT_GT(points[i].x, erasedTo) << "old point " << i;
  EXPECT_GE(points[wrap - 1].x, width - 3);  // the old trace still runs to the edge

  // On the picture: nothing of the curve in the erased gap, the old trace after it.
  const int tip = static_cast<int>(2 * f.channel->lineWidthMm * f.channel->PixelsPerMm());
  // The line's width reaches past the pen, so counting starts tip + 2 pixels further on: 0.3 mm is
  // 1.1 pixels, doubled and truncated 2, which gives 204.
  EXPECT_EQ(CountColour(f.target, kCurve, pen + tip + 2, 0, erasedTo, f.target.height()), 0);
  EXPECT_GT(CountColour(f.target, kCurve, erasedTo + 2, 0, width, f.target.height()), 0);
}

TEST(PageMode, NewPageKeepsOnlyTheNewestPointOffscreen) {
  Fixture f(kG2dPage, 0, 600, 200, 3);
  EXPECT_EQ(f.channel->gap, 1);
  f.Feed(1, 300, 1);  // 0.01 … 2.99 s, the first page
  const int lastX = f.Points().back().x;
  EXPECT_GT(f.Points().size(), 250u);
  const double xs[] = {3.02, 3.05};
  const double ys[] = {0.1, 0.2};
  f.graph.AddPoints(0, xs, 2, ys);
  const auto& points = f.Points();
  ASSERT_EQ(points.size(), 3u);
  // The newest point of the old page is kept one page width to the left, for instance 598 − 600 =
  // −2, so the line enters the new page at its left edge instead of starting at the first new
  // sample.
  EXPECT_EQ(points[0].x, lastX - 600);
  EXPECT_EQ(points[1].x, static_cast<int>(f.channel->XScale() * 3.02) % 600);
  EXPECT_EQ(points[2].x, static_cast<int>(f.channel->XScale() * 3.05) % 600);
  // The page start plus whole pixels up to the newest point.
  EXPECT_NEAR(f.channel->Origin(), 3.05, 1.0 / f.channel->XScale());
  EXPECT_GE(f.channel->Origin(), 3.0);
  f.graph.Paint();
  EXPECT_NEAR(f.channel->Grid().DrawnTo(), 6.0, 1e-9);  // the new page is drawn whole
}

struct ThinCase {
  std::vector<double> xs;
  std::vector<double> ys;
  size_t stored;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ThinCase. Without it a failure would show the raw bytes of the parameter.
void PrintTo(const ThinCase& c, std::ostream* os) { *os << c.xs.size() << "points_to_" << c.stored; }

class Thinning : public ::testing::TestWithParam<ThinCase> {};

TEST_P(Thinning, PointsOnThePixelOfThePreviousOneAreStoredOnce) {
  Fixture f(kG2dPage, 0, 600, 200, 3);  // 200 pixels per second, 100 per unit
  const ThinCase& c = GetParam();
  f.graph.AddPoints(0, c.xs.data(), static_cast<int>(c.xs.size()), c.ys.data());
  EXPECT_EQ(f.Points().size(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Pixels, Thinning,
    ::testing::Values(ThinCase{{1.0, 1.001, 1.002}, {0.5, 0.5, 0.5}, 1},
                      ThinCase{{1.0, 1.001}, {0.5, 0.499}, 1},
                      ThinCase{{1.0, 1.001}, {0.5, -0.5}, 2},
                      ThinCase{{1.0, 1.006, 1.011}, {0.5, 0.5, 0.5}, 3},
                      ThinCase{{1.0, 1.001, 1.006, 1.007}, {0.5, 0.5, 0.5, 0.5}, 2},
                      ThinCase{{1.0, 1.005, 1.0051}, {0.5, -0.5, 0.5}, 3}));

TEST(Points, NonFiniteValuesAreSkipped) {
  Fixture f(kG2dPage, 0, 600, 200, 3);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double xs[] = {1.0, 1.1, nan, 1.3, 1.4, 1.5};
  const double ys[] = {0.1, nan, 0.2, inf, 1e300, 0.3};
  f.graph.AddPoints(0, xs, 6, ys);
  ASSERT_EQ(f.Points().size(), 3u);  // 1.0, the huge value (clamped) and 1.5
  // 1e300 is finite and therefore kept, but limited to a pixel coordinate. Rows grow downwards, so
  // a large positive value ends far above the image.
  EXPECT_LT(f.Points()[1].y, -1000);
  f.graph.Paint();
}

TEST(Points, BadChannelsAndEmptyBatchesAreIgnored) {
  Fixture f(kG2dPage, 0, 600, 200, 3);
  const double xs[] = {1.0};
  const double ys[] = {0.1};
  f.graph.AddPoints(1, xs, 1, ys);
  f.graph.AddPoints(-1, xs, 1, ys);
  f.graph.AddPoint(7, 1.0, 0.1);
  f.graph.AddPoints(0, xs, 0, ys);
  f.graph.AddPoints(0, nullptr, 1, ys);
  f.graph.AddPoints(0, xs, 1, nullptr);
  EXPECT_TRUE(f.Points().empty());
  EXPECT_EQ(f.graph.GetChannel(1), nullptr);
  EXPECT_EQ(f.graph.GetChannel(-1), nullptr);
  EXPECT_EQ(f.graph.PixelsToUnits(10, 3), 0.0);
}

TEST(Points, NothingBeforeALayout) {
  EnsureGuiApp();
  G2dGraph graph;
  G2dChannel& channel = graph.AddChannel("");
  graph.AddPoint(0, 1.0, 0.5);
  graph.SetSpan(3, 2);  // no canvas yet
  graph.Paint();
  graph.Layout(nullptr, 96, 1, 1, QRect(0, 0, 100, 100));
  EXPECT_TRUE(channel.Points().empty());
  EXPECT_EQ(graph.XMmPerUnit(), 1.0);
  EXPECT_TRUE(graph.Picture().isNull());
}

// Rises steadily from −0.5 at 0 s to 0.5 at 10 s, so each time has its own value: a marker read 1
// s off is wrong by 0.1, against a tolerance of 0.02.
double Ramp(double t) { return 0.1 * (t - 5.0); }

TEST(Markers, ValueYIsTheCurveUnderTheMarker) {
  Fixture f(kG2dScroll, 0, 600, 200, 3);
  f.Feed(0, 1001, 4, Ramp);
  G2dMarker& marker = f.channel->AddMarker();
  marker.colour = QColor(0, 128, 0);
  marker.position = 9.0;
  f.graph.Paint();
  const double xScale = f.channel->XScale();
  // The origin, here about 10 s, belongs to the right edge: 600 − 1 s × 200 puts the marker near
  // column 400.
  const int column = static_cast<int>(f.channel->Width() - (f.channel->Origin() - 9.0) * xScale);
  EXPECT_EQ(marker.column, column);
  EXPECT_NEAR(marker.valueY, Ramp(9.0), 2.0 / f.channel->YScale());
  const int e = static_cast<int>(marker.widthMm * f.channel->PixelsPerMm());
  EXPECT_GT(CountColour(f.target, marker.colour, column - e / 2 - e, 40, column - e / 2 + e + 1, 160), 20);

  // Out of view: not drawn, the results of the last drawing stay.
  marker.position = 1.0;
  f.graph.Paint();
  EXPECT_EQ(marker.column, column);
  EXPECT_NEAR(marker.valueY, Ramp(9.0), 2.0 / f.channel->YScale());
  EXPECT_EQ(CountColour(f.target, marker.colour, 0, 0, 600, 200), 0);
}

TEST(Markers, PixelPositionedMarkerReportsItsValueEvenWhenHidden) {
  Fixture f(kG2dScroll, 0, 600, 200, 3);
  f.Feed(0, 1001, 4, Ramp);
  G2dMarker& marker = f.channel->AddMarker();
  marker.pixelPositioned = true;
  marker.position = 300;
  marker.visible = false;
  f.graph.Paint();
  // With pixelPositioned set, position is a column. Column 300 lies 300 pixels from the right
  // edge, or 1.5 s before the origin, at about 8.5 s. valueX is filled in even while the marker is
  // hidden; column waits for a drawing.
  EXPECT_NEAR(marker.valueX, f.channel->Origin() - 300 / f.channel->XScale(), 1e-12);
  EXPECT_EQ(marker.column, 0);  // never drawn
  marker.visible = true;
  f.graph.Paint();
  EXPECT_EQ(marker.column, 300);
  EXPECT_NEAR(marker.valueY, Ramp(marker.valueX), 2.0 / f.channel->YScale());
}

class MarkerWithoutCurve : public ::testing::TestWithParam<int> {};

TEST_P(MarkerWithoutCurve, ReadsTheZeroRow) {
  GraphRig rig(600, 200);
  G2dGraph& graph = rig.graph;
  G2dChannel& channel = rig.Channel();
  G2dMarker& marker = channel.AddMarker();
  marker.pixelPositioned = true;
  marker.position = 100;
  // Far from the expected reading, so a paint that leaves the field untouched fails the test.
  marker.valueY = 99;
  graph.SetZeroLine(GetParam(), 0);
  rig.Layout();
  graph.SetSpan(3, 2);
  graph.Paint();
  // Without a curve the reading is zero whichever row the alignment gives the zero line, to within
  // one pixel or 0.01 units.
  EXPECT_NEAR(marker.valueY, 0.0, 1.0 / channel.YScale());
}

INSTANTIATE_TEST_SUITE_P(Alignments, MarkerWithoutCurve,
                         ::testing::Values(kG2dZeroMiddle, kG2dZeroBottom, kG2dZeroTop));

TEST(DataTexts, AutoRemovedWhenScrolledOutOthersComeBack) {
  Fixture f(kG2dScroll, 10, 600, 200, 3);
  const QColor keepColour(160, 0, 160);
  const QColor dropColour(0, 160, 0);
  f.Feed(0, 201, 5);
  G2dGrid& grid = f.channel->Grid();
  // Large enough for glyph stems drawn in the full colour.
  grid.AddText("keep", 1.0, 0.0, 0, false, keepColour, false).fontSize = 16;
  // The last argument makes this text, unlike the other, disappear for good once it leaves the
  // view.
  grid.AddText("drop", 1.0, -0.5, 0, false, dropColour, true).fontSize = 16;
  f.graph.Paint();
  EXPECT_GT(CountColour(f.target, keepColour, 0, 0, 600, 200), 0);
  EXPECT_GT(CountColour(f.target, dropColour, 0, 0, 600, 200), 0);

  // At 8 s the view begins near 5 s, so both texts at 1.0 s are out of it.
  f.Feed(201, 801, 5);
  f.graph.Paint();
  ASSERT_EQ(grid.TextCount(), 1);
  EXPECT_EQ(grid.Text(0)->text, MString("keep"));
  EXPECT_EQ(CountColour(f.target, keepColour, 0, 0, 600, 200), 0);

  // The data go back: the kept text is in view again.
  const double xs[] = {2.0, 2.1};
  const double ys[] = {0.0, 0.0};
  f.graph.AddPoints(0, xs, 2, ys);
  f.graph.Paint();
  EXPECT_GT(CountColour(f.target, keepColour, 0, 0, 600, 200), 0);
}

TEST(DataTexts, SweepTextOfThePreviousPageGoesWhenSweptOver) {
  Fixture f(kG2dSweep, 10, 600, 200, 3);
  const QColor colour(160, 0, 160);
  f.Feed(0, 251, 5);  // 0 … 2.5 s
  f.channel->Grid().AddText("t", 0.5, 0.0, 0, false, colour, true).fontSize = 16;
  f.graph.Paint();
  EXPECT_GT(CountColour(f.target, colour, 0, 0, 600, 200), 0);
  f.Feed(251, 331, 5);  // to 3.3 s: the pen is at 0.3 s of the next page
  f.graph.Paint();
  // The pen is at pixel 60 and the gap reaches to about 97, just short of the text at pixel 100.
  EXPECT_EQ(f.channel->Grid().TextCount(), 1);  // still ahead of the pen
  f.Feed(331, 371, 5);  // to 3.7 s: swept over
  f.graph.Paint();
  EXPECT_EQ(f.channel->Grid().TextCount(), 0);
}

struct SpanCase {
  int channels;
  double xUnits;
  double yUnits;
};
void PrintTo(const SpanCase& c, std::ostream* os) {
  *os << c.channels << "channels_" << c.xUnits << "x" << c.yUnits;
}

class Span : public ::testing::TestWithParam<SpanCase> {};

TEST_P(Span, FillsTheWidthAndEachChannelsHeight) {
  EnsureGuiApp();
  const SpanCase c = GetParam();
  QImage target(1000, 300, QImage::Format_RGB32);
  G2dGraph graph;
  for (int i = 0; i < c.channels; ++i) graph.AddChannel("");
  graph.Layout(&target, 96, 1, 1, target.rect());
  graph.SetSpan(c.xUnits, c.yUnits);
  EXPECT_NEAR(graph.VisibleSpan(), c.xUnits, 1e-9);
  EXPECT_NEAR(graph.PixelsToUnits(100, 0), c.xUnits / 10, 1e-9);
  // Whole pixels per channel: three channels on 300 rows get 100 each. The scale uses these 100,
  // while the areas are a + 1 high and start at 0, 101 and 202.
  const int a = 300 / c.channels;
  for (int i = 0; i < c.channels; ++i) {
    const G2dChannel& channel = *graph.GetChannel(i);
    EXPECT_NEAR(channel.YScale(), a / c.yUnits, 1e-9);
    EXPECT_EQ(channel.Area(), QRect(0, i * (a + 1), 1000, a + 1));
    EXPECT_NEAR(channel.Span(), c.xUnits, 1e-9);
  }
  // Spans that are not positive change nothing.
  graph.SetSpan(0, 2);
  graph.SetSpan(-3, 2);
  graph.SetSpan(3, 0);
  EXPECT_NEAR(graph.VisibleSpan(), c.xUnits, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Spans, Span,
                         ::testing::Values(SpanCase{1, 3, 1024}, SpanCase{1, 6, 2}, SpanCase{3, 5, 2},
                                           SpanCase{2, 0.5, 100}));

TEST(Layout, LargeCanvasReducesBitmapAndResolution) {
  EnsureGuiApp();
  QImage canvas(4000, 3000, QImage::Format_Mono);  // 12,000,000 pixels
  G2dGraph graph;
  G2dChannel& channel = graph.AddChannel("");
  graph.Layout(&canvas, 96, 1, 1, QRect(0, 0, 400, 300));
  // The canvas's pixel count decides, not the small rectangle laid out on it: k is about 0.913, so
  // 400 × 300 becomes 365 × 273 and 96 DPI becomes 87, all truncated.
  const double k = std::sqrt(10000000.0 / 12000000.0);
  EXPECT_EQ(graph.Picture().width(), static_cast<int>(400 * k));
  EXPECT_EQ(graph.Picture().height(), static_cast<int>(300 * k));
  EXPECT_EQ(graph.Dpi(), static_cast<int>(96 * k));
  EXPECT_EQ(graph.RequestedDpi(), 96);
  EXPECT_NEAR(channel.PixelsPerMm(), static_cast<int>(96 * k) * 0.039370078740157, 1e-12);
}

TEST(Paint, OntoAPainterThatIsAlreadyActive) {
  EnsureGuiApp();
  QImage page(400, 300, QImage::Format_RGB32);
  page.fill(QColor(255, 0, 255));
  QPainter painter(&page);
  G2dGraph graph;
  graph.AddChannel("");
  graph.Layout(&page, 96, 1, 1, QRect(50, 40, 200, 100));
  // Qt allows one active painter per image, so Paint() cannot open its own on the page.
  graph.Paint();  // the report paints on the page itself: nothing happens
  EXPECT_EQ(page.pixel(60, 50), QColor(255, 0, 255).rgb());
  graph.Paint(painter);
  painter.end();
  // (49, 39) is the last pixel before the rectangle and (250, 140) the first one after it: 50 +
  // 200 and 40 + 100.
  EXPECT_EQ(page.pixel(49, 39), QColor(255, 0, 255).rgb());
  EXPECT_EQ(page.pixel(250, 140), QColor(255, 0, 255).rgb());
  EXPECT_EQ(page.copy(50, 40, 200, 100), graph.Picture().convertToFormat(page.format()));
}

class IncrementalPaint : public ::testing::TestWithParam<int> {};

// A paint restores only what the previous one drew and what the grid changed;
// the picture must be the one a full redraw gives.
TEST_P(IncrementalPaint, MatchesAFullRedraw) {
  EnsureGuiApp();
  MManualClock clock(1e9);
  QImage target(700, 300, QImage::Format_RGB32);
  G2dGraph graph(clock);
  G2dChannel& top = graph.AddChannel("Запись");
  G2dChannel& bottom = graph.AddChannel("Тренд");
  top.lineWidthMm = 0.7f;
  bottom.lineWidthMm = 2.0f;  // wider than the direct brush: drawn by the painter
  G2dMarker& moving = top.AddMarker();
  moving.label = "Начало";
  moving.colour = QColor(0, 128, 0);
  G2dMarker& pinned = bottom.AddMarker();
  pinned.label = "Конец";
  pinned.pixelPositioned = true;
  pinned.position = 350;
  graph.SetScrollMode(GetParam(), 10);
  graph.Layout(&target, 96, 1, 1, target.rect());
  graph.SetSpan(3, 2);
  double t = 0;
  // 400 ticks of two samples cover 8 s, more than two spans of 3 s, so page changes and sweep
  // wraps happen along the way.
  for (int tick = 1; tick <= 400; ++tick) {
    double times[2];
    double values[2];
    for (int i = 0; i < 2; ++i, t += 0.01) {
      times[i] = t;
      values[i] = 1.2 * std::sin(3 * t);  // beyond the channel now and then
    }
    graph.QueueSamples(0, times, 2, values);
    graph.QueueSamples(1, times, 2, values);
    // Every second text is auto-removed, so both kinds meet the incremental paint.
    if (tick % 25 == 0) {
      G2dText& text = top.Grid().AddText("72", t, 0.5, 0x12, false, QColor(0, 128, 0), tick % 50 == 0);
      text.fontSize = 14;
      text.fontStyle = kG2dBold | kG2dItalic;
    }
    moving.position = t - 1.0;
    // Hidden for 10 of every 60 ticks: the paint must also restore what a vanished marker leaves
    // behind.
    moving.visible = tick % 60 < 50;
    clock.Advance(20000);
    graph.Tick();
    // 37 has no common factor with the 25 of the texts or the 60 of the marker, so the ten
    // comparisons fall at different points of both cycles.
    if (tick % 37 == 0) {
      // A copy, since the full redraw goes into the graph's own picture. Its result is also the
      // base on which the next incremental stretch builds.
      const QImage incremental = graph.Picture().copy();
      graph.RequestGridRedraw();
      graph.Paint();
      ASSERT_EQ(graph.Picture(), incremental) << "after tick " << tick;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, IncrementalPaint, ::testing::Values(kG2dPage, kG2dScroll, kG2dSweep));

TEST(Clear, ForgetsCurveAndGridState) {
  Fixture f(kG2dScroll, 10, 600, 200, 3);
  f.Feed(0, 501, 5);
  f.graph.Paint();
  f.graph.Clear();
  EXPECT_TRUE(f.Points().empty());
  EXPECT_TRUE(f.channel->PenUp());
  EXPECT_EQ(f.channel->Origin(), 0.0);
  // Clear() puts the grid's drawn limit two spans before time zero, −6 s here.
  EXPECT_NEAR(f.channel->Grid().DrawnTo(), -2 * 3.0, 1e-9);
  EXPECT_EQ(f.graph.PendingCapacity(), 0);
}

}  // namespace
