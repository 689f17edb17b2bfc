// The beat correction over arbitrary beats and spans. The bytes: one byte of
// mode (bit 0: automatic) and span count (bits 1-3), then per span two 16-bit
// times in hundredths of a second, then per beat 5 bytes: a signed 16-bit step
// from the previous peak in milliseconds, a signed byte of fiducial lead in
// milliseconds, a byte of quality and a byte that now and then puts a value
// out of range (NaN, infinite, huge). Whatever comes in, the list is well
// formed: finite times in fiducial order, qualities 0 ... 1, intervals either
// "none" or plausible and only on kept beats, no beat lost or made up but the
// missed ones, and without correction only Normal and Artefact beats.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "analysis/BeatCorrection.h"
#include "analysis/PulseBeatDetector.h"
#include "fuzz/FuzzSupport.h"

namespace {

int16_t Int16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

double Special(uint8_t selector, double typical) {
  switch (selector) {
    case 1: return std::numeric_limits<double>::quiet_NaN();
    case 2: return std::numeric_limits<double>::infinity();
    case 3: return -std::numeric_limits<double>::infinity();
    case 4: return 1e300;
    case 5: return -1e300;
    default: return typical;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::Check;
  if (size < 1) return 0;
  const CorrectionMode mode = (data[0] & 1) ? CorrectionMode::Auto : CorrectionMode::None;
  size_t pos = 1;
  std::vector<UnusableSpan> spans;
  for (int k = (data[0] >> 1) & 7; k > 0 && pos + 4 <= size; --k, pos += 4)
    spans.push_back(UnusableSpan{Int16(data + pos) * 0.01, Int16(data + pos + 2) * 0.01, SpanReason::Motion});
  std::vector<DetectedBeat> beats;
  double t = 0.0;
  size_t finiteTimes = 0;
  for (; pos + 5 <= size; pos += 5) {
    t += Int16(data + pos) * 0.001;
    const uint8_t special = data[pos + 4];
    DetectedBeat b{t, t - static_cast<int8_t>(data[pos + 2]) * 0.001, data[pos + 3] / 255.0};
    if (special % 8 == 7) {
      const uint8_t which = static_cast<uint8_t>(special >> 3);
      if (which % 3 == 0) b.time = Special(which / 3 % 6, b.time);
      if (which % 3 == 1) b.fiducialTime = Special(which / 3 % 6, b.fiducialTime);
      if (which % 3 == 2) b.quality = Special(which / 3 % 6, b.quality);
    }
    finiteTimes += std::isfinite(b.time) ? 1 : 0;
    beats.push_back(b);
  }

  const BeatList list = CorrectBeats(beats, spans, mode);
  const auto counts = list.Counts();
  const size_t missed = static_cast<size_t>(counts[static_cast<int>(BeatStatus::Missed)]);
  Check(list.beats.size() == finiteTimes + missed);
  for (const UnusableSpan& s : list.spans) Check(std::isfinite(s.from) && std::isfinite(s.to) && s.from <= s.to);
  for (size_t i = 0; i < list.beats.size(); ++i) {
    const Beat& b = list.beats[i];
    Check(std::isfinite(b.time) && std::isfinite(b.fiducialTime));
    Check(b.quality >= 0.0 && b.quality <= 1.0);
    if (i > 0) Check(list.beats[i - 1].fiducialTime <= b.fiducialTime);
    if (!std::isnan(b.interval)) {
      Check(IsKept(b.status));
      Check(b.interval >= BeatIntervals::kMinInterval && b.interval <= BeatIntervals::kMaxInterval);
    }
    if (mode == CorrectionMode::None)
      Check((b.status == BeatStatus::Normal || b.status == BeatStatus::Artefact) && !b.interpolated);
  }
  return 0;
}
