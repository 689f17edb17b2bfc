#include "views/RecordGraphs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPainter>
#include <QPainterPath>

#include "plot/G2dChannel.h"
#include "plot/G2dGraph.h"
#include "storage/PGFiles.h"

namespace recordgraphs {

G2dChannel& AddSignalChannel(G2dGraph& graph) {
  G2dChannel& c = graph.AddChannel(MString(u"Плетизмограмма"));
  c.xLabel = MString(u"Время");
  c.yLabel = MString(u"Ампл., ед.");
  c.lineColour = kSignalColour;
  c.lineWidthMm = 0.7f;
  c.mode = kG2dScroll;
  return c;
}

void UseWindowMode(G2dGraph& graph) { graph.SetScrollMode(kG2dScroll, 0.0); }

double WindowSamples::At(double t) const {
  if (times.empty() || !(t >= times.front()) || !(t <= times.back())) return std::numeric_limits<double>::quiet_NaN();
  const auto it = std::lower_bound(times.begin(), times.end(), t);
  const size_t i = static_cast<size_t>(it - times.begin());
  if (i == 0 || times[i] == t) return values[i];
  const double k = (t - times[i - 1]) / (times[i] - times[i - 1]);
  return values[i - 1] + k * (values[i] - values[i - 1]);
}

WindowRead ReadWindow(G2dGraph& graph, int channel, PGFiles& record, double end, bool rateTexts,
                      WindowSamples* kept, double textGap, double textEnd) {
  WindowRead read;
  G2dChannel* c = graph.GetChannel(channel);
  if (c == nullptr) return read;
  double values[kBatch];
  double times[kBatch];
  // The batches the window's width needs at the record's sampling period.
  const double period = record.LastTimeMark().period > 0 ? record.LastTimeMark().period / 1000.0 : 0.01;
  const double width = end - record.CurrentTime();
  const double needed = std::isfinite(width) && width > 0 ? std::min(width / (period * kBatch), 1e6) : 0.0;
  const int maxBatches = static_cast<int>(needed) + kSpareBatches;
  double lastText = -std::numeric_limits<double>::infinity();
  for (int batch = 0; batch < maxBatches; ++batch) {
    const int n = record.ReadSamples(values, times, kBatch);
    if (n <= 0) break;
    int keep = 0;
    for (int i = 0; i < n; ++i) {
      if (times[i] > end) continue;
      times[keep] = times[i];
      values[keep] = values[i];
      ++keep;
    }
    const bool beyond = keep < n;
    if (keep > 0) {
      graph.AddPoints(channel, times, keep, values);
      if (kept != nullptr) {
        kept->times.insert(kept->times.end(), times, times + keep);
        kept->values.insert(kept->values.end(), values, values + keep);
      }
      read.samples += keep;
      read.lastTime = times[keep - 1];
      const int rate = static_cast<int>(record.LastStatus().heartRate / 100.0);
      // A stored 0 (before the first beat) is no rate to write.
      if (rateTexts && rate > 0 && read.lastTime - lastText >= textGap && read.lastTime <= textEnd) {
        lastText = read.lastTime;
        G2dText& text = c->Grid().AddText(MString::FromInt64(rate), read.lastTime, 0.2,
                                          kG2dAlignRight | kG2dAlignBottom, false, kRateColour, false);
        text.fontSize = 18;
      }
    }
    if (beyond) break;
  }
  // No point, only the scroll: the window ends at `end` at the right edge.
  graph.AddPoint(channel, end, std::numeric_limits<double>::quiet_NaN());
  return read;
}

ChannelFrame FrameOf(const G2dGraph& graph, int channel) {
  ChannelFrame f;
  const G2dChannel* c = graph.GetChannel(channel);
  if (c == nullptr) return f;
  f.left = graph.TargetRect().left() + c->Area().left();
  f.top = graph.TargetRect().top() + c->Area().top();
  f.width = c->Width();
  f.height = c->Area().height();
  f.origin = c->Origin();
  f.xScale = c->XScale();
  f.yScale = c->YScale();
  f.zeroRow = f.height - c->ZeroOffset();
  return f;
}

BeatStyle StyleOf(BeatStatus status) {
  switch (status) {
    case BeatStatus::Normal: return {QColor(0, 114, 178), MarkShape::Circle, true};
    case BeatStatus::Ectopic: return {QColor(230, 159, 0), MarkShape::Diamond, true};
    case BeatStatus::Missed: return {QColor(0, 158, 115), MarkShape::TriangleUp, true};
    case BeatStatus::Extra: return {QColor(213, 94, 0), MarkShape::Cross, false};
    case BeatStatus::Artefact: return {QColor(110, 110, 110), MarkShape::Square, false};
    case BeatStatus::Edited: return {QColor(204, 121, 167), MarkShape::TriangleDown, true};
    case BeatStatus::Deleted: return {QColor(0, 0, 0), MarkShape::Slashed, false};
  }
  return {QColor(0, 0, 0), MarkShape::Circle, true};
}

QString StatusWords(BeatStatus status) {
  switch (status) {
    case BeatStatus::Normal: return QStringLiteral("нормальный");
    case BeatStatus::Ectopic: return QStringLiteral("эктопический");
    case BeatStatus::Missed: return QStringLiteral("пропущенный (вставлен)");
    case BeatStatus::Extra: return QStringLiteral("лишний (удалён)");
    case BeatStatus::Artefact: return QStringLiteral("артефакт");
    case BeatStatus::Edited: return QStringLiteral("изменён вручную");
    case BeatStatus::Deleted: return QStringLiteral("удалён вручную");
  }
  return QString();
}

QString ReasonWords(SpanReason reason) {
  switch (reason) {
    case SpanReason::Flat: return QStringLiteral("нет сигнала (прямая линия)");
    case SpanReason::Clipped: return QStringLiteral("сигнал за пределами шкалы");
    case SpanReason::Dropout: return QStringLiteral("пропуск сигнала");
    case SpanReason::Motion: return QStringLiteral("артефакт движения");
  }
  return QString();
}

void DrawMark(QPainter& painter, const QPointF& at, BeatStatus status, double size) {
  const BeatStyle style = StyleOf(status);
  const double h = size / 2;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // A white rim keeps the mark readable on the red curve and the grid.
  QPen rim(Qt::white, std::max(1.0, size / 4));
  QPen pen(style.colour, std::max(1.5, size / 6));
  QPainterPath path;
  switch (style.shape) {
    case MarkShape::Circle:
    case MarkShape::Slashed: path.addEllipse(at, h, h); break;
    case MarkShape::Square: path.addRect(QRectF(at.x() - h, at.y() - h, size, size)); break;
    case MarkShape::Diamond:
      path.moveTo(at.x(), at.y() - h * 1.2);
      path.lineTo(at.x() + h * 1.2, at.y());
      path.lineTo(at.x(), at.y() + h * 1.2);
      path.lineTo(at.x() - h * 1.2, at.y());
      path.closeSubpath();
      break;
    case MarkShape::TriangleUp:
      path.moveTo(at.x(), at.y() - h * 1.2);
      path.lineTo(at.x() + h * 1.1, at.y() + h * 0.9);
      path.lineTo(at.x() - h * 1.1, at.y() + h * 0.9);
      path.closeSubpath();
      break;
    case MarkShape::TriangleDown:
      path.moveTo(at.x(), at.y() + h * 1.2);
      path.lineTo(at.x() + h * 1.1, at.y() - h * 0.9);
      path.lineTo(at.x() - h * 1.1, at.y() - h * 0.9);
      path.closeSubpath();
      break;
    case MarkShape::Cross:
      path.moveTo(at.x() - h, at.y() - h);
      path.lineTo(at.x() + h, at.y() + h);
      path.moveTo(at.x() - h, at.y() + h);
      path.lineTo(at.x() + h, at.y() - h);
      break;
  }
  if (style.shape == MarkShape::Slashed) {
    path.moveTo(at.x() - h * 0.7, at.y() + h * 0.7);
    path.lineTo(at.x() + h * 0.7, at.y() - h * 0.7);
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(rim);
  painter.drawPath(path);
  painter.setPen(pen);
  painter.setBrush(style.filled ? QBrush(style.colour) : QBrush(Qt::NoBrush));
  if (!style.filled && style.shape != MarkShape::Cross) painter.setBrush(QColor(255, 255, 255, 200));
  painter.drawPath(path);
  painter.restore();
}

void ShadeSpans(QPainter& painter, const ChannelFrame& frame, const std::vector<UnusableSpan>& spans) {
  if (!frame.Valid()) return;
  const double leftEdge = frame.T(frame.left);
  painter.save();
  for (const UnusableSpan& s : spans) {
    if (s.to < leftEdge || s.from > frame.origin) continue;
    const double x0 = std::max(frame.left, frame.X(s.from));
    const double x1 = std::min(frame.left + frame.width, frame.X(s.to));
    const QRectF band(x0, frame.top, std::max(1.0, x1 - x0), frame.height);
    painter.fillRect(band, QBrush(QColor(90, 90, 90, 60), Qt::SolidPattern));
    painter.fillRect(band, QBrush(QColor(90, 90, 90, 90), Qt::BDiagPattern));
  }
  painter.restore();
}

}  // namespace recordgraphs
