// The record viewer on a 24-hour recording written as the device writes it.
// Goals: opening the record and showing its first window under 100 ms; a jump
// to any time (scroll bar, drag, a marker brought to the middle) redrawn
// within one screen frame (16 ms) once the record's index of time marks is
// built (just after the first window shows); the heart-rate view of a
// fragment likewise; the beats marked on the window (a day's hundred thousand,
// of every status, with unusable spans) within the same frame; the
// whole-record overview strip of the day built within 100 ms; an edit of a
// beat (written into the record, the beats and the overview rebuilt, the
// window repainted) within a frame. Runs offscreen.
#include <random>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "analysis/AnalysisResults.h"
#include "bench/DayRecord.h"
#include "storage/PGFiles.h"
#include "support/RecordFixture.h"

#include "views/HeartRateForm.h"
#include "views/RecordOverview.h"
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

// A beat every 0.8 s of the day, every seventh of another status, and a
// span every ten minutes.
BeatList DayBeats() {
  BeatList list;
  list.fiducial = "systolic peak";
  int i = 0;
  for (double t = 0.4; t < kDaySeconds; t += 0.8, ++i) {
    Beat b;
    b.time = b.fiducialTime = t;
    b.interval = 0.8;
    b.status = i % 7 == 0 ? static_cast<BeatStatus>((i / 7) % kBeatStatusCount) : BeatStatus::Normal;
    list.beats.push_back(b);
  }
  for (double t = 300; t < kDaySeconds; t += 600) list.spans.push_back({t, t + 4, SpanReason::Motion});
  return list;
}

// A jump and the paint of the window with its beat marks and spans, as the
// screen gets it.
void BM_JumpWithBeatMarks(benchmark::State& state) {
  Viewer v(DayRecord());
  v.form.OpenRecordWithDialog();
  QCoreApplication::processEvents();
  v.form.UseAutomaticBeats(DayBeats());
  std::mt19937 random(8);
  std::uniform_real_distribution<double> anywhere(0.0, kDaySeconds - 10);
  for (auto _ : state) {
    if (!v.form.DrawAt(anywhere(random))) state.SkipWithError("jump failed");
    v.form.MainPB()->repaint();
  }
}
BENCHMARK(BM_JumpWithBeatMarks)->Unit(benchmark::kMillisecond);

// The overview strip of the day: every stored rate entry read (on the
// reader's thread), binned with the beats, and drawn.
void BM_OverviewOfADay(benchmark::State& state) {
  App();
  const MString path = MString::FromUtf8(DayRecord());
  const BeatList beats = DayBeats();
  RecordOverview strip;
  strip.resize(1600, 64);
  QImage image(1600, 64, QImage::Format_RGB32);
  for (auto _ : state) {
    OverviewReader reader;
    if (!reader.Start(path)) state.SkipWithError("open failed");
    double first = 0, last = 0;
    const std::vector<PGStatus> statuses = reader.Take(&first, &last);
    strip.SetData(BuildOverview(statuses, beats, first, last));
    QPainter painter(&image);
    strip.Draw(painter, image.rect());
  }
  if (strip.Data().Empty()) state.SkipWithError("empty overview");
}
BENCHMARK(BM_OverviewOfADay)->Unit(benchmark::kMillisecond);

// An edit on a day's beats and its undo: each written into the record,
// the beats rebuilt, the overview binned again and the window repainted.
void BM_EditOnADay(benchmark::State& state) {
  Viewer v(DayRecord());
  v.form.OpenRecordWithDialog();
  QCoreApplication::processEvents();
  v.form.UseAutomaticBeats(DayBeats());
  v.form.WaitForOverview();
  v.form.DrawAt(40000.0);
  const double beat = v.form.Beats().beats[50001].fiducialTime;
  for (auto _ : state) {
    if (!v.form.DeleteBeatAt(beat)) state.SkipWithError("edit refused");
    v.form.MainPB()->repaint();
    v.form.UndoEdit();
    v.form.MainPB()->repaint();
  }
  state.SetLabel("an edit and its undo");
}
BENCHMARK(BM_EditOnADay)->Unit(benchmark::kMillisecond);

// A jump right after an edit, once the program has been idle a moment (the
// record's index, dropped by the save, is built again then).
void BM_JumpAfterAnEdit(benchmark::State& state) {
  Viewer v(DayRecord());
  v.form.OpenRecordWithDialog();
  QCoreApplication::processEvents();
  v.form.UseAutomaticBeats(DayBeats());
  v.form.WaitForOverview();
  std::mt19937 random(9);
  std::uniform_real_distribution<double> anywhere(0.0, kDaySeconds - 10);
  bool undo = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (undo) v.form.UndoEdit(); else v.form.DeleteBeatAt(v.form.Beats().beats[60000].fiducialTime);
    undo = !undo;
    QCoreApplication::processEvents();
    state.ResumeTiming();
    if (!v.form.DrawAt(anywhere(random))) state.SkipWithError("jump failed");
    v.form.MainPB()->repaint();
  }
}
BENCHMARK(BM_JumpAfterAnEdit)->Unit(benchmark::kMillisecond);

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
