// Writes a test record of the synthetic pulse wave the way the acquisition
// writes one (samples in batches, a status entry every 200 ms, time marks):
//   cli_make_pulse_record OUT SECONDS RATE HEIGHT [--varying | --damaged-first-mark | --edits=TEXT]
// The stored heart rate is RATE throughout, or with --varying the rate of the
// generated beat under way. HEIGHT goes into the patient's "PatHeight".
// --damaged-first-mark gives the first time mark a wrong payload size;
// --edits=TEXT stores TEXT as the beat edits made by hand ("BeatEdits"), with a
// varying rate.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/PulseRecord.h"

int main(int argc, char** argv) {
  const bool edited = argc == 6 && std::strncmp(argv[5], "--edits=", 8) == 0;
  const bool varying = argc == 6 && (std::strcmp(argv[5], "--varying") == 0 || edited);
  const bool damaged = argc == 6 && std::strcmp(argv[5], "--damaged-first-mark") == 0;
  if (argc < 5 || (argc == 6 && !varying && !damaged) || argc > 6) {
    std::fprintf(stderr, "usage: cli_make_pulse_record OUT SECONDS RATE HEIGHT [--varying | --damaged-first-mark | "
                 "--edits=TEXT]\n");
    return 2;
  }
  recfixture::PulseRecordPlan pulse;
  pulse.seconds = std::atof(argv[2]);
  pulse.meanRate = std::atof(argv[3]);
  pulse.seed = 11;
  pulse.steadyRate = !varying;
  pulse.properties = {{"PatName", "Тест"}, {"PatHeight", argv[4]}};
  if (edited) pulse.properties.emplace_back("BeatEdits", argv[5] + 8);
  if (!recfixture::MakePulseRecord(argv[1], pulse)) {
    std::fprintf(stderr, "cli_make_pulse_record: cannot write %s\n", argv[1]);
    return 1;
  }
  if (damaged) {
    // A status chunk (13 bytes) comes first, then the mark's header 47 01 09 03
    // 08 03: its size, 12, becomes 20.
    std::fstream io(argv[1], std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(18);
    io.put(0x05);
    if (!io) return 1;
  }
  return 0;
}
