/*
 * Maps a glyph to an SVG file through a small table and turns that file into a QIcon with one
 * pixmap for each requested size. RibbonIcon and KavenorIcon both go through RibbonIconPath and
 * Render, and Render registers the resources before it opens its first picture.
 */
#include "app/RibbonIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <initializer_list>

// The pictures sit in a static library: their registration must be pulled in.
static void InitRibbonResources() { Q_INIT_RESOURCE(ribbon); }

namespace {

struct GlyphFile {
  RibbonGlyph glyph;
  const char* name;
};

// kLogSave and kDiagSave share one picture, so a file name may repeat while a glyph has a single
// row. A glyph without a row would get an empty path.
const GlyphFile kFiles[] = {
    {RibbonGlyph::kAppMenu, "app-menu"},       {RibbonGlyph::kConnect, "connect"},
    {RibbonGlyph::kDisconnect, "disconnect"},  {RibbonGlyph::kNewRecord, "new-record"},
    {RibbonGlyph::kStart, "start"},            {RibbonGlyph::kStop, "stop"},
    {RibbonGlyph::kPause, "pause"},            {RibbonGlyph::kLogShow, "log-show"},
    {RibbonGlyph::kLogClear, "log-clear"},     {RibbonGlyph::kLogSave, "save"},
    {RibbonGlyph::kOpen, "open"},              {RibbonGlyph::kView, "view"},
    {RibbonGlyph::kHeartRate, "heart-rate"},   {RibbonGlyph::kVariability, "variability"},
    {RibbonGlyph::kIndexes, "indexes"},        {RibbonGlyph::kPatient, "patient"},
    {RibbonGlyph::kPrint, "print"},            {RibbonGlyph::kExportDb, "export-db"},
    {RibbonGlyph::kImportDb, "import-db"},     {RibbonGlyph::kDiagAdd, "diag-add"},
    {RibbonGlyph::kDiagSave, "save"},          {RibbonGlyph::kDiagDelete, "diag-delete"},
    {RibbonGlyph::kHelp, "help"},              {RibbonGlyph::kAbout, "about"},
    {RibbonGlyph::kExit, "exit"},              {RibbonGlyph::kExportText, "export-text"},
};

// Rendered here rather than by an icon-engine plugin, so that the pictures come
// out the same wherever the program runs.
QIcon Render(const QString& path, std::initializer_list<int> sizes) {
  // The static's initialiser runs once, on the first call; the comma expression does the
  // registration and yields true. It must come before the renderer, which could not find the
  // resource otherwise.
  static const bool registered = (InitRibbonResources(), true);
  (void)registered;
  QSvgRenderer renderer(path);
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int size : sizes) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined, so clear it first; whatever the drawing leaves open
    // then stays transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QString RibbonIconPath(RibbonGlyph glyph) {
  for (const GlyphFile& file : kFiles) {
    if (file.glyph == glyph) return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(file.name));
  }
  return QString();
}

QIcon RibbonIcon(RibbonGlyph glyph) { return Render(RibbonIconPath(glyph), {16, 32}); }

QIcon KavenorIcon() { return Render(RibbonIconPath(RibbonGlyph::kAppMenu), {16, 32, 64}); }
