#include "cli/BeatOutput.h"

#include <charconv>
#include <cmath>

#include "analysis/BeatSummary.h"

namespace kavenor::cli {
std::string FixedText(double value, int decimals) {
  if (!std::isfinite(value)) return "nan";
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, r.ptr);
}

namespace {

std::string Fixed(double value, int decimals) { return FixedText(value, decimals); }

}  // namespace

std::string Seconds(double value) { return Fixed(value, 6); }

Json CountsJson(const BeatCounts& counts) {
  Json out = Json::object();
  for (int s = 0; s < kBeatStatusCount; ++s)
    out[BeatStatusName(static_cast<BeatStatus>(s))] = counts.byStatus[static_cast<size_t>(s)];
  return out;
}

std::string CorrectedWarning(const BeatCounts& counts) {
  return "warning: " + Fixed(counts.CorrectedShare() * 100.0, 1) + " % of the beats were corrected, more than " +
         Fixed(BeatCounts::kCorrectedShareWarning * 100.0, 0) + " %: check the record";
}

void AddBeatSummaryJson(Json& object, const VariabilityInfo& info, const BeatCounts& counts) {
  object["source"] = beatsummary::SourceWord(info.Source());
  object["correction"] = beatsummary::CorrectionWord(info.Correction());
  object["fiducial"] = info.Fiducial();
  object["counts"] = CountsJson(counts);
  object["corrected_share"] = counts.CorrectedShare();
  if (counts.TooManyCorrected()) object["warning"] = CorrectedWarning(counts);
}

std::string BeatSourcePlain(const VariabilityInfo& info) {
  return std::string("source: ") + beatsummary::SourceWord(info.Source()) +
         ", correction: " + beatsummary::CorrectionWord(info.Correction()) + ", fiducial: " + info.Fiducial() + "\n";
}

std::string BeatCountsPlain(const BeatCounts& counts) {
  std::string out = "beats of the fragment:";
  for (int s = 0; s < kBeatStatusCount; ++s) {
    out += s == 0 ? " " : ", ";
    out += std::string(BeatStatusName(static_cast<BeatStatus>(s))) + " " +
           std::to_string(counts.byStatus[static_cast<size_t>(s)]);
  }
  out += "\ncorrected: " + std::to_string(counts.corrected) + " of " + std::to_string(counts.total) + " beats (" +
         Fixed(counts.CorrectedShare() * 100.0, 1) + " %)\n";
  if (counts.TooManyCorrected()) out += CorrectedWarning(counts) + "\n";
  return out;
}

}  // namespace kavenor::cli
