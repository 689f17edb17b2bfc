#include "app/RibbonIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kInk(45, 70, 105);
const QColor kPaper(255, 255, 255);
const QColor kGreen(40, 150, 60);
const QColor kRed(210, 40, 40);
const QColor kBlue(40, 100, 190);
const QColor kAmber(225, 160, 30);

void Sheet(QPainter& p, const QRectF& r) {
  QPainterPath path;
  const double fold = r.width() * 0.3;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kPaper);
  p.drawPath(path);
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void Lines(QPainter& p, double x0, double x1, double y0, int count, double step) {
  p.setPen(QPen(kInk.lighter(150), 1.5));
  for (int i = 0; i < count; ++i) p.drawLine(QPointF(x0, y0 + i * step), QPointF(x1, y0 + i * step));
}

void Wave(QPainter& p, const QRectF& r, const QColor& colour, double width) {
  QPainterPath path;
  const double w = r.width();
  const double h = r.height();
  path.moveTo(r.left(), r.top() + h * 0.7);
  path.lineTo(r.left() + w * 0.2, r.top() + h * 0.7);
  path.cubicTo(r.left() + w * 0.28, r.top() + h * 0.1, r.left() + w * 0.36, r.top() + h * 0.05,
               r.left() + w * 0.44, r.top() + h * 0.45);
  path.cubicTo(r.left() + w * 0.5, r.top() + h * 0.55, r.left() + w * 0.56, r.top() + h * 0.35,
               r.left() + w * 0.62, r.top() + h * 0.5);
  path.lineTo(r.left() + w * 0.75, r.top() + h * 0.7);
  path.lineTo(r.right(), r.top() + h * 0.7);
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

void Heart(QPainter& p, const QRectF& r, const QColor& colour) {
  QPainterPath path;
  const double cx = r.center().x();
  path.moveTo(cx, r.bottom());
  path.cubicTo(r.left() - r.width() * 0.1, r.top() + r.height() * 0.5, r.left() + r.width() * 0.15,
               r.top() - r.height() * 0.15, cx, r.top() + r.height() * 0.25);
  path.cubicTo(r.right() - r.width() * 0.15, r.top() - r.height() * 0.15, r.right() + r.width() * 0.1,
               r.top() + r.height() * 0.5, cx, r.bottom());
  p.setPen(QPen(colour.darker(130), 1.2));
  p.setBrush(colour);
  p.drawPath(path);
}

void Plug(QPainter& p, const QColor& colour) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(9, 11, 14, 11), 2, 2);
  p.setBrush(kInk);
  p.drawRect(QRectF(11.5, 5, 2.5, 6));
  p.drawRect(QRectF(18, 5, 2.5, 6));
  p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(16, 22), QPointF(16, 28));
}

void Circle(QPainter& p, const QColor& fill, const QString& mark) {
  p.setPen(QPen(fill.darker(130), 1.5));
  p.setBrush(fill);
  p.drawEllipse(QRectF(4, 4, 24, 24));
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(18);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(4, 4, 24, 24), Qt::AlignCenter, mark);
}

void Draw(QPainter& p, RibbonGlyph glyph) {
  switch (glyph) {
    case RibbonGlyph::kAppMenu:
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawEllipse(QRectF(2, 2, 28, 28));
      Wave(p, QRectF(5, 8, 22, 16), Qt::white, 2.2);
      break;
    case RibbonGlyph::kConnect:
      Plug(p, kGreen);
      break;
    case RibbonGlyph::kDisconnect:
      Plug(p, QColor(170, 170, 170));
      p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5, 5), QPointF(27, 27));
      break;
    case RibbonGlyph::kNewRecord:
      Sheet(p, QRectF(6, 3, 20, 26));
      Wave(p, QRectF(8, 12, 16, 10), kRed, 1.6);
      p.setPen(Qt::NoPen);
      p.setBrush(kAmber);
      p.drawEllipse(QRectF(17, 1, 12, 12));
      break;
    case RibbonGlyph::kStart:
      p.setPen(QPen(kRed.darker(130), 1.5));
      p.setBrush(kRed);
      p.drawEllipse(QRectF(6, 6, 20, 20));
      break;
    case RibbonGlyph::kStop:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kInk.lighter(140));
      p.drawRect(QRectF(7, 7, 18, 18));
      break;
    case RibbonGlyph::kPause:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kInk.lighter(140));
      p.drawRect(QRectF(7, 6, 7, 20));
      p.drawRect(QRectF(18, 6, 7, 20));
      break;
    case RibbonGlyph::kLogShow:
      Sheet(p, QRectF(6, 3, 20, 26));
      Lines(p, 9, 22, 11, 5, 3.5);
      break;
    case RibbonGlyph::kLogClear:
      Sheet(p, QRectF(6, 3, 20, 26));
      p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(10, 12), QPointF(22, 24));
      p.drawLine(QPointF(22, 12), QPointF(10, 24));
      break;
    case RibbonGlyph::kLogSave:
    case RibbonGlyph::kDiagSave:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kBlue);
      p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
      p.setBrush(kPaper);
      p.drawRect(QRectF(9, 4, 14, 9));
      p.setBrush(QColor(220, 225, 235));
      p.drawRect(QRectF(8, 17, 16, 11));
      break;
    case RibbonGlyph::kOpen:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kAmber.lighter(120));
      p.drawRect(QRectF(3, 8, 24, 18));
      p.setBrush(kAmber);
      p.drawPolygon(QPolygonF({QPointF(7, 13), QPointF(30, 13), QPointF(26, 26), QPointF(3, 26)}));
      break;
    case RibbonGlyph::kView:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kPaper);
      p.drawRect(QRectF(3, 6, 26, 20));
      Wave(p, QRectF(5, 9, 22, 14), kRed, 1.8);
      break;
    case RibbonGlyph::kHeartRate:
      Heart(p, QRectF(5, 6, 22, 21), kRed);
      break;
    case RibbonGlyph::kVariability:
      p.setPen(QPen(kInk, 1));
      p.setBrush(kBlue);
      for (int i = 0; i < 5; ++i) {
        const double h = 6 + ((i * 7) % 5) * 4.0;
        p.drawRect(QRectF(4 + i * 5, 28 - h, 4, h));
      }
      break;
    case RibbonGlyph::kIndexes:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kPaper);
      p.drawRect(QRectF(3, 5, 26, 22));
      Wave(p, QRectF(5, 8, 22, 16), kRed, 1.8);
      p.setPen(QPen(kBlue, 1.2, Qt::DashLine));
      p.drawLine(QPointF(13, 6), QPointF(13, 26));
      p.drawLine(QPointF(19, 6), QPointF(19, 26));
      break;
    case RibbonGlyph::kPatient:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kBlue.lighter(150));
      p.drawEllipse(QRectF(11, 3, 10, 10));
      p.drawChord(QRectF(5, 14, 22, 24), 0, 180 * 16);
      break;
    case RibbonGlyph::kPrint:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kPaper);
      p.drawRect(QRectF(9, 3, 14, 10));
      p.setBrush(QColor(150, 160, 175));
      p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
      p.setBrush(kPaper);
      p.drawRect(QRectF(9, 19, 14, 10));
      break;
    case RibbonGlyph::kExportDb:
    case RibbonGlyph::kImportDb: {
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(QColor(200, 210, 225));
      p.drawRect(QRectF(4, 10, 14, 18));
      p.drawEllipse(QRectF(4, 6, 14, 8));
      const bool out = glyph == RibbonGlyph::kExportDb;
      p.setPen(QPen(out ? kGreen : kBlue, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const double from = out ? 18 : 29;
      const double to = out ? 29 : 18;
      const double tip = out ? -4 : 4;
      p.drawLine(QPointF(from, 17), QPointF(to, 17));
      p.drawLine(QPointF(to, 17), QPointF(to + tip, 13));
      p.drawLine(QPointF(to, 17), QPointF(to + tip, 21));
      break;
    }
    case RibbonGlyph::kDiagAdd:
      Sheet(p, QRectF(5, 3, 20, 26));
      p.setPen(QPen(kGreen, 3.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(15, 10), QPointF(15, 24));
      p.drawLine(QPointF(8, 17), QPointF(22, 17));
      break;
    case RibbonGlyph::kDiagDelete:
      Sheet(p, QRectF(5, 3, 20, 26));
      p.setPen(QPen(kRed, 3.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 17), QPointF(22, 17));
      break;
    case RibbonGlyph::kHelp:
      Circle(p, kBlue, QStringLiteral("?"));
      break;
    case RibbonGlyph::kAbout:
      Circle(p, kGreen, QStringLiteral("i"));
      break;
    case RibbonGlyph::kExit:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(QColor(180, 140, 100));
      p.drawRect(QRectF(5, 3, 14, 26));
      p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(QPointF(14, 16), QPointF(29, 16));
      p.drawLine(QPointF(29, 16), QPointF(24, 11));
      p.drawLine(QPointF(29, 16), QPointF(24, 21));
      break;
    case RibbonGlyph::kExportText: {
      Sheet(p, QRectF(6, 3, 20, 26));
      QFont f = p.font();
      f.setBold(true);
      f.setPixelSize(15);
      p.setFont(f);
      p.setPen(kBlue);
      p.drawText(QRectF(6, 8, 20, 20), Qt::AlignCenter, QStringLiteral("T"));
      break;
    }
  }
}

}  // namespace

QIcon RibbonIcon(RibbonGlyph glyph) {
  QIcon icon;
  for (int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    Draw(p, glyph);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon KavenorIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    Draw(p, RibbonGlyph::kAppMenu);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}
