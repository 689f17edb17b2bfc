// The five contour points B1 ... B5 of one pulse wave proposed automatically,
// the waves a ... e of its second derivative (SDPPG) and the contour indexes
// that build on them. A proposal is what the user would otherwise place by
// hand in the pulse-indexes view: the hand placement stays, and every point
// says whether it was proposed or placed. Pure functions of their arguments;
// no lock. Nothing throws; no input gives NaN in a result: what cannot be found
// is marked missing with its reason.
//
// The points, as the contour indexes read them (analysis/PulseIndexes.h):
//   B1 the onset (foot) of the upstroke, B2 the systolic peak, B3 the dicrotic
//   notch (incisura, the end of the protodiastolic period), B4 the diastolic
//   (reflected) wave's peak, B5 the end of the cycle, the next beat's onset.
// The stiffness index divides the height by t4 - t2 and the reflection index
// takes a4 - a5, so B4 is the diastolic peak, above the notch B3.
//
// Fiducial points after the definitions collected by Charlton PH et al. (2022)
// "Assessing hemodynamics from the photoplethysmogram to gain insights into
// vascular age: a review from VascAgeNet", Am J Physiol Heart Circ Physiol
// 322:H493-H522, and the standard set of the pyPPG toolbox, Goda MA, Charlton
// PH, Behar JA (2024) Physiol Meas 45:045001:
//   - the wave and its derivatives come from centred least-squares quadratics
//     (Savitzky-Golay): the wave and x'' over kSmoothingHalfWidth seconds either
//     side (2 samples at 100/s), the slope over kSlopeHalfWidth (3 samples), so
//     that the 10-bit steps and the noise do not make extrema of their own;
//     a local extremum is where that slope crosses zero, interpolated between
//     the two samples;
//   - onset: the intersecting tangents (Chiu YC et al. (1991) Am Heart J
//     121:1460-1470; the foot used for pulse transit times in Charlton et al.
//     2022): the tangent at the steepest point of the upstroke (the maximum of
//     the slope before the peak; the tangent's own slope the central
//     difference of the lightly smoothed wave there, which the wider slope
//     window would flatten) meets the level of the lowest point before it;
//   - systolic peak: the maximum of the wave between onset and kPeakShare of
//     the cycle;
//   - dicrotic notch: the first local minimum after the systolic peak, within
//     kNotchShare of the cycle from the onset, from which a dicrotic wave
//     rises by at least kNotchRise of the pulse height and falls again by as
//     much before the last tenth of the cycle (so the valley before the next
//     upstroke is no notch); where there is none (a shallow notch of stiff
//     vessels) the e wave of the second derivative marks it (Takazawa et al.
//     1998: e corresponds to the incisura);
//   - diastolic peak: the first local maximum of the wave after the notch,
//     not below it; without one, the first local maximum of the slope after
//     the notch (the diastolic wave a shoulder only); without that, the
//     inflection where x'' turns negative after the notch; all before the
//     lowest point of the diastole. A wave with none of these (no diastolic
//     wave at all, as in many children's and vasodilated recordings) gets no
//     proposal;
//   - the end of the cycle: the onset of the next beat, by the onset rule.
// The systolic peak and a notch of its own are sharp: the smoothing would move
// them towards their slower side, so they are read off the wave itself: the
// extremum of the wave reached from the smoothed one uphill (downhill), at most
// kSmoothingHalfWidth away, at the vertex of the parabola through it and its
// two neighbours. On the average beat, sampled four times finer than the wave
// (analysis/AverageBeat.h), that parabola spans 5 ms: its bias on a peak with
// a steep and a slow side stays under a millisecond, where across the 20 ms of
// three samples of the wave it reaches 2-3 ms.
//
// SDPPG waves, Takazawa K et al. (1998) "Assessment of vasoactive agents and
// vascular aging by the second derivative of photoplethysmogram waveform",
// Hypertension 32:365-370, located as in Charlton et al. (2022):
//   a: the maximum of x'' from the onset to the steepest upstroke;
//   b: the minimum of x'' from there to the systolic peak;
//   e: the maximum of x'' from the systolic peak to the diastolic peak;
//   c: the largest local maximum of x'' between b and e;
//   d: the minimum of x'' between c and e.
// c and d are missing when x'' has no local maximum between b and e (they
// merge in older subjects). Ratios b/a, c/a, d/a, e/a and the ageing index
// (b - c - d - e)/a.
//
// Stiffness index SI = height / (t_diastolic - t_systolic) (Millasseau SC et
// al. (2002) Clin Sci 103:371-377) and reflection index RI = diastolic height /
// systolic height * 100 (Chowienczyk PJ et al. (1999) J Am Coll Cardiol
// 34:2007-2014), unrounded; the point table of analysis/PulseIndexes.h keeps
// the truncated forms.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/MString.h"
#include "core/MVariant.h"

struct AverageBeat;

constexpr double kSmoothingHalfWidth = 0.02;  // seconds, the wave and x''
constexpr double kSlopeHalfWidth = 0.03;      // seconds, the slope
constexpr double kPeakShare = 0.6;            // of the cycle, from the onset
constexpr double kNotchShare = 0.65;          // of the cycle, from the onset
constexpr double kNotchRise = 0.005;          // of the pulse height
constexpr double kMinCycle = 0.25;            // seconds: 240 per minute
constexpr double kMaxCycle = 2.0;             // seconds: 30 per minute

// A point or wave found on a wave: its time (seconds on the wave's own axis)
// and value; `found` false when it could not be found (time and value 0).
struct WavePoint {
  double time = 0.0;
  double value = 0.0;
  bool found = false;
};

struct ContourProposal {
  bool ok = false;
  std::string reason;                     // why not, when !ok (English, for logs and JSON)
  // B1 ... B5: times and wave values. When !ok, B1, B2 and B5 may still be
  // found: a whole cycle without a diastolic wave ("no diastolic wave").
  std::array<WavePoint, 5> points;
  std::array<WavePoint, 5> waves;         // a ... e of x'': times and x'' values
  bool notchFromSecondDerivative = false; // B3 at the e wave, no local minimum
  bool diastolicShoulder = false;         // B4 at an inflection, no local maximum
};

// How the proposal found point `point` (0 = B1 ... 4 = B5), in English for
// JSON and logs. B3 and B4 read off the second derivative (no notch minimum,
// no diastolic maximum) are only as good as the wave's inflections, which the
// noise and a fast pulse move by several milliseconds: the indexes built on
// them are less certain, and the outputs say so.
const char* ContourFoundBy(const ContourProposal& p, int point);
// The user's line for such a proposal, empty when B3 and B4 are both
// extrema of the wave.
MString ContourCaution(const ContourProposal& p);

// Proposes B1 ... B5 on one cycle of a wave sampled evenly at `sampleRate`
// from time `startTime`. `onset` and `nextOnset` are sample positions near
// the cycle's onset and the next one (the search starts there); the wave must
// reach far enough past `nextOnset` to hold the next upstroke.
ContourProposal ProposeContour(const double* values, size_t n, double sampleRate, double startTime,
                               double onset, double nextOnset);
// On the average beat (analysis/AverageBeat.h); times are seconds from its
// onset, amplitudes in its own frame (the onset line at 0).
ContourProposal ProposeOnAverage(const AverageBeat& beat);
// On a fragment that holds a single beat: the beat with the steepest upstroke
// in the fragment's first two thirds; the end of the cycle is the next beat's
// onset, so the fragment must begin before the beat's foot (not on a steep
// rise) and reach a little into the next upstroke (a quarter as steep as this
// one's); else no proposal.
ContourProposal ProposeOnSingleBeat(const double* values, size_t n, double sampleRate, double startTime);

// The onset of the beat whose systolic peak lies near sample `peak`, by the
// onset rule above, searched back over at most `window` samples; a sample
// position with its fraction, or -1 when there is none.
double FindOnset(const double* values, size_t n, double sampleRate, double peak, double window);

// The centred least-squares quadratic of the wave over `halfWidth` samples
// either side: the wave, its first and its second derivative (per second,
// per second squared). The ends use the nearest whole window.
void SmoothedDerivatives(const double* values, size_t n, double sampleRate, int halfWidth,
                         std::vector<double>* wave, std::vector<double>* first, std::vector<double>* second);

// A number of the extra contour table, or missing with its reason.
struct ContourValue {
  double value = 0.0;
  bool known = false;
  std::string reason;
};

struct ContourIndexes {
  ContourValue ba, ca, da, ea, ageing;  // SDPPG ratios and (b - c - d - e)/a
  ContourValue stiffness;               // m/s
  ContourValue reflection;              // %
};

// The extra indexes from a proposal (points in seconds and signal units).
// heightCm 0 or less leaves the stiffness index missing.
ContourIndexes ComputeContourIndexes(const ContourProposal& proposal, int heightCm);

// The index names as the views, the report and the diagnosis show them, and
// their ids and units in JSON, in table order.
constexpr int kContourIndexCount = 7;
struct ContourIndexText {
  const char* id;
  const char16_t* name;
  const char16_t* norm;
  const char16_t* description;
  const char* unit;  // "" for a ratio
};
extern const ContourIndexText kContourIndexTexts[kContourIndexCount];
const ContourValue& ContourIndexAt(const ContourIndexes& indexes, int i);

// The extra table of the contour indexes, in the layout of the index tables
// (analysis/IndexTable.h); a missing value is the text "—".
void PublishContourIndexes(MVarArray& table, const ContourIndexes& indexes);
