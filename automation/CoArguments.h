// What a client hands to the record object, checked before a method sees it:
// the bus side only converts the wire's types to these. Pure; the output is
// untouched on failure, which the caller answers with E_INVALIDARG. (A sample
// count needs nothing: ReadSamples limits any 32-bit integer itself.)
#pragma once

#include <cstddef>

#include "core/MString.h"

namespace coarguments {

// A record name as `count` UTF-16 units. False when it holds a NUL: the name
// would be cut short there on its way to the file system.
bool DecodeRecordName(const char16_t* units, std::size_t count, MString* name);

// A position in seconds, sent as a double, for a 32-bit real. False when it is
// not a number or lies beyond a 32-bit real's range.
bool DecodePosition(double wanted, float* position);

}  // namespace coarguments
