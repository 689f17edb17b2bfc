// The ribbon's pictures, drawn at run time so that the program needs no image
// files: simple flat glyphs at 32 × 32 pixels (scaled down for small buttons).
#pragma once

#include <QIcon>

enum class RibbonGlyph {
  kAppMenu,
  kConnect,
  kDisconnect,
  kNewRecord,
  kStart,
  kStop,
  kPause,
  kLogShow,
  kLogClear,
  kLogSave,
  kOpen,
  kView,
  kHeartRate,
  kVariability,
  kIndexes,
  kPatient,
  kPrint,
  kExportDb,
  kImportDb,
  kDiagAdd,
  kDiagSave,
  kDiagDelete,
  kHelp,
  kAbout,
  kExit,
  kExportText,
};

QIcon RibbonIcon(RibbonGlyph glyph);
// The program's own picture (window icon).
QIcon KavenorIcon();
