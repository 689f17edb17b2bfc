// Plain graphs of an analysed fragment for the report when no view window is
// there to draw them (kavenor-cli report): the pulse wave with its points, the
// rhythmogram, the interval histogram, the spectrum and the scatter diagram.
// The data are copied in, so the drawers outlive their sources. GUI thread.
#pragma once

#include <QPointF>

#include <vector>

#include "report/ReportPage.h"

class PGFiles;
class VariabilityInfo;

namespace report {

struct FragmentGraphs {
  std::vector<QPointF> pulse;     // (seconds, signal units)
  std::vector<QPointF> points;    // B1 ... B5, when placed
  std::vector<QPointF> rhythm;    // (seconds, interval in seconds)
  std::vector<QPointF> bins;      // (bin centre in seconds, interval count)
  std::vector<QPointF> spectrum;  // (Hz, s^2/Hz)
  std::vector<QPointF> scatter;   // (interval n, interval n + 1)

  // Sets the five drawers of `inputs` to draw these data.
  void Install(ReportInputs& inputs) const;
};

// The variability graphs of intervals first ... last after hrv.Compute.
void AddVariability(FragmentGraphs& graphs, const VariabilityInfo& hrv, int first, int last);
// The stored pulse wave from `from` to `to` seconds (at most 60 s) of an open record.
void AddPulseWave(FragmentGraphs& graphs, PGFiles& record, double from, double to);

}  // namespace report
