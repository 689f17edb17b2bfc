#include "analysis/MRejectionFilter.h"

#include <algorithm>
#include <new>

bool MRejectionFilter::AddResponsePoint(double gain, double frequency) {
  if (!(frequency >= 0.1)) return false;
  const double highest = Response().empty() ? 0.0 : Response().back().frequency;
  InsertResponsePoint(frequency, gain);
  const double spacing = frequency - highest;
  if (spacing > 0.0 && (minSpacing_ == 0.0 || minSpacing_ > spacing)) minSpacing_ = spacing;
  if (gain > 0.0 && (lowestPass_ == 0.0 || lowestPass_ > frequency)) lowestPass_ = frequency;
  return true;
}

void MRejectionFilter::ClearResponse() {
  MFilterFFT::ClearResponse();
  lowestPass_ = 0.0;
  minSpacing_ = 0.0;
}

bool MRejectionFilter::Push(const double* values, const double* times, int count) {
  if (count < 1 || !values || !times || lowestPass_ == 0.0) return false;
  try {
    pendValues_.insert(pendValues_.end(), values, values + count);
    pendTimes_.insert(pendTimes_.end(), times, times + count);
  } catch (const std::bad_alloc&) {
    pendValues_.resize(pendTimes_.size());
    pendTimes_.resize(pendValues_.size());
    return false;
  }
  const int pending = PendingCount();
  if (pending < 2) return true;

  const double interval = (pendTimes_.back() - pendTimes_.front()) / (pending - 1);
  if (!(interval >= 1e-9)) return false;

  double lowest = lowestPass_;
  if (minSpacing_ > 0.0 && minSpacing_ < lowest) lowest = minSpacing_;
  const double length = 1.0 / (lowest * interval * 0.5);
  if (!(length <= kMaxBlockLength)) return false;
  // Rounded, not truncated: the length is meant to be a whole number of samples
  // (100 for the live stream), and truncating let it flip between 99 and 100
  // with the rounding of the time stamps. Each flip shifts the kept centre of the
  // band-filtered blocks by one sample and leaves a gap in that series, across
  // which one cleaned sample would be interpolated wrongly.
  int h = static_cast<int>(length + 0.5);
  if (h <= 8) h = 8;
  blockLength_ = h;
  if (pending - submitted_ < h) return true;

  // The smallest power of two above 2h.
  int grid = 1;
  while (grid <= 2 * h) grid <<= 1;
  gridLength_ = grid;

  while (PendingCount() - submitted_ >= h) {
    if (!Process(pendValues_.data() + submitted_, pendTimes_.data() + submitted_, 0.5, grid, h))
      return false;
    submitted_ += h;
    Produce();
  }
  return true;
}

// Cleans the pending samples that the filtered series now covers. A sample before
// the first filtered time is cleaned with the first filtered segment extended
// backwards.
void MRejectionFilter::Produce() {
  const int outCount = OutCount();
  const int pending = PendingCount();
  if (outCount <= 2 || pending <= 2) return;
  const double* ov = OutValues();
  const double* ot = OutTimes();
  int j = 1;
  int k = 0;
  for (; k < pending; ++k) {
    const double e = pendTimes_[k];
    while (j < outCount && ot[j] < e) ++j;
    if (j >= outCount) break;
    double band = ov[j];
    if (ot[j] > ot[j - 1])
      band = ov[j - 1] + (ov[j] - ov[j - 1]) * (e - ot[j - 1]) / (ot[j] - ot[j - 1]);
    try {
      readyValues_.push_back(pendValues_[k] - band);
      readyTimes_.push_back(e);
    } catch (const std::bad_alloc&) {
      readyValues_.resize(readyTimes_.size());
      break;
    }
  }
  RemoveOutput(j);
  pendValues_.erase(pendValues_.begin(), pendValues_.begin() + k);
  pendTimes_.erase(pendTimes_.begin(), pendTimes_.begin() + k);
  submitted_ = std::clamp(submitted_ - k, 0, PendingCount());
}

bool MRejectionFilter::Pop(double* values, double* times, int count) {
  if (!values || !times || count < 0 || count > ReadyCount()) return false;
  std::copy(readyValues_.begin(), readyValues_.begin() + count, values);
  std::copy(readyTimes_.begin(), readyTimes_.begin() + count, times);
  readyValues_.erase(readyValues_.begin(), readyValues_.begin() + count);
  readyTimes_.erase(readyTimes_.begin(), readyTimes_.begin() + count);
  return true;
}
