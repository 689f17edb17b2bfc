#include "views/VariabilityForm.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "analysis/AnalysisResults.h"
#include "analysis/BeatEdits.h"
#include "analysis/BeatExtractionJob.h"
#include "analysis/BeatSummary.h"
#include "analysis/IndexTable.h"
#include "analysis/VariabilitySample.h"
#include "core/qt/QtText.h"
#include "storage/PGFiles.h"
#include "views/ChartKit.h"
#include "views/MoreVariabilityForm.h"

namespace {

// The progress bar appears only when extraction takes longer than this.
constexpr int kPollMs = 25;
// Six polls of 25 ms make about 150 ms before the bar shows.
constexpr int kProgressAfterPolls = 6;

const QColor kRateColour(0, 0, 255);
const QColor kDiagonalColour(243, 156, 53);
const QColor kEllipseColour(200, 30, 30);
const QColor kDensityColour(0, 0, 255);
// Histogram bars: the bar of the mode, the bars within the variation range and
// the rest.
const QColor kModeBar(0, 120, 60);
const QColor kRangeBar(110, 185, 130);
const QColor kOtherBar(200, 214, 204);

// Scatterogram points go from blue (start of the sample) to red (its end), so
// that drift within the sample shows; 11 % transparent.
QColor TimeColour(double fraction) {
  // The fraction is cut into 12 steps, so at most 12 colours occur. 0.5 gives step 6, f = 6/11 and
  // a hue of about 0.30; 1.0 would give step 12 and is clamped to 11, which is pure red hue 0.
  constexpr int kSteps = 12;
  const int step = std::clamp(static_cast<int>(fraction * kSteps), 0, kSteps - 1);
  const double f = static_cast<double>(step) / (kSteps - 1);
  QColor c = QColor::fromHsvF(0.66 * (1.0 - f), 0.85, 0.85);
  c.setAlphaF(0.89);
  return c;
}

}  // namespace

TVariabilityForm::TVariabilityForm(PGFiles& record, AnalysisResults& results, QWidget* parent)
    : PanelForm(QStringLiteral("VariabilityForm"), parent),
      record_(record),
      results_(results),
      job_(std::make_unique<BeatExtractionJob>()) {
  setWindowTitle(QStringLiteral("Variability"));
  QWidget* panel = ContainerPanel();
  // Without this Qt would not paint the white window colour set in the palette below.
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel->setPalette(pal);
  BuildControls(panel);
  BuildCharts(panel);

  auto* top = new QHBoxLayout();
  top->setSpacing(6);
  top->addWidget(controls_);
  top->addWidget(rateChart_, 1);
  auto* bottom = new QHBoxLayout();
  bottom->setSpacing(6);
  bottom->addWidget(scatChart_, 1);
  bottom->addWidget(spectChart_, 1);
  auto* outer = new QVBoxLayout(panel);
  outer->setContentsMargins(3, 3, 3, 5);
  outer->setSpacing(6);
  outer->addLayout(top, 2);
  outer->addLayout(bottom, 3);

  poll_ = new QTimer(this);
  poll_->setInterval(kPollMs);
  connect(poll_, &QTimer::timeout, this, &TVariabilityForm::PollExtraction);
  // Looks the series up by name, so it can run only after BuildCharts has created them.
  ClearCharts();
}

TVariabilityForm::~TVariabilityForm() = default;

void TVariabilityForm::BuildControls(QWidget* panel) {
  controls_ = new QWidget(panel);
  controls_->setObjectName(QStringLiteral("ControlsPanel"));
  controls_->setFixedWidth(310);

  auto* source = new QGroupBox(QStringLiteral("Исходные данные"), controls_);
  kindGroup_ = new QGroupBox(QStringLiteral("Длина выборки"), source);
  kindGroup_->setObjectName(QStringLiteral("FragKindRG"));
  const QString kindTexts[3] = {QStringLiteral("Выделенный фрагмент"), QStringLiteral("Х секунд от начала фрагмента"),
                                QStringLiteral("Х сокращений от начала фрагмента")};
  auto* kinds = new QVBoxLayout(kindGroup_);
  for (int i = 0; i < 3; ++i) {
    kinds_[i] = new QRadioButton(kindTexts[i], kindGroup_);
    kinds_[i]->setObjectName(QStringLiteral("FragKindRG%1").arg(i));
    kinds->addWidget(kinds_[i]);
  }
  kinds_[0]->setChecked(true);
  for (QRadioButton* kind : kinds_) {
    connect(kind, &QRadioButton::toggled, this, [this](bool on) {
      if (on) FragmentKindChanged();
    });
  }

  xLabel_ = new QLabel(QStringLiteral("X"), source);
  xLabel_->setObjectName(QStringLiteral("FragXLabel"));
  xEdit_ = new QLineEdit(source);
  xEdit_->setObjectName(QStringLiteral("FragXEdit"));
  xEdit_->setValidator(new QIntValidator(0, 1000000000, xEdit_));
  xLabel_->setBuddy(xEdit_);
  xLabel_->hide();
  xEdit_->hide();
  connect(xEdit_, &QLineEdit::returnPressed, this, &TVariabilityForm::Calculate);

  calculate_ = new QPushButton(QStringLiteral("Применить"), source);
  calculate_->setObjectName(QStringLiteral("CalculateButton"));
  connect(calculate_, &QPushButton::clicked, this, &TVariabilityForm::Calculate);

  // The intervals come from the pulse wave's own beats, which keep the
  // beat-to-beat variation (RMSSD, pNN50), unless the user asks for the stored
  // rate, whose figures are those of records analysed before.
  auto* sourceCaption = new QLabel(QStringLiteral("Интервалы"), source);
  sourceBox_ = new QComboBox(source);
  sourceBox_->setObjectName(QStringLiteral("BeatSourceCB"));
  sourceBox_->addItem(QString::fromUtf8(beatsummary::SourceText(BeatSource::Rate)));
  sourceBox_->addItem(QString::fromUtf8(beatsummary::SourceText(BeatSource::Pulse)));
  sourceBox_->setCurrentIndex(1);
  sourceCaption->setBuddy(sourceBox_);
  auto* correctionCaption = new QLabel(QStringLiteral("Коррекция"), source);
  correctionBox_ = new QComboBox(source);
  correctionBox_->setObjectName(QStringLiteral("CorrectionCB"));
  correctionBox_->addItem(QString::fromUtf8(beatsummary::CorrectionText(CorrectionMode::None)));
  correctionBox_->addItem(QString::fromUtf8(beatsummary::CorrectionText(CorrectionMode::Auto)));
  correctionBox_->setCurrentIndex(1);
  correctionBox_->setToolTip(QStringLiteral("Исправление эктопических, пропущенных и лишних ударов"));
  correctionCaption->setBuddy(correctionBox_);
  connect(sourceBox_, &QComboBox::currentIndexChanged, this, [this] {
    // The stored rate's intervals are not measured between beats: nothing to
    // correct.
    const bool pulse = Source() == BeatSource::Pulse;
    correctionBox_->setEnabled(pulse);
    correctionBox_->setToolTip(pulse ? QStringLiteral("Исправление эктопических, пропущенных и лишних ударов")
                                     : QStringLiteral("Интервалы из записанной ЧСС не исправляются"));
    if (shown_) ShowVariability(markStart_, markEnd_);
  });
  connect(correctionBox_, &QComboBox::currentIndexChanged, this, [this] {
    if (shown_ && Source() == BeatSource::Pulse) ShowVariability(markStart_, markEnd_);
  });

  auto* sourceLayout = new QVBoxLayout(source);
  auto* sourceRow = new QHBoxLayout();
  sourceRow->addWidget(sourceCaption);
  sourceRow->addWidget(sourceBox_, 1);
  sourceLayout->addLayout(sourceRow);
  auto* correctionRow = new QHBoxLayout();
  correctionRow->addWidget(correctionCaption);
  correctionRow->addWidget(correctionBox_, 1);
  sourceLayout->addLayout(correctionRow);
  sourceLayout->addWidget(kindGroup_);
  sourceLayout->addWidget(xLabel_);
  sourceLayout->addWidget(xEdit_);
  sourceLayout->addWidget(calculate_);

  auto* figures = new QGridLayout();
  const auto addRow = [&](int row, const QString& caption, const QString& name) {
    auto* value = new QLabel(controls_);
    value->setObjectName(name);
    figures->addWidget(new QLabel(caption, controls_), row, 0);
    figures->addWidget(value, row, 1);
    return value;
  };
  begLabel_ = addRow(0, QStringLiteral("Нач."), QStringLiteral("BegLabel"));
  endLabel_ = addRow(1, QStringLiteral("Конец"), QStringLiteral("EndLabel"));
  durationLabel_ = addRow(2, QStringLiteral("Длит."), QStringLiteral("DurationLabel"));
  beatsLabel_ = addRow(3, QStringLiteral("Сокр."), QStringLiteral("BeatsLabel"));
  // Intervals left out as implausible: only the pulse-wave source has them.
  rejectedLabel_ = addRow(4, QStringLiteral("Отброш."), QStringLiteral("RejectedLabel"));
  rejectedCaption_ = qobject_cast<QLabel*>(figures->itemAtPosition(4, 0)->widget());
  rejectedLabel_->setToolTip(QStringLiteral("Интервалы всей записи, отброшенные как неправдоподобные"));
  rejectedCaption_->hide();
  rejectedLabel_->hide();
  figures->setColumnStretch(1, 1);
  // How many beats of the sample the correction changed, and the warning when
  // that is too many for the figures to be taken on trust.
  correctedLabel_ = new QLabel(controls_);
  correctedLabel_->setObjectName(QStringLiteral("CorrectedLabel"));
  correctedLabel_->setWordWrap(true);
  warningLabel_ = new QLabel(QString::fromUtf8(beatsummary::kTooManyCorrectedText), controls_);
  warningLabel_->setObjectName(QStringLiteral("CorrectionWarning"));
  warningLabel_->setWordWrap(true);
  warningLabel_->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
  warningLabel_->hide();

  more_ = new QPushButton(QStringLiteral("Далее"), controls_);
  more_->setObjectName(QStringLiteral("MoreButton"));
  connect(more_, &QPushButton::clicked, this, &TVariabilityForm::ShowDetails);

  progress_ = new QProgressBar(controls_);
  progress_->setObjectName(QStringLiteral("ExtractProgress"));
  progress_->setRange(0, 1000);
  progress_->setFormat(QStringLiteral("Выделение сокращений %p%"));
  progress_->hide();

  auto* layout = new QVBoxLayout(controls_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(source);
  layout->addLayout(figures);
  layout->addWidget(correctedLabel_);
  layout->addWidget(warningLabel_);
  layout->addWidget(progress_);
  layout->addStretch(1);
  layout->addWidget(more_);
}

void TVariabilityForm::BuildCharts(QWidget* panel) {
  using chartkit::FixAxis;
  rateChart_ = chartkit::MakeChart(QStringLiteral("RateChart"), QStringLiteral("Ритмограмма"), panel);
  rateChart_->xAxis->setLabel(QStringLiteral("Время фрагмента, с"));
  FixAxis(rateChart_->yAxis, 0.3, 1.6, 0.1, QStringLiteral("Интервал сокр., с"));
  // The rhythmogram of a long sample is read by zooming into time.
  rateChart_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  rateChart_->axisRect()->setRangeDrag(Qt::Horizontal);
  rateChart_->axisRect()->setRangeZoom(Qt::Horizontal);
  auto* rate = new ColouredBars(rateChart_->xAxis, rateChart_->yAxis);
  rate->setObjectName(QStringLiteral("RateSeries"));
  rate->setPen(Qt::NoPen);
  rate->setBrush(kRateColour);
  rate->setBaseValue(0.0);
  rate->setAntialiased(false);

  scatChart_ = chartkit::MakeChart(QStringLiteral("ScatChart"), QStringLiteral("Скатерограмма"), panel);
  FixAxis(scatChart_->xAxis, 0.3, 1.6, 0.1, QStringLiteral("Интервал n, с"));
  FixAxis(scatChart_->yAxis, 0.3, 1.6, 0.1, QStringLiteral("Интервал n+1, с"));
  auto* diagonal = scatChart_->addGraph();
  diagonal->setObjectName(QStringLiteral("MedianSeries"));
  diagonal->setPen(QPen(kDiagonalColour, 1.5));
  diagonal->setData({0.3, 1.6}, {0.3, 1.6});
  auto* scatter = new PointCloud(scatChart_->xAxis, scatChart_->yAxis);
  scatter->setObjectName(QStringLiteral("ScatSeries"));
  scatter->SetDiameter(3.0);
  // The Poincaré ellipse of the sample over the points: its centre on the mean
  // interval, SD2 along the diagonal and SD1 across it, both axes drawn.
  auto* ellipse = new QCPCurve(scatChart_->xAxis, scatChart_->yAxis);
  ellipse->setObjectName(QStringLiteral("PoincareEllipse"));
  ellipse->setPen(QPen(kEllipseColour, 2.0));
  auto* ellipseAxes = new QCPCurve(scatChart_->xAxis, scatChart_->yAxis);
  ellipseAxes->setObjectName(QStringLiteral("PoincareAxes"));
  ellipseAxes->setPen(QPen(kEllipseColour, 1.5, Qt::DashLine));

  spectChart_ = chartkit::MakeChart(QStringLiteral("SpectChart"), QStringLiteral("Гистограмма"), panel);
  FixAxis(spectChart_->xAxis, 0.3, 1.6, 0.1, QStringLiteral("Интервал, с"));
  spectChart_->yAxis->setLabel(QStringLiteral("Ударов"));
  spectChart_->yAxis2->setVisible(true);
  spectChart_->yAxis2->setLabel(QStringLiteral("Вероятность"));
  spectChart_->yAxis2->grid()->setVisible(false);
  auto* bars = new ColouredBars(spectChart_->xAxis, spectChart_->yAxis);
  bars->setObjectName(QStringLiteral("SpectSeries"));
  bars->setPen(Qt::NoPen);
  bars->setBrush(kRangeBar);
  bars->setWidth(VariabilityInfo::kBinWidth * 0.9);
  bars->setAntialiased(false);
  auto* density = new QCPGraph(spectChart_->xAxis, spectChart_->yAxis2);
  density->setObjectName(QStringLiteral("SmoothProbabSeries"));
  density->setPen(QPen(kDensityColour, 2.0));
}

void TVariabilityForm::SetShowPanel(std::function<void(PanelForm*)> showPanel) {
  showPanel_ = std::move(showPanel);
  // Passed on at once if the details form is already known; SetDetailsForm passes it on in the
  // other case, so the two setters may be called in either order.
  if (details_ != nullptr) details_->SetShowPanel(showPanel_);
}

void TVariabilityForm::SetDetailsForm(TMoreVariabilityForm* details) {
  details_ = details;
  if (details_ != nullptr) {
    details_->SetBackForm(this);
    details_->SetShowPanel(showPanel_);
  }
}

// No separate flag is kept: stopping the timer is what ends the busy state, and Calculate refuses
// to work until then.
bool TVariabilityForm::Extracting() const { return poll_->isActive(); }

int TVariabilityForm::FragmentKind() const {
  for (int i = 0; i < 3; ++i)
    if (kinds_[i]->isChecked()) return i;
  return kSampleMarked;
}

void TVariabilityForm::SetBusy(bool busy) {
  // Disabling the panel keeps the user from changing source or sample while the beats are being
  // extracted. Showing the progress bar is left to PollExtraction, so a quick extraction does not
  // flash it.
  controls_->setEnabled(!busy);
  if (!busy) progress_->hide();
}

BeatSource TVariabilityForm::Source() const {
  return sourceBox_->currentIndex() == 1 ? BeatSource::Pulse : BeatSource::Rate;
}

// A real change of index emits the signal connected in BuildControls, so with a fragment shown
// this also starts a new extraction. Setting the same source does nothing.
void TVariabilityForm::SetSource(BeatSource source) { sourceBox_->setCurrentIndex(source == BeatSource::Pulse ? 1 : 0); }

CorrectionMode TVariabilityForm::Correction() const {
  return correctionBox_->currentIndex() == 1 ? CorrectionMode::Auto : CorrectionMode::None;
}

void TVariabilityForm::SetCorrection(CorrectionMode mode) {
  correctionBox_->setCurrentIndex(mode == CorrectionMode::Auto ? 1 : 0);
}

void TVariabilityForm::ShowVariability(double start, double end) {
  markStart_ = start;
  markEnd_ = end;
  shown_ = true;
  pollTicks_ = 0;
  if (record_.IsOpen() && job_->Start(record_.Path(), Source(), Correction())) {
    SetBusy(true);
    progress_->setValue(0);
    poll_->start();
    return;
  }
  // No file of its own to read (or it cannot be opened twice): extract here.
  results_.variability.ExtractBeats(record_, Source(), Correction());
  ApplyStoredEdits(record_.Properties(), results_.variability);
  FinishShow();
}

void TVariabilityForm::PollExtraction() {
  if (!job_->Done()) {
    if (++pollTicks_ >= kProgressAfterPolls) progress_->show();
    progress_->setValue(static_cast<int>(job_->Progress() * 1000.0));
    return;
  }
  poll_->stop();
  job_->Take(results_.variability);
  // The user's edits of the beats (made in the record viewer) over the
  // automatic ones.
  ApplyStoredEdits(record_.Properties(), results_.variability);
  FinishShow();
}

void TVariabilityForm::FinishShow() {
  SetBusy(false);
  FragmentKindChanged();
  // FragmentKindChanged has just put its own initial X in the field, so the last X used is
  // restored and Calculate can fit it to the new beats. isHidden tests the field's own state;
  // isVisible would also be false while the whole panel is not on the screen.
  if (!xEdit_->isHidden()) xEdit_->setText(QString::number(x_));
  Calculate();
}

void TVariabilityForm::ClearResults() {
  poll_->stop();
  job_->Cancel();
  shown_ = false;
  SetBusy(false);
  results_.variability.Clear();
  indextable::Reset(results_.variability.Results());
  results_.standard = StandardHrvResult();
  StandardTable(results_.standard, &results_.standardTable);
  begLabel_->clear();
  endLabel_->clear();
  durationLabel_->clear();
  beatsLabel_->clear();
  rejectedLabel_->clear();
  sampleStart_ = sampleEnd_ = 0.0;
  sampleCounts_ = BeatCounts();
  correctedLabel_->clear();
  correctedLabel_->setToolTip(QString());
  warningLabel_->hide();
  ClearCharts();
  if (details_ != nullptr) details_->ClearResults();
}

void TVariabilityForm::FragmentKindChanged() {
  // Calculate moves rangeEnd_ to the end of the sample it resolved. Starting again from the marks
  // keeps a short sample of one kind from limiting the next.
  rangeStart_ = markStart_;
  rangeEnd_ = markEnd_;
  const VariabilityInfo& info = results_.variability;
  const int kind = FragmentKind();
  if (kind == kSampleMarked) {
    xLabel_->hide();
    xEdit_->hide();
    return;
  }
  // The field gets a starting value for the new kind, and the label its upper limit with the unit,
  // seconds or beats. Nothing is recalculated here: the charts keep the old sample until Calculate
  // runs.
  xEdit_->setText(QString::number(InitialSampleX(info, kind, rangeStart_, rangeEnd_)));
  const QString unit = kind == kSampleSeconds ? QStringLiteral(" сек.)") : QStringLiteral(" сокр.)");
  xLabel_->setText(QStringLiteral("X (max ") + QString::number(MaxSampleX(info, kind, rangeStart_)) + unit);
  xLabel_->show();
  xEdit_->show();
}

void TVariabilityForm::Calculate() {
  if (Extracting()) return;
  VariabilityInfo& info = results_.variability;
  const int kind = FragmentKind();
  if (kind != kSampleMarked) x_ = ToMString(xEdit_->text()).ToInt64();
  const SampleRange r = ResolveSample(info, kind, rangeStart_, rangeEnd_, x_);
  if (r.corrected) xEdit_->setText(QString::number(r.x));
  rangeEnd_ = r.end;

  begLabel_->setText(ToQString(MString::FormatSeconds(r.start)));
  endLabel_->setText(ToQString(MString::FormatSeconds(r.end)));
  durationLabel_->setText(ToQString(MString::FormatSeconds(r.end - r.start)));
  beatsLabel_->setText(QString::number(r.last - r.first));
  const bool pulse = info.Source() == BeatSource::Pulse;
  rejectedCaption_->setVisible(pulse);
  rejectedLabel_->setVisible(pulse);
  rejectedLabel_->setText(pulse ? QString::number(info.IntervalsRejected()) : QString());

  sampleStart_ = r.start;
  sampleEnd_ = r.end;
  ShowCounts(info);

  info.Compute(r.first, r.last);
  results_.sampleStart = r.start;
  results_.sampleEnd = r.end;
  results_.ComputeStandard();
  FillCharts(r.first, r.last, r.start);
  emit Calculated();
}

void TVariabilityForm::ShowCounts(const VariabilityInfo& info) {
  sampleCounts_ = info.CountBeats(sampleStart_, sampleEnd_);
  correctedLabel_->setText(QString::fromStdString(beatsummary::CorrectedText(sampleCounts_)));
  correctedLabel_->setToolTip(QStringLiteral("Опорная точка: ") + QString::fromStdString(beatsummary::FiducialText(info.Fiducial())) +
                              QStringLiteral("\nУдары выборки: ") +
                              QString::fromStdString(beatsummary::CountsText(sampleCounts_, false)));
  warningLabel_->setVisible(sampleCounts_.TooManyCorrected());
}

void TVariabilityForm::FillCharts(int first, int last, double start) {
  const VariabilityInfo& info = results_.variability;
  const bool analysed = info.Results().Count() > 0;

  // Rhythmogram: one bar per interval, as wide as most of a typical interval.
  auto* rate = rateChart_->findChild<ColouredBars*>(QStringLiteral("RateSeries"));
  const std::vector<ChartPoint> bars = RhythmogramBars(info, first, last, start);
  QVector<double> keys, values;
  keys.reserve(static_cast<int>(bars.size()));
  values.reserve(static_cast<int>(bars.size()));
  double sum = 0.0;
  for (const ChartPoint& p : bars) {
    keys.append(p.x);
    values.append(p.y);
    sum += p.y;
  }
  rate->setWidth(bars.empty() ? 0.5 : 0.8 * sum / static_cast<double>(bars.size()));
  rate->setData(keys, values, true);
  const double span = bars.empty() ? 1.0 : std::max(bars.back().x + bars.back().y, 1.0);
  rateChart_->xAxis->setRange(0.0, span);
  rateChart_->axisRect()->setRangeZoomFactor(0.85, 0.85);
  rateChart_->replot();

  auto* scatter = scatChart_->findChild<PointCloud*>(QStringLiteral("ScatSeries"));
  const std::vector<ChartPoint> pairs = ScatterPoints(info, first, last);
  std::vector<PointCloud::Point> points;
  points.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    const double fraction = pairs.size() > 1 ? static_cast<double>(i) / static_cast<double>(pairs.size() - 1) : 0.0;
    points.push_back({pairs[i].x, pairs[i].y, TimeColour(fraction)});
  }
  scatter->SetPoints(std::move(points));
  FillEllipse();
  scatChart_->replot();

  auto* histogram = spectChart_->findChild<ColouredBars*>(QStringLiteral("SpectSeries"));
  auto* density = spectChart_->findChild<QCPGraph*>(QStringLiteral("SmoothProbabSeries"));
  QVector<double> hk, hv;
  std::vector<QColor> colours;
  double highest = 0.0;
  if (analysed) {
    const int modeBin = VariabilityInfo::BinOf(info.MeanInterval());
    for (const ChartPoint& p : HistogramBars(info)) {
      hk.append(p.x);
      hv.append(p.y);
      highest = std::max(highest, p.y);
      const int bin = VariabilityInfo::BinOf(p.x);
      const double half = VariabilityInfo::kBinWidth / 2;
      const bool inRange = p.x + half >= info.LowBound() && p.x - half <= info.HighBound();
      colours.push_back(bin == modeBin ? kModeBar : inRange ? kRangeBar : kOtherBar);
    }
  }
  histogram->setData(hk, hv, true);
  histogram->SetColours(std::move(colours));
  chartkit::FitFromZero(spectChart_->yAxis, highest);

  // The density belongs to the analysis: a sample too short to analyse shows
  // none rather than the curve of the sample before.
  const double peak = chartkit::SetCurve(density, analysed ? DensityCurve(info) : std::vector<ChartPoint>());
  chartkit::FitFromZero(spectChart_->yAxis2, peak);
  spectChart_->replot();
}

void TVariabilityForm::FillEllipse() {
  auto* ellipse = scatChart_->findChild<QCPCurve*>(QStringLiteral("PoincareEllipse"));
  auto* axes = scatChart_->findChild<QCPCurve*>(QStringLiteral("PoincareAxes"));
  ellipse->data()->clear();
  axes->data()->clear();
  const StandardHrvResult& figures = results_.standard;
  const double mean = figures.Value("mean_rr") / 1000.0;
  const double sd1 = figures.Value("sd1") / 1000.0;
  const double sd2 = figures.Value("sd2") / 1000.0;
  if (!std::isfinite(mean) || !std::isfinite(sd1) || !std::isfinite(sd2)) return;
  const double h = std::sqrt(0.5);
  const int steps = 96;
  for (int i = 0; i <= steps; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * i / steps;
    const double along = sd2 * std::cos(a), across = sd1 * std::sin(a);
    ellipse->addData(i, mean + h * (along - across), mean + h * (along + across));
  }
  // SD2 along the diagonal, then SD1 across it, as one path through the centre.
  axes->addData(0, mean - h * sd2, mean - h * sd2);
  axes->addData(1, mean + h * sd2, mean + h * sd2);
  axes->addData(2, mean, mean);
  axes->addData(3, mean + h * sd1, mean - h * sd1);
  axes->addData(4, mean - h * sd1, mean + h * sd1);
}

void TVariabilityForm::ClearCharts() {
  rateChart_->findChild<ColouredBars*>(QStringLiteral("RateSeries"))->data()->clear();
  rateChart_->xAxis->setRange(0.0, 60.0);
  scatChart_->findChild<PointCloud*>(QStringLiteral("ScatSeries"))->SetPoints({});
  FillEllipse();
  auto* histogram = spectChart_->findChild<ColouredBars*>(QStringLiteral("SpectSeries"));
  histogram->data()->clear();
  histogram->SetColours({});
  spectChart_->findChild<QCPGraph*>(QStringLiteral("SmoothProbabSeries"))->data()->clear();
  spectChart_->yAxis->setRange(0.0, 1.0);
  spectChart_->yAxis2->setRange(0.0, 1.0);
  for (QCustomPlot* chart : {rateChart_, scatChart_, spectChart_}) chart->replot();
}

void TVariabilityForm::ShowDetails() {
  if (details_ == nullptr) return;
  // The details are filled before the panel is switched, so the form does not appear with old
  // contents.
  details_->ShowDetails();
  if (showPanel_) showPanel_(details_);
}

// Like the two methods below, this draws the chart object that is on the screen, so the output
// shows what FillCharts or ClearCharts last put there and nothing is recalculated.
void TVariabilityForm::DrawRateChart(QPainter& painter, const QRect& rect, int dpi) {
  chartkit::DrawInto(*rateChart_, painter, rect, dpi);
}

void TVariabilityForm::DrawScatChart(QPainter& painter, const QRect& rect, int dpi) {
  chartkit::DrawInto(*scatChart_, painter, rect, dpi);
}

void TVariabilityForm::DrawSpectChart(QPainter& painter, const QRect& rect, int dpi) {
  chartkit::DrawInto(*spectChart_, painter, rect, dpi);
}
