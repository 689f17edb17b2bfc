// Output of the analysis commands (hrv, pulse): index tables as JSON or as
// plain lines, the JSON text form every command uses, and shared argument parsing.
#pragma once

#include <string>

#include "core/MVariant.h"

namespace kavenor::cli {

// A JSON string literal of UTF-8 text.
std::string JsonText(const std::string& utf8);
// A variant as a JSON value: an integer for an integer variant, a number for a
// real (null when not finite), a string for a text, null when empty.
std::string JsonValue(const MVariant& value);
// [{"name": ..., "value": ..., "norm": ..., "description": ...}, ...] in table order.
std::string IndexesJson(const MVarArray& table);
// One line per index: "name = value [norm]".
std::string IndexesPlain(const MVarArray& table);

// A decimal number (point separator) that is finite, taking the whole word.
bool ParseReal(const std::string& text, double* out);

}  // namespace kavenor::cli
