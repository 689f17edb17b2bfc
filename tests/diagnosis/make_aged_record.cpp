// Writes a record of the synthetic pulse wave at a steady rate with a patient
// card holding an age and a height, the way the acquisition writes one:
//   diagnosis_make_aged_record OUT SECONDS RATE AGE HEIGHT
#include <cstdio>
#include <cstdlib>

#include "support/PulseRecord.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: diagnosis_make_aged_record OUT SECONDS RATE AGE HEIGHT\n");
    return 2;
  }
  recfixture::PulseRecordPlan pulse;
  pulse.seconds = std::atof(argv[2]);
  pulse.meanRate = std::atof(argv[3]);
  pulse.seed = 5;
  pulse.steadyRate = true;
  pulse.properties = {{"PatAge", argv[4]}, {"PatHeight", argv[5]}};
  if (!recfixture::MakePulseRecord(argv[1], pulse)) {
    std::fprintf(stderr, "diagnosis_make_aged_record: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
