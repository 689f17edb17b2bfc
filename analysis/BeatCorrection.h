// From the detector's beats and the unusable spans to the beat list whose kept
// intervals the variability analysis uses. Beats inside a span are Artefact;
// no interval spans a span, an Artefact beat or a gap longer than two of the
// slowest plausible beats; an interval outside the plausible range
// (BeatIntervals::kMinInterval ... kMaxInterval) is "none" (NaN). With
// CorrectionMode::None the beats stay as detected (Normal or Artefact, raw
// intervals); with CorrectionMode::Auto the interval series of each usable
// stretch is classified and corrected (Lipponen & Tarvainen 2019: ectopic,
// missed, extra, long and short beats; see BeatCorrection.cpp), a stretch too
// short for the method's windows judged by the intervals of the stretches
// beside it, and an interval there that only interpolation could mend left
// out ("none"). The list comes out in time order with inserted beats in place.
// A pure function: no state, no lock, nothing throws; any input (empty,
// unsorted, duplicated, not finite) gives a list whose only NaN values are the
// intervals marked "none". O(n log n) in the number of beats.
#pragma once

#include <vector>

#include "analysis/BeatList.h"

BeatList CorrectBeats(const std::vector<DetectedBeat>& detected, const std::vector<UnusableSpan>& spans,
                      CorrectionMode mode);
