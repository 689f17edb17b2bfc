// The beats of a record as the analysis sees them, one entry a beat, each with
// what became of it: the detector's candidates (analysis/PulseBeatDetector.h),
// the spans of the stored wave that cannot hold beats (analysis/SignalQuality.h),
// and the status the correction of the interval series gave each beat
// (analysis/BeatCorrection.h). Every figure of the variability analysis comes
// from the intervals of the kept beats, so this list is what a user checks a
// figure against. Plain values; no lock.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// What became of a beat. Kept beats (their intervals enter the figures):
// Normal, Ectopic (its interval replaced by an interpolated one: an ectopic
// beat, or one ending an interval the correction found too long or too
// short; in a stretch too short to interpolate in, left without one), Missed (a beat the detector did not find, inserted by the
// correction) and Edited (placed or moved by the user). Left out: Extra
// (removed by the correction), Artefact (inside an unusable span) and Deleted
// (removed by the user).
enum class BeatStatus { Normal, Ectopic, Missed, Extra, Artefact, Edited, Deleted };
constexpr int kBeatStatusCount = 7;

inline bool IsKept(BeatStatus s) {
  return s == BeatStatus::Normal || s == BeatStatus::Ectopic || s == BeatStatus::Missed || s == BeatStatus::Edited;
}

// The names used in the JSON and the text output.
inline const char* BeatStatusName(BeatStatus s) {
  static const char* const kNames[kBeatStatusCount] = {"normal", "ectopic", "missed", "extra",
                                                       "artefact", "edited", "deleted"};
  return kNames[static_cast<int>(s)];
}

// Why a span of the stored wave cannot hold beats.
enum class SpanReason { Flat, Clipped, Dropout, Motion };

inline const char* SpanReasonName(SpanReason r) {
  static const char* const kNames[4] = {"flat", "clipped", "dropout", "motion"};
  return kNames[static_cast<int>(r)];
}

// A stretch of the stored wave, seconds on the record clock, from < to.
struct UnusableSpan {
  double from;
  double to;
  SpanReason reason;
};

// One beat as the detector reports it, before any correction.
struct DetectedBeat {
  double time;          // systolic peak, seconds on the record clock
  double fiducialTime;  // the fiducial point the intervals are measured between
  double quality;       // 0 ... 1: how well the beat matches the fragment's typical beat
};

// One beat after the quality check and the correction.
struct Beat {
  double time = 0.0;          // systolic peak, seconds on the record clock
  double fiducialTime = 0.0;  // the fiducial the intervals use, seconds
  // Seconds from the previous kept beat (after correction: an ectopic beat's
  // interval is the interpolated one); NaN when there is no previous kept beat
  // in the same usable stretch, or the beat is not kept.
  double interval = std::numeric_limits<double>::quiet_NaN();
  BeatStatus status = BeatStatus::Normal;
  double quality = 1.0;  // 0 ... 1
  // The interval is an interpolated value, not the distance between the two
  // fiducials: an Ectopic beat's, and that of the beat after an ectopic one,
  // whose interval the misplaced beat distorted as well.
  bool interpolated = false;
};

// How the interval series is corrected: not at all, or by the automatic
// artefact and ectopic-beat correction.
enum class CorrectionMode { None, Auto };

struct BeatList {
  std::string fiducial;  // the name of the fiducial point, as printed
  std::vector<Beat> beats;
  std::vector<UnusableSpan> spans;

  std::array<int, kBeatStatusCount> Counts() const {
    std::array<int, kBeatStatusCount> counts{};
    for (const Beat& b : beats) ++counts[static_cast<int>(b.status)];
    return counts;
  }
};
