// Writes a record of the synthetic pulse wave at a steady rate with a patient
// card holding an age and a height, the way the acquisition writes one:
//   diagnosis_make_aged_record OUT SECONDS RATE AGE HEIGHT
#include <cstdio>
#include <cstdlib>

#include "analysis/PulseWaveGenerator.h"
#include "support/RecordFixture.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: diagnosis_make_aged_record OUT SECONDS RATE AGE HEIGHT\n");
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const double rate = std::atof(argv[3]);
  PulseWaveSettings settings;
  settings.meanRate = rate;
  settings.amplitude = 1.2;
  settings.seed = 5;
  const PulseWave wave = PulseWaveGenerator::Make(settings, seconds);
  recfixture::RecordPlan plan;
  plan.seconds = seconds;
  plan.signal = [&wave](int64_t k) { return wave.values[static_cast<size_t>(k)]; };
  plan.rate = [rate](double) { return rate; };
  if (!recfixture::MakeRecord(argv[1], plan, {{"PatAge", argv[4]}, {"PatHeight", argv[5]}})) {
    std::fprintf(stderr, "diagnosis_make_aged_record: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
