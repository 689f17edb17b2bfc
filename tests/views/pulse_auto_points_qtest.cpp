// Automatic placement in the pulse-indexes view, through the controls' object
// names: the five markers proposed on a single beat and on a fragment's
// average beat against the generated wave's true points, a marker moved by
// hand and said so in the grid, a fragment without a whole wave, and the
// results forgotten for another record.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

#include "SimRecord.h"
#include "analysis/AnalysisResults.h"
#include "analysis/ContourTruth.h"
#include "analysis/IndexTable.h"
#include "analysis/PulseIndexes.h"
#include "storage/PGFiles.h"
#include "views/PulseIndexesForm.h"

namespace {

constexpr double kSeconds = 120.0;
constexpr double kTolerance = 0.020;

// The simulated record's own wave (tests/views/SimRecord.h) and its true points.
const contourtruth::Truth& Truth() {
  static const contourtruth::Truth truth = [] {
    PulseWaveSettings settings;
    settings.meanRate = 72.0;
    settings.seed = 7;
    return contourtruth::Truth(settings, kSeconds + 1.0);
  }();
  return truth;
}

// The true beat whose onset lies nearest t.
const contourtruth::TruePoints& BeatNear(double t) {
  const contourtruth::TruePoints* best = &Truth().Points().front();
  for (const contourtruth::TruePoints& p : Truth().Points())
    if (std::fabs(p.times[0] - t) < std::fabs(best->times[0] - t)) best = &p;
  return *best;
}

QString Cell(QTableWidget* grid, const QString& name) {
  for (int row = 0; row < grid->rowCount(); ++row)
    if (grid->item(row, 0) && grid->item(row, 0)->text() == name) return grid->item(row, 1)->text();
  return QString();
}

}  // namespace

class PulseAutoPointsTest : public QObject {
  Q_OBJECT

 private:
  recfixture::TempDir dir_;
  std::string path_;

  struct Rig {
    PGFiles record;
    AnalysisResults results;
    TPulseIndexesForm form{record, results};
    explicit Rig(const std::string& path) {
      record.Open(MString::FromUtf8(path));
      form.resize(1100, 700);
      form.show();
    }
    QWidget* Box() { return form.findChild<QWidget*>(QStringLiteral("MainPB")); }
    QTableWidget* Grid() { return form.findChild<QTableWidget*>(QStringLiteral("ResSG")); }
    QPushButton* Auto() { return form.findChild<QPushButton*>(QStringLiteral("AutoPointsBtn")); }
    QPushButton* Button(int i) { return form.findChild<QPushButton*>(QStringLiteral("B%1Button").arg(i + 1)); }
    QWidget* Child(const char* name) { return form.findChild<QWidget*>(QString::fromLatin1(name)); }
  };

 private slots:
  void initTestCase() {
    path_ = dir_.File("pulse.pwv");
    QVERIFY(simrecord::Make(path_, kSeconds, {{"PatHeight", "170"}}));
  }

  void singleBeatMarkersLandOnTheTruePoints() {
    Rig rig(path_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    for (size_t k : {20u, 45u, 70u}) {
      const contourtruth::TruePoints& p = Truth().Points()[k];
      const double cycle = p.times[4] - p.times[0];
      rig.form.ShowPulseIndexes(p.times[0] - 0.1 * cycle, p.times[4] + 0.1 * cycle);
      QVERIFY(rig.Auto());
      rig.Auto()->click();
      QVERIFY(rig.form.Contour().proposal.ok);
      QVERIFY(rig.form.Contour().single);
      for (int i = 0; i < 5; ++i) {
        QVERIFY2(std::fabs(rig.form.MarkerTime(i) - p.times[i]) < kTolerance,
                 qPrintable(QStringLiteral("B%1 %2 %3").arg(i + 1).arg(rig.form.MarkerTime(i)).arg(p.times[i])));
        QVERIFY(rig.form.PlacedAutomatically(i));
      }
      // The markers' indexes fill the grid, the placement said after them.
      QVERIFY(rig.results.PulseTable().Count() >= 19);
      QCOMPARE(Cell(rig.Grid(), QStringLiteral("Расстановка точек")),
               QStringLiteral("B1–B5 авто"));
      QCOMPARE(Cell(rig.Grid(), QStringLiteral("Волн в средней ПВ")), QStringLiteral("1"));
      QVERIFY(!rig.Child("AverageBeatPB")->isVisible());
    }
  }

  void averageBeatOfAFragmentAndAMarkerMovedByHand() {
    Rig rig(path_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    rig.form.ShowPulseIndexes(60.0, 75.0);
    rig.Auto()->click();
    const FragmentContour& c = rig.form.Contour();
    QVERIFY(c.proposal.ok);
    QVERIFY(!c.single);
    QVERIFY(c.average.used >= 14);
    QTRY_VERIFY(rig.Child("AverageBeatPB")->isVisible());
    QVERIFY(rig.Child("SdppgPB")->isVisible());
    // Laid on the beat most like the average: its onset and peak where that
    // beat has them.
    const contourtruth::TruePoints& p = BeatNear(c.average.referenceOnset);
    QVERIFY(std::fabs(rig.form.MarkerTime(0) - p.times[0]) < kTolerance);
    QVERIFY(std::fabs(rig.form.MarkerTime(1) - p.times[1]) < kTolerance);
    for (int i = 1; i < 5; ++i) QVERIFY(rig.form.MarkerTime(i) > rig.form.MarkerTime(i - 1));
    // The indexes are the library's for the markers where they stand.
    double times[5], amplitudes[5];
    for (int i = 0; i < 5; ++i) {
      times[i] = rig.form.MarkerTime(i);
      amplitudes[i] = rig.form.MarkerAmplitude(i);
    }
    MVarArray expected;
    ComputePulseIndexes(expected, times, amplitudes, 170);
    QCOMPARE(rig.results.PulseTable().Count(), expected.Count());
    QCOMPARE(rig.Grid()->rowCount(), expected.Count() + rig.form.ContourTable().Count());
    bool number = false;
    Cell(rig.Grid(), QStringLiteral("b/a")).toDouble(&number);
    QVERIFY(number);
    QCOMPARE(Cell(rig.Grid(), QStringLiteral("Волн в средней ПВ")), QString::number(c.average.used));
    // A notch and a diastolic peak of the wave's own: no caution on the points.
    QCOMPARE(rig.form.findChild<QLabel*>(QStringLiteral("AutoPointsInfo"))->text(),
             QStringLiteral("Точки предложены на средней волне из %1 уд.").arg(c.average.used));

    // B3 moved by hand: the grid says so, the others stay automatic.
    rig.Button(2)->click();
    const int y = rig.Box()->height() / 2;
    const QRect& trace = rig.form.TraceArea();
    const int x = trace.left() + static_cast<int>((times[2] + 0.03 - 60.0) / 15.0 * trace.width());
    QTest::mousePress(rig.Box(), Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseRelease(rig.Box(), Qt::LeftButton, {}, QPoint(x, y));
    QVERIFY(!rig.form.PlacedAutomatically(2));
    QVERIFY(rig.form.PlacedAutomatically(3));
    QCOMPARE(Cell(rig.Grid(), QStringLiteral("Расстановка точек")),
             QStringLiteral("вручную: B3; авто: B1, B2, B4, B5"));
    QCOMPARE(indextable::Value(rig.form.ContourTable(), MString(u"Расстановка точек")).ToString().Utf8(),
             "вручную: B3; авто: B1, B2, B4, B5");

    // Another record: the proposal is forgotten with the results.
    rig.form.ClearResults();
    QCOMPARE(rig.form.ContourTable().Count(), 0);
    QCOMPARE(rig.Grid()->rowCount(), 0);
    QVERIFY(!rig.form.PlacedAutomatically(0));
    QVERIFY(!rig.Child("AverageBeatPB")->isVisible());
  }

  void aFragmentWithoutAWholeWaveLeavesTheMarkers() {
    Rig rig(path_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    rig.form.ShowPulseIndexes(30.0, 30.4);
    rig.Auto()->click();
    QVERIFY(!rig.form.Contour().proposal.ok);
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(rig.form.MarkerTime(i), 0.0);
      QVERIFY(!rig.form.PlacedAutomatically(i));
    }
    QCOMPARE(rig.form.findChild<QLabel*>(QStringLiteral("AutoPointsInfo"))->text(),
             QStringLiteral("Точки не найдены: во фрагменте нет целой пульсовой волны"));
    QCOMPARE(rig.Grid()->rowCount(), 0);
  }
};

QTEST_MAIN(PulseAutoPointsTest)
#include "pulse_auto_points_qtest.moc"
