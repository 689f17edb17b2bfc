// Grid, labels and overlay of the graph, probed in the bitmaps they are drawn in.
#include "plot/G2dGraph.h"
#include "plot/G2dGrid.h"
#include "plot/PlotTestSupport.h"

#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace {

// The pixel probes match these colours exactly, so they have to equal the colours the grid and the
// zero line are drawn in.
const QColor kLine(210, 220, 255);
const QColor kZero(200, 200, 250);

// Pixels in a millimetre at the given resolution: about 3.78 at 96 DPI and 23.6 at 600.
double PxPerMm(int dpi) { return dpi * 0.039370078740157; }

// The rig's graph without labels, arrows or title, laid out.
G2dChannel& PlainGraph(GraphRig& rig, int dpi, double yMmPerUnit = 1, double xMmPerUnit = 1) {
  G2dGraph& graph = rig.graph;
  // Switched off before Layout, because some tests read the grid and overlay bitmaps straight
  // after it, without a Paint in between.
  graph.labelsLeft = graph.labelsRight = graph.labelsTop = graph.labelsBottom = false;
  rig.Channel().showAxes = false;
  rig.Layout(dpi, yMmPerUnit, xMmPerUnit);
  return rig.Channel();
}

// Row (or column) of each line: the column a vertical line was drawn at is its
// rightmost pixel, a horizontal line is centred on its row.
std::vector<PixelRun> Inner(const std::vector<PixelRun>& runs, int size) {
  std::vector<PixelRun> inner;
  for (const PixelRun& r : runs) {
    // A line cut off by the bitmap's edge would look thinner than its pen and fail the width
    // check, so runs that touch the first or last pixel are left out.
    if (r.start > 0 && r.End() < size - 1) {
      inner.push_back(r);
    }
  }
  return inner;
}

// Walks the runs in order and tells minor from major lines by their width alone. An ASSERT in here
// ends this helper, but the calling test goes on.
void ExpectPitch(const std::vector<PixelRun>& runs, bool vertical, int thin, int thick, double mm) {
  ASSERT_GE(runs.size(), 10u);
  // Thick and thin lines are compared at the point they were drawn at, not at their first pixel,
  // since their widths differ. A horizontal run starting at 100 with length 14 counts as row 107.
  auto at = [&](const PixelRun& r) { return vertical ? r.End() : r.start + r.length / 2; };
  int lastThick = -1;
  int thinSinceThick = 0;
  int thickCount = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const PixelRun& r = runs[i];
    ASSERT_TRUE(r.length == thin || r.length == thick) << "line of width " << r.length << " at " << r.start;
    if (i > 0) {
      // Lines sit on whole pixels while the pitch is fractional: 7.56 pixels at 96 DPI shows as 7
      // or 8, hence the tolerance of one.
      EXPECT_NEAR(at(r) - at(runs[i - 1]), 2 * mm, 1.0) << "minor pitch at " << r.start;
    }
    if (r.length == thick) {
      // Before the first thick line the count of thin ones covers only part of an interval, so
      // checking starts at the second.
      if (lastThick >= 0) {
        EXPECT_NEAR(at(r) - lastThick, 10 * mm, 1.0) << "major pitch at " << r.start;
        // 10 mm divided by 2 mm makes five steps, and the fifth is the major line itself, which
        // leaves four thin ones.
        EXPECT_EQ(thinSinceThick, 4) << "minor lines between majors ending at " << r.start;
      }
      lastThick = at(r);
      thinSinceThick = 0;
      ++thickCount;
    } else {
      ++thinSinceThick;
    }
  }
  EXPECT_GE(thickCount, 2);
}

// Resolution and the pen widths expected at it, in pixels.
struct PitchCase {
  int dpi;
  int thin;
  int thick;
};
void PrintTo(const PitchCase& c, std::ostream* os) { *os << c.dpi << "dpi"; }

class GridPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(GridPitch, MinorLinesEvery2MmMajorEvery10MmWithPenWidths) {
  const PitchCase c = GetParam();
  const double mm = PxPerMm(c.dpi);
  // A target of 100 by 60 mm at either resolution, 377 by 226 pixels at 96 DPI, so both cases hold
  // about the same number of lines.
  GraphRig rig(static_cast<int>(100 * mm), static_cast<int>(60 * mm));
  G2dChannel& channel = PlainGraph(rig, c.dpi);
  const G2dGrid& grid = channel.Grid();
  EXPECT_EQ(grid.ThinPen(), c.thin);
  EXPECT_EQ(grid.ThickPen(), c.thick);
  EXPECT_EQ(grid.ZeroPen(), 2 * c.thick);

  const QImage& image = grid.GridImage();
  // The vertical lines are counted along a row that must lie clear of the horizontal ones; on a
  // horizontal line the whole row would be a single run. The column below is chosen for the same
  // reason.
  const int row = CleanRow(image, kLine, 0, image.height());
  ExpectPitch(Inner(RunsInRow(image, row, kLine), image.width()), true, c.thin, c.thick, mm);
  const int column = CleanColumn(image, kLine, 0, image.width());
  ExpectPitch(Inner(RunsInColumn(image, column, kLine), image.height()), false, c.thin, c.thick, mm);
}

// The pens grow with the resolution to stay near 0.3 mm: 1 pixel of 3.78 to the millimetre, and 7
// of 23.6.
INSTANTIATE_TEST_SUITE_P(Resolutions, GridPitch,
                         ::testing::Values(PitchCase{96, 1, 2}, PitchCase{600, 7, 14}));

// The height is the target's in pixels, and the origin is in value units, drawn at 20 mm each.
struct ZeroCase {
  int height;
  int align;
  double origin;
};
void PrintTo(const ZeroCase& c, std::ostream* os) {
  *os << "height" << c.height << "_align" << c.align << "_origin" << c.origin;
}

class ZeroLine : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroLine, MajorHorizontalLinesPassThroughIt) {
  const ZeroCase c = GetParam();
  GraphRig rig(300, c.height);
  QImage& target = rig.target;
  G2dGraph& graph = rig.graph;
  G2dChannel& channel = PlainGraph(rig, 96, 20);
  graph.SetZeroLine(c.align, c.origin);
  // The zero line was set after PlainGraph had laid the graph out, so it is laid out again before
  // the offset and the bitmaps are read.
  rig.Layout(96, 20, 1);
  graph.Paint();
  // ZeroOffset counts from the bottom, image rows from the top.
  const double zeroRow = channel.Height() - channel.ZeroOffset();

  const G2dGrid& grid = channel.Grid();
  const QImage& image = grid.GridImage();
  const auto runs = RunsInColumn(image, CleanColumn(image, kLine, 0, image.width()), kLine);
  // Starts far too large, so a bitmap without a thick line fails the check below instead of
  // passing it.
  double nearest = 1e9;
  for (const PixelRun& r : runs) {
    if (r.length == grid.ThickPen()) nearest = std::min(nearest, std::fabs(r.start + r.length / 2 - zeroRow));
  }
  EXPECT_LE(nearest, 1.0) << "zero row " << zeroRow;

  // The zero line itself, on the composed picture.
  const auto zero = RunsInColumn(target, 150, kZero);
  // One unbroken run is required before zero[0] is read.
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0].length, grid.ZeroPen());
  EXPECT_LE(std::fabs(zero[0].start + zero[0].length / 2 - zeroRow), 1.0);
}

// Heights of 200 and 201 cover both parities. An origin of 0.37 is 7.4 mm, not a whole number of
// 10 mm pitches, so the major lines pass through the zero row only if they are placed from it and
// not from the channel's middle or edge.
INSTANTIATE_TEST_SUITE_P(Alignments, ZeroLine,
                         ::testing::Values(ZeroCase{200, kG2dZeroMiddle, 0.0},
                                           ZeroCase{201, kG2dZeroMiddle, 0.0},
                                           ZeroCase{200, kG2dZeroMiddle, 0.37},
                                           ZeroCase{200, kG2dZeroMiddle, -0.61},
                                           ZeroCase{200, kG2dZeroBottom, 0.5},
                                           ZeroCase{200, kG2dZeroTop, -0.3}));

TEST(GridOverlay, YLabelsKeptSixMillimetresFromTheEdges) {
  GraphRig rig(300, 180);
  G2dGraph& graph = rig.graph;
  G2dChannel& channel = PlainGraph(rig, 96, 20);
  graph.labelsLeft = true;
  // Laid out again because the labels were switched on after the first layout.
  rig.Layout(96, 20, 1);
  const G2dGrid& grid = channel.Grid();
  const int height = channel.Height();
  const double mm = PxPerMm(96);
  const int inset = static_cast<int>(3 * mm);
  const int keep = 2 * inset;  // 22 pixels, about 6 mm

  QFont font;
  font.setPointSize(8);
  // Measured against the overlay bitmap, so that the font's points turn into pixels at that
  // bitmap's resolution.
  const int textHeight = QFontMetrics(font, &grid.OverlayImage()).height();
  const QImage& image = grid.GridImage();
  const auto runs = RunsInColumn(image, CleanColumn(image, kLine, 150, 300), kLine);
  int drawn = 0;
  int skipped = 0;
  for (const PixelRun& r : runs) {
    // Minor lines are passed over; the labels belong to the major ones.
    if (r.length != grid.ThickPen()) continue;
    const int y = r.start + r.length / 2;
    const int fromBottom = height - y;
    // The line needs 22 pixels to both edges. One that lies 15 pixels above the bottom, for
    // example, must stay without a label.
    const bool expected = fromBottom >= keep && height - fromBottom >= keep;
    // The box sits round the place of the label: from the inset 60 pixels to the right, and half a
    // text height with a pixel to spare above and below the line.
    const int dark = CountDark(grid.OverlayImage(), inset, y - textHeight / 2 - 1, inset + 60,
                               y + textHeight / 2 + 1);
    EXPECT_EQ(dark > 0, expected) << "major line " << fromBottom << " pixels above the bottom";
    (expected ? drawn : skipped)++;
  }
  // Without these two counts the loop would also pass if no line, or no line near an edge, had
  // been met.
  EXPECT_GE(drawn, 2);
  EXPECT_GE(skipped, 2);  // one major line near each edge
  // Nothing at all within the margins.
  EXPECT_EQ(CountDark(grid.OverlayImage(), 0, 0, 300, keep - textHeight / 2 - 1), 0);
  // A label on a line exactly 22 pixels from the edge still reaches half its height towards it, so
  // the band that must be empty is narrower by that half and one pixel.
  EXPECT_EQ(CountDark(grid.OverlayImage(), 0, height - keep + textHeight / 2 + 1, 300, height), 0);
}

// The column runs of the X labels drawn in rows [y0, y1): one run per label,
// for glyphs of one label stand closer than 1.2 mm and labels further apart.
std::vector<PixelRun> LabelBlobs(const QImage& image, int y0, int y1, double mm) {
  const int join = std::max(5, static_cast<int>(1.2 * mm));
  const int width = image.width();
  std::vector<PixelRun> blobs;
  int start = -1;
  int lastDark = -100;
  for (int x = 0; x <= width; ++x) {
    const bool dark = x < width && CountDark(image, x, y0, x + 1, y1) > 0;
    if (dark) {
      if (start < 0 || x - lastDark > join) {
        if (start >= 0) blobs.push_back({start, lastDark - start + 1});
        start = x;
      }
      lastDark = x;
    }
  }
  if (start >= 0) blobs.push_back({start, lastDark - start + 1});
  return blobs;
}

struct SkipCase {
  int dpi;
  double time;  // newest X, seconds: sets how wide the time labels are
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.dpi << "dpi_at" << c.time << "s"; }

class XLabels : public ::testing::TestWithParam<SkipCase> {};

// After a label of width w the next trunc((w + 20) / pixels per cm) major lines
// stay unlabelled; measured on the labels as drawn.
TEST_P(XLabels, SkippedAfterAWideLabel) {
  const SkipCase c = GetParam();
  const double mm = PxPerMm(c.dpi);
  GraphRig rig(static_cast<int>(240 * mm), static_cast<int>(50 * mm));
  G2dGraph& graph = rig.graph;
  graph.labelsLeft = graph.labelsRight = graph.labelsTop = false;
  G2dChannel& channel = rig.Channel();
  channel.showAxes = false;
  graph.SetScrollMode(kG2dScroll, 10);
  rig.Layout(c.dpi, 1, 10);
  graph.AddPoint(0, c.time, 0.0);
  graph.Paint();

  const G2dGrid& grid = channel.Grid();
  const QImage& image = grid.GridImage();
  const int width = image.width();
  std::vector<int> majors;
  for (const PixelRun& r : RunsInRow(image, CleanRow(image, kLine, 0, image.height() / 2), kLine)) {
    if (r.length == grid.ThickPen()) majors.push_back(r.End());
  }
  ASSERT_GE(majors.size(), 10u);

  // Label blobs in the bottom band.
  QFont font;
  font.setPointSize(8);
  const int h = QFontMetrics(font, &image).height();
  const int y1 = channel.Height() - static_cast<int>(3 * mm);
  const int y0 = y1 - h;
  const std::vector<PixelRun> blobs = LabelBlobs(image, y0, y1, mm);

  std::vector<std::pair<int, int>> labelled;  // (major index, blob width)
  for (const PixelRun& b : blobs) {
    if (b.start <= 3 || b.End() >= width - 4) continue;  // clipped at an edge
    for (size_t j = 0; j < majors.size(); ++j) {
      if (std::fabs(b.Centre() - majors[j]) <= 4) labelled.emplace_back(static_cast<int>(j), b.length);
    }
  }
  ASSERT_GE(labelled.size(), 3u);
  const double pxPerCm = grid.PixelsPerCm();
  int checked = 0;
  int skips = 0;
  for (size_t k = 0; k + 1 < labelled.size(); ++k) {
    const int gap = labelled[k + 1].first - labelled[k].first - 1;
    skips += gap;
    // The drawn width is the text's advance less its side bearings.
    const int lo = static_cast<int>((labelled[k].second + 20) / pxPerCm);
    const int hi = static_cast<int>((labelled[k].second + 4 + 20) / pxPerCm);
    if (lo != hi) continue;
    EXPECT_EQ(gap, lo) << "after the label at major line " << labelled[k].first;
    ++checked;
  }
  EXPECT_GE(checked, 2);
  EXPECT_GT(skips, 0);
}

// The 20 in the rule is in pixels at any resolution: about half a centimetre at 96 DPI, but a
// sixth of one at 300. The third case therefore tries the same time with another ratio.
INSTANTIATE_TEST_SUITE_P(Widths, XLabels,
                         ::testing::Values(SkipCase{96, 3725.0}, SkipCase{96, 20.0},
                                           SkipCase{300, 20.0}));

struct SweepCase {
  int dpi;
  bool inside;  // labels kept inside the edges, as the monitor keeps them
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.dpi << "dpi" << (c.inside ? "_inside" : ""); }

class SweepLabels : public ::testing::TestWithParam<SweepCase> {};

// The live monitor's record view: a sweep writes its new labels as the strip
// advances, over the labels of the sweep before. Right of the strip's end only
// whole labels of that sweep may remain: one the strip cut would read as one
// text with the label being written beside it ("06,351:445s").
TEST_P(SweepLabels, OnlyWholeLabelsOfTheLastSweepRemainAheadOfTheStrip) {
  const int dpi = GetParam().dpi;
  const double mm = PxPerMm(dpi);
  GraphRig rig(static_cast<int>(185 * mm), static_cast<int>(50 * mm));
  G2dGraph& graph = rig.graph;
  graph.labelsLeft = graph.labelsRight = graph.labelsBottom = false;
  G2dChannel& channel = rig.Channel();
  channel.showAxes = false;
  channel.Grid().labelsInside = GetParam().inside;
  graph.SetScrollMode(kG2dSweep, 10);
  rig.Layout(dpi);
  graph.SetSpan(6, 2);
  const G2dGrid& grid = channel.Grid();
  const QImage& image = grid.GridImage();
  const int width = image.width();
  QFont font;
  font.setPointSize(8);
  const int y0 = static_cast<int>(3 * mm);
  const int y1 = y0 + QFontMetrics(font, &image).height();

  std::vector<PixelRun> lastSweep;
  int firstEdge = -1;
  int checked = 0;
  for (double t = 0; t < 11.5; t += 0.02) {
    const double xs[] = {t, t + 0.01};
    const double ys[] = {0.5, -0.5};
    graph.AddPoints(0, xs, 2, ys);
    graph.Paint();
    if (grid.DrawnTo() < 6) continue;
    // The strip ends here: the new sweep's grid lies left of it.
    const int edge = static_cast<int>(grid.DrawnTo() * channel.XScale()) % width;
    const std::vector<PixelRun> blobs = LabelBlobs(image, y0, y1, mm);
    if (lastSweep.empty()) {
      lastSweep = blobs;  // the first sweep whole, and the strip just past the wrap
      firstEdge = edge;
      continue;
    }
    if (GetParam().inside) {
      for (const QRect& r : grid.XLabelRects()) {
        ASSERT_TRUE(image.rect().contains(r))
            << "label at " << r.left() << ".." << r.right() << ", " << grid.DrawnTo() << " s";
      }
    }
    if (edge <= firstEdge || grid.DrawnTo() >= 12) continue;
    ++checked;
    for (const PixelRun& b : blobs) {
      if (b.End() <= edge + 3) continue;
      const bool whole = std::any_of(lastSweep.begin(), lastSweep.end(), [&](const PixelRun& old) {
        return old.start == b.start && old.length == b.length;
      });
      ASSERT_TRUE(whole) << "label pixels at " << b.start << ".." << b.End() << ", the strip ending at " << edge
                         << " at " << grid.DrawnTo() << " s";
    }
  }
  EXPECT_GT(checked, 200);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SweepLabels,
                         ::testing::Values(SweepCase{96, false}, SweepCase{192, false}, SweepCase{96, true},
                                           SweepCase{192, true}));

// A graph drawn in one go (the pulse-indexes view: a fragment in scroll mode)
// with labels top and bottom, at widths that put its last major line at every
// distance from the right edge (the lines keep their places from the left).
struct OneGoLabels {
  int checked = 0;
  int crossing = 0;  // labels whose rectangle crosses an edge of the bitmap
  int atEdge = 0;    // labels moved inside and kept: their rectangle touches an edge
};

OneGoLabels DrawFragmentsInOneGo(bool inside, int dpi) {
  // Texts at least 20 pixels apart, each with 3 pixels around it.
  constexpr int kClearance = 20 - 2 * 3;
  OneGoLabels result;
  const double mm = PxPerMm(dpi);
  const double length = 0.8;
  for (int width = static_cast<int>(150 * mm); width < static_cast<int>(180 * mm); width += dpi / 32) {
    GraphRig rig(width, static_cast<int>(80 * mm));
    G2dGraph& graph = rig.graph;
    graph.labelsLeft = graph.labelsRight = false;
    G2dChannel& channel = rig.Channel();
    channel.showAxes = false;
    channel.Grid().labelsInside = inside;
    graph.SetScrollMode(kG2dScroll, 0);
    rig.Layout(dpi);
    graph.SetSpan(length, 2);
    graph.SetScrollMode(kG2dScroll, 0);
    const double start = 300.184;
    for (double t = start; t <= start + length; t += 0.01) graph.AddPoint(0, t, 0.3 * std::sin(7 * t));
    graph.Paint();

    const G2dGrid& grid = channel.Grid();
    const QImage& image = grid.GridImage();
    const std::vector<QRect> rects = grid.XLabelRects();
    EXPECT_GE(rects.size(), 6u) << width << " pixels wide";  // three or more a row
    for (const QRect& r : rects) {
      result.crossing += !image.rect().contains(r);
      result.atEdge += r.left() == 0 || r.right() == image.width() - 1;
    }
    // Every pixel of label ink lies in a rectangle the grid says it wrote.
    const int h = QFontMetrics(grid.LabelFont(), &image).height();
    const int inset = static_cast<int>(3 * mm);
    for (const int top : {inset - h / 2, image.height() - h - inset - h / 2}) {
      for (int y = std::max(0, top); y < top + h + h / 2; ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (!IsDark(image.pixel(x, y))) continue;
          const bool owned = std::any_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.contains(x, y); });
          EXPECT_TRUE(owned) << "ink at " << x << "," << y << ", " << width << " pixels wide";
          if (!owned) return result;
        }
      }
    }
    // A label moved to an edge keeps clear of its neighbour.
    for (const QRect& moved : rects) {
      if (moved.left() != 0 && moved.right() != image.width() - 1) continue;
      for (const QRect& other : rects) {
        if (other == moved) continue;
        EXPECT_FALSE(moved.adjusted(-kClearance, 0, kClearance, 0).intersects(other)) << width << " pixels wide";
      }
    }
    ++result.checked;
  }
  return result;
}

class LabelsInside : public ::testing::TestWithParam<int> {};

TEST_P(LabelsInside, EveryLabelOfAGraphDrawnInOneGoLiesWithinTheBitmap) {
  const OneGoLabels cut = DrawFragmentsInOneGo(false, GetParam());
  ASSERT_GT(cut.crossing, 0) << "no fragment puts a label at an edge";
  const OneGoLabels kept = DrawFragmentsInOneGo(true, GetParam());
  EXPECT_EQ(kept.crossing, 0);
  EXPECT_GT(kept.atEdge, 0);  // moved rather than left out where there is room
  EXPECT_EQ(kept.checked, cut.checked);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, LabelsInside, ::testing::Values(96, 192));

struct NumberCase {
  double value;
  const char* text;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.value; }

class AxisNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(AxisNumber, Formats) {
  EnsureGuiApp();
  // The table is written with a point, whatever the machine's locale (a
  // decimal comma has its own test below).
  QLocale::setDefault(QLocale::c());
  const NumberCase c = GetParam();
  EXPECT_EQ(FormatAxisNumber(c.value).Utf8(), std::string(c.text)) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Values, AxisNumber,
                         ::testing::Values(NumberCase{2.9996, "3"}, NumberCase{-2.9996, "-3"},
                                           NumberCase{2.5, "2.5"}, NumberCase{-0.5, "-0.5"},
                                           NumberCase{0.0004, "0"}, NumberCase{-0.0004, "0"},
                                           NumberCase{0.26458, "0.2646"}, NumberCase{1234.4, "1234"},
                                           NumberCase{100.0, "100"}, NumberCase{12346.0, "1.235e4"},
                                           NumberCase{1e6, "1e6"}, NumberCase{0.0015, "0.0015"},
                                           NumberCase{0.00049, "0"}, NumberCase{1234.5678, "1235"},
                                           NumberCase{-37.8, "-37.8"}));

TEST(AxisNumberLocale, UsesTheUsersDecimalSeparator) {
  EnsureGuiApp();
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  const std::string text = FormatAxisNumber(2.5).Utf8();
  // The default locale belongs to the whole process. It is put back before the check, so that
  // later tests that expect a decimal point are not affected by this one.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(text, "2,5");
}

TEST(AxisLabel, SplitsAtTheFirstExponentMark) {
  QString base;
  QString exponent;
  // Both E and e count as the mark. The base gets a middle dot and 10 added, and the exponent
  // keeps its sign.
  EXPECT_TRUE(SplitAxisLabel("2.5E3", &base, &exponent));
  EXPECT_EQ(base, QString::fromUtf8("2.5\u00B710"));
  EXPECT_EQ(exponent, "3");
  EXPECT_TRUE(SplitAxisLabel("1e-5", &base, &exponent));
  EXPECT_EQ(base, QString::fromUtf8("1\u00B710"));
  EXPECT_EQ(exponent, "-5");
  EXPECT_FALSE(SplitAxisLabel("2.5", &base, &exponent));
  EXPECT_EQ(base, "2.5");
  // The strings are reused from the call before, which left -5 here, so this also shows that a
  // text without a mark empties the exponent.
  EXPECT_TRUE(exponent.isEmpty());
}

QImage LabelImage() {
  QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
  // 3780 dots per metre is 96 DPI. Fixing it makes 8-point text come out the same size in both
  // pictures, whatever the screen.
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  image.fill(Qt::white);
  return image;
}

// Scans downwards one row at a time over the columns from x0 up to but not including x1, and gives
// -1 if nothing dark is found.
int TopDarkRow(const QImage& image, int x0, int x1) {
  for (int y = 0; y < image.height(); ++y) {
    if (CountDark(image, x0, y, x1, y + 1) > 0) return y;
  }
  return -1;
}

TEST(AxisLabel, ExponentIsWrittenRaisedAfterMiddleDotAndTen) {
  EnsureGuiApp();
  QFont font;
  font.setPointSize(8);
  QImage drawn = LabelImage();
  QImage expected = LabelImage();
  int baseEnd = 0;
  int height = 0;
  {
    // Both painters end with this block, so drawing is finished before the images are compared.
    QPainter painter(&drawn);
    painter.setFont(font);
    painter.setPen(Qt::black);
    DrawLabel(painter, "2.5E3", 10, 30);
    QPainter reference(&expected);
    reference.setFont(font);
    reference.setPen(Qt::black);
    const QFontMetrics metrics = reference.fontMetrics();
    // drawText takes the baseline while DrawLabel is given the top of the text, so the ascent is
    // added to make the two meet.
    reference.drawText(10, 30 + metrics.ascent(), QString::fromUtf8("2.5\u00B710"));
    baseEnd = 10 + metrics.horizontalAdvance(QString::fromUtf8("2.5\u00B710"));
    height = metrics.height();
  }
  // Compared up to a pixel before the base's end, which leaves the raised exponent out; the
  // reference has none.
  EXPECT_EQ(drawn.copy(0, 0, baseEnd - 1, 60), expected.copy(0, 0, baseEnd - 1, 60));
  const int baseTop = TopDarkRow(drawn, 10, baseEnd - 1);
  const int exponentTop = TopDarkRow(drawn, baseEnd, 200);
  ASSERT_GE(baseTop, 0);
  ASSERT_GE(exponentTop, 0);
  // Digits are the tallest glyphs on both sides, so the difference of their top rows is how far
  // the exponent is raised: half a text height.
  EXPECT_NEAR(baseTop - exponentTop, height / 2, 1);
}

TEST(AxisLabel, TextWithoutExponentIsWrittenUnchanged) {
  EnsureGuiApp();
  QFont font;
  font.setPointSize(8);
  QImage drawn = LabelImage();
  QImage expected = LabelImage();
  {
    QPainter painter(&drawn);
    painter.setFont(font);
    painter.setPen(Qt::black);
    DrawLabel(painter, "2.5", 10, 30);
    QPainter reference(&expected);
    reference.setFont(font);
    reference.setPen(Qt::black);
    reference.drawText(10, 30 + reference.fontMetrics().ascent(), "2.5");
  }
  // With no exponent the whole picture must match plain text, so nothing else may have been drawn.
  EXPECT_EQ(drawn, expected);
}

// Channel heights on either side of 40 mm at 96 DPI (151.2 pixels); a single
// channel is one pixel taller than its target.
class AxisArrows : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(AxisArrows, OnlyAboveFortyMillimetresButTheTitleAlways) {
  const auto [targetHeight, arrows] = GetParam();
  GraphRig rig(400, targetHeight, {"Запись"});
  G2dGraph& graph = rig.graph;
  graph.labelsLeft = graph.labelsRight = graph.labelsTop = graph.labelsBottom = false;
  G2dChannel& channel = rig.Channel();
  // Emptied so that the dark pixels counted below come from the arrows and the title and not from
  // axis names.
  channel.xLabel = "";
  channel.yLabel = "";
  rig.Layout();
  const QImage& overlay = channel.Grid().OverlayImage();
  const double mm = PxPerMm(96);
  // The corner where the two arrows meet: 20 mm from the left and 15 mm above the bottom.
  const int ox = static_cast<int>(20 * mm);
  const int oy = static_cast<int>(channel.Height() - 15 * mm);
  // A thin band along the horizontal arrow. It starts 4 pixels from the corner so that the
  // vertical arrow is not counted, and stops short of the tip. The next line does the same
  // upwards.
  EXPECT_EQ(CountDark(overlay, ox + 4, oy - 1, ox + static_cast<int>(20 * mm) - 10, oy + 2) > 0, arrows);
  EXPECT_EQ(CountDark(overlay, ox - 1, oy - static_cast<int>(20 * mm) + 10, ox + 2, oy - 4) > 0, arrows);
  QFont font;
  font.setPointSize(8);
  const int h = QFontMetrics(font, &overlay).height();
  // The title is looked for to the right of the corner and above the horizontal arrow, and must be
  // there in both cases.
  EXPECT_GT(CountDark(overlay, ox + h, oy - 2 * h, ox + h + 80, oy - h), 0);
}

// The channels become 151 and 154 pixels tall, just below and just above the limit of 151.2.
INSTANTIATE_TEST_SUITE_P(Heights, AxisArrows,
                         ::testing::Values(std::make_pair(150, false), std::make_pair(153, true)));

// Position and alignment as handed to AddText, with the expected edges of the drawn text in
// pixels.
struct FixedCase {
  double x;
  double y;
  int align;
  int expectLeft;  // -1: centred
  int expectTop;   // -1: centred
};
void PrintTo(const FixedCase& c, std::ostream* os) {
  *os << "align" << c.align << "_at" << c.x << "_" << c.y;
}

class FixedText : public ::testing::TestWithParam<FixedCase> {};

// The monitor's preview box: "HR" in the middle, "Amp" at the top left.
TEST_P(FixedText, PlacedFromTheChannelEdges) {
  const FixedCase c = GetParam();
  GraphRig rig(301, 64);
  G2dChannel& channel = PlainGraph(rig, 96);
  channel.Grid().AddText("HR", c.x, c.y, c.align, true, QColor(0, 0, 0), false);
  rig.Layout();
  const QImage& overlay = channel.Grid().OverlayImage();
  // The box starts inside out, so the first dark pixel sets all four sides; right stays -1 if
  // there is none.
  int left = 1000, right = -1, top = 1000, bottom = -1;
  for (int y = 0; y < overlay.height(); ++y) {
    for (int x = 0; x < overlay.width(); ++x) {
      if (!IsDark(overlay.pixel(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, 0);
  if (c.expectLeft < 0) {
    // The box is that of the dark pixels, not of the text's full cell, so a few pixels of
    // difference are allowed.
    EXPECT_NEAR((left + right) / 2.0, overlay.width() / 2.0, 3);
  } else {
    EXPECT_NEAR(left, c.expectLeft, 3);
  }
  if (c.expectTop < 0) {
    EXPECT_NEAR((top + bottom) / 2.0, overlay.height() / 2.0, 4);
  } else {
    EXPECT_NEAR(top, c.expectTop, 4);
  }
}

// With 0x09 the position is in millimetres from the left and top edges: 5 * 3.78 = 18.9 is cut to
// 18, and 2 * 3.78 = 7.56 to 7. With 0x12 and no offset the text stands in the middle both ways.
INSTANTIATE_TEST_SUITE_P(Alignments, FixedText,
                         ::testing::Values(FixedCase{0, 0, 0x12, -1, -1}, FixedCase{1, 0, 0x09, 3, 0},
                                           FixedCase{5, 2, 0x09, 18, 7}));

TEST(GridOverlay, FixedTextChangesShowAfterARedrawRequest) {
  GraphRig rig(301, 64);
  QImage& target = rig.target;
  G2dGraph& graph = rig.graph;
  G2dChannel& channel = PlainGraph(rig, 96);
  G2dText& text = channel.Grid().AddText("HR", 0, 0, 0x12, true, QColor(0, 0, 255), false);
  rig.Layout();
  graph.Paint();
  // A deep copy, because the next Paint draws into the same target.
  const QImage before = target.copy();
  // Changing the text through the reference does not mark the grid as dirty, so the Paint that
  // follows must leave the picture as it was. After RequestGridRedraw the next Paint shows the new
  // text and clears the mark.
  text.text = "188";
  graph.Paint();
  EXPECT_EQ(target, before);
  graph.RequestGridRedraw();
  graph.Paint();
  EXPECT_FALSE(graph.GridDirty());
  EXPECT_NE(target, before);
}

}  // namespace
