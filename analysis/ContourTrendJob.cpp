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
  // The record is read once, in order, and each window computed as soon as
  // its samples are in: only one window's samples are held (a day's as
  // doubles would be 140 MB).
  const ContourTrendPlan plan(from_, to_, every_);
  const auto earlier = [](const Beat& a, const Beat& b) { return a.time < b.time; };
  if (!std::is_sorted(beats_.beats.begin(), beats_.beats.end(), earlier))
    std::stable_sort(beats_.beats.begin(), beats_.beats.end(), earlier);
  std::vector<double> times, values;
  size_t k = 0, read = 0;
  const auto report = [this, &plan](size_t done) {
    const double share = plan.count > 0 ? static_cast<double>(done) / static_cast<double>(plan.count) : 1.0;
    progress_.store(static_cast<int>(share * 1000.0), std::memory_order_relaxed);
  };
  // Computes the windows that end before `reached` (all of them at the end
  // of the file) and lets go of the samples no later window needs.
  const auto windowsBefore = [&](double reached) {
    while (k < plan.count && !cancelled() && plan.To(k) < reached) {
      result_.push_back(ComputeContourWindow(times.data(), values.data(), times.size(), beats_, plan.From(k),
                                             plan.To(k), heightCm_));
      ++k;
      report(k);
    }
    if (k < plan.count) {
      const size_t keep = static_cast<size_t>(std::lower_bound(times.begin(), times.end(), plan.From(k)) -
                                              times.begin());
      times.erase(times.begin(), times.begin() + static_cast<long>(keep));
      values.erase(values.begin(), values.begin() + static_cast<long>(keep));
    }
  };
  if (plan.count > 0 && file_->SeekTime(from_)) {
    result_.reserve(plan.count);
    constexpr int32_t kBlock = 4096;
    std::vector<double> t(kBlock), v(kBlock);
    double last = -HUGE_VAL;
    while (!cancelled() && k < plan.count) {
      const int32_t got = file_->ReadSamples(v.data(), t.data(), kBlock);
      if (got <= 0) break;
      for (int32_t i = 0; i < got; ++i) {
        // The samples of the span, in increasing time (a repeated mark adds none).
        if (t[i] < from_ || t[i] > to_ || !(t[i] > last)) continue;
        last = t[i];
        ++read;
        times.push_back(t[i]);
        values.push_back(v[i]);
      }
      windowsBefore(t[got - 1]);
      if (t[got - 1] > to_) break;
    }
  }
  file_->CloseWithoutSaving();
  windowsBefore(HUGE_VAL);
  // A span without two samples has no trend, as ComputeContourTrend gives none.
  if (read < 2) result_.clear();
  ok_ = !cancelled();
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
