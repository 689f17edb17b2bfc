// The pulse-indexes view on simulated records: markers placed with the buttons
// and the mouse, the grid against the analysis library's table, markers out of
// order, the patient's height, results forgotten for another record, resizing
// and leaving, and the graph drawn for the report.
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

#include "SimRecord.h"
#include "analysis/AnalysisResults.h"
#include "analysis/PulseIndexes.h"
#include "storage/PGFiles.h"
#include "views/PulseIndexesForm.h"

namespace {

QString Q(const MString& text) { return QString(reinterpret_cast<const QChar*>(text.Text()), text.Length()); }

QList<QPair<QString, QString>> Entries(const MVarArray& table) {
  QList<QPair<QString, QString>> out;
  for (int i = 0; i < table.Count(); ++i) {
    const MVarArray& e = *table.At(i);
    const int32_t v = e.IndexOf(MVariant(u"Val"));
    out.append({Q(e.Key().ToString()), v >= 0 ? Q(e.At(v)->Value().ToString()) : QString()});
  }
  return out;
}

QList<QPair<QString, QString>> GridRows(QTableWidget* grid) {
  QList<QPair<QString, QString>> out;
  for (int row = 0; row < grid->rowCount(); ++row)
    out.append({grid->item(row, 0)->text(), grid->item(row, 1)->text()});
  return out;
}

// The record's signal at time t, interpolated between its samples.
double SignalAt(PGFiles& record, double t) {
  record.SeekTime(t - 0.05);
  double values[32], times[32];
  const int n = record.ReadSamples(values, times, 32);
  for (int i = 0; i + 1 < n; ++i)
    if (times[i] <= t && t <= times[i + 1])
      return values[i] + (values[i + 1] - values[i]) * (t - times[i]) / (times[i + 1] - times[i]);
  return NAN;
}

}  // namespace

class PulseIndexesViewTest : public QObject {
  Q_OBJECT

 private:
  recfixture::TempDir dir_;
  std::string withHeight_;
  std::string withoutHeight_;

  static constexpr double kStart = 100.0;
  static constexpr double kEnd = 101.2;

  struct Rig {
    PGFiles record;
    AnalysisResults results;
    TPulseIndexesForm form{record, results};
    explicit Rig(const std::string& path) {
      record.Open(MString::FromUtf8(path));
      form.resize(1000, 600);
      form.show();
    }
    QWidget* Box() { return form.findChild<QWidget*>(QStringLiteral("MainPB")); }
    QTableWidget* Grid() { return form.findChild<QTableWidget*>(QStringLiteral("ResSG")); }
    QPushButton* Button(int i) { return form.findChild<QPushButton*>(QStringLiteral("B%1Button").arg(i + 1)); }
    int Y() { return Box()->height() / 2; }
    // Presses at one column, drags to another and lets go.
    void Drag(int from, int to) {
      QTest::mousePress(Box(), Qt::LeftButton, {}, QPoint(from, Y()));
      QMouseEvent move(QEvent::MouseMove, QPointF(to, Y()), Box()->mapToGlobal(QPointF(to, Y())), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(Box(), &move);
      QTest::mouseRelease(Box(), Qt::LeftButton, {}, QPoint(to, Y()));
    }
    // Places marker i at a fraction of the trace's width with its button and
    // the mouse.
    void Place(int i, double fraction) {
      if (!Button(i)->isChecked()) Button(i)->click();
      const QRect& trace = form.TraceArea();
      const int x = trace.left() + static_cast<int>(fraction * trace.width());
      Drag((trace.left() + x) / 2, x);
    }
    void SelectNone() {
      for (int i = 0; i < TPulseIndexesForm::kMarkers; ++i)
        if (Button(i)->isChecked()) Button(i)->click();
    }
  };

 private slots:
  void initTestCase() {
    withHeight_ = dir_.File("height.pwv");
    withoutHeight_ = dir_.File("noheight.pwv");
    QVERIFY(simrecord::Make(withHeight_, 120.0, {{"PatHeight", "170"}}));
    QVERIFY(simrecord::Make(withoutHeight_, 120.0));
  }

  void markersPlacedInOrderFillTheGrid() {
    Rig rig(withHeight_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    rig.form.ShowPulseIndexes(kStart, kEnd);
    // All markers still lie at time 0: no indexes.
    QCOMPARE(rig.Grid()->rowCount(), 0);
    QCOMPARE(rig.Grid()->horizontalHeaderItem(0)->text(), QStringLiteral("Параметр"));

    const double fractions[5] = {0.05, 0.2, 0.4, 0.55, 0.9};
    for (int i = 0; i < 5; ++i) {
      rig.Place(i, fractions[i]);
      QCOMPARE(rig.form.SelectedMarker(), i);
      for (int j = 0; j < 5; ++j) QCOMPARE(rig.Button(j)->isChecked(), j == i);
      QCOMPARE(rig.Grid()->rowCount() > 0, i == 4);
    }
    // The grid lists the library's table for these markers.
    MVarArray expected;
    double times[5], amplitudes[5];
    for (int i = 0; i < 5; ++i) {
      times[i] = rig.form.MarkerTime(i);
      amplitudes[i] = rig.form.MarkerAmplitude(i);
    }
    ComputePulseIndexes(expected, times, amplitudes, 170);
    QVERIFY(expected.Count() >= 19);
    QCOMPARE(Entries(rig.results.PulseTable()), Entries(expected));
    QCOMPARE(GridRows(rig.Grid()), Entries(expected));
    // Released, the markers stay exactly where they were.
    rig.SelectNone();
    QCOMPARE(rig.form.SelectedMarker(), -1);
    for (int i = 0; i < 5; ++i) {
      QVERIFY(std::fabs(rig.form.MarkerTime(i) - times[i]) < 1e-6);
      QCOMPARE(rig.form.MarkerAmplitude(i), amplitudes[i]);
    }

    // Each marker stands at the time under its column (the curve ends with the
    // last sample up to the fragment's end), on the curve.
    const double secondsPerPixel = (kEnd - kStart) / rig.form.TraceArea().width();
    for (int i = 0; i < 5; ++i) {
      const double t = rig.form.MarkerTime(i);
      QVERIFY2(std::fabs(t - (kStart + fractions[i] * (kEnd - kStart))) < 0.01 + 3 * secondsPerPixel,
               qPrintable(QString::number(t)));
      const double a = SignalAt(rig.record, t);
      QVERIFY2(std::fabs(rig.form.MarkerAmplitude(i) - a) < 0.08,
               qPrintable(QStringLiteral("%1 %2").arg(rig.form.MarkerAmplitude(i)).arg(a)));
    }


    QCOMPARE(rig.Grid()->item(0, 0)->text(), QStringLiteral("ИЖ, м/с"));
    bool number = false;
    rig.Grid()->item(0, 1)->text().toInt(&number);
    QVERIFY(number);

    // Letting go without a marker selected computes the same table again.
    rig.Drag(10, 200);
    QCOMPARE(GridRows(rig.Grid()), Entries(expected));

    // B3 dragged left of B2 empties the table; back again fills it.
    rig.Place(2, 0.1);
    QCOMPARE(rig.Grid()->rowCount(), 0);
    QCOMPARE(rig.results.PulseTable().Count(), 0);
    rig.Place(2, 0.4);
    QCOMPARE(GridRows(rig.Grid()), Entries(expected));

    // The markers survive another showing; a new record's results are gone.
    rig.SelectNone();
    rig.form.ShowPulseIndexes(kStart, kEnd);
    QCOMPARE(GridRows(rig.Grid()), Entries(expected));
    rig.form.ClearResults();
    QCOMPARE(rig.Grid()->rowCount(), 0);
    QCOMPARE(rig.results.PulseTable().Count(), 0);
  }

  // Markers belong to the wave they were placed on: another fragment or
  // record puts them back, and the indexes wait for all five on the new one.
  void markersOfAnotherFragmentOrRecordAreNotMeasured() {
    Rig rig(withHeight_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    const double fractions[5] = {0.05, 0.2, 0.4, 0.55, 0.9};
    const auto placeAll = [&] {
      for (int i = 0; i < 5; ++i) rig.Place(i, fractions[i]);
      rig.SelectNone();
      QVERIFY(rig.Grid()->rowCount() >= 19);
    };
    const auto putBack = [&](const char* what) {
      for (int i = 0; i < 5; ++i) {
        QVERIFY2(!rig.form.Placed(i), what);
        QCOMPARE(rig.form.MarkerTime(i), 0.0);
      }
      QCOMPARE(rig.Grid()->rowCount(), 0);
      QCOMPARE(rig.results.PulseTable().Count(), 0);
    };
    rig.form.ShowPulseIndexes(kStart, kEnd);
    placeAll();
    rig.form.ShowPulseIndexes(kStart + 10.0, kEnd + 10.0);
    putBack("another fragment");
    // The empty grid says why.
    auto* hint = rig.form.findChild<QLabel*>(QStringLiteral("MarkersHint"));
    QVERIFY(hint != nullptr && hint->isVisible());
    QVERIFY2(hint->text().endsWith(QStringLiteral("Не поставлены: B1, B2, B3, B4, B5")), qPrintable(hint->text()));
    const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
    if (!folder.isEmpty()) QVERIFY(rig.form.grab().save(QString::fromLocal8Bit(folder) + "/pulse-put-back.png"));

    placeAll();
    rig.form.ClearResults();
    putBack("another record");
    rig.form.ShowPulseIndexes(kStart + 10.0, kEnd + 10.0);
    putBack("the same times on another record");

    // Four markers on the wave and B1 never placed (still at time 0, before
    // all others): no table, although the times are in order.
    for (int i = 1; i < 5; ++i) rig.Place(i, fractions[i]);
    rig.SelectNone();
    QCOMPARE(rig.Grid()->rowCount(), 0);
    QCOMPARE(rig.results.PulseTable().Count(), 0);
    QVERIFY(hint->text().endsWith(QStringLiteral(": B1")));
    rig.Place(0, fractions[0]);
    QVERIFY(rig.Grid()->rowCount() >= 19);
    QVERIFY(!hint->isVisible());

    // The automatic proposal belongs to its fragment too.
    rig.form.ShowPulseIndexes(60.0, 75.0);
    QVERIFY(rig.form.PlacePointsAutomatically());
    QVERIFY(rig.form.ContourTable().Count() > 0);
    for (int i = 0; i < 5; ++i) QVERIFY(rig.form.Placed(i) && rig.form.PlacedAutomatically(i));
    QVERIFY(rig.Grid()->rowCount() >= 19);
    rig.form.ShowPulseIndexes(kStart, kEnd);
    putBack("after a proposal");
    QCOMPARE(rig.form.ContourTable().Count(), 0);
    for (int i = 0; i < 5; ++i) QVERIFY(!rig.form.PlacedAutomatically(i));
  }

  void withoutAHeightTheStiffnessIndexAsksForIt() {
    Rig rig(withoutHeight_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    rig.form.ShowPulseIndexes(kStart, kEnd);
    const double fractions[5] = {0.05, 0.2, 0.4, 0.55, 0.9};
    for (int i = 0; i < 5; ++i) rig.Place(i, fractions[i]);
    QVERIFY(rig.Grid()->rowCount() >= 19);
    QCOMPARE(rig.Grid()->item(0, 1)->text(), QStringLiteral("Рост пациента?"));
  }

  void resizingOrLeavingReleasesTheMarker() {
    Rig rig(withoutHeight_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    rig.form.ShowPulseIndexes(kStart, kEnd);
    rig.Place(1, 0.3);
    const double placed = rig.form.MarkerTime(1);
    rig.form.resize(900, 500);
    QTRY_COMPARE(rig.Box()->width() < 800, true);
    QCOMPARE(rig.form.SelectedMarker(), -1);
    QVERIFY(!rig.Button(1)->isChecked());
    // Fixed where it was: the marker keeps its time on the new width.
    QVERIFY(std::fabs(rig.form.MarkerTime(1) - placed) < 1e-6);

    rig.Button(3)->click();
    QCOMPARE(rig.form.SelectedMarker(), 3);
    rig.form.LeavePanel();
    QCOMPARE(rig.form.SelectedMarker(), -1);
    QVERIFY(!rig.Button(3)->isChecked());
    rig.form.SelectMarker(7);  // out of range: ignored
    QCOMPARE(rig.form.SelectedMarker(), -1);
  }

  void drawsIntoARectangleAndRestoresTheScreen() {
    Rig rig(withHeight_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    rig.form.ShowPulseIndexes(kStart, kEnd);
    const double fractions[5] = {0.05, 0.2, 0.4, 0.55, 0.9};
    for (int i = 0; i < 5; ++i) rig.Place(i, fractions[i]);
    double before[5];
    for (int i = 0; i < 5; ++i) before[i] = rig.form.MarkerTime(i);
    for (int dpi : {96, 300}) {
      QImage page(1200, 800, QImage::Format_RGB32);
      page.fill(QColor(1, 2, 3));
      const QRect rect(100, 100, 800, 400);
      {
        QPainter painter(&page);
        rig.form.DrawInto(painter, rect, dpi);
      }
      QCOMPARE(page.pixelColor(99, 300), QColor(1, 2, 3));
      QCOMPARE(page.pixelColor(900, 300), QColor(1, 2, 3));
      QCOMPARE(page.pixelColor(500, 99), QColor(1, 2, 3));
      QCOMPARE(page.pixelColor(500, 500), QColor(1, 2, 3));
      int red = 0, black = 0;
      for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); y += 2) {
          const QColor c = page.pixelColor(x, y);
          if (c == QColor(255, 0, 0)) ++red;
          if (c == QColor(0, 0, 0)) ++black;
        }
      QVERIFY2(red > 300, qPrintable(QString::number(red)));
      QVERIFY2(black > 300, qPrintable(QString::number(black)));  // markers
    }
    // The screen shows the fragment again with the markers where they were.
    for (int i = 0; i < 5; ++i) QCOMPARE(rig.form.MarkerTime(i), before[i]);
    rig.Place(4, 0.9);
    QCOMPARE(rig.Grid()->rowCount() >= 19, true);
  }

  void aTornRecordShowsWhatItHolds() {
    QFile original(QString::fromStdString(withHeight_));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray torn = original.readAll().left(static_cast<int>(original.size() / 2));
    const std::string path = dir_.File("torn.pwv");
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(torn);
    file.close();
    Rig rig(path);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    // Before the tear the wave is there; beyond it, nothing and no harm.
    for (double start : {20.0, 100.0}) {
      rig.form.ShowPulseIndexes(start, start + 1.2);
      const double fractions[5] = {0.05, 0.2, 0.4, 0.55, 0.9};
      for (int i = 0; i < 5; ++i) rig.Place(i, fractions[i]);
      QVERIFY(rig.Grid()->rowCount() >= 19);
    }
    rig.record.CloseWithoutSaving();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == torn);
  }

  // The amplitude labels stand beside the trace, inside the box, and the
  // curve stays between them (they were written over both of its ends).
  void axisLabelsStandBesideTheTrace() {
    Rig rig(withHeight_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    rig.form.ShowPulseIndexes(kStart, kEnd);
    const QImage shot = rig.Box()->grab().toImage();
    QFont font = rig.form.font();
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    const int labels = metrics.horizontalAdvance(QStringLiteral("-0.0000"));
    int reds = 0, leftmost = shot.width(), rightmost = -1;
    int darkLeft = 0, darkRight = 0;
    // The time labels take the top and bottom rows.
    for (int y = 3 * metrics.height(); y < shot.height() - 3 * metrics.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 180 && c.green() < 90 && c.blue() < 90) {
          ++reds;
          leftmost = std::min(leftmost, x);
          rightmost = std::max(rightmost, x);
        }
        if (c.red() < 90 && c.green() < 90 && c.blue() < 90) {
          if (x < labels) ++darkLeft;
          if (x >= shot.width() - labels) ++darkRight;
        }
      }
    }
    QVERIFY(reds > 100);
    QVERIFY2(leftmost > labels && rightmost < shot.width() - 1 - labels,
             qPrintable(QStringLiteral("curve %1..%2 of %3, labels %4 wide")
                            .arg(leftmost).arg(rightmost).arg(shot.width()).arg(labels)));
    QVERIFY2(darkLeft > 50 && darkRight > 50, qPrintable(QStringLiteral("%1 %2").arg(darkLeft).arg(darkRight)));
    QVERIFY(rig.Box()->rect().contains(rig.form.TraceArea()));
  }

  // The time labels are written whole, whatever the width puts a grid line
  // near an end of the trace: no label ink in the trace's outermost columns.
  void timeLabelsStayWithinTheTrace() {
    Rig rig(withHeight_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    QFont font = rig.form.font();
    font.setPointSize(8);
    const int band = 3 * QFontMetrics(font).height();
    int labelled = 0;
    for (int width = 900; width < 1100; width += 5) {
      rig.form.resize(width, 600);
      QCoreApplication::processEvents();
      rig.form.ShowPulseIndexes(kStart, kEnd);
      const QImage shot = rig.Box()->grab().toImage();
      const QRect trace = rig.form.TraceArea();
      int dark = 0;
      for (int y = 0; y < band; ++y) {
        for (int x = trace.left(); x <= trace.right(); ++x) {
          if (qGray(shot.pixel(x, y)) >= 128) continue;
          ++dark;
          const bool outermost = x <= trace.left() + 1 || x >= trace.right() - 1;
          QVERIFY2(!outermost, qPrintable(QStringLiteral("label ink at %1,%2 of the trace %3..%4, the view %5 wide")
                                              .arg(x)
                                              .arg(y)
                                              .arg(trace.left())
                                              .arg(trace.right())
                                              .arg(width)));
        }
      }
      labelled += dark > 0;
    }
    QCOMPARE(labelled, 40);
  }

  void aFragmentWithoutLengthDrawsNothing() {
    Rig rig(withHeight_);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    rig.form.ShowPulseIndexes(50.0, 50.0);
    rig.form.ShowPulseIndexes(60.0, 40.0);
    QCOMPARE(rig.Grid()->rowCount(), 0);
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    rig.form.DrawInto(painter, image.rect(), 96);
  }
};

QTEST_MAIN(PulseIndexesViewTest)
#include "pulse_indexes_view_qtest.moc"
