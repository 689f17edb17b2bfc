// The words and lines that say where the figures of a fragment came from: the
// source of the intervals, their correction, the fiducial point and the beats
// by status. Russian (UTF-8) for what the program shows and writes (the
// variability view, the report, the text export); the English words are those
// of kavenor-cli's options and output. Pure functions, no state.
#pragma once

#include <string>

#include "analysis/VariabilityInfo.h"

namespace beatsummary {

// "pulse" / "rate" and "auto" / "none", as kavenor-cli spells them.
const char* SourceWord(BeatSource source);
const char* CorrectionWord(CorrectionMode mode);
// The words back; false (and the output untouched) for any other word.
bool ParseSource(const std::string& word, BeatSource* source);
bool ParseCorrection(const std::string& word, CorrectionMode* mode);

// "по пульсовой волне" / "из записанной ЧСС" and "автоматическая" / "нет": the
// items of the view's choices.
const char* SourceText(BeatSource source);
const char* CorrectionText(CorrectionMode mode);
// The fiducial point in words, for the Russian texts: "наибольшая крутизна
// подъёма" for the pulse-wave beats, "пересечение порога" for the beats of the
// stored rate; a name it does not know as it is.
std::string FiducialText(const std::string& name);

// The status in words: "нормальные", "эктопические", "пропущенные
// (вставлены)", "лишние (удалены)", "артефакт", "изменены вручную", "удалены
// вручную".
const char* StatusText(BeatStatus status);
// "нормальные 240, эктопические 3, ...": every status, or only those that
// occur.
std::string CountsText(const BeatCounts& counts, bool onlyPresent);

// "Исправлено 3 из 250 ударов (1,2 %)".
std::string CorrectedText(const BeatCounts& counts);
// Shown when BeatCounts::TooManyCorrected().
extern const char* const kTooManyCorrectedText;
// The share as a percentage with one decimal and a decimal comma: "1,2".
std::string PercentText(double share);

}  // namespace beatsummary
