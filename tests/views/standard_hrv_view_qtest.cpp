// The standard figures in the variability views: the table of the chosen
// "Метод анализа" against the analysis library, a figure the sample is too
// short for shown as "—" with its reason, the spectrum of the chosen method in
// place of the program's own, and the Poincaré ellipse on the scatterogram.
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include "SimRecord.h"
#include "analysis/AnalysisResults.h"
#include "analysis/StandardHrv.h"
#include "storage/PGFiles.h"
#include "views/ChartKit.h"
#include "views/MoreVariabilityForm.h"
#include "views/VariabilityForm.h"

namespace {

template <typename T>
T* Find(QObject* root, const char* name) {
  T* child = root->findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) qWarning("no %s", name);
  return child;
}

// The library's standard figures of a fragment, for comparison.
StandardHrvResult Reference(const std::string& path, double start, double end, const StandardHrvSettings& s) {
  PGFiles file;
  file.Open(MString::FromUtf8(path));
  VariabilityInfo info;
  info.ExtractBeats(file);
  return ComputeStandardHrvBetween(info.Intervals(), start, end, s);
}

int RowOf(QTableWidget* grid, const char* id) {
  for (int row = 0; row < grid->rowCount(); ++row) {
    if (grid->item(row, 0)->data(Qt::UserRole).toString() == QLatin1String(id)) return row;
  }
  return -1;
}

}  // namespace

class StandardHrvViewTest : public QObject {
  Q_OBJECT

  recfixture::TempDir dir_;
  std::string record_;

 private slots:
  void initTestCase() {
    record_ = dir_.File("ten.pwv");
    QVERIFY(simrecord::Make(record_, 600.0));
  }

  void theChosenMethodFillsTheTableAndTheSpectrum() {
    PGFiles record;
    record.Open(MString::FromUtf8(record_));
    AnalysisResults results;
    TVariabilityForm form(record, results);
    TMoreVariabilityForm details(results);
    form.SetDetailsForm(&details);
    QSignalSpy calculated(&form, &TVariabilityForm::Calculated);
    form.ShowVariability(100.0, 400.0);
    QVERIFY(calculated.count() > 0 || calculated.wait(20000));
    details.ShowDetails();

    auto* grid = Find<QTableWidget>(&details, "StandardSG");
    auto* method = Find<QComboBox>(&details, "MethodCB");
    QCOMPARE(method->currentText(), QStringLiteral("Task Force: спектр Уэлча"));
    QVERIFY(Find<QLabel>(&details, "MethodLabel")->text().startsWith(QStringLiteral("taskforce: ")));
    QCOMPARE(grid->rowCount(), static_cast<int>(StandardIndexIds().size()));
    // Five minutes hold fewer than two Welch windows of 256 s.
    const int lf = RowOf(grid, "lf");
    QVERIFY(lf >= 0);
    QCOMPARE(grid->item(lf, 1)->text(), QStringLiteral("—"));
    QVERIFY(grid->item(lf, 2)->text().contains(QStringLiteral("окон Уэлча")));
    auto* note = Find<QCPItemText>(&details, "StandardSpectrumNote");
    QVERIFY(note->visible());
    QCOMPARE(note->text(), grid->item(lf, 2)->text());

    struct Case {
      int index;
      HrvPreset preset;
      HrvSpectrum spectrum;
      bool ownSpectrum;
    };
    for (const Case& c : {Case{1, HrvPreset::TaskForce, HrvSpectrum::Lomb, false},
                          Case{2, HrvPreset::TaskForce, HrvSpectrum::Ar, false},
                          Case{3, HrvPreset::Classic, HrvSpectrum::Classic, true}}) {
      method->setCurrentIndex(c.index);
      const StandardHrvResult ref = Reference(record_, results.sampleStart, results.sampleEnd,
                                              StandardHrvSettings::For(c.preset, c.spectrum));
      for (const StandardIndex& index : ref.indexes) {
        const int row = RowOf(grid, index.id);
        QVERIFY2(row >= 0, index.id);
        QCOMPARE(grid->item(row, 1)->text(), QString::fromStdString(StandardValueText(index)));
      }
      QVERIFY(ref.Find("lf")->Present());
      auto* own = Find<BandLine>(&details, "SpectrumSeries");
      auto* standard = Find<BandLine>(&details, "StandardSpectrumSeries");
      QCOMPARE(own->visible(), c.ownSpectrum);
      QCOMPARE(standard->visible(), !c.ownSpectrum);
      QVERIFY(standard->data()->size() > 100);
      QVERIFY(!Find<QCPItemText>(&details, "StandardSpectrumNote")->visible());
      QCOMPARE(standard->ColourAt(0.1), QColor(0, 128, 0));
      QCOMPARE(standard->ColourAt(0.3), QColor(255, 0, 0));
    }
    // The method stays chosen for the next sample.
    QCOMPARE(results.standardSettings.preset, HrvPreset::Classic);
  }

  void theScatterogramShowsThePoincareEllipse() {
    PGFiles record;
    record.Open(MString::FromUtf8(record_));
    AnalysisResults results;
    TVariabilityForm form(record, results);
    QSignalSpy calculated(&form, &TVariabilityForm::Calculated);
    form.ShowVariability(100.0, 400.0);
    QVERIFY(calculated.count() > 0 || calculated.wait(20000));
    auto* ellipse = Find<QCPCurve>(&form, "PoincareEllipse");
    auto* axes = Find<QCPCurve>(&form, "PoincareAxes");
    QCOMPARE(ellipse->data()->size(), 97);
    QCOMPARE(axes->data()->size(), 5);
    const double mean = results.standard.Value("mean_rr") / 1000.0;
    const double sd1 = results.standard.Value("sd1") / 1000.0;
    const double sd2 = results.standard.Value("sd2") / 1000.0;
    QVERIFY(sd1 > 0.0 && sd2 > sd1);
    // The ends of the long axis lie on the diagonal, SD2 from the centre.
    const auto end = ellipse->data()->at(0);
    QVERIFY(std::fabs(end->key - end->value) < 1e-12);
    QVERIFY(std::fabs(std::hypot(end->key - mean, end->value - mean) - sd2) < 1e-9);
    const auto side = ellipse->data()->at(24);  // a quarter turn: across the diagonal
    QVERIFY(std::fabs(std::hypot(side->key - mean, side->value - mean) - sd1) < 1e-9);
  }
};

QTEST_MAIN(StandardHrvViewTest)
#include "standard_hrv_view_qtest.moc"
