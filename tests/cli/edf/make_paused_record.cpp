// Writes a record that paused, as the acquisition writes it (batches of 20
// samples, a status entry before each, the wall clock running on through the
// pause): 6 s of a 1 Hz wave, a pause of 20 s, 4 s more.
//   cli_make_paused_record OUT
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/MString.h"
#include "storage/PGFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cli_make_paused_record OUT\n");
    return 2;
  }
  constexpr std::int64_t kWallStart = 1700000000;
  std::int64_t wall = kWallStart;
  PGFiles file([&wall] { return wall; });
  if (!file.Create(MString::FromUtf8(argv[1]))) return 1;
  const int seconds[] = {6, 4};
  const int pauses[] = {20, 0};
  std::int64_t k = 0, pausedMs = 0;
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < seconds[s] * 100; i += 20, k += 20) {
      const std::int64_t ms = k * 10;
      wall = kWallStart + (ms + pausedMs) / 1000;
      if (!file.WriteStatus(70.0, 122, 128)) return 1;
      double batch[20];
      for (int j = 0; j < 20; ++j) batch[j] = 0.5 * std::sin(2 * 3.141592653589793 * (k + j) * 0.01);
      if (!file.WriteSamples(batch, 20, 0.01)) return 1;
    }
    pausedMs += pauses[s] * 1000;
  }
  file.Properties().Get(MString("RecordStartT")) = MString::FromInt64(kWallStart);
  file.Close();
  return 0;
}
