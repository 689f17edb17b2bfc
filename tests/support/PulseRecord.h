// A record of the synthetic finger pulse wave written the way the acquisition
// writes one, with the stored heart rate of the beat under way (or a steady
// one). Header-only, for tests, benchmarks, the screenshots and the tools that
// write the command-line tests' records.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/PulseWaveGenerator.h"
#include "support/RecordFixture.h"

namespace recfixture {

struct PulseRecordPlan {
  double seconds = 60.0;
  double meanRate = 72.0;
  std::uint64_t seed = 7;
  // The stored heart rate is meanRate throughout instead of the rate of the
  // generated beat under way.
  bool steadyRate = false;
  std::vector<std::pair<std::string, std::string>> properties;
};

inline bool MakePulseRecord(const std::string& path, const PulseRecordPlan& pulse) {
  PulseWaveSettings settings;
  settings.meanRate = pulse.meanRate;
  settings.amplitude = 1.2;
  settings.seed = pulse.seed;
  const PulseWave wave = PulseWaveGenerator::Make(settings, pulse.seconds);
  RecordPlan plan;
  plan.seconds = pulse.seconds;
  plan.signal = [&wave](int64_t k) { return wave.values[static_cast<size_t>(k)]; };
  plan.rate = [&wave, &pulse](double t) {
    if (pulse.steadyRate) return pulse.meanRate;
    double r = 60.0 / wave.beats.front().interval;
    for (const PulseBeat& b : wave.beats) {
      if (b.onset > t) break;
      r = 60.0 / b.interval;
    }
    return r;
  };
  return MakeRecord(path, plan, pulse.properties);
}

inline bool MakePulseRecord(const std::string& path, double seconds, double meanRate = 72.0,
                            const std::vector<std::pair<std::string, std::string>>& properties = {}) {
  PulseRecordPlan pulse;
  pulse.seconds = seconds;
  pulse.meanRate = meanRate;
  pulse.properties = properties;
  return MakePulseRecord(path, pulse);
}

}  // namespace recfixture
