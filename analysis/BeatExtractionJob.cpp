#include "analysis/BeatExtractionJob.h"

#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"

BeatExtractionJob::~BeatExtractionJob() { Cancel(); }

void BeatExtractionJob::Cancel() {
  cancel_.store(true, std::memory_order_relaxed);
  if (worker_.joinable()) worker_.join();
  if (file_) file_->CloseWithoutSaving();
  file_.reset();
  result_.clear();
  ok_ = false;
}

bool BeatExtractionJob::Start(const MString& path) {
  Cancel();
  cancel_.store(false, std::memory_order_relaxed);
  done_.store(false, std::memory_order_relaxed);
  progress_.store(0, std::memory_order_relaxed);
  if (path.Length() == 0) return false;
  file_ = std::make_unique<PGFiles>();
  if (!file_->Open(path)) {
    file_.reset();
    return false;
  }
  worker_ = std::thread([this] {
    VariabilityInfo info;
    ok_ = info.ExtractBeats(*file_, [this](double done) {
      progress_.store(static_cast<int>(done * 1000.0), std::memory_order_relaxed);
      return !cancel_.load(std::memory_order_relaxed);
    });
    if (ok_) result_ = info.Intervals();
    progress_.store(1000, std::memory_order_relaxed);
    done_.store(true, std::memory_order_release);
  });
  return true;
}

bool BeatExtractionJob::Take(VariabilityInfo& info) {
  if (worker_.joinable()) worker_.join();
  info.Clear();
  const bool ok = ok_ && done_.load(std::memory_order_acquire);
  if (ok) {
    for (const IntervalRecord& r : result_) *info.AddInterval() = r;
  }
  if (file_) file_->CloseWithoutSaving();
  file_.reset();
  result_.clear();
  result_.shrink_to_fit();
  ok_ = false;
  return ok;
}
