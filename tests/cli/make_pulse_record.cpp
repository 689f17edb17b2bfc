// Writes a test record of the synthetic pulse wave the way the acquisition
// writes one (samples in batches, a status entry every 200 ms, time marks):
//   cli_make_pulse_record OUT SECONDS RATE HEIGHT [--varying]
// The stored heart rate is RATE throughout, or with --varying the rate of the
// generated beat under way. HEIGHT goes into the patient's "PatHeight".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/PulseWaveGenerator.h"
#include "support/RecordFixture.h"

int main(int argc, char** argv) {
  if (argc < 5 || (argc == 6 && std::strcmp(argv[5], "--varying") != 0) || argc > 6) {
    std::fprintf(stderr, "usage: cli_make_pulse_record OUT SECONDS RATE HEIGHT [--varying]\n");
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const double rate = std::atof(argv[3]);
  const bool varying = argc == 6;

  PulseWaveSettings settings;
  settings.meanRate = rate;
  settings.amplitude = 1.2;
  settings.seed = 11;
  const PulseWave wave = PulseWaveGenerator::Make(settings, seconds);

  recfixture::RecordPlan plan;
  plan.seconds = seconds;
  plan.signal = [&wave](int64_t k) { return wave.values[static_cast<size_t>(k)]; };
  plan.rate = [&wave, rate, varying](double t) {
    if (!varying) return rate;
    double r = 60.0 / wave.beats.front().interval;
    for (const PulseBeat& b : wave.beats) {
      if (b.onset > t) break;
      r = 60.0 / b.interval;
    }
    return r;
  };
  if (!recfixture::MakeRecord(argv[1], plan, {{"PatName", "Тест"}, {"PatHeight", argv[4]}})) {
    std::fprintf(stderr, "cli_make_pulse_record: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
