// The report's section of standard figures: between the variability row and the
// diagnosis when the figures are given, with the method and every figure (a
// missing one "—" with its reason); the page as before without them.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "analysis/StandardHrv.h"
#include "report/ReportPage.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

report::PageLog Render(const report::ReportInputs& in) {
  QImage image(report::kPageWidth, report::kPageHeight, QImage::Format_RGB888);
  QPainter p(&image);
  report::PageLog log;
  report::RenderPage(p, 96, in, &log);
  return log;
}

bool Drawn(const report::PageLog& log, const QString& text, const QRect& inside) {
  for (const auto& t : log.texts) {
    if (t.text == text && inside.contains(t.topLeft)) return true;
  }
  return false;
}

}  // namespace

class StandardReportTest : public QObject {
  Q_OBJECT

 private slots:
  void theSectionGoesAboveTheDiagnosis() {
    // Ten minutes at 75 per minute with a breathing rhythm.
    std::vector<double> times, rr;
    double t = 0.0;
    while (t < 600.0) {
      const double v = 0.8 + 0.03 * std::sin(2.0 * 3.14159265358979 * 0.25 * t);
      times.push_back(t += v);
      rr.push_back(v);
    }
    const StandardHrvResult figures = ComputeStandardHrv(times, rr, StandardHrvSettings::For(HrvPreset::TaskForce));
    report::ReportInputs in;
    in.now = QDateTime(QDate(2026, 12, 15), QTime(12, 0, 0));
    const report::PageLog before = Render(in);
    QVERIFY(before.standardSection.isEmpty());
    in.standard = &figures;
    const report::PageLog after = Render(in);

    const QRect box = after.standardSection;
    QVERIFY(!box.isEmpty());
    QCOMPARE(box.top(), before.sections[report::kScatter].bottom() + 1 + 10);
    QVERIFY(after.sections[report::kDiagnosis].top() > box.bottom());
    QCOMPARE(after.sections[report::kDiagnosis].bottom(), before.sections[report::kDiagnosis].bottom());
    for (int s = 0; s < report::kDiagnosis; ++s) QCOMPARE(after.sections[s], before.sections[s]);

    QVERIFY(Drawn(after, QString::fromUtf16(report::kStandardTitle), box));
    QVERIFY(Drawn(after, QStringLiteral("Метод анализа: ") + QString::fromStdString(StandardSettingsText(figures.settings)), box));
    QVERIFY(Drawn(after, QStringLiteral("SDANN, мс: — (фрагмент короче 1 ч)"), box));
    const StandardIndex& rmssd = *figures.Find("rmssd");
    QVERIFY(Drawn(after, QStringLiteral("RMSSD, мс: ") + QString::fromStdString(StandardValueText(rmssd)), box));
    // Every figure has its line in the section.
    int lines = 0;
    for (const auto& text : after.texts) lines += box.contains(text.topLeft) ? 1 : 0;
    QCOMPARE(lines, 2 + static_cast<int>(figures.indexes.size()));
  }
};

QTEST_MAIN(StandardReportTest)
#include "standard_report_qtest.moc"
