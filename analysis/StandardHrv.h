// The standard heart-rate-variability figures of a fragment, beside the
// program's own table (analysis/VariabilityInfo.h): the time-domain, geometric,
// spectral and nonlinear indexes of the Task Force of the ESC and NASPE 1996
// (Circulation 93:1043-1065) and of Shaffer & Ginsberg 2017 (Front Public
// Health 5:258), computed by a named preset whose settings travel with the
// result. Input: the kept intervals of the fragment, their times and values in
// seconds. Successive differences (RMSSD, pNN50, Poincaré) skip the pairs
// across a gap (beats left out between them); the spectra, the entropies and
// DFA take the series as it comes, a gap closed up (the spectra's spline
// bridges it). A figure the fragment is too short for is missing (NaN) with the
// reason in Russian, never a number made up. A pure function: no state, no
// lock, any thread.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "analysis/BeatExtractor.h"
#include "analysis/HrvSpectra.h"
#include "core/MVariant.h"

// How the intervals are prepared and the bands cut. Classic: the program's own
// way (mean removed only, bands 0.003-0.04-0.15-0.5 Hz as its table
// integrates, the whole fragment as one periodogram). TaskForce: detrended by
// smoothness priors (Tarvainen et al. 2002, λ = 500) on the beat-indexed
// series, bands VLF 0.0033-0.04, LF 0.04-0.15, HF 0.15-0.4 Hz, Welch by default.
enum class HrvPreset { Classic, TaskForce };
// The spectrum the band powers come from: Welch (Hann windows of 256 s, 50 %
// overlap, at 4 Hz), Lomb-Scargle (the detrended intervals at their own
// times), AR (Burg, order 16, at 4 Hz), Classic (the whole fragment at 4 Hz as
// one periodogram).
enum class HrvSpectrum { Welch, Lomb, Ar, Classic };

const char* PresetName(HrvPreset preset);      // "classic", "taskforce"
const char* SpectrumName(HrvSpectrum spectrum);  // "welch", "lomb", "ar", "classic"
// False (output untouched) for a name that is none of these.
bool ParsePreset(const std::string& name, HrvPreset* out);
bool ParseSpectrum(const std::string& name, HrvSpectrum* out);

struct HrvBand {
  double lo;  // Hz, inclusive
  double hi;  // Hz, exclusive
};

// Every setting of an analysis; For() gives a preset's, with its default
// spectrum unless one is named.
struct StandardHrvSettings {
  HrvPreset preset = HrvPreset::TaskForce;
  HrvSpectrum spectrum = HrvSpectrum::Welch;
  bool detrend = true;            // smoothness priors; otherwise the mean is removed
  double lambda = 500.0;          // of the smoothness priors
  double resampleRate = 4.0;      // Hz, cubic spline
  double welchWindow = 256.0;     // s, Hann
  double welchOverlap = 0.5;
  int arOrder = 16;               // Burg
  HrvBand vlf{0.0033, 0.04};
  HrvBand lf{0.04, 0.15};
  HrvBand hf{0.15, 0.4};
  int entropyM = 2;
  double entropyR = 0.2;          // times SDNN
  double segment = 300.0;         // s: SDANN, SDNN index, entropy of long fragments

  static StandardHrvSettings For(HrvPreset preset);
  static StandardHrvSettings For(HrvPreset preset, HrvSpectrum spectrum);
};

// One figure: a stable ASCII id, its Russian name and unit, and either a value
// or the reason it is missing. `note` says how it was computed when that is not
// the obvious way (entropy as a mean over segments).
struct StandardIndex {
  const char* id = "";
  const char* name = "";
  const char* unit = "";
  double value = NAN;
  std::string reason;
  std::string note;

  bool Present() const { return std::isfinite(value); }
};

struct StandardHrvResult {
  StandardHrvSettings settings;
  int intervals = 0;
  double duration = 0.0;  // s, from the beat before the first interval to the last beat
  std::vector<StandardIndex> indexes;  // always every id, in the order of StandardIndexIds()
  hrv::Psd spectrum;                   // the one the band powers came from, s²/Hz

  // The index of that id; nullptr for an unknown id.
  const StandardIndex* Find(const std::string& id) const;
  // The value, NaN when missing or unknown.
  double Value(const std::string& id) const;
};

// The ids in table order.
const std::vector<std::string>& StandardIndexIds();

// The settings as the system states them beside the figures, one line:
// "taskforce: тренд по сглаживающим априорным (λ = 500), 4 Гц, Уэлч (окно Ханна
// 256 с, 50 %), VLF 0,0033–0,04, LF 0,04–0,15, HF 0,15–0,4 Гц".
std::string StandardSettingsText(const StandardHrvSettings& settings);
// A figure's value as printed in texts: six significant digits, point
// separator, whatever the locale; "—" when missing.
std::string StandardValueText(const StandardIndex& index);
// The figures as an index table for the diagnosis: a root with the integer 0
// as key and value, one child a figure keyed by its id, with a child "Val"
// holding the value when it is present (a missing figure has none, so that no
// limit holds on it).
void StandardTable(const StandardHrvResult& result, MVarArray* table);
// The figures as text lines, each ended by `lineEnd`: "Метод анализа = " and the
// settings, then "name, unit (id) = value" (with the note after a ";"), or
// "name, unit (id) = — (reason)".
std::string StandardLines(const StandardHrvResult& result, const char* lineEnd);

// Below these a figure is missing. Task Force 1996: 1 min for HF, 2 min for LF;
// the Welch estimate needs two windows; α2 its largest box; SDANN an hour.
constexpr double kMinHfSeconds = 60.0;
constexpr double kMinLfSeconds = 120.0;
constexpr int kMinWelchWindows = 2;
constexpr int kMinIntervalsDfa1 = 16;
constexpr int kMinIntervalsDfa2 = 64;
constexpr double kMinLongTermSeconds = 3600.0;
// A fragment longer than a week is not a recording of this device (a damaged
// time mark): every figure is missing rather than a resampled series of
// millions of points.
constexpr double kMaxFragmentSeconds = 7 * 24 * 3600.0;
// Fragments longer than this have their entropies averaged over segments.
constexpr double kMaxEntropyWholeSeconds = 600.0;

StandardHrvResult ComputeStandardHrv(const std::vector<double>& times, const std::vector<double>& intervals,
                                     const StandardHrvSettings& settings);
// The same for the records first ... last (inclusive, limited to the list) of an
// interval list.
StandardHrvResult ComputeStandardHrv(const std::vector<IntervalRecord>& list, int first, int last,
                                     const StandardHrvSettings& settings);
// The same for the records whose time lies in from ... to (inclusive): the
// intervals the beat list shows for that fragment. (The program's own table
// takes its last interval as the first at or after `to`, one more.)
StandardHrvResult ComputeStandardHrvBetween(const std::vector<IntervalRecord>& list, double from, double to,
                                            const StandardHrvSettings& settings);
