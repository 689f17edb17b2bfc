// The report's own graphs of a long fragment: a trace of far more points than
// pixel columns is drawn as solidly as through every point, and a day's
// scatter diagram keeps the PDF small.
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "analysis/IndexTable.h"
#include "report/FragmentGraphs.h"
#include "report/ReportPage.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

const QColor kWave(0x1F, 0x4E, 0x9A);

bool IsTrace(QRgb c) {
  return std::abs(qRed(c) - kWave.red()) < 12 && std::abs(qGreen(c) - kWave.green()) < 12 &&
         std::abs(qBlue(c) - kWave.blue()) < 12;
}

}  // namespace

class FragmentGraphsTest : public QObject {
  Q_OBJECT

private slots:
  // A day of intervals swinging between two lengths at every beat: the trace
  // is a band, and every pixel inside it is the trace's colour, as when the
  // stroke went through every point.
  void denseTraceIsASolidBand() {
    const int points = 110000;
    report::FragmentGraphs graphs;
    for (int i = 0; i < points; ++i) graphs.rhythm.emplace_back(i * 0.8, i % 2 ? 0.9 : 0.7);
    report::ReportInputs in;
    graphs.Install(in);
    QImage image(1000, 260, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter p(&image);
      in.rhythmogram(p, image.rect(), 96);
    }
    // The band: rows and columns holding the trace's colour.
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (IsTrace(image.pixel(x, y))) {
          top = std::min(top, y), bottom = std::max(bottom, y);
          left = std::min(left, x), right = std::max(right, x);
        }
    QVERIFY(bottom - top > 100);
    QVERIFY(right - left > 800);
    int gaps = 0;
    for (int y = top + 3; y <= bottom - 3; ++y)
      for (int x = left + 3; x <= right - 3; ++x) gaps += !IsTrace(image.pixel(x, y));
    QCOMPARE(gaps, 0);
  }

  // A day: a hundred thousand points in the scatter diagram, and the PDF of
  // the page is still well under a megabyte, with the cloud drawn.
  void dayReportPdfIsSmall() {
    report::FragmentGraphs graphs;
    uint32_t noise = 7;
    double t = 0, previous = 0.8;
    for (int i = 0; i < 110000; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const double rr = 0.8 + 0.08 * std::sin(i * 0.001) + 0.05 * ((noise >> 8) / 16777216.0 - 0.5);
      t += rr;
      graphs.rhythm.emplace_back(t, rr);
      graphs.scatter.emplace_back(previous, rr);
      previous = rr;
    }
    report::ReportInputs in;
    in.programTitle = QStringLiteral("Kavenor");
    graphs.Install(in);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.pdf"));
    QVERIFY(report::WritePdf(path, 96, in, QStringLiteral("Kavenor - Отчет")));
    QVERIFY2(QFileInfo(path).size() < 1000000, qPrintable(QString::number(QFileInfo(path).size())));

    // The same cloud on the page image: many distinct dots.
    QImage page = report::MakePageImage(96);
    {
      QPainter p(&page);
      report::PageLog log;
      report::RenderPage(p, 96, in, &log);
      const QRect c = log.content[report::kScatter];
      int dark = 0;
      for (int y = c.top(); y < c.bottom(); ++y)
        for (int x = c.left(); x < c.right(); ++x) dark += IsTrace(page.pixel(x, y));
      QVERIFY2(dark > 2000, qPrintable(QString::number(dark)));
    }
  }
};

QTEST_MAIN(FragmentGraphsTest)
#include "fragment_graphs_qtest.moc"
