#include "core/Clock.h"

#include "core/SysUtils.h"

double MSystemClock::Micro() const { return MicroClock(); }

double MManualClock::Micro() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return micro_;
}

void MManualClock::Set(double micro) {
  std::lock_guard<std::mutex> lock(mutex_);
  micro_ = micro;
}

void MManualClock::Advance(double micro) {
  std::lock_guard<std::mutex> lock(mutex_);
  micro_ += micro;
}

MClock& SystemClock() {
  // Never destroyed: worker threads may still read it while the process ends.
  static MSystemClock* clock = new MSystemClock();
  return *clock;
}
