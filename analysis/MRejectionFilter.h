// Removes from a sample stream the band that its gain curve passes: each output
// sample is the input sample minus the band-filtered signal at the same time.
// Samples go in one or a few at a time (Push); the block length (two periods of
// the lowest passing frequency or of the closest point spacing, whichever is
// smaller, rounded to whole samples) and the grid length follow from the curve
// and the mean sampling interval.
// Cleaned samples come out first-in, first-out (Pop), about one block late.
// No lock: push and pop from one thread. Failures are false results.
#pragma once

#include <vector>

#include "analysis/MFilterFFT.h"

class MRejectionFilter : public MFilterFFT {
public:
  // A block longer than this is treated like a degenerate time base: the grid
  // for it would not fit in memory.
  static constexpr int kMaxBlockLength = 1 << 20;

  MRejectionFilter() = default;

  // Gain first, then frequency (Hz). Refuses frequencies below 0.1 Hz.
  bool AddResponsePoint(double gain, double frequency);
  // Empties the curve; pending and ready samples stay.
  void ClearResponse() override;

  // Adds count samples and cleans whatever has become possible. False for an
  // empty batch, a curve without a passing point, or a degenerate time base
  // (the samples are then kept).
  bool Push(const double* values, const double* times, int count);
  // Takes the count oldest cleaned samples; false (nothing taken) when fewer are
  // ready or an array is missing.
  bool Pop(double* values, double* times, int count);

  int ReadyCount() const { return static_cast<int>(readyValues_.size()); }
  int PendingCount() const { return static_cast<int>(pendValues_.size()); }
  int Submitted() const { return submitted_; }
  double LowestPass() const { return lowestPass_; }
  double MinSpacing() const { return minSpacing_; }
  // Block length and grid length of the last Push that got as far as choosing
  // them; 0 before.
  int BlockLength() const { return blockLength_; }
  int GridLength() const { return gridLength_; }

private:
  void Produce();

  double lowestPass_ = 0.0;
  double minSpacing_ = 0.0;
  std::vector<double> pendValues_, pendTimes_;
  int submitted_ = 0;
  std::vector<double> readyValues_, readyTimes_;
  int blockLength_ = 0;
  int gridLength_ = 0;
};
