#include "storage/PGFilesSurveyJob.h"

#include <algorithm>

PGFilesSurveyJob::~PGFilesSurveyJob() { Cancel(); }

void PGFilesSurveyJob::Cancel() {
  cancel_.store(true, std::memory_order_relaxed);
  Finish();
}

void PGFilesSurveyJob::Finish() {
  if (worker_.joinable()) worker_.join();
  foundProperties_ = false;
  foundIndex_ = false;
  properties_ = PGFiles::FoundProperties();
  index_ = PGFiles::MarkIndex();
}

bool PGFilesSurveyJob::Start(const MString& path, bool properties) {
  Cancel();
  cancel_.store(false, std::memory_order_relaxed);
  done_.store(false, std::memory_order_relaxed);
  progress_.store(0, std::memory_order_relaxed);
  path_ = path;
  wantProperties_ = properties;
  if (path.Length() == 0) return false;
  worker_ = std::thread([this] {
    PGFiles file;
    if (file.Open(path_)) {
      // The two walks take about as long as each other.
      const double share = wantProperties_ && file.PropertiesPending() ? 0.5 : 0.0;
      const auto step = [this](double from, double width) {
        return [this, from, width](double done) {
          progress_.store(static_cast<int>((from + width * std::clamp(done, 0.0, 1.0)) * 1000.0),
                          std::memory_order_relaxed);
          return !cancel_.load(std::memory_order_relaxed);
        };
      };
      if (wantProperties_) foundProperties_ = file.FindProperties(&properties_, step(0.0, share));
      if (!cancel_.load(std::memory_order_relaxed))
        foundIndex_ = file.BuildMarkIndex(&index_, step(share, 1.0 - share));
      file.CloseWithoutSaving();
    }
    progress_.store(1000, std::memory_order_relaxed);
    done_.store(true, std::memory_order_release);
  });
  return true;
}

bool PGFilesSurveyJob::AdoptInto(PGFiles& record) {
  if (worker_.joinable()) worker_.join();
  bool handed = !wantProperties_;
  if (record.IsOpen() && !record.IsWritable() && record.Path() == path_) {
    if (foundProperties_) handed = record.AdoptProperties(properties_) || !record.PropertiesPending();
    if (foundIndex_) record.AdoptMarkIndex(index_);
  }
  Finish();
  return handed;
}
