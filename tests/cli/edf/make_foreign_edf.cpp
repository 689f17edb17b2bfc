// Writes an EDF+ file as another program would, with EDFlib: a synthetic
// finger pulse wave "PPG" at 125 samples per second (a 10-bit range, 75 beats
// per minute) beside an "EEG Fp1" signal at 50 per second, 60 s from
// 2024-03-01 10:00:00, patient "Doe Jane". A second argument damages it:
//   cli_make_foreign_edf OUT [truncate|zero-rate|no-pulse|count|header-size]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <edflib.h>

#include "analysis/PulseWaveGenerator.h"

namespace {

void Put(std::string* bytes, size_t at, size_t width, const std::string& text) {
  std::string field = text;
  field.resize(width, ' ');
  bytes->replace(at, width, field);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: cli_make_foreign_edf OUT [truncate|zero-rate|no-pulse|count|header-size]\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string damage = argc == 3 ? argv[2] : "";
  constexpr int kSeconds = 60;
  PulseWaveSettings settings;
  settings.sampleRate = 125;
  settings.meanRate = 75;
  settings.amplitude = 1.2;
  settings.seed = 5;
  const PulseWave wave = PulseWaveGenerator::Make(settings, kSeconds);

  const int h = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS, 2);
  if (h < 0) return 1;
  const char* labels[] = {damage == "no-pulse" ? "Resp" : "PPG", "EEG Fp1"};
  const int rates[] = {125, 50};
  for (int s = 0; s < 2; ++s) {
    edf_set_samplefrequency(h, s, rates[s]);
    edf_set_label(h, s, labels[s]);
    edf_set_digital_minimum(h, s, 0);
    edf_set_digital_maximum(h, s, 1023);
    edf_set_physical_minimum(h, s, 0);
    edf_set_physical_maximum(h, s, 1023);
    edf_set_physical_dimension(h, s, "mV");
  }
  edf_set_patientname(h, "Doe_Jane");
  edf_set_startdatetime(h, 2024, 3, 1, 10, 0, 0);
  for (int second = 0; second < kSeconds; ++second) {
    std::vector<int> ppg(125), eeg(50, 512);
    for (int i = 0; i < 125; ++i) {
      const size_t k = static_cast<size_t>(second * 125 + i);
      const double v = k < wave.values.size() ? wave.values[k] : 0.0;
      ppg[static_cast<size_t>(i)] = static_cast<int>(std::lround(v * 512 + 512));
    }
    if (edfwrite_digital_samples(h, ppg.data()) != 0 || edfwrite_digital_samples(h, eeg.data()) != 0) return 1;
  }
  if (edfclose_file(h) != 0) return 1;
  if (damage.empty() || damage == "no-pulse") return 0;

  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string bytes = s.str();
  in.close();
  const size_t ns = 3;  // with the annotation signal
  if (damage == "truncate") bytes.resize(bytes.size() - 100);
  else if (damage == "zero-rate") Put(&bytes, 256 + 216 * ns, 8, "0");
  else if (damage == "count") Put(&bytes, 236, 8, std::to_string(kSeconds + 3));
  else if (damage == "header-size") Put(&bytes, 184, 8, "512");
  else return 2;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return out ? 0 : 1;
}
