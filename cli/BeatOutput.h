// What the analysing commands print about the beats behind their figures: the
// source, the correction, the fiducial point, the beats of the fragment by
// status and the share the correction changed, with a warning above
// BeatCounts::kCorrectedShareWarning; and the beat list of the beats command.
#pragma once

#include <string>

#include "analysis/VariabilityInfo.h"
#include "cli/CliSupport.h"

namespace kavenor::cli {

// {"normal": n, "ectopic": n, ...} in the order of BeatStatus.
Json CountsJson(const BeatCounts& counts);
// Adds "source", "correction", "fiducial", "counts", "corrected_share" and,
// above the limit, "warning" to `object`.
void AddBeatSummaryJson(Json& object, const VariabilityInfo& info, const BeatCounts& counts);
// "source: pulse, correction: auto, fiducial: systolic peak", one line.
std::string BeatSourcePlain(const VariabilityInfo& info);
// "beats of the fragment: normal 120, ectopic 1, ...", "corrected: 1 of 121
// beats (0.8 %)" and, above the limit, the warning: one line each.
std::string BeatCountsPlain(const BeatCounts& counts);
// "warning: 7.3 % of the beats were corrected, more than 5 %: check the record"
std::string CorrectedWarning(const BeatCounts& counts);

// A number with a fixed count of decimals, point separator, whatever the
// locale; Seconds has six (microseconds).
std::string FixedText(double value, int decimals);
std::string Seconds(double value);

}  // namespace kavenor::cli
