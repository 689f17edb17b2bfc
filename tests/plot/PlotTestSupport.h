// Shared helpers of the plotting tests: a GUI application for fonts, pixel probes.
// Include it from exactly one source file of a test program (it defines the leak
// checker's suppressions).
#pragma once

#include "plot/G2dGraph.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Fonts need a QGuiApplication; it lives for the whole test program.
inline void EnsureGuiApp() {
  static QGuiApplication* app = [] {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "plot_test";
    static char* argv[] = {name, nullptr};
    auto* created = new QGuiApplication(argc, argv);
    QLocale::setDefault(QLocale::c());
    return created;
  }();
  (void)app;
}

// What most plot tests start from: the GUI application, a width × height image
// and a graph with one channel per title, not laid out yet: the test sets what
// it needs, then calls Layout().
struct GraphRig {
  GraphRig(int width, int height, std::initializer_list<const char*> titles = {""})
      : target(width, height, QImage::Format_RGB32) {
    EnsureGuiApp();
    for (const char* title : titles) channels.push_back(&graph.AddChannel(title));
  }
  G2dChannel& Channel(size_t index = 0) const { return *channels.at(index); }
  // Lays the graph out over the whole image.
  void Layout(int dpi = 96, double yMmPerUnit = 1, double xMmPerUnit = 1) {
    graph.Layout(&target, dpi, yMmPerUnit, xMmPerUnit, target.rect());
  }

  QImage target;
  G2dGraph graph;
  std::vector<G2dChannel*> channels;
};

inline bool SameRgb(QRgb pixel, const QColor& colour) {
  return qRed(pixel) == colour.red() && qGreen(pixel) == colour.green() &&
         qBlue(pixel) == colour.blue();
}

// Dark: text and arrows drawn in black, antialiased edges included.
inline bool IsDark(QRgb pixel) {
  if (qAlpha(pixel) < 100) return false;
  return qGray(pixel) < 128;
}

struct PixelRun {
  int start;
  int length;
  double Centre() const { return start + (length - 1) / 2.0; }
  int End() const { return start + length - 1; }
};

// Runs of pixels of `colour` along row y (horizontal) or column x (vertical).
inline std::vector<PixelRun> RunsInRow(const QImage& image, int y, const QColor& colour) {
  std::vector<PixelRun> runs;
  int start = -1;
  for (int x = 0; x <= image.width(); ++x) {
    const bool on = x < image.width() && SameRgb(image.pixel(x, y), colour);
    if (on && start < 0) start = x;
    if (!on && start >= 0) {
      runs.push_back({start, x - start});
      start = -1;
    }
  }
  return runs;
}

inline std::vector<PixelRun> RunsInColumn(const QImage& image, int x, const QColor& colour) {
  std::vector<PixelRun> runs;
  int start = -1;
  for (int y = 0; y <= image.height(); ++y) {
    const bool on = y < image.height() && SameRgb(image.pixel(x, y), colour);
    if (on && start < 0) start = y;
    if (!on && start >= 0) {
      runs.push_back({start, y - start});
      start = -1;
    }
  }
  return runs;
}

// The row between y0 and y1 with the fewest pixels of `colour`: a row that
// crosses no horizontal line.
inline int CleanRow(const QImage& image, const QColor& colour, int y0, int y1) {
  int best = y0;
  int bestCount = image.width() + 1;
  for (int y = y0; y < y1; ++y) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x) count += SameRgb(image.pixel(x, y), colour);
    if (count < bestCount) {
      bestCount = count;
      best = y;
    }
  }
  return best;
}

inline int CleanColumn(const QImage& image, const QColor& colour, int x0, int x1) {
  int best = x0;
  int bestCount = image.height() + 1;
  for (int x = x0; x < x1; ++x) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) count += SameRgb(image.pixel(x, y), colour);
    if (count < bestCount) {
      bestCount = count;
      best = x;
    }
  }
  return best;
}

inline int CountDark(const QImage& image, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x) count += IsDark(image.pixel(x, y));
  }
  return count;
}

inline int CountColour(const QImage& image, const QColor& colour, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x) count += SameRgb(image.pixel(x, y), colour);
  }
  return count;
}
