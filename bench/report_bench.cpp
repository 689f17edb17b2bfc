// Rendering the whole report page at 1200 × 1700: "Автодиагностика" re-renders
// it on a click, so it must stay well under 200 ms. Full tables (the pulse-wave
// and variability indexes with long descriptions), a diagnosis text of several
// wrapped lines and five graphs of a 10-minute fragment.
#include "report/FragmentGraphs.h"
#include "report/ReportPage.h"

#include "analysis/IndexTable.h"
#include "core/MVariant.h"
#include "core/qt/QtText.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace {

void EnsureGuiApp() {
  static QGuiApplication* app = [] {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "report_bench";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

void FillTable(MVarArray& table, int rows, const char* prefix) {
  indextable::Reset(table);
  for (int i = 0; i < rows; ++i)
    indextable::Add(
        table, ToMString(QStringLiteral("%1 %2, мс").arg(QString::fromUtf8(prefix)).arg(i)), MVariant(12.5 * i),
        MString(u"30–100"),
        ToMString(QStringLiteral("Описание показателя, достаточно длинное, чтобы быть обрезанным на девяностом "
                                 "символе и получить многоточие")));
}

void BM_RenderReportPage(benchmark::State& state) {
  EnsureGuiApp();
  MVarArray pulse, hrv;
  FillTable(pulse, 21, "ИЖ");
  FillTable(hrv, 21, "SDNN");
  report::FragmentGraphs graphs;
  double t = 0;
  for (int i = 0; i < 700; ++i) {  // 10 minutes of beats
    const double rr = 0.85 + 0.05 * std::sin(i * 0.6) + 0.02 * std::sin(i * 0.13);
    t += rr;
    graphs.rhythm.emplace_back(t, rr);
    if (i > 0) graphs.scatter.emplace_back(graphs.rhythm[i - 1].y(), rr);
  }
  for (int k = 14; k <= 20; ++k) graphs.bins.emplace_back(k * 0.05, 40.0 * (4 - std::abs(k - 17)));
  for (int i = 1; i <= 200; ++i) graphs.spectrum.emplace_back(i * 0.0025, 0.01 / (1 + std::pow((i - 40) / 4.0, 2)));
  for (int i = 0; i < 100; ++i) graphs.pulse.emplace_back(i * 0.01, std::sin(i * 0.06));
  report::ReportInputs in;
  in.patient.name = QStringLiteral("Иванов Иван Иванович");
  in.patient.age = QStringLiteral("45");
  in.pulseTable = &pulse;
  in.variabilityTable = &hrv;
  in.programTitle = QStringLiteral("Kavenor");
  in.diagnosisText = (QStringLiteral("{Диагноз} ") + QStringLiteral("описание диагноза ").repeated(30) +
                      QStringLiteral("\r\n"))
                         .repeated(4);
  graphs.Install(in);
  QImage page = report::MakePageImage(96);
  for (auto _ : state) {
    QPainter p(&page);
    report::RenderPage(p, 96, in);
    p.end();
    benchmark::DoNotOptimize(page.constBits());
  }
}
BENCHMARK(BM_RenderReportPage)->Unit(benchmark::kMillisecond);

// With KAVENOR_BENCH_OUT set, the last file written is kept there to be
// looked at.
void Keep(const QString& path) {
  const QString folder = qEnvironmentVariable("KAVENOR_BENCH_OUT");
  if (folder.isEmpty()) return;
  const QString target = QDir(folder).filePath(QFileInfo(path).fileName());
  QFile::remove(target);
  QFile::copy(path, target);
}

// A 24-hour fragment as kavenor-cli report draws it: about 110,000 intervals
// in the rhythmogram and as many points in the scatter diagram, one minute of
// pulse wave. The PNG is the page rendered and encoded; the PDF is written
// whole, its size a counter (goal: 1 MB at most).
struct DayReport {
  MVarArray pulse, hrv;
  report::ReportInputs in;

  DayReport() {
    FillTable(pulse, 21, "ИЖ");
    FillTable(hrv, 22, "SDNN");
    report::FragmentGraphs graphs;
    double t = 0;
    uint32_t noise = 1;
    for (int i = 0; t < 24 * 3600.0; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const double rr = 0.78 + 0.06 * std::sin(i * 0.6) + 0.05 * std::sin(i * 0.0007) +
                        0.03 * ((noise >> 8) / 16777216.0 - 0.5);
      t += rr;
      graphs.rhythm.emplace_back(t, rr);
      if (i > 0) graphs.scatter.emplace_back(graphs.rhythm[i - 1].y(), rr);
    }
    for (int k = 12; k <= 20; ++k) graphs.bins.emplace_back(k * 0.05, 4000.0 * (5 - std::abs(k - 16)));
    for (int i = 1; i <= 200; ++i) graphs.spectrum.emplace_back(i * 0.0025, 0.01 / (1 + std::pow((i - 40) / 4.0, 2)));
    for (int i = 0; i < 6000; ++i) graphs.pulse.emplace_back(i * 0.01, std::sin(i * 0.06));
    in.patient.name = QStringLiteral("Иванов Иван Иванович");
    in.pulseTable = &pulse;
    in.variabilityTable = &hrv;
    in.programTitle = QStringLiteral("Kavenor");
    in.fragment = in.variabilityFragment = report::Span::Of(0.0, 24 * 3600.0);
    graphs.Install(in);
  }
};

void BM_Report24HoursPng(benchmark::State& state) {
  EnsureGuiApp();
  DayReport day;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("day.png"));
  QImage page = report::MakePageImage(96);
  for (auto _ : state) {
    QPainter p(&page);
    report::RenderPage(p, 96, day.in);
    p.end();
    if (!report::SavePng(page, path)) state.SkipWithError("PNG not written");
  }
  state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
  Keep(path);
}
BENCHMARK(BM_Report24HoursPng)->Unit(benchmark::kMillisecond);

void BM_Report24HoursPdf(benchmark::State& state) {
  EnsureGuiApp();
  DayReport day;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("day.pdf"));
  for (auto _ : state) {
    if (!report::WritePdf(path, 96, day.in, QStringLiteral("Kavenor - Отчет"))) state.SkipWithError("PDF not written");
  }
  state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
  Keep(path);
}
BENCHMARK(BM_Report24HoursPdf)->Unit(benchmark::kMillisecond);

}  // namespace
