// What the view tests share: fontconfig's caches kept out of the leak report,
// a record in a temporary folder, and a file's bytes.
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "support/PulseRecord.h"
#include "support/RecordFixture.h"

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

inline QByteArray FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline MString PathOf(const QString& path) { return MString::FromUtf8(path.toStdString()); }

// A record of `seconds` of the synthetic pulse wave in `dir`.
inline QString PulseRecordIn(const QTemporaryDir& dir, const char* name, double seconds) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  return recfixture::MakePulseRecord(path.toStdString(), seconds) ? path : QString();
}
