// Finishes opening a record on a worker thread: what PGFiles::Open leaves
// undone because it needs a walk over the whole file (the properties of a
// record cut off by a crash, the index of time marks), done through a record
// object of its own over the same file and handed to the program's record
// object when it is done. The file is only ever read.
// Start, AdoptInto, Cancel and the destructor belong to the owner thread; Done
// and Progress may be polled from it while the worker runs. Failures are
// results: a job that cannot open the file hands over nothing.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "core/MString.h"
#include "storage/PGFiles.h"

class PGFilesSurveyJob {
public:
  PGFilesSurveyJob() = default;
  // Cancels and waits for the worker.
  ~PGFilesSurveyJob();
  PGFilesSurveyJob(const PGFilesSurveyJob&) = delete;
  PGFilesSurveyJob& operator=(const PGFilesSurveyJob&) = delete;

  // Cancels a job under way and starts walking the record at `path`: for its
  // properties too when `properties` (PGFiles::PropertiesPending), always
  // for its index of marks. False (nothing started) for an empty path.
  bool Start(const MString& path, bool properties);
  // Stops a job under way within milliseconds and waits for it; what it
  // found is dropped.
  void Cancel();

  bool Started() const { return worker_.joinable(); }
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Part of the walk done, 0 ... 1.
  double Progress() const { return progress_.load(std::memory_order_relaxed) / 1000.0; }
  // Waits for the worker, then hands what it found to `record` when that has
  // the same file open for reading (PGFiles::AdoptProperties and
  // AdoptMarkIndex refuse a file that changed meanwhile). The job is then
  // over. True when the properties were handed over or none were asked for.
  bool AdoptInto(PGFiles& record);

private:
  void Finish();

  std::thread worker_;
  MString path_;
  bool wantProperties_ = false;
  bool foundProperties_ = false;
  bool foundIndex_ = false;
  PGFiles::FoundProperties properties_;
  PGFiles::MarkIndex index_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> progress_{0};
};
