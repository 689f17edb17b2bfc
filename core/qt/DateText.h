// Dates and times as the program shows and prints them: in the Russian form
// ("15.12.2026 11:00:00") whatever the system's locale, since every other text
// the user reads is Russian. Pure functions.
#pragma once

#include <QDateTime>
#include <QString>

inline QString RussianDate(const QDate& date) { return date.toString(QStringLiteral("dd.MM.yyyy")); }

inline QString RussianDateTime(const QDateTime& time) {
  return RussianDate(time.date()) + QLatin1Char(' ') + time.time().toString(QStringLiteral("HH:mm:ss"));
}
