// Conversions between the program's text type and Qt's, both UTF-16.
#pragma once

#include <QString>

#include "core/MString.h"

inline QString ToQString(const MString& text) {
  return QString(reinterpret_cast<const QChar*>(text.Text()), text.Length());
}

inline MString ToMString(const QString& text) {
  return MString(reinterpret_cast<const char16_t*>(text.utf16()));
}
