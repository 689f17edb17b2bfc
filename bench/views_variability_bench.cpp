// The variability view on a 24-hour recording of the synthetic pulse wave:
// "ВСР фрагмента" on the whole day, from the call until the charts are drawn
// (beat extraction in the background, analysis, filling and drawing the three
// charts). Goal: under one second. While it runs the window must stay
// responsive: the longest pause of the event loop is reported as
// `stall_ms`, the processor time of all threads as `process_cpu_ms`. Also what redrawing the charts with a day's beats costs.
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include "analysis/AnalysisResults.h"
#include "bench/DayRecord.h"
#include "storage/PGFiles.h"
#include "views/MoreVariabilityForm.h"
#include "views/VariabilityForm.h"

namespace {

using bench::kDaySeconds;

void EnsureApp() {
  static QApplication* app = [] {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "views_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

// Processor time of the whole process, all threads, in milliseconds: on a
// loaded machine the wall time says more about the neighbours than about us.
double ProcessMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct View {
  PGFiles record;
  AnalysisResults results;
  TVariabilityForm form{record, results};
  TMoreVariabilityForm details{results};
  View() {
    record.Open(MString::FromUtf8(bench::PulseDayRecord(20)));
    form.SetDetailsForm(&details);
    form.resize(1600, 900);
    form.show();
    QApplication::processEvents();
  }
};

void BM_ShowVariability24Hours(benchmark::State& state) {
  EnsureApp();
  View view;
  if (!view.record.IsOpen()) state.SkipWithError("cannot open the record");
  double stall = 0.0;
  double processMs = 0.0;
  for (auto _ : state) {
    const double cpu0 = ProcessMs();
    QEventLoop loop;
    QObject::connect(&view.form, &TVariabilityForm::Calculated, &loop, &QEventLoop::quit);
    // A 5 ms ticker measures how long the event loop is kept away.
    QElapsedTimer since;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      stall = std::max(stall, since.nsecsElapsed() / 1e6);
      since.restart();
    });
    view.form.ShowVariability(0.0, kDaySeconds);
    since.start();
    ticker.start();
    if (view.form.Extracting()) loop.exec();
    ticker.stop();
    QApplication::processEvents();  // the charts' paint events
    processMs += ProcessMs() - cpu0;
  }
  state.counters["process_cpu_ms"] = processMs / static_cast<double>(state.iterations());
  state.counters["beats"] = view.results.variability.Count();
  state.counters["indexes"] = view.results.VariabilityTable().Count();
  state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_ShowVariability24Hours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The analysis of the whole day and the filling and drawing of the charts,
// with the beats already extracted (the part on the GUI thread).
void BM_Calculate24Hours(benchmark::State& state) {
  EnsureApp();
  View view;
  QEventLoop loop;
  QObject::connect(&view.form, &TVariabilityForm::Calculated, &loop, &QEventLoop::quit);
  view.form.ShowVariability(0.0, kDaySeconds);
  if (view.form.Extracting()) loop.exec();
  for (auto _ : state) view.form.Calculate();
}
BENCHMARK(BM_Calculate24Hours)->Unit(benchmark::kMillisecond);

// Redrawing each chart (rhythmogram, scatterogram, histogram, spectrum) with a
// whole day analysed.
void BM_RedrawCharts24Hours(benchmark::State& state) {
  EnsureApp();
  View view;
  QEventLoop loop;
  QObject::connect(&view.form, &TVariabilityForm::Calculated, &loop, &QEventLoop::quit);
  view.form.ShowVariability(0.0, kDaySeconds);
  if (view.form.Extracting()) loop.exec();
  view.details.ShowDetails();
  QCustomPlot* charts[4] = {view.form.RateChart(), view.form.ScatChart(), view.form.SpectChart(),
                            view.details.FFTChart()};
  QCustomPlot* chart = charts[state.range(0)];
  for (auto _ : state) chart->replot();
  state.SetLabel(chart->objectName().toStdString());
}
BENCHMARK(BM_RedrawCharts24Hours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
