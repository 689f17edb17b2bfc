// The monitor's record view on a full-screen panel: what one 20 ms render tick
// (playback plus paint) and one layout cost. A tick must stay well inside its
// 20 ms, and must not grow with how long the trace has been running.
#include "plot/G2dGraph.h"

#include "core/Clock.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

void EnsureGuiApp() {
  static QGuiApplication* app = [] {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "plot_bench";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

double Pulse(double t) {
  const double phase = std::fmod(t, 0.8) / 0.8;
  return -0.4 + 0.8 * std::exp(-(phase - 0.16) * (phase - 0.16) / 0.005) +
         0.3 * std::exp(-(phase - 0.45) * (phase - 0.45) / 0.01);
}

// A 1920 × 1080 panel (an image stands for the widget's backing store) showing
// 6 s of cleaned signal, fed 2 samples per 20 ms tick as while recording.
class RecordView {
 public:
  RecordView(int mode, double startTime) : t_(startTime) {
    G2dChannel& channel = graph_.AddChannel("Запись");
    channel.xLabel = "Время, сек.";
    channel.yLabel = "Ампл., ед.";
    channel.lineWidthMm = 0.7f;
    channel.lineColour = QColor(255, 0, 0);
    graph_.SetScrollMode(mode, 10);
    graph_.SetZeroLine(kG2dZeroMiddle, 0);
    graph_.Layout(&target_, 96, 1, 1, target_.rect());
    graph_.SetSpan(6, 2);
  }

  void Tick() {
    double times[2];
    double values[2];
    for (int i = 0; i < 2; ++i, t_ += 0.01) {
      times[i] = t_;
      values[i] = Pulse(t_);
    }
    graph_.QueueSamples(0, times, 2, values);
    clock_.Advance(20000);
    graph_.Tick();
  }

  void Relayout() {
    graph_.Layout(&target_, 96, 1, 1, target_.rect());
    graph_.SetSpan(6, 2);
  }

  G2dGraph& Graph() { return graph_; }

 private:
  MManualClock clock_{1e9};
  QImage target_{1920, 1080, QImage::Format_ARGB32_Premultiplied};
  G2dGraph graph_{clock_};
  double t_;
};

// range(0): the curve mode; range(1): seconds of trace before measuring;
// range(2): the record time the trace starts at.
void BM_RecordViewTick(benchmark::State& state) {
  EnsureGuiApp();
  RecordView view(static_cast<int>(state.range(0)), static_cast<double>(state.range(2)));
  for (int64_t i = 0; i < state.range(1) * 50; ++i) view.Tick();
  for (auto _ : state) view.Tick();
  state.counters["points"] = static_cast<double>(view.Graph().GetChannel(0)->Points().size());
}
BENCHMARK(BM_RecordViewTick)
    ->ArgNames({"mode", "warm_s", "start_s"})
    ->Args({kG2dSweep, 10, 0})
    ->Args({kG2dSweep, 120, 0})
    ->Args({kG2dSweep, 10, 36000})
    ->Args({kG2dScroll, 10, 0})
    ->Args({kG2dScroll, 120, 36000})
    ->Args({kG2dPage, 10, 0})
    ->Unit(benchmark::kMillisecond);

void BM_RecordViewLayout(benchmark::State& state) {
  EnsureGuiApp();
  RecordView view(kG2dSweep, 0);
  for (int i = 0; i < 100; ++i) view.Tick();
  for (auto _ : state) view.Relayout();
}
BENCHMARK(BM_RecordViewLayout)->Unit(benchmark::kMillisecond);

}  // namespace
