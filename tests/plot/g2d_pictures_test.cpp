// Writes PNG pictures of graphs in each mode, with texts and markers, for a person
// to look at. Does nothing unless KAVENOR_PLOT_PICTURES names a folder:
//   KAVENOR_PLOT_PICTURES=/tmp/pictures build/.../tests/plot/plot_g2d_pictures_test
#include "plot/G2dGraph.h"
#include "plot/PlotTestSupport.h"

#include "core/Clock.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A pulse wave in the device's normalised unit at 72 beats per minute.
double Pulse(double t) {
  // A beat lasts 60 / 72 = 0.833 s, and phase runs from 0 to 1 within it.
  const double period = 60.0 / 72.0;
  const double phase = std::fmod(t, period) / period;
  auto bump = [](double x, double centre, double width) {
    return std::exp(-(x - centre) * (x - centre) / (2 * width * width));
  };
  // A tall bump at phase 0.16 and a lower one at 0.45 stand on a base of -0.45, so the peak is
  // near 0.4. The slow sine moves the whole curve by 0.05 over 4 s, which still fits a span of 2
  // about the zero line.
  return -0.45 + 0.85 * bump(phase, 0.16, 0.05) + 0.3 * bump(phase, 0.45, 0.07) +
         0.05 * std::sin(2 * M_PI * t / 4.0);
}

void Save(const QString& folder, const QImage& image, const char* name) {
  const QString path = folder + "/" + name;
  // EXPECT and not ASSERT: a picture that cannot be written fails the test, but the others are
  // still tried.
  EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// The monitor's record view: sweep mode fed through the playback.
void SweepRecordView(const QString& folder) {
  // Declared before the graph that uses it, and so destroyed after it.
  MManualClock clock(1e9);
  QImage target(1000, 400, QImage::Format_RGB32);
  G2dGraph graph(clock);
  G2dChannel& channel = graph.AddChannel("Запись");
  channel.xLabel = "Время, сек.";
  channel.yLabel = "Ампл., ед.";
  channel.lineWidthMm = 0.7f;
  channel.lineColour = QColor(255, 0, 0);
  graph.SetScrollMode(kG2dSweep, 10);
  graph.SetZeroLine(kG2dZeroMiddle, 0);
  graph.Layout(&target, 96, 1, 1, target.rect());
  // Comes after Layout, which was given 1 mm per unit on both axes; this sets the picture's real
  // scale, 6 s across and 2 units high.
  graph.SetSpan(6, 2);
  double t = 0;
  // 420 ticks of two samples make 8.4 s. With 6 s across, the sweep passes the right edge once and
  // ends 2.4 s into its second round, so the gap and the older curve both show.
  for (int tick = 0; tick < 420; ++tick) {
    double times[2];
    double values[2];
    for (int i = 0; i < 2; ++i, t += 0.01) {
      times[i] = t;
      values[i] = Pulse(t);
    }
    graph.QueueSamples(0, times, 2, values);
    // The clock moves on between queueing and Tick, so that playback finds time has passed and the
    // samples due.
    clock.Advance(20000);
    graph.Tick();
  }
  Save(folder, target, "sweep.png");
}

// The record viewer: scroll mode, heart-rate texts along the curve, two markers.
void ScrollRecordViewer(const QString& folder) {
  QImage target(1100, 420, QImage::Format_RGB32);
  G2dGraph graph;
  G2dChannel& channel = graph.AddChannel("Плетизмограмма");
  channel.xLabel = "Время";
  channel.yLabel = "Ампл., ед.";
  channel.lineWidthMm = 0.7f;
  channel.lineColour = QColor(255, 0, 0);
  G2dMarker& start = channel.AddMarker();
  start.label = "Начало";
  start.colour = QColor(0, 128, 0);
  start.widthMm = 0.6f;
  // This marker stands at an X value, 101.2 s, and belongs to the data. The second one below is
  // set to pixel 800 and keeps its place in the window while the curve moves.
  start.position = 101.2;
  G2dMarker& end = channel.AddMarker();
  end.label = "Конец";
  end.colour = QColor(0, 0, 255);
  end.widthMm = 0.6f;
  end.pixelPositioned = true;
  end.position = 800;
  graph.SetScrollMode(kG2dScroll, 0);
  graph.Layout(&target, 96, 1, 1, target.rect());
  graph.SetSpan(5, 2);
  graph.Clear();
  // Five batches of 100 points, one second each, so the curve fills the 5 s window exactly.
  for (double from = 100.0; from < 105.0; from += 1.0) {
    std::vector<double> xs;
    std::vector<double> ys;
    for (int i = 0; i < 100; ++i) {
      xs.push_back(from + i * 0.01);
      ys.push_back(Pulse(from + i * 0.01));
    }
    graph.AddPoints(0, xs.data(), static_cast<int>(xs.size()), ys.data());
    // The text is tied to the last X of its batch, 100.99 for the first, so it moves left with the
    // curve as later batches arrive.
    G2dText& rate = channel.Grid().AddText("72", xs.back(), 0.2, 0, false, QColor(0, 128, 0), false);
    rate.fontSize = 18;
  }
  graph.Paint();
  Save(folder, target, "scroll.png");
}

// Page mode with two channels, fixed texts and a data text that scrolled away.
void PageTwoChannels(const QString& folder) {
  QImage target(900, 500, QImage::Format_RGB32);
  G2dGraph graph;
  G2dChannel& wave = graph.AddChannel("Пульсовая волна");
  wave.lineColour = QColor(255, 0, 0);
  wave.lineWidthMm = 0.5f;
  G2dChannel& trend = graph.AddChannel("Тренд");
  trend.lineColour = QColor(0, 0, 255);
  trend.xLabel = "Время, сек.";
  trend.yLabel = "Ампл., ед.";
  G2dText& hr = wave.Grid().AddText("HR 72", 0, 0, 0x12, true, QColor(0, 0, 255), false);
  hr.fontSize = 11;
  hr.fontStyle = kG2dBold;
  G2dText& amp = wave.Grid().AddText("HFamp=12; LFamp=3; DC=512", 1, 0, 0x09, true, QColor(0, 0, 0), false);
  amp.fontStyle = kG2dItalic;
  graph.SetScrollMode(kG2dPage, 0);
  graph.SetZeroLine(kG2dZeroMiddle, 0);
  graph.Layout(&target, 96, 1, 1, target.rect());
  graph.SetSpan(4, 2);
  // 6.5 s on pages of 4 s: the picture shows the second page, filled for 2.5 s, after one page
  // change. Both channels get a point at the same X in each step.
  for (double t = 0; t < 6.5; t += 0.01) {
    graph.AddPoint(0, t, Pulse(t));
    graph.AddPoint(1, t, 0.6 * std::sin(t * 1.7));
  }
  graph.Paint();
  Save(folder, target, "page.png");
}

// The monitor's preview box: raw values 0..1023 over 3 s, no labels.
void ScrollPreview(const QString& folder) {
  MManualClock clock(1e9);
  QImage target(301, 64, QImage::Format_RGB32);
  G2dGraph graph(clock);
  graph.labelsLeft = graph.labelsRight = graph.labelsTop = graph.labelsBottom = false;
  G2dChannel& channel = graph.AddChannel("Контроль");
  channel.mode = kG2dScroll;
  channel.gap = static_cast<int>(channel.MmToPixels(2));
  channel.lineWidthMm = 0.1f;
  channel.lineColour = QColor(0, 128, 0);
  G2dText& hr = channel.Grid().AddText("HR", 0, 0, 0x12, true, QColor(0, 0, 255), false);
  hr.fontSize = 11;
  hr.fontStyle = kG2dBold;
  G2dText& amp = channel.Grid().AddText("Amp", 1, 0, 0x09, true, QColor(0, 0, 0), false);
  amp.fontStyle = kG2dItalic;
  graph.SetZeroLine(kG2dZeroBottom, 0);
  graph.Layout(&target, 96, 1, 1, target.rect());
  // The Y span covers the raw range. With the zero line at the bottom, 512 + 400 * Pulse stays
  // between about 310 and 690, well inside the box.
  graph.SetSpan(3, 1024);
  double t = 0;
  // 250 ticks of 0.02 s make 5 s, more than the 3 s window, so the curve has scrolled.
  for (int tick = 0; tick < 250; ++tick) {
    double times[2];
    double values[2];
    for (int i = 0; i < 2; ++i, t += 0.01) {
      times[i] = t;
      values[i] = 512 + 400 * Pulse(t);
    }
    graph.QueueSamples(0, times, 2, values);
    clock.Advance(20000);
    graph.Tick();
  }
  hr.text = "72";
  // A changed text shows only after a redraw request; without it the Paint below would leave the
  // old HR in the picture.
  graph.RequestGridRedraw();
  graph.Paint();
  Save(folder, target, "preview.png");
}

// A report section at 300 DPI: the same millimetres, more pixels.
void PageAtPrintResolution(const QString& folder) {
  QImage page(1800, 900, QImage::Format_RGB32);
  // A new QImage has undefined pixels, and the graph covers just its own rectangle, so the margin
  // has to be filled first.
  page.fill(Qt::white);
  G2dGraph graph;
  G2dChannel& channel = graph.AddChannel("Пульсовая волна");
  channel.lineColour = QColor(255, 0, 0);
  channel.lineWidthMm = 0.4f;
  channel.xLabel = "Время, сек.";
  channel.yLabel = "Ампл., ед.";
  const char* names[] = {"B1", "B2", "B3", "B4", "B5"};
  const double at[] = {0.05, 0.13, 0.3, 0.38, 0.5};
  for (int i = 0; i < 5; ++i) {
    G2dMarker& marker = channel.AddMarker();
    marker.label = names[i];
    marker.colour = QColor(0, 0, 160);
    marker.widthMm = 0.3f;
    marker.position = at[i];
  }
  graph.SetScrollMode(kG2dScroll, 0);
  QPainter painter(&page);
  graph.Layout(&page, 300, 1, 1, QRect(50, 50, 1700, 800));
  graph.SetSpan(0.8, 1.6);
  // Starting 0.7 s into the wave puts the low stretch before a beat at the left edge, and the main
  // peak comes at about 0.27 s.
  for (double t = 0; t <= 0.8; t += 0.01) graph.AddPoint(0, t, Pulse(t + 0.7));
  // Drawn through the painter already open on the page, the same one that adds the frame
  // afterwards.
  graph.Paint(painter);
  painter.setPen(Qt::black);
  // The frame runs one pixel outside the graph: its lines lie at 49 and at 49 + 1701 = 1750, while
  // the graph fills columns 50 to 1749.
  painter.drawRect(49, 49, 1701, 801);
  // Ended before saving, so that the image is no longer being painted on.
  painter.end();
  Save(folder, page, "print300.png");
}

// Quiet unless asked for, so that the normal test run writes nothing; the run
// then reports it as skipped, not as passed.
TEST(Pictures, WrittenWhenAFolderIsGiven) {
  const char* folder = std::getenv("KAVENOR_PLOT_PICTURES");
  // A variable that is set but empty counts as not set.
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "set KAVENOR_PLOT_PICTURES to a folder for the pictures";
  EnsureGuiApp();
  const QString path = QString::fromLocal8Bit(folder);
  // mkpath also makes missing parent folders and succeeds if the folder exists. Without a folder
  // every save would fail, so the test stops here.
  ASSERT_TRUE(QDir().mkpath(path));
  SweepRecordView(path);
  ScrollRecordViewer(path);
  PageTwoChannels(path);
  ScrollPreview(path);
  PageAtPrintResolution(path);
}

}  // namespace
