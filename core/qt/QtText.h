// The one pair of conversions between the program's text and Qt's. Both hold
// UTF-16 units, which are copied as they are: no byte-order mark is read or
// dropped, and lone surrogates (the bytes of a file name that is not UTF-8,
// see MString::FromUtf8) survive, so a path makes the round trip unchanged.
// An MString ends at its first 0 unit: a QString with an embedded NUL becomes
// the text before it. Pure functions; any thread.
#pragma once

#include <QString>

#include "core/MString.h"

inline QString ToQString(const MString& text) {
  return QString(reinterpret_cast<const QChar*>(text.Text()), text.Length());
}

inline MString ToMString(const QString& text) { return MString(reinterpret_cast<const char16_t*>(text.utf16())); }
