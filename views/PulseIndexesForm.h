// The pulse-indexes view: the marked fragment of the record (normally one pulse
// wave) with five markers B1 ... B5 that the user places on its characteristic
// points; whenever the mouse is released the contour indexes are computed from
// the markers' times and amplitudes into the program's pulse-wave table and
// listed. The markers live as long as the view. "Расставить автоматически"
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
#include "views/PanelForm.h"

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
  // the indexes from the markers where they stand.
  void ShowPulseIndexes(double start, double end);
  // Empties the pulse-wave table and the grid (another record).
  void ClearResults();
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

  // Proposes the points on the shown fragment and places the markers there,
  // then computes the indexes. The beats are the last extraction's when it
  // covers the fragment, else those found on the fragment itself. False, the
  // markers left where they were and the reason shown, when nothing could be
  // proposed.
  bool PlacePointsAutomatically();
  // Whether the marker stands where the last proposal put it.
  bool PlacedAutomatically(int index) const;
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
  void MouseAt(int x);
  void ReleaseButtons();
  BeatList FragmentBeats(const std::vector<double>& times, const std::vector<double>& values) const;
  void FillContourTable();
  void AppendContourRows();

  PGFiles& record_;
  AnalysisResults& results_;
  std::unique_ptr<G2dGraph> graph_;
  double start_ = 0.0, end_ = 0.0;
  int selected_ = -1;

  QWidget* box_ = nullptr;
  QPushButton* buttons_[kMarkers] = {};
  QTableWidget* grid_ = nullptr;

  bool auto_[kMarkers] = {};
  FragmentContour contour_;
  MVarArray contourTable_;
  QLabel* autoInfo_ = nullptr;
  QWidget* averageBox_ = nullptr;
  QWidget* sdppgBox_ = nullptr;
};
