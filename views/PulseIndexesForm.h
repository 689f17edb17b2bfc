// The pulse-indexes view: the marked fragment of the record (normally one pulse
// wave) with five markers B1 ... B5 that the user places on its characteristic
// points; whenever the mouse is released the contour indexes are computed from
// the markers' times and amplitudes into the program's pulse-wave table and
// listed. The markers live as long as the view. The form does not own the
// record or the results. GUI thread only.
#pragma once

#include <memory>

#include "views/PanelForm.h"

struct AnalysisResults;
class G2dGraph;
class G2dMarker;
class PGFiles;
class QPainter;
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

 private:
  G2dMarker& Marker(int index) const;
  void FixAtItsTime(G2dMarker& marker) const;
  bool PrepareGraph(QPaintDevice* canvas, int dpi, const QRect& rect);
  void FillGraph();
  void PaintBox(QPainter& painter);
  void MouseAt(int x);
  void ReleaseButtons();

  PGFiles& record_;
  AnalysisResults& results_;
  std::unique_ptr<G2dGraph> graph_;
  double start_ = 0.0, end_ = 0.0;
  int selected_ = -1;

  QWidget* box_ = nullptr;
  QPushButton* buttons_[kMarkers] = {};
  QTableWidget* grid_ = nullptr;
};
