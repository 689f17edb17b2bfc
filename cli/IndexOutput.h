// Output of the analysis commands (hrv, pulse, diagnose, report): index tables
// as JSON or as plain lines, and the numbers and pulse-wave points their options take.
#pragma once

#include <string>

#include "analysis/PulseIndexes.h"
#include "cli/CliSupport.h"
#include "core/MVariant.h"

namespace kavenor::cli {

// Whether a text that holds a number comes out as its text (the index tables
// show their texts as they stand) or as that number (the diagnosis compares
// values by MVariant::EffectiveType, so its limits and measurements do too).
enum class NumericText { kAsText, kAsNumber };

// A variant as a JSON value: an integer for an integer variant or a whole real
// (as "5", not "5.0"), a number for another real (null when not finite), a string
// for a text, null when empty.
Json VariantJson(const MVariant& value, NumericText numericText = NumericText::kAsText);
// One entry of an index table: {"id", "name", "unit", "value", "norm",
// "description"[, "reason"]}, the id and unit from analysis/IndexIds.h (left
// out for a name that has none). The value is a number, or for a point B1 ...
// B5 the pair [time from B1 in s, amplitude] read from the table's text (so to
// its four significant digits); an index the fragment could not
// give (indextable::kMissing), or a text where a number belongs ("Рост
// пациента?"), is null with a "reason".
Json IndexJson(const MVarArray& entry);
// Every entry in table order.
Json IndexesJsonValue(const MVarArray& table);

// The same as one-line JSON text.
std::string JsonText(const std::string& utf8);
std::string JsonValue(const MVariant& value);
std::string IndexesJson(const MVarArray& table);
// One line per index: "name = value [norm]"; for an index the fragment could not
// give, "name = — (reason)".
std::string IndexesPlain(const MVarArray& table);

// A decimal number (point separator) that is finite, taking the whole word.
bool ParseReal(const std::string& text, double* out);

// The points B1 ... B5 as five "time:amplitude" pairs separated by commas, each
// number as ParseReal takes it. On failure the arrays are left as they were.
bool ParsePoints(const std::string& text, double times[kPulsePointCount], double amplitudes[kPulsePointCount]);

}  // namespace kavenor::cli
