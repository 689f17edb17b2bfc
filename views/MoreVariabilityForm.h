// The variability details view: the power spectrum of the last analysed sample,
// coloured by band, the whole variability index table, and the standard
// figures of the same sample by the method chosen in "Метод анализа" (whose
// spectrum the chart then shows; the program's own with the classic method).
// "Назад" returns to
// the variability view. Reads the program's analysis results, owns nothing of
// them. GUI thread only.
#pragma once

#include <functional>

#include "views/base/PanelForm.h"

struct AnalysisResults;
class QComboBox;
class QCustomPlot;
class QLabel;
class QPainter;
class QPushButton;
class QTableWidget;

class TMoreVariabilityForm : public PanelForm {
  Q_OBJECT

 public:
  explicit TMoreVariabilityForm(AnalysisResults& results, QWidget* parent = nullptr);

  // Fills the grid and the spectrum from the last analysis.
  void ShowDetails();
  // Empties the grid and the spectrum.
  void ClearResults();

  void SetShowPanel(std::function<void(PanelForm*)> showPanel) { showPanel_ = std::move(showPanel); }
  // The view "Назад" returns to.
  void SetBackForm(PanelForm* back) { back_ = back; }

  QCustomPlot* FFTChart() const { return chart_; }
  // The spectrum chart drawn into a rectangle of any painter at `dpi`.
  void DrawFFTChart(QPainter& painter, const QRect& rect, int dpi);

 private:
  void FillSpectrum(bool analysed);
  void FillStandard(bool analysed);

  AnalysisResults& results_;
  std::function<void(PanelForm*)> showPanel_;
  PanelForm* back_ = nullptr;
  QCustomPlot* chart_ = nullptr;
  QPushButton* back_button_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QComboBox* method_ = nullptr;
  QLabel* methodLabel_ = nullptr;
  QTableWidget* standardGrid_ = nullptr;
};
