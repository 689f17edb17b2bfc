#include "views/MoreVariabilityForm.h"

#include <algorithm>
#include <iterator>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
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

// The methods of "Метод анализа", in the combo's order.
struct Method {
  const char* text;
  HrvPreset preset;
  HrvSpectrum spectrum;
};
const Method kMethods[] = {
    {"Task Force: спектр Уэлча", HrvPreset::TaskForce, HrvSpectrum::Welch},
    {"Task Force: Ломб–Скаргл", HrvPreset::TaskForce, HrvSpectrum::Lomb},
    {"Task Force: АР Бурга", HrvPreset::TaskForce, HrvSpectrum::Ar},
    {"Классический: спектр программы", HrvPreset::Classic, HrvSpectrum::Classic},
};

int MethodIndex(const StandardHrvSettings& s) {
  for (int i = 0; i < static_cast<int>(std::size(kMethods)); ++i) {
    if (kMethods[i].preset == s.preset && kMethods[i].spectrum == s.spectrum) return i;
  }
  return 0;
}

// The band of a frequency by the method's edges, as the program's own colours
// go: below VLF, VLF, LF, HF and above.
int StandardBand(const StandardHrvSettings& s, double f) {
  if (f < s.vlf.lo) return 0;
  if (f < s.vlf.hi) return 1;
  if (f < s.lf.hi) return 2;
  return 3;
}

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
  // The spectrum of the chosen standard method, in its own bands; the
  // program's own curve shows only with the classic method.
  auto* standardSpectrum = new BandLine(chart_->xAxis, chart_->yAxis);
  standardSpectrum->setObjectName(QStringLiteral("StandardSpectrumSeries"));
  standardSpectrum->setPen(QPen(Qt::black, 3.0));
  standardSpectrum->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  standardSpectrum->SetColourOf(
      [this](double f) { return kBandColours[StandardBand(results_.standardSettings, f)]; });
  // Why the chosen method has no spectrum for the sample, over the empty chart.
  auto* note = new QCPItemText(chart_);
  note->setObjectName(QStringLiteral("StandardSpectrumNote"));
  note->position->setType(QCPItemPosition::ptAxisRectRatio);
  note->position->setCoords(0.5, 0.4);
  note->setPositionAlignment(Qt::AlignCenter);
  note->setFont(QFont(chart_->font().family(), 10));
  note->setVisible(false);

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
  boxLayout->addWidget(grid_, 2);

  auto* methodRow = new QHBoxLayout();
  auto* methodCaption = new QLabel(QStringLiteral("Метод анализа"), box);
  method_ = new QComboBox(box);
  method_->setObjectName(QStringLiteral("MethodCB"));
  for (const Method& m : kMethods) method_->addItem(QString::fromUtf8(m.text));
  method_->setCurrentIndex(MethodIndex(results_.standardSettings));
  methodCaption->setBuddy(method_);
  methodRow->addWidget(methodCaption);
  methodRow->addWidget(method_, 1);
  boxLayout->addLayout(methodRow);
  methodLabel_ = new QLabel(box);
  methodLabel_->setObjectName(QStringLiteral("MethodLabel"));
  methodLabel_->setWordWrap(true);
  boxLayout->addWidget(methodLabel_);
  standardGrid_ = new QTableWidget(0, 3, box);
  standardGrid_->setObjectName(QStringLiteral("StandardSG"));
  standardGrid_->setHorizontalHeaderLabels(
      {QStringLiteral("Показатель"), QStringLiteral("Значение"), QStringLiteral("Примечание")});
  standardGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  standardGrid_->verticalHeader()->hide();
  standardGrid_->verticalHeader()->setDefaultSectionSize(20);
  standardGrid_->setColumnWidth(0, 220);
  standardGrid_->setColumnWidth(1, 80);
  standardGrid_->horizontalHeader()->setStretchLastSection(true);
  boxLayout->addWidget(standardGrid_, 3);
  connect(method_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kMethods))) return;
    results_.standardSettings = StandardHrvSettings::For(kMethods[index].preset, kMethods[index].spectrum);
    const bool analysed = results_.VariabilityTable().Count() > 0;
    if (analysed) results_.ComputeStandard();
    FillStandard(analysed);
    FillSpectrum(analysed);
  });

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
  FillStandard(analysed);
  FillSpectrum(analysed);
}

void TMoreVariabilityForm::ClearResults() {
  indexgrid::Fill(*grid_, MVarArray(), true);
  FillStandard(false);
  FillSpectrum(false);
}

void TMoreVariabilityForm::FillStandard(bool analysed) {
  methodLabel_->setText(QString::fromStdString(StandardSettingsText(results_.standardSettings)));
  const std::vector<StandardIndex> none;
  const std::vector<StandardIndex>& indexes = analysed ? results_.standard.indexes : none;
  standardGrid_->setRowCount(static_cast<int>(indexes.size()));
  for (int row = 0; row < static_cast<int>(indexes.size()); ++row) {
    const StandardIndex& index = indexes[static_cast<size_t>(row)];
    QString name = QString::fromUtf8(index.name);
    if (index.unit[0] != 0) name += QStringLiteral(", ") + QString::fromUtf8(index.unit);
    const QString note = QString::fromStdString(index.Present() ? index.note : index.reason);
    const QString cells[3] = {name, QString::fromStdString(StandardValueText(index)), note};
    for (int column = 0; column < 3; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      item->setData(Qt::UserRole, QString::fromLatin1(index.id));
      item->setToolTip(column == 0 ? name + QStringLiteral(" (") + QString::fromLatin1(index.id) + QStringLiteral(")")
                                   : column == 2 ? note : cells[column]);
      standardGrid_->setItem(row, column, item);
    }
  }
  // Names and values whole; the notes take what is left (and scroll).
  if (!indexes.empty()) {
    standardGrid_->resizeColumnToContents(0);
    standardGrid_->resizeColumnToContents(1);
  }
}

void TMoreVariabilityForm::FillSpectrum(bool analysed) {
  auto* spectrum = chart_->findChild<BandLine*>(QStringLiteral("SpectrumSeries"));
  // The spectrum belongs to the analysis: without one (a sample too short) the
  // chart stays empty rather than showing an earlier sample's spectrum.
  const double peak =
      chartkit::SetCurve(spectrum, analysed ? PowerSpectrum(results_.variability) : std::vector<ChartPoint>());
  auto* standard = chart_->findChild<BandLine*>(QStringLiteral("StandardSpectrumSeries"));
  std::vector<ChartPoint> points;
  const hrv::Psd& psd = results_.standard.spectrum;
  if (analysed) {
    for (size_t k = 0; k < psd.density.size() && psd.FrequencyAt(k) <= 0.5; ++k) {
      points.push_back({psd.FrequencyAt(k), psd.density[k]});
    }
  }
  const double standardPeak = chartkit::SetCurve(standard, points);
  const bool own = results_.standardSettings.preset == HrvPreset::Classic;
  spectrum->setVisible(own);
  standard->setVisible(!own);
  auto* note = chart_->findChild<QCPItemText*>(QStringLiteral("StandardSpectrumNote"));
  const StandardIndex* lf = results_.standard.Find("lf");
  note->setText(lf != nullptr && !lf->reason.empty() ? QString::fromStdString(lf->reason) : QString());
  note->setVisible(analysed && !own && points.empty() && !note->text().isEmpty());
  chartkit::FitFromZero(chart_->yAxis, own ? peak : standardPeak);
  chart_->replot();
}

void TMoreVariabilityForm::DrawFFTChart(QPainter& painter, const QRect& rect, int dpi) {
  chartkit::DrawInto(*chart_, painter, rect, dpi);
}
