#include "analysis/BeatCorrection.h"

#include <algorithm>
#include <cmath>

// Placeholder until the correction lands: every beat outside the spans is
// kept, every interval between two neighbouring kept beats is used.
BeatList CorrectBeats(const std::vector<DetectedBeat>& detected, const std::vector<UnusableSpan>& spans,
                      CorrectionMode mode) {
  (void)mode;
  BeatList list;
  list.spans = spans;
  const auto inSpan = [&spans](double t) {
    for (const UnusableSpan& s : spans)
      if (t >= s.from && t <= s.to) return true;
    return false;
  };
  double previous = std::nan("");  // fiducial of the last kept beat
  for (const DetectedBeat& d : detected) {
    Beat b;
    b.time = d.time;
    b.fiducialTime = d.fiducialTime;
    b.quality = std::isfinite(d.quality) ? std::clamp(d.quality, 0.0, 1.0) : 0.0;
    if (!std::isfinite(d.time) || !std::isfinite(d.fiducialTime) || inSpan(d.time)) {
      b.status = BeatStatus::Artefact;
      list.beats.push_back(b);
      previous = std::nan("");
      continue;
    }
    if (std::isfinite(previous)) b.interval = b.fiducialTime - previous;
    list.beats.push_back(b);
    previous = b.fiducialTime;
  }
  return list;
}
