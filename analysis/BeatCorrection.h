// From the detector's beats and the unusable spans to the beat list whose kept
// intervals the variability analysis uses. Beats inside a span are Artefact;
// no interval spans a span or a left-out beat. With CorrectionMode::Auto the
// interval series of each usable stretch is corrected (ectopic, missed, extra,
// long and short beats). A pure function: no state, no lock, nothing throws;
// any input (empty, unsorted, not finite) gives a list without NaN figures
// other than the intervals marked "none".
#pragma once

#include <vector>

#include "analysis/BeatList.h"

BeatList CorrectBeats(const std::vector<DetectedBeat>& detected, const std::vector<UnusableSpan>& spans,
                      CorrectionMode mode);
