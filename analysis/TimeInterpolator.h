// A series of (time, value) points, optionally rescaled on entry as
// (value + offset) * scale, read back as linearly interpolated values at any time
// (the end segments are extended). Points are kept in a thread-safe queue whose
// lock also guards every read, so one thread may add while another reads. Times
// are expected to increase.
#pragma once

#include "device/threads/MQueue.h"

class TimeInterpolator {
public:
  TimeInterpolator() = default;

  // Sets the entry transform (a scale or offset outside -1e6 ... 1e6 becomes 1
  // or 0) and removes all points.
  void SetTransform(double offset, double scale);
  // Appends a point, transformed when apply is set. False when the queue refuses
  // it (its size limit is reached).
  bool Add(double time, double value, bool apply = true);
  // Interpolated value at a time; 0 with fewer than two points.
  double ValueAt(double time);

  void Clear();
  int Count() const;
  // Bounds the number of points held (the queue's own limits apply).
  void SetMaxPoints(int points);

  double Offset() const { return offset_; }
  double Scale() const { return scale_; }

  static constexpr int kPointBytes = 16;

private:
  double scale_ = 1.0;
  double offset_ = 0.0;
  MQueue points_;
};
