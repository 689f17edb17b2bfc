// The variability view: chooses the sample of beat intervals (the marked
// fragment, X seconds or X beats from its start), analyses it into the
// program's variability results and shows the rhythmogram, the scatterogram and
// the interval histogram with its smoothed density. "Далее" opens the details
// view. Beats are extracted on a worker thread with a progress bar, so the
// window stays responsive on long records; the record object is not touched
// meanwhile. The form does not own the record or the results. GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "analysis/VariabilityInfo.h"
#include "views/base/PanelForm.h"

struct AnalysisResults;
class BeatExtractionJob;
class PGFiles;
class QComboBox;
class QCustomPlot;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class TMoreVariabilityForm;

class TVariabilityForm : public PanelForm {
  Q_OBJECT

 public:
  TVariabilityForm(PGFiles& record, AnalysisResults& results, QWidget* parent = nullptr);
  ~TVariabilityForm() override;

  // Extracts the beats of the opened record, resets the sample to the fragment
  // start ... end (seconds on the record clock) and analyses it. With a file
  // behind the record the extraction runs in the background and the charts
  // follow when it ends (Calculated()).
  void ShowVariability(double start, double end);
  // Forgets the analysis: intervals, index table and charts (another record).
  void ClearResults();

  // How the view switches panels ("Далее" and "Назад"); the main window's
  // ShowPanel.
  void SetShowPanel(std::function<void(PanelForm*)> showPanel);
  // The details view that "Далее" fills and shows; it gets this view as the
  // one its "Назад" returns to.
  void SetDetailsForm(TMoreVariabilityForm* details);

  // Where the intervals come from: the beats found on the stored pulse wave
  // (the default) or the stored heart rate; and whether the pulse-wave beats
  // are corrected (automatically, the default; the stored rate never is).
  // Changing either extracts the beats of the shown fragment again.
  BeatSource Source() const;
  void SetSource(BeatSource source);
  CorrectionMode Correction() const;
  void SetCorrection(CorrectionMode mode);

  // The sample of the last Calculate, seconds on the record clock, and its
  // beats by status.
  double SampleStart() const { return sampleStart_; }
  double SampleEnd() const { return sampleEnd_; }
  const BeatCounts& SampleCounts() const { return sampleCounts_; }

  // Reaction to the choice of sample kind: back to the marked fragment, and
  // the X offered for the kind.
  void FragmentKindChanged();
  // Determines the sample, analyses it and fills the charts.
  void Calculate();
  // Fills the details view and switches to it.
  void ShowDetails();

  bool Extracting() const;
  int SampleX() const { return static_cast<int>(x_); }

  QCustomPlot* RateChart() const { return rateChart_; }
  QCustomPlot* ScatChart() const { return scatChart_; }
  QCustomPlot* SpectChart() const { return spectChart_; }
  // The charts drawn into a rectangle of any painter at `dpi` (the report).
  void DrawRateChart(QPainter& painter, const QRect& rect, int dpi);
  void DrawScatChart(QPainter& painter, const QRect& rect, int dpi);
  void DrawSpectChart(QPainter& painter, const QRect& rect, int dpi);

 signals:
  // After every analysis that filled the charts.
  void Calculated();

 private:
  void BuildControls(QWidget* panel);
  void BuildCharts(QWidget* panel);
  void PollExtraction();
  void FinishShow();
  void SetBusy(bool busy);
  int FragmentKind() const;
  void FillCharts(int first, int last, double start);
  void ClearCharts();
  // The Poincaré ellipse and its axes from the standard figures of the sample.
  void FillEllipse();
  void ShowCounts(const VariabilityInfo& info);

  PGFiles& record_;
  AnalysisResults& results_;
  std::unique_ptr<BeatExtractionJob> job_;
  std::function<void(PanelForm*)> showPanel_;
  TMoreVariabilityForm* details_ = nullptr;

  double markStart_ = 0.0, markEnd_ = 0.0;    // the fragment as marked
  double rangeStart_ = 0.0, rangeEnd_ = 0.0;  // the sample analysed
  double sampleStart_ = 0.0, sampleEnd_ = 0.0;
  BeatCounts sampleCounts_;
  int64_t x_ = 300;

  QWidget* controls_ = nullptr;
  QGroupBox* kindGroup_ = nullptr;
  QRadioButton* kinds_[3] = {};
  QLabel* xLabel_ = nullptr;
  QLineEdit* xEdit_ = nullptr;
  QPushButton* calculate_ = nullptr;
  QLabel* begLabel_ = nullptr;
  QLabel* endLabel_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QLabel* beatsLabel_ = nullptr;
  QComboBox* sourceBox_ = nullptr;
  QComboBox* correctionBox_ = nullptr;
  QLabel* correctedLabel_ = nullptr;
  QLabel* warningLabel_ = nullptr;
  QLabel* rejectedCaption_ = nullptr;
  QLabel* rejectedLabel_ = nullptr;
  bool shown_ = false;  // a fragment was given since the last ClearResults
  QPushButton* more_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer* poll_ = nullptr;
  int pollTicks_ = 0;

  QCustomPlot* rateChart_ = nullptr;
  QCustomPlot* scatChart_ = nullptr;
  QCustomPlot* spectChart_ = nullptr;
};
