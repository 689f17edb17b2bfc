#include "analysis/BeatSummary.h"

#include <cmath>
#include <cstdio>

#include "analysis/PulseBeatDetector.h"

namespace beatsummary {

const char* const kTooManyCorrectedText = "Исправлено более 5 % ударов: проверьте запись";

const char* SourceWord(BeatSource source) { return source == BeatSource::Pulse ? "pulse" : "rate"; }

const char* CorrectionWord(CorrectionMode mode) { return mode == CorrectionMode::Auto ? "auto" : "none"; }

bool ParseSource(const std::string& word, BeatSource* source) {
  if (word != "pulse" && word != "rate") return false;
  *source = word == "pulse" ? BeatSource::Pulse : BeatSource::Rate;
  return true;
}

bool ParseCorrection(const std::string& word, CorrectionMode* mode) {
  if (word != "auto" && word != "none") return false;
  *mode = word == "auto" ? CorrectionMode::Auto : CorrectionMode::None;
  return true;
}

const char* SourceText(BeatSource source) {
  return source == BeatSource::Pulse ? "по пульсовой волне" : "из записанной ЧСС";
}

const char* CorrectionText(CorrectionMode mode) { return mode == CorrectionMode::Auto ? "автоматическая" : "нет"; }

std::string FiducialText(const std::string& name) {
  if (name == PulseBeatDetector::kFiducialName) return "наибольшая крутизна подъёма";
  if (name == VariabilityInfo::kRateFiducial) return "пересечение порога";
  return name;
}

const char* StatusText(BeatStatus status) {
  static const char* const kTexts[kBeatStatusCount] = {
      "нормальные", "эктопические",     "пропущенные (вставлены)", "лишние (удалены)",
      "артефакт",   "изменены вручную", "удалены вручную"};
  return kTexts[static_cast<int>(status)];
}

std::string CountsText(const BeatCounts& counts, bool onlyPresent) {
  std::string text;
  for (int s = 0; s < kBeatStatusCount; ++s) {
    const int n = counts.byStatus[static_cast<size_t>(s)];
    if (onlyPresent && n == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(StatusText(static_cast<BeatStatus>(s))) + " " + std::to_string(n);
  }
  return text;
}

std::string PercentText(double share) {
  const double percent = std::isfinite(share) ? std::round(share * 1000.0) / 10.0 : 0.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", percent);
  std::string out = text;
  for (char& c : out)
    if (c == '.') c = ',';
  return out;
}

std::string CorrectedText(const BeatCounts& counts) {
  // "из 21 удара", "из 250 ударов": the genitive follows the last digits.
  const int m = counts.total;
  const bool singular = m % 10 == 1 && m % 100 != 11;
  return "Исправлено " + std::to_string(counts.corrected) + " из " + std::to_string(m) +
         (singular ? " удара (" : " ударов (") + PercentText(counts.CorrectedShare()) + " %)";
}

}  // namespace beatsummary
