// The ribbon's pictures: SVG files in resources/icons/, compiled into the
// program as Qt resources (":/icons/NAME.svg") and rendered at 16 and 32
// pixels. GUI thread only.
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

// The resource path of a glyph's picture.
QString RibbonIconPath(RibbonGlyph glyph);
// The picture at 16 and 32 pixels; an empty icon when its file is missing.
QIcon RibbonIcon(RibbonGlyph glyph);
// The program's own picture (window icon).
QIcon KavenorIcon();
