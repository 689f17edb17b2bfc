// The plots' column arithmetic on its own: batches per curve mode, grid strips,
// grid lines and the zero row, against values worked out by hand.
#include "plot/G2dGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

// 100 pixels wide, 10 pixels per unit: a page spans 10 units; a 10-pixel gap.
G2dFrame Frame(int mode, int width = 100, double xScale = 10, int gap = 10) {
  // The span is derived here from width and scale, so a case that changes either one still gets a
  // frame that agrees with itself.
  return G2dFrame{mode, width, gap, xScale, G2dSpan(width, xScale)};
}

// The frame, origin, first and last go into G2dPlanBatch; the remaining fields are what must come
// out. Origins are in X units, while amount and advance are whole pixels.
struct BatchCase {
  std::string name;
  G2dFrame frame;
  double origin, first, last;
  bool adds, penUp;
  G2dTrim trim;
  long long amount;
  double planOrigin;
  long long advance;
  double originAfter;
};

// GoogleTest finds this by argument type and shows the case name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class Batch : public testing::TestWithParam<BatchCase> {};

TEST_P(Batch, TrimsAndPlacesAsTheModeSays) {
  const BatchCase& c = GetParam();
  const G2dBatchPlan plan = G2dPlanBatch(c.frame, c.origin, c.first, c.last);
  EXPECT_EQ(plan.adds, c.adds);
  EXPECT_EQ(plan.penUp, c.penUp);
  EXPECT_EQ(plan.origin, c.planOrigin);
  EXPECT_DOUBLE_EQ(plan.originAfter, c.originAfter);
  // When a batch adds nothing, the plan is held to its flags and origins alone; trim, amount and
  // advance in such rows are fillers.
  if (!c.adds) return;
  // Compared as integers because a scoped enum has no stream output for the failure message.
  EXPECT_EQ(static_cast<int>(plan.trim), static_cast<int>(c.trim));
  EXPECT_EQ(plan.amount, c.amount);
  EXPECT_EQ(plan.advance, c.advance);
}

const G2dTrim kKeep = G2dTrim::kKeep;
const G2dTrim kClear = G2dTrim::kClear;
const G2dTrim kShift = G2dTrim::kShift;
const G2dTrim kErase = G2dTrim::kEraseAhead;

// Worked at 10 pixels per unit. Sweep: the amount equals the newest column plus the gap, taken
// round the width, so 5 + 10 = 15, but 98 + 10 = 108 gives 8. Page: the advance counts from the
// page's start, so 25.5 on the page at 20 gives 55, and two pages on means a shift of 200. Going
// back from 20 to 5 gives -150 and a clear. Scroll: an advance wider than the bitmap restarts at
// the batch's first X, 50, so 60 is 100 pixels on. A last X of 0.05 is half a pixel, so the origin
// waits at 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, Batch,
    testing::Values(
        // name, frame, origin, first, last, adds, penUp, trim, amount, plan origin, advance, after
        BatchCase{"SweepErasesTheGapAhead", Frame(kG2dSweep), 0, 0.1, 0.5, true, false, kErase, 15, 0, 5, 0.5},
        BatchCase{"SweepEraseWrapsRound", Frame(kG2dSweep), 9.5, 9.6, 9.8, true, false, kErase, 8, 9.5, 3, 9.8},
        BatchCase{"UnknownModeWorksAsSweep", Frame(7), 0, 0.1, 0.5, true, false, kErase, 15, 0, 5, 0.5},
        BatchCase{"PageSamePageKeeps", Frame(kG2dPage), 0, 1, 5, true, false, kKeep, 0, 0, 50, 5},
        BatchCase{"PageNextPageShiftsAWidth", Frame(kG2dPage), 9.5, 9.9, 10.5, true, false, kShift, 100, 10, 5, 10.5},
        BatchCase{"PageTwoPagesOnShiftsTwo", Frame(kG2dPage), 0, 25, 25.5, true, false, kShift, 200, 20, 55, 25.5},
        BatchCase{"PageBackClears", Frame(kG2dPage), 20, 4, 5, true, false, kClear, 0, 20, -150, 5},
        BatchCase{"ScrollShiftsByTheAdvance", Frame(kG2dScroll), 0, 1, 2, true, false, kShift, 20, 0, 20, 2},
        BatchCase{"ScrollOverrunStartsAStroke", Frame(kG2dScroll), 0, 50, 60, true, true, kClear, 0, 50, 100, 60},
        BatchCase{"ScrollBackOnlyMovesTheOrigin", Frame(kG2dScroll), 10, 4, 5, false, false, kKeep, 0, 4, 0, 4},
        BatchCase{"WithinAPixelAddsNothing", Frame(kG2dSweep), 0, 0.01, 0.05, false, false, kKeep, 0, 0, 0, 0},
        BatchCase{"NaNLastAddsNothing", Frame(kG2dSweep), 3, 3.1, NAN, false, false, kKeep, 0, 3, 0, 3},
        BatchCase{"NoWidthAddsNothing", Frame(kG2dSweep, 0), 0, 1, 5, false, false, kKeep, 0, 0, 0, 0},
        BatchCase{"NoScaleAddsNothing", Frame(kG2dPage, 100, 0), 0, 1, 5, false, false, kKeep, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

TEST(Batch, PageStartFoundThroughRoundingStaysItsPage) {
  // An origin computed as page / pagesPerUnit may land a hair below the page's
  // start; a later batch on the same page must not count it a page back.
  for (int width : {397, 641, 1021}) {
    for (double xScale : {0.3, 3.7795275590551, 11.811023622047}) {
      const G2dFrame frame = Frame(kG2dPage, width, xScale);
      const double pageStart = 3 / (xScale / width);
      // Half a page in is as far from both page ends as possible, so a wrong trim can come only
      // from the page that the origin is counted to.
      const double last = pageStart + 0.5 * frame.span;
      const G2dBatchPlan plan = G2dPlanBatch(frame, pageStart, last, last);
      // The trim has a meaning only in a plan that adds, so a failure here stops the test.
      ASSERT_TRUE(plan.adds);
      EXPECT_EQ(static_cast<int>(plan.trim), static_cast<int>(G2dTrim::kKeep)) << width << " " << xScale;
    }
  }
}

TEST(Batch, ColumnsPerMode) {
  const G2dFrame sweep = Frame(kG2dSweep);
  const G2dBatchPlan wrap = G2dPlanBatch(sweep, 9.5, 9.6, 10.5);
  EXPECT_EQ(G2dBatchColumn(sweep, wrap, 9.6), 96);
  EXPECT_EQ(G2dBatchColumn(sweep, wrap, 10.2), 2);  // past the right edge: from the left one

  const G2dFrame scroll = Frame(kG2dScroll);
  // Scroll columns count back from the newest point, which stands at 100 - 10 = 90. One unit
  // earlier is 10 pixels to the left, at 80. In the overrun below, X = 50 is 100 pixels older than
  // 60 and lands at -10.
  const G2dBatchPlan step = G2dPlanBatch(scroll, 0, 1, 2);
  EXPECT_EQ(G2dBatchColumn(scroll, step, 2), 90);  // the newest point a gap from the edge
  EXPECT_EQ(G2dBatchColumn(scroll, step, 1), 80);
  const G2dBatchPlan overrun = G2dPlanBatch(scroll, 0, 50, 60);
  EXPECT_EQ(G2dBatchColumn(scroll, overrun, 60), 90);
  EXPECT_LT(G2dBatchColumn(scroll, overrun, 50), 0);  // off the left edge
}

TEST(Rows, ValuesAndTheZeroRow) {
  struct Case {
    int align, height;
    double originValue, yScale, zero;
  };
  // The offset is counted upwards from the channel's bottom: the alignment's base plus originValue
  // * yScale. For the middle that is 200 / 2 + 5 * 2 = 110, and 201 / 2 is cut to 100. Alignment 0
  // starts from the bottom here, so -10 * 2 gives -20, a zero row below the channel.
  const Case cases[] = {
      {kG2dZeroMiddle, 201, 0, 2, 100},  // whole rows for an odd height
      {kG2dZeroMiddle, 200, 5, 2, 110},
      {kG2dZeroTop, 200, 0, 2, 200},
      {kG2dZeroBottom, 200, 0, 2, 0},
      {0, 200, -10, 2, -20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(G2dZeroOffset(c.align, c.height, c.originValue, c.yScale), c.zero) << c.align << " " << c.originValue;
  }
  // Rows count down from the top, so a larger value gives a smaller row: 200 - 100 - 2 * 10 = 80.
  EXPECT_EQ(G2dValueRow(200, 100, 2, 0), 100);
  EXPECT_EQ(G2dValueRow(200, 100, 2, 10), 80);
  EXPECT_EQ(G2dValueRow(200, 100, 2, NAN), 0);  // NaN truncates to 0, never overflows
}

TEST(Rows, MajorLinesPassThroughTheZeroRowWhereverItLies) {
  const double mm = 96 * 0.039370078740157;
  const int height = 300;
  // The last two offsets put the zero row outside the channel, at 355.5 and -120; the lines inside
  // must still keep in step with it.
  for (double zero : {150.0, 0.0, 37.0, -55.5, 420.0}) {
    const auto rows = G2dGridRows(height, G2dHorizontalPhase(zero, 10 * mm), mm, 10 * mm);
    std::vector<int> majors;
    for (const auto& [row, major] : rows) {
      if (major) majors.push_back(row);
    }
    // A major pitch is about 37.8 pixels, so 300 rows hold at least seven of them wherever the
    // first one falls.
    ASSERT_GE(majors.size(), 7u) << zero;
    for (size_t i = 1; i < majors.size(); ++i) {
      EXPECT_LT(majors[i], majors[i - 1]) << "top row first";
      EXPECT_NEAR(majors[i - 1] - majors[i], 10 * mm, 1.0) << zero;
    }
    // The zero row's major line (or its continuation outside the channel).
    const double zeroRow = height - zero;
    // The whole number of major pitches from the first line to the zero row. Stepping that far
    // from majors[0] must land within a pixel of the zero row, even where no line is drawn.
    const double k = std::round((zeroRow - majors[0]) / (10 * mm));
    EXPECT_NEAR(majors[0] + k * 10 * mm, zeroRow, 1.0) << zero;
  }
  EXPECT_TRUE(G2dGridRows(height, 0, 0, 0).empty());
}

struct StripCase {
  std::string name;
  int mode;
  double drawnTo, target;
  double from, planTarget;
  long long columns, first;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class Strip : public testing::TestWithParam<StripCase> {};

TEST_P(Strip, CoversWhatTheModeShows) {
  const StripCase& c = GetParam();
  const G2dStripPlan plan = G2dPlanStrip(Frame(c.mode), c.drawnTo, c.target);
  EXPECT_DOUBLE_EQ(plan.from, c.from);
  EXPECT_DOUBLE_EQ(plan.target, c.planTarget);
  EXPECT_EQ(plan.columns, c.columns);
  // An empty strip has no first column to compare.
  if (c.columns > 0) {
    EXPECT_EQ(plan.first, c.first);
  }
}

// A fresh grid is drawn to −2 pages.
INSTANTIATE_TEST_SUITE_P(
    Modes, Strip,
    testing::Values(
        // name, mode, drawnTo, target, from, target as planned, columns, first column
        StripCase{"SweepFreshDrawsItsWholePage", kG2dSweep, -20, 1.5, 0, 10, 100, 0},
        StripCase{"SweepExtends", kG2dSweep, 3, 4, 3, 4, 10, 30},
        StripCase{"SweepRunsPastTheRightEdge", kG2dSweep, 9.5, 10.5, 9.5, 10.5, 10, 95},
        StripCase{"SweepNextPageFromTheLeft", kG2dSweep, 10, 11.5, 10, 11.5, 15, 0},
        StripCase{"PageFreshDrawsItsWholePage", kG2dPage, -20, 1.5, 0, 10, 100, 0},
        StripCase{"PageDrawnAlreadyNothing", kG2dPage, 10, 1.5, 10, 10, 0, 0},
        StripCase{"PageNextPage", kG2dPage, 10, 12, 10, 20, 100, 0},
        StripCase{"ScrollFreshAtMostAWidth", kG2dScroll, -20, 1.5, -8.5, 1.5, 100, 0},
        StripCase{"ScrollStepAtTheRightEdge", kG2dScroll, 5, 5.3, 5, 5.3, 3, 97},
        StripCase{"ScrollBackStartsOver", kG2dScroll, 50, 5, 5, 5, 0, 0}),
    [](const testing::TestParamInfo<StripCase>& info) { return info.param.name; });

TEST(Strip, NothingWithoutScale) {
  const G2dStripPlan plan = G2dPlanStrip(Frame(kG2dSweep, 100, 0), -20, 5);
  EXPECT_EQ(plan.columns, 0);
  // The drawn position stays put, so the grid does not count as drawn to 5 when nothing was drawn.
  EXPECT_EQ(plan.from, -20);
}

TEST(Strip, SweepPiecesContinueAtTheLeftEdge) {
  const G2dFrame sweep = Frame(kG2dSweep);
  // Each shift is subtracted from the strip's columns to bring one piece into the bitmap. For 95
  // to 105, shift 0 shows the part up to the right edge and shift 100 puts column 100 at 0. For
  // -30 to 20, shift -100 puts column -30 at 70.
  EXPECT_EQ(G2dStripShifts(sweep, 30, 40), (std::vector<long long>{0}));
  EXPECT_EQ(G2dStripShifts(sweep, 95, 105), (std::vector<long long>{0, 100}));
  EXPECT_EQ(G2dStripShifts(sweep, -30, 20), (std::vector<long long>{-100, 0}));
  EXPECT_EQ(G2dStripShifts(Frame(kG2dPage), 95, 105), (std::vector<long long>{0}));
}

TEST(GridColumns, PitchHoldsWhereverStripsEnd) {
  const double mm = 300 * 0.039370078740157;  // print resolution: fractional pitch
  std::vector<long long> wholeMajors, wholeMinors;
  // The two accumulators carry the unfinished part of a pitch from one call to the next. They
  // start at 0 for both runs, or the runs could not be compared.
  double minorAcc = 0, majorAcc = 0;
  G2dGridColumns(0, 1000, mm, 10 * mm, &minorAcc, &majorAcc, &wholeMajors, &wholeMinors);

  std::vector<long long> majors, minors;
  minorAcc = majorAcc = 0;
  // The strip widths run 1, 4, 7, 10, 13, 3, 6 and so on, up to 15. With a minor pitch of about
  // 23.6 columns, many strips end between two lines, where a lost fraction would show.
  for (long long c = 0, step = 1; c < 1000; c += step, step = step % 13 + 3) {
    G2dGridColumns(c, std::min<long long>(1000, c + step), mm, 10 * mm, &minorAcc, &majorAcc, &majors, &minors);
  }
  EXPECT_EQ(majors, wholeMajors);
  EXPECT_EQ(minors, wholeMinors);

  ASSERT_GE(wholeMajors.size(), 8u);
  for (size_t i = 1; i < wholeMajors.size(); ++i) EXPECT_NEAR(wholeMajors[i] - wholeMajors[i - 1], 10 * mm, 1.0);
  std::vector<long long> all = wholeMajors;
  all.insert(all.end(), wholeMinors.begin(), wholeMinors.end());
  std::sort(all.begin(), all.end());
  // In a sorted list equal columns are neighbours, so this finds a column that was listed both as
  // major and as minor.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a column gets one line";
  for (size_t i = 1; i < all.size(); ++i) EXPECT_NEAR(all[i] - all[i - 1], 2 * mm, 1.0);
}

TEST(GridColumn, TextsOnTheGridPerMode) {
  long long column = 0;
  // Scroll: 20 is at the right edge, so 18 is 20 pixels back, at 80.
  ASSERT_TRUE(G2dGridColumn(Frame(kG2dScroll), 20, 18, &column));
  EXPECT_EQ(column, 80);
  ASSERT_TRUE(G2dGridColumn(Frame(kG2dPage), 20, 23, &column));  // drawn to a page's end: that page
  // The page that ends at 20 began at 10, so 23 gives 130. That is beyond the 100-pixel width, and
  // the call still returns true.
  EXPECT_EQ(column, 130);
  // Drawn to 13, the sweep has covered columns 0 to 30 of the new page. X = 9.5 sits at column 95
  // of the page before and still shows, while X = 2 sat at column 20 and is gone.
  ASSERT_TRUE(G2dGridColumn(Frame(kG2dSweep), 13, 9.5, &column));  // last page, not yet swept over
  EXPECT_EQ(column, 95);
  EXPECT_FALSE(G2dGridColumn(Frame(kG2dSweep), 13, 2, &column));  // swept over already
}

}  // namespace
