#include "analysis/BeatExtractionJob.h"

#include "analysis/VariabilityInfo.h"
#include "storage/PGFiles.h"

BeatExtractionJob::~BeatExtractionJob() { Cancel(); }

void BeatExtractionJob::Cancel() {
  cancel_.store(true, std::memory_order_relaxed);
  if (worker_.joinable()) worker_.join();
  if (file_) file_->CloseWithoutSaving();
  file_.reset();
  result_.reset();
  ok_ = false;
}

bool BeatExtractionJob::Start(const MString& path, BeatSource source, CorrectionMode correction) {
  Cancel();
  source_ = source;
  correction_ = correction;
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
    auto info = std::make_unique<VariabilityInfo>();
    ok_ = info->ExtractBeats(*file_, source_, correction_, [this](double done) {
      progress_.store(static_cast<int>(done * 1000.0), std::memory_order_relaxed);
      return !cancel_.load(std::memory_order_relaxed);
    });
    if (ok_) result_ = std::move(info);
    progress_.store(1000, std::memory_order_relaxed);
    done_.store(true, std::memory_order_release);
  });
  return true;
}

bool BeatExtractionJob::Take(VariabilityInfo& info) {
  if (worker_.joinable()) worker_.join();
  info.Clear();
  const bool ok = ok_ && done_.load(std::memory_order_acquire);
  if (ok && result_) info.TakeBeats(*result_);
  if (file_) file_->CloseWithoutSaving();
  file_.reset();
  result_.reset();
  ok_ = false;
  return ok;
}
