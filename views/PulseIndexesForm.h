// The pulse-indexes view: the marked fragment of the record (normally one pulse
// wave) with five markers B1 ... B5 that the user places on its characteristic
// points; whenever the mouse is released the contour indexes are computed from
// the markers' times and amplitudes into the program's pulse-wave table and
// listed. The markers live as long as the view, but belong to the fragment
// they were placed on: another fragment or record puts them back at time 0,
// and the indexes are computed only once all five stand on the fragment shown,
// so no figure of an earlier wave is shown as this one's. "Расставить автоматически"
// proposes the five points on the fragment's average beat (or on its single
// beat) and places the markers there; the user moves any of them, and the grid
// says which stand where the proposal put them. The average beat with its
// spread and its second derivative are drawn under the wave. The form does not
// own the record or the results. GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include "analysis/AverageBeat.h"
#include "core/MVariant.h"
#include "views/base/PanelForm.h"

struct AnalysisResults;
class G2dGraph;
class G2dMarker;
class PGFiles;
class QPainter;
class QLabel;
class QPushButton;
class QTableWidget;

class TPulseIndexesForm : public PanelForm {
  Q_OBJECT

 public:
  static constexpr int kMarkers = 5;

  TPulseIndexesForm(PGFiles& record, AnalysisResults& results, QWidget* parent = nullptr);
  ~TPulseIndexesForm() override;

  // Shows the fragment start ... end (seconds on the record clock) and computes
  // the indexes from the markers where they stand; markers of another fragment
  // are put back first.
  void ShowPulseIndexes(double start, double end);
  // Empties the pulse-wave table and the grid and puts the markers back
  // (another record).
  void ClearResults();
  // The patient card was saved: the stiffness index follows the height.
  void PatientCardChanged() { RecomputeIndexes(); }
  // The main window leaves the view: no marker follows the mouse any more.
  void LeavePanel();

  // Draws the fragment's pulse wave with its markers.
  void DrawFragment();
  // Computes the indexes from the markers and fills the grid.
  void RecomputeIndexes();
  // The marker to place with the mouse, 0 ... 4, or -1 for none; others ignored.
  void SelectMarker(int index);
  int SelectedMarker() const { return selected_; }

  // The marker's time (seconds on the record clock) and amplitude as the last
  // drawing found them.
  double MarkerTime(int index) const;
  double MarkerAmplitude(int index) const;

  // The graph with its markers drawn into `rect` of `painter` at `dpi` (the
  // report); the screen drawing is restored afterwards.
  void DrawInto(QPainter& painter, const QRect& rect, int dpi);
  // Where the trace lies in the graph's box: between the two columns of
  // amplitude labels, which stand beside it and never over the curve.
  const QRect& TraceArea() const { return traceArea_; }

  // Proposes the points on the shown fragment and places the markers there,
  // then computes the indexes. The beats are the last extraction's when it
  // covers the fragment, else those found on the fragment itself. False, the
  // markers left where they were and the reason shown, when nothing could be
  // proposed.
  bool PlacePointsAutomatically();
  // Whether the marker stands where the last proposal put it.
  bool PlacedAutomatically(int index) const;
  // Whether the marker was placed (by hand or by the proposal) on the
  // fragment shown.
  bool Placed(int index) const { return index >= 0 && index < kMarkers && placed_[index]; }
  // The last proposal and its extra table: how the points were placed, the
  // beats averaged and the indexes of the average beat (analysis/ContourPoints.h).
  // Empty until a proposal; emptied with the results.
  const FragmentContour& Contour() const { return contour_; }
  const MVarArray& ContourTable() const { return contourTable_; }

 private:
  G2dMarker& Marker(int index) const;
  void FixAtItsTime(G2dMarker& marker) const;
  bool PrepareGraph(QPaintDevice* canvas, int dpi, const QRect& rect);
  void FillGraph();
  void PaintBox(QPainter& painter);
  void DrawSideLabels(QPainter& painter) const;
  void MouseAt(int x);
  void ReleaseButtons();
  // All markers back at time 0, unplaced, and the proposal forgotten.
  void ResetMarkers();
  void ForgetProposal();
  BeatList FragmentBeats(const std::vector<double>& times, const std::vector<double>& values) const;
  void FillContourTable();
  void AppendContourRows();

  PGFiles& record_;
  AnalysisResults& results_;
  std::unique_ptr<G2dGraph> graph_;
  QRect traceArea_;
  double start_ = 0.0, end_ = 0.0;
  int selected_ = -1;

  QWidget* box_ = nullptr;
  QPushButton* buttons_[kMarkers] = {};
  QTableWidget* grid_ = nullptr;

  bool auto_[kMarkers] = {};
  bool placed_[kMarkers] = {};
  bool shown_ = false;  // a fragment was shown since the markers were put back
  FragmentContour contour_;
  MVarArray contourTable_;
  QLabel* autoInfo_ = nullptr;
  QLabel* hint_ = nullptr;  // which markers still wait to be placed
  QWidget* averageBox_ = nullptr;
  QWidget* sdppgBox_ = nullptr;
};
