#include "analysis/ContourTrendJob.h"

#include <algorithm>
#include <cmath>

#include "storage/PGFiles.h"

ContourTrendJob::~ContourTrendJob() { Cancel(); }

void ContourTrendJob::Cancel() {
  cancel_.store(true, std::memory_order_relaxed);
  if (worker_.joinable()) worker_.join();
  if (file_) file_->CloseWithoutSaving();
  file_.reset();
  result_.clear();
  ok_ = false;
}

bool ContourTrendJob::Start(const MString& path, const BeatList& beats, double from, double to, double every,
                            int heightCm) {
  Cancel();
  cancel_.store(false, std::memory_order_relaxed);
  done_.store(false, std::memory_order_relaxed);
  progress_.store(0, std::memory_order_relaxed);
  if (path.Length() == 0 || !(to > from) || !(every > 0.0)) return false;
  file_ = std::make_unique<PGFiles>();
  if (!file_->Open(path)) {
    file_.reset();
    return false;
  }
  beats_ = beats;
  from_ = from;
  to_ = to;
  every_ = every;
  heightCm_ = heightCm;
  worker_ = std::thread([this] { Run(); });
  return true;
}

void ContourTrendJob::Run() {
  const auto cancelled = [this] { return cancel_.load(std::memory_order_relaxed); };
  std::vector<double> times, values;
  if (file_->SeekTime(from_)) {
    const double span = to_ - from_;
    // 100 samples a second; a little more, so that a growing vector rarely moves.
    times.reserve(static_cast<size_t>(std::min(span, 200000.0) * 101.0));
    values.reserve(times.capacity());
    constexpr int32_t kBlock = 4096;
    std::vector<double> t(kBlock), v(kBlock);
    while (!cancelled()) {
      const int32_t got = file_->ReadSamples(v.data(), t.data(), kBlock);
      if (got <= 0) break;
      for (int32_t i = 0; i < got; ++i) {
        // The samples of the span, in increasing time (a repeated mark adds none).
        if (t[i] < from_ || t[i] > to_ || (!times.empty() && !(t[i] > times.back()))) continue;
        times.push_back(t[i]);
        values.push_back(v[i]);
      }
      const double read = std::clamp((t[got - 1] - from_) / span, 0.0, 1.0);
      progress_.store(static_cast<int>(read * kReadShare * 1000.0), std::memory_order_relaxed);
      if (t[got - 1] > to_) break;
    }
  }
  file_->CloseWithoutSaving();
  if (!cancelled()) {
    result_ = ComputeContourTrend(times.data(), values.data(), times.size(), beats_, from_, to_, every_, heightCm_,
                                  [this, &cancelled](size_t done, size_t all) {
                                    const double share = all > 0 ? static_cast<double>(done) / all : 1.0;
                                    progress_.store(static_cast<int>((kReadShare + (1.0 - kReadShare) * share) * 1000.0),
                                                    std::memory_order_relaxed);
                                    return !cancelled();
                                  });
    ok_ = !cancelled();
  }
  if (!ok_) result_.clear();
  progress_.store(1000, std::memory_order_relaxed);
  done_.store(true, std::memory_order_release);
}

bool ContourTrendJob::Take(std::vector<ContourTrendWindow>& windows) {
  if (worker_.joinable()) worker_.join();
  const bool ok = ok_ && done_.load(std::memory_order_acquire);
  windows = ok ? std::move(result_) : std::vector<ContourTrendWindow>();
  file_.reset();
  result_.clear();
  ok_ = false;
  return ok;
}
