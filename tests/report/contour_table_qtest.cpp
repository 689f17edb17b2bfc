// The contour table of the automatic placement on the report page: drawn above
// the diagnosis, which moves down under it, and absent with no placement, the
// page then laid out as before.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "analysis/ContourPoints.h"
#include "analysis/IndexTable.h"
#include "report/ReportPage.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct Rendered {
  QImage image;
  report::PageLog log;
};

Rendered Render(const report::ReportInputs& in) {
  Rendered r;
  r.image = QImage(report::kPageWidth, report::kPageHeight, QImage::Format_RGB888);
  QPainter p(&r.image);
  report::RenderPage(p, 96, in, &r.log);
  return r;
}

const report::DrawnText* Find(const report::PageLog& log, const QString& text) {
  for (const auto& t : log.texts)
    if (t.text == text) return &t;
  return nullptr;
}

report::ReportInputs Inputs() {
  report::ReportInputs in;
  in.patient.name = QStringLiteral("Пациент");
  in.diagnosisText = QStringLiteral("{Норма} Без отклонений");
  in.now = QDateTime(QDate(2026, 12, 15), QTime(12, 0, 0));
  return in;
}

}  // namespace

class ContourTableTest : public QObject {
  Q_OBJECT

 private slots:
  void drawnAboveTheDiagnosis() {
    const Rendered plain = Render(Inputs());
    QVERIFY(plain.log.contour.isEmpty());
    QVERIFY(!Find(plain.log, QString::fromUtf16(report::kContourTitle)));

    MVarArray table;
    ContourIndexes ix;
    ix.ba = {-0.8, true, {}};
    ix.stiffness = {7.25, true, {}};
    ix.reflection = {55.0, true, {}};
    PublishContourIndexes(table, ix);
    indextable::Add(table, MString(u"Расстановка точек"), MVariant(u"B1 авто, B2 вручную"), MString(u"-"),
                    MString(u"Как расставлены точки"));
    report::ReportInputs in = Inputs();
    in.contourTable = &table;
    const Rendered r = Render(in);
    const QRect box = r.log.contour;
    QVERIFY(!box.isEmpty());
    // Where the diagnosis started, the contour table starts; the diagnosis
    // follows 10 pixels under it, everything above stays.
    QCOMPARE(box.top(), plain.log.sections[report::kDiagnosis].top());
    QCOMPARE(r.log.sections[report::kDiagnosis].top(), box.bottom() + 1 + 10);
    for (int s = 0; s < report::kDiagnosis; ++s) QCOMPARE(r.log.sections[s], plain.log.sections[s]);
    const report::DrawnText* title = Find(r.log, QString::fromUtf16(report::kContourTitle));
    QVERIFY(title && title->bold);
    QCOMPARE(title->topLeft.y(), box.top());
    // Every entry in its row, a missing value as a dash.
    for (const char16_t* text : {u"b/a", u"-0.8", u"SI, м/с", u"7.25", u"c/a", u"\u2014", u"B1 авто, B2 вручную"}) {
      const report::DrawnText* t = Find(r.log, QString::fromUtf16(text));
      QVERIFY2(t, qPrintable(QString::fromUtf16(text)));
      QVERIFY(box.contains(t->topLeft));
    }
    const report::DrawnText* diagnosis = Find(r.log, QStringLiteral("{Норма} "));
    QVERIFY(diagnosis);
    QVERIFY(diagnosis->topLeft.y() > box.bottom());
    // Framed: the content's bottom edge is black.
    QCOMPARE(r.image.pixel(box.left() + 5, box.bottom()), qRgb(0, 0, 0));
  }
};

QTEST_MAIN(ContourTableTest)
#include "contour_table_qtest.moc"
