// Injectable time source in microseconds. Code that paces or timestamps takes an
// MClock&, so tests drive time with MManualClock instead of sleeping. All clocks
// here are safe to read from any thread.
#pragma once

#include <mutex>

class MClock {
public:
  virtual ~MClock() = default;
  virtual double Micro() const = 0;
};

// The monotonic system clock (MicroClock).
class MSystemClock : public MClock {
public:
  double Micro() const override;
};

// A clock that moves only when told to.
class MManualClock : public MClock {
public:
  explicit MManualClock(double micro = 0.0) : micro_(micro) {}
  double Micro() const override;
  void Set(double micro);
  void Advance(double micro);

private:
  mutable std::mutex mutex_;
  double micro_;
};

// The process-wide system clock.
MClock& SystemClock();
