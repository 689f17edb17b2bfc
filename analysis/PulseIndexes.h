// Contour indexes of one pulse wave from its five characteristic points B1 ... B5
// (placed by hand: start of the cycle, systolic peak, dicrotic notch, start of
// diastole, end of the cycle), published as the pulse-wave index table
// (analysis/IndexTable.h). Pure functions of their arguments; no lock needed.
#pragma once

#include "core/MString.h"
#include "core/MVariant.h"

class MAssocStrings;

constexpr int kPulsePointCount = 5;

// What each point marks, B1 first.
extern const char16_t* const kPulsePointDescriptions[kPulsePointCount];

// Rebuilds the table from the points' times (seconds) and amplitudes (signal
// units), B1 first. Times that do not strictly increase leave the table empty
// (points not yet placed all lie at time 0). The stiffness index needs the
// patient's height in whole centimetres; 0 or less puts a question in its place.
// Point coordinates use `decimalSeparator`.
void ComputePulseIndexes(MVarArray& table, const double times[kPulsePointCount],
                         const double amplitudes[kPulsePointCount], int heightCm,
                         char16_t decimalSeparator);
void ComputePulseIndexes(MVarArray& table, const double times[kPulsePointCount],
                         const double amplitudes[kPulsePointCount], int heightCm);

// A point coordinate: values within 0.001 of a whole number are shown as that
// number; otherwise 4 significant digits, exponent form only for large values.
// 0.1234567 -> "0,1235", 0.9996 -> "1", -0.25 -> "-0,25" with a comma separator.
MString FormatPointValue(double x, char16_t decimalSeparator);
// The same with the decimal separator of the user's locale.
MString FormatPointValue(double x);

// The decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG); a
// point when that locale is unknown or not installed.
char16_t UserDecimalSeparator();

// The record's "PatHeight" property as whole centimetres; 0 when it is missing
// or not a number. Reads without adding the key.
int PatientHeight(const MAssocStrings& properties);
