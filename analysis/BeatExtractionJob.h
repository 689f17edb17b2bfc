// Extracts the beats of a whole record (VariabilityInfo::ExtractBeats) on a
// worker thread. The job reads the record's file through a handle of its own,
// so the program's record object stays free for the GUI thread meanwhile.
// Start, Take, Cancel and the destructor belong to the owner thread; Done and
// Progress may be polled from it while the worker runs. Failures are results.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "analysis/VariabilityInfo.h"
#include "core/MString.h"

class PGFiles;

class BeatExtractionJob {
 public:
  BeatExtractionJob() = default;
  // Cancels and waits for the worker.
  ~BeatExtractionJob();
  BeatExtractionJob(const BeatExtractionJob&) = delete;
  BeatExtractionJob& operator=(const BeatExtractionJob&) = delete;

  // Cancels a job under way, opens the file at `path` for reading and starts
  // extracting from the chosen source with the chosen correction. False (and
  // nothing started) when the file cannot be opened.
  bool Start(const MString& path, BeatSource source = BeatSource::Pulse,
             CorrectionMode correction = CorrectionMode::Auto);
  // Stops a job under way and waits for it; its result is dropped.
  void Cancel();

  bool Started() const { return worker_.joinable(); }
  // The worker has finished (with or without a result).
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Part of the record read, 0 ... 1.
  double Progress() const { return progress_.load(std::memory_order_relaxed) / 1000.0; }
  // Waits for the worker, then moves its interval and beat lists, source,
  // correction and counts
  // into `info` (what was there is replaced). False when the extraction failed
  // or was cancelled, and `info` keeps an empty list.
  bool Take(VariabilityInfo& info);

 private:
  std::thread worker_;
  std::unique_ptr<PGFiles> file_;
  std::unique_ptr<VariabilityInfo> result_;
  BeatSource source_ = BeatSource::Pulse;
  CorrectionMode correction_ = CorrectionMode::Auto;
  bool ok_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> progress_{0};
};
