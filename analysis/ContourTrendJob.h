// Computes the contour trend of a span of a record (ComputeContourTrend,
// analysis/AverageBeat.h) on a worker thread, so that the views stay
// responsive over a 24-hour record. The job reads the record's file through a
// handle of its own and works on its own copy of the beats, so the program's
// record object and beat list stay free for the GUI thread meanwhile. It
// reads the record once, window by window, and holds one window's samples.
// Start, Take, Cancel and the destructor belong to the owner thread; Done and
// Progress may be polled from it while the worker runs. Failures are results:
// a file that cannot be opened is a false Start, a cancelled job a false Take.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "analysis/AverageBeat.h"
#include "analysis/BeatList.h"
#include "core/MString.h"

class PGFiles;

class ContourTrendJob {
 public:
  ContourTrendJob() = default;
  // Cancels and waits for the worker.
  ~ContourTrendJob();
  ContourTrendJob(const ContourTrendJob&) = delete;
  ContourTrendJob& operator=(const ContourTrendJob&) = delete;

  // Cancels a job under way, opens the file at `path` for reading and starts
  // the trend of windows of `every` seconds from `from` to `to` (seconds on
  // the record's clock) over a copy of `beats`. False (and nothing started)
  // when the file cannot be opened or the span or `every` is not positive.
  bool Start(const MString& path, const BeatList& beats, double from, double to, double every, int heightCm);
  // Stops a job under way and waits for it; its result is dropped.
  void Cancel();

  bool Started() const { return worker_.joinable(); }
  // The worker has finished (with or without a result).
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // 0 ... 1: the share of the windows done (each as soon as the record has
  // been read past its end).
  double Progress() const { return progress_.load(std::memory_order_relaxed) / 1000.0; }
  // Waits for the worker, then moves its windows into `windows` (what was
  // there is replaced). False, and `windows` empty, when the job was
  // cancelled or never started.
  bool Take(std::vector<ContourTrendWindow>& windows);

 private:
  void Run();

  std::thread worker_;
  std::unique_ptr<PGFiles> file_;
  BeatList beats_;
  double from_ = 0.0, to_ = 0.0, every_ = 0.0;
  int heightCm_ = 0;
  std::vector<ContourTrendWindow> result_;
  bool ok_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> progress_{0};
};
