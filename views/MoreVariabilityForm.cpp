#include "views/MoreVariabilityForm.h"

#include <algorithm>

#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analysis/AnalysisResults.h"
#include "analysis/VariabilitySample.h"
#include "views/ChartKit.h"
#include "views/IndexGrid.h"

namespace {

const QColor kBandColours[4] = {QColor(128, 0, 0), QColor(0, 0, 255), QColor(0, 128, 0), QColor(255, 0, 0)};

}  // namespace

TMoreVariabilityForm::TMoreVariabilityForm(AnalysisResults& results, QWidget* parent)
    : PanelForm(QStringLiteral("MoreVariabilityForm"), parent), results_(results) {
  QWidget* panel = ContainerPanel();
  auto* splitter = new QSplitter(Qt::Horizontal, panel);
  splitter->setObjectName(QStringLiteral("Splitter"));
  splitter->setChildrenCollapsible(false);

  chart_ = chartkit::MakeChart(QStringLiteral("FFTChart"), QString(), splitter);
  chart_->plotLayout()->insertRow(0);
  auto* title = new QCPTextElement(chart_, QStringLiteral("Спектр мощности ВСР"), QFont(chart_->font().family(), 11, QFont::Bold));
  title->setObjectName(QStringLiteral("FFTChartTitle"));
  chart_->plotLayout()->addElement(0, 0, title);
  chartkit::FixAxis(chart_->xAxis, 0.0, 0.5, 0.05, QStringLiteral("Частота, Гц"));
  chart_->yAxis->setLabel(QStringLiteral("Мощность (с^2)/Гц"));
  auto* spectrum = new BandLine(chart_->xAxis, chart_->yAxis);
  spectrum->setObjectName(QStringLiteral("SpectrumSeries"));
  spectrum->setPen(QPen(Qt::black, 4.0));
  spectrum->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  spectrum->SetColourOf([](double f) { return kBandColours[SpectrumBand(f)]; });

  back_button_ = new QPushButton(QStringLiteral("Назад"), chart_);
  back_button_->setObjectName(QStringLiteral("BackButton"));
  back_button_->move(8, 8);
  connect(back_button_, &QPushButton::clicked, this, [this] {
    if (showPanel_ && back_ != nullptr) showPanel_(back_);
  });

  auto* box = new QGroupBox(QStringLiteral("Показатели ВСР"), splitter);
  grid_ = indexgrid::Make(box);
  grid_->setColumnWidth(0, 180);
  grid_->horizontalHeader()->setStretchLastSection(true);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(4, 4, 4, 4);
  boxLayout->addWidget(grid_);

  splitter->addWidget(chart_);
  splitter->addWidget(box);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(splitter);
  ClearResults();
}

void TMoreVariabilityForm::ShowDetails() {
  const bool analysed = results_.VariabilityTable().Count() > 0;
  indexgrid::Fill(*grid_, results_.VariabilityTable(), true);
  FillSpectrum(analysed);
}

void TMoreVariabilityForm::ClearResults() {
  indexgrid::Fill(*grid_, MVarArray(), true);
  FillSpectrum(false);
}

void TMoreVariabilityForm::FillSpectrum(bool analysed) {
  auto* spectrum = chart_->findChild<BandLine*>(QStringLiteral("SpectrumSeries"));
  // The spectrum belongs to the analysis: without one (a sample too short) the
  // chart stays empty rather than showing an earlier sample's spectrum.
  const double peak =
      chartkit::SetCurve(spectrum, analysed ? PowerSpectrum(results_.variability) : std::vector<ChartPoint>());
  chartkit::FitFromZero(chart_->yAxis, peak);
  chart_->replot();
}

void TMoreVariabilityForm::DrawFFTChart(QPainter& painter, const QRect& rect, int dpi) {
  chartkit::DrawInto(*chart_, painter, rect, dpi);
}
