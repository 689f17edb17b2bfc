// The 24-hour records the benchmarks measure on, written the way the
// acquisition writes them (support/RecordFixture.h) the first time a program
// asks, into a folder removed when it ends. Two kinds: the device's day (a
// batch of 100 samples every second, a status every 200 ms, the fixture's
// pulse-like signal) and the synthetic pulse wave's day (PulseWaveGenerator at
// 75 per minute with slow and breathing rhythms, in batches of a given size).
// Header-only; the paths stay valid for the whole run.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "analysis/PulseWaveGenerator.h"
#include "support/RecordFixture.h"

namespace bench {

constexpr double kDaySeconds = 24 * 3600.0;

inline recfixture::TempDir& DayDir() {
  static recfixture::TempDir dir;
  return dir;
}

// The device's day as a plan, for benchmarks that write it themselves.
inline recfixture::RecordPlan DayPlan() {
  recfixture::RecordPlan plan;
  plan.seconds = kDaySeconds;
  plan.batchSamples = 100;
  plan.statusMs = 200;
  return plan;
}

// The device's day, with a patient's name and the start time among its
// properties.
inline const std::string& DayRecord() {
  static const std::string path = [] {
    const std::string p = DayDir().File("day.pwv");
    recfixture::MakeRecord(p, DayPlan(), {{"PatName", "Бенчмарк"}, {"RecordStartT", "1700000000"}});
    return p;
  }();
  return path;
}

// The pulse wave's day in batches of `batchSamples`; its stored heart rate is
// the fixture's, not the wave's.
inline const std::string& PulseDayRecord(int batchSamples) {
  static std::map<int, std::string> written;
  auto found = written.find(batchSamples);
  if (found == written.end()) {
    const std::string p = DayDir().File("pulse_day" + std::to_string(batchSamples) + ".pwv");
    PulseWaveGenerator wave;
    recfixture::RecordPlan plan;
    plan.seconds = kDaySeconds;
    plan.batchSamples = batchSamples;
    // The samples are asked for once each, in order.
    plan.signal = [&wave](int64_t) { return wave.Next(); };
    recfixture::MakeRecord(p, plan);
    found = written.emplace(batchSamples, p).first;
  }
  return found->second;
}

}  // namespace bench
