// Stable ASCII ids and units of the program's own index tables: the
// variability table (analysis/VariabilityInfo.h) and the pulse-wave table
// (analysis/PulseIndexes.h). The tables are keyed by their Russian display
// texts, which the views, the report, the stored diagnosis limits and the text
// export rely on; the ids are for machines (JSON, CSV, limits typed by hand)
// and never change when a display text does. (The average beat's contour
// indexes have theirs in analysis/ContourPoints.h.) Constant data, any thread.
//
// Several of the variability table's indexes measure what a standard figure
// (analysis/StandardHrv.h) measures, by another method; they keep ids of their
// own so that the two never mix. This is the one account of how they differ:
//
// | own id        | standard id | how the own figure is computed                                      |
// |---------------|-------------|---------------------------------------------------------------------|
// | mean_hr_part  | mean_hr     | mean of the beats' rates (the same definition), over the table's    |
// |               |             | intervals: one more at the fragment's end than the standard takes   |
// | mo            | mean_rr     | 60 / mean rate, whole ms (named the mode, but not the histogram's)  |
// | sdnn_part     | sdnn        | deviations from 60 / mean rate, divided by n, not n − 1; whole ms   |
// | rmssd_part    | rmssd       | every neighbouring pair, across gaps too; whole ms                  |
// | pnn50_part    | pnn50       | every neighbouring pair, across gaps too; whole %                   |
// | vlf_part      | vlf         | periodogram of the fragment, mean removed, 0.003-0.04 Hz            |
// | lf_part       | lf          | the same periodogram, 0.04-0.15 Hz                                  |
// | hf_part       | hf          | the same periodogram, 0.15-0.5 Hz (or up to half the mean rate)     |
// | tp_part       | tp          | ULF + VLF + LF + HF of that periodogram                             |
// | vlf_pct_part  | vlf_pct     | of tp_part, ULF included; whole %                                   |
// | lf_pct_part   | lf_pct      | the same                                                            |
// | hf_pct_part   | hf_pct      | the same                                                            |
// | lf_hf_part    | lf_hf       | lf_part / hf_part                                                   |
//
// The suffix "_part" marks the own figure of such a pair. The pulse-wave
// table's heart rate (wave_hr) is that of the one wave marked, not of the
// fragment. ulf_part and ulf_pct_part have no standard counterpart
// (the standard figures leave ULF to 24-hour records) and keep the suffix of
// their band family.
#pragma once

#include <string>
#include <vector>

#include "core/MString.h"

// A table's value: a number (or, when it could not be computed, no value and
// a reason), or a point B1 ... B5 of the pulse wave, published as the text
// "t; a" (time from B1 in seconds, amplitude in signal units).
enum class IndexValueKind { Number, Point };

struct IndexId {
  const char* id;
  const char16_t* name;  // the display text the table keys the entry by
  const char* unit;      // "" for a ratio or a count without one
  IndexValueKind kind;
  // Why a number is missing when the table holds a text in its place and
  // gives no reason of its own (the stiffness index without the height).
  const char* textReason = nullptr;
};

// In table order: 22 entries and 21 entries.
const std::vector<IndexId>& VariabilityIndexIds();
const std::vector<IndexId>& PulseIndexIds();

// The entry of either table with that display text, or of that id; nullptr
// for a name or id the tables do not publish.
const IndexId* FindIndexIdByName(const MString& name);
const IndexId* FindIndexId(const std::string& id);

// The ids of both tables' numbers (not the points), variability first, as
// MString keys: the diagnosis features a limit may name them by.
std::vector<MString> OwnIndexIdKeys();
