// A record of a simulated finger pulse wave for the view tests, written as the
// device writes it, with a stored heart rate that follows the generator's
// rhythm closely enough for beat marking. Header-only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/PulseWaveGenerator.h"
#include "support/RecordFixture.h"

namespace simrecord {

inline bool Make(const std::string& path, double seconds,
                 const std::vector<std::pair<std::string, std::string>>& properties = {}) {
  PulseWaveSettings settings;
  settings.meanRate = 72.0;
  settings.seed = 7;
  auto wave = std::make_shared<PulseWave>(PulseWaveGenerator::Make(settings, seconds + 1.0));
  recfixture::RecordPlan plan;
  plan.seconds = seconds;
  plan.signal = [wave](int64_t k) {
    return k < static_cast<int64_t>(wave->values.size()) ? wave->values[static_cast<size_t>(k)] : 0.0;
  };
  // The rate of the beat in progress at t, as the live estimator would store it.
  plan.rate = [wave](double t) {
    for (const PulseBeat& b : wave->beats)
      if (t >= b.onset && t < b.onset + b.interval) return 60.0 / b.interval;
    return wave->meanRate;
  };
  return recfixture::MakeRecord(path, plan, properties);
}

}  // namespace simrecord
