// A record of the synthetic finger pulse wave written the way the acquisition
// writes one, with the stored heart rate of the beat under way. Header-only,
// for tests, benchmarks and the screenshots.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analysis/PulseWaveGenerator.h"
#include "support/RecordFixture.h"

namespace recfixture {

inline bool MakePulseRecord(const std::string& path, double seconds, double meanRate = 72.0,
                            const std::vector<std::pair<std::string, std::string>>& properties = {}) {
  PulseWaveSettings settings;
  settings.meanRate = meanRate;
  settings.amplitude = 1.2;
  settings.seed = 7;
  const PulseWave wave = PulseWaveGenerator::Make(settings, seconds);
  RecordPlan plan;
  plan.seconds = seconds;
  plan.signal = [&wave](int64_t k) { return wave.values[static_cast<size_t>(k)]; };
  plan.rate = [&wave](double t) {
    double r = 60.0 / wave.beats.front().interval;
    for (const PulseBeat& b : wave.beats) {
      if (b.onset > t) break;
      r = 60.0 / b.interval;
    }
    return r;
  };
  return MakeRecord(path, plan, properties);
}

}  // namespace recfixture
