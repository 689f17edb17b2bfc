// The record viewer on a 24-hour recording written as the device writes it.
// Goals: opening the record and showing its first window under 100 ms; a jump
// to any time (scroll bar, drag, a marker brought to the middle) redrawn
// within one screen frame (16 ms) once the record's index of time marks is
// built (just after the first window shows); the heart-rate view of a
// fragment likewise. Runs offscreen.
#include <random>
#include <string>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "analysis/AnalysisResults.h"
#include "bench/DayRecord.h"
#include "storage/PGFiles.h"
#include "views/HeartRateForm.h"
#include "views/ShowRecordForm.h"

namespace {

using bench::DayRecord;
using bench::kDaySeconds;

QApplication& App() {
  static int argc = 1;
  static char name[] = "views_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The application exists before any widget.
struct WithApp {
  WithApp() { App(); }
};

// A viewer the size of a maximised window's work area.
struct Viewer : WithApp {
  PGFiles record;
  AnalysisResults results;
  MString current;
  TShowRecordForm form{record, results};
  explicit Viewer(const std::string& path) {
    TShowRecordForm::Hooks hooks;
    hooks.currentPath = [this] { return current; };
    hooks.setCurrentPath = [this](const MString& p) { current = p; };
    const QString chosen = QString::fromStdString(path);
    hooks.askRecordPath = [chosen] { return chosen; };
    form.SetHooks(hooks);
    form.resize(1600, 800);
    form.show();
    QCoreApplication::processEvents();
  }
};

void BM_OpenAndShowFirstWindow(benchmark::State& state) {
  const std::string& path = DayRecord();
  Viewer v(path);
  for (auto _ : state) {
    v.record.Close();
    if (!v.form.OpenRecordWithDialog()) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(v.form.Graph().Picture().constBits());
    state.PauseTiming();
    QCoreApplication::processEvents();  // the index, built once the window is shown
    state.ResumeTiming();
  }
  if (v.form.Graph().GetChannel(0)->Points().empty()) state.SkipWithError("nothing drawn");
}
BENCHMARK(BM_OpenAndShowFirstWindow)->Unit(benchmark::kMillisecond);

void BM_JumpAnywhere(benchmark::State& state) {
  Viewer v(DayRecord());
  v.form.OpenRecordWithDialog();
  QCoreApplication::processEvents();
  std::mt19937 random(5);
  std::uniform_real_distribution<double> anywhere(0.0, kDaySeconds - 10);
  for (auto _ : state) {
    if (!v.form.DrawAt(anywhere(random))) state.SkipWithError("jump failed");
  }
}
BENCHMARK(BM_JumpAnywhere)->Unit(benchmark::kMillisecond);

void BM_MarkerToTheMiddle(benchmark::State& state) {
  Viewer v(DayRecord());
  v.form.OpenRecordWithDialog();
  QCoreApplication::processEvents();
  std::mt19937 random(6);
  std::uniform_real_distribution<double> anywhere(0.0, kDaySeconds - 10);
  for (auto _ : state) {
    // The scroll bar jumps, then the marker's button is pressed and released.
    v.form.DrawAt(anywhere(random));
    v.form.StartMarkerHere();
    v.form.FixMarkers();
  }
}
BENCHMARK(BM_MarkerToTheMiddle)->Unit(benchmark::kMillisecond);

void BM_HeartRateJump(benchmark::State& state) {
  App();
  PGFiles record;
  record.Open(MString::FromUtf8(DayRecord()));
  THeartRateForm form(record);
  form.resize(1600, 800);
  form.show();
  QCoreApplication::processEvents();
  form.ShowFragment(3600.0, 7200.0);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> anywhere(3600.0, 7190.0);
  for (auto _ : state) {
    if (!form.DrawAt(anywhere(random))) state.SkipWithError("jump failed");
  }
}
BENCHMARK(BM_HeartRateJump)->Unit(benchmark::kMillisecond);

// "ЧСС фрагмента" on the whole day: the rate figures read every stored entry.
void BM_HeartRateWholeDay(benchmark::State& state) {
  App();
  PGFiles record;
  record.Open(MString::FromUtf8(DayRecord()));
  THeartRateForm form(record);
  form.resize(1600, 800);
  form.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    if (!form.ShowFragment(record.StartTime(), record.EndTime())) state.SkipWithError("refused");
  }
}
BENCHMARK(BM_HeartRateWholeDay)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// What opening costs below the viewer: the record's own open, and its first
// seek (which indexes the time marks).
void BM_RecordOpenAndFirstSeek(benchmark::State& state) {
  const MString path = MString::FromUtf8(DayRecord());
  for (auto _ : state) {
    PGFiles record;
    record.Open(path);
    if (state.range(0) == 2) record.SetMarkIndex(false);
    if (state.range(0) != 0) record.SeekTime(record.StartTime());
    benchmark::DoNotOptimize(record.CurrentTime());
  }
}
BENCHMARK(BM_RecordOpenAndFirstSeek)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
