#include "report/ReportPage.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTimeZone>

#include <cmath>

#include "analysis/BeatSummary.h"
#include "analysis/StandardHrv.h"
#include "analysis/VariabilityInfo.h"
#include "core/AtomicFile.h"
#include "analysis/IndexTable.h"
#include "core/MAssocStrings.h"
#include "core/MVariant.h"
#include "core/qt/DateText.h"
#include "core/qt/QtText.h"
#include "storage/stream/FileIo.h"

namespace report {

const char16_t* const kSectionTitles[kSectionCount] = {
    u"Пульсовая волна",    u"Индексы ПВ",        u"Ритмограмма",    u"Стат. распределение длительности СС",
    u"Спектрограмма ВСР", u"Скатерограмма ВСР", u"Показатели ВСР", u"Результаты автоматической диагностики"};
const char16_t* const kStandardTitle = u"Стандартный анализ ВСР";

const char16_t* const kContourTitle = u"Контур средней пульсовой волны (автоматическая расстановка точек)";

namespace {

// The property's value, or empty when the key is absent.
QString Property(const MAssocStrings& properties, const char16_t* key) {
  const MString k(key);
  for (int32_t i = 0; i < properties.Count(); ++i) {
    const MAssocStrings::StrStr* entry = properties.Entry(i);
    if (entry && entry->key.Equals(k)) return ToQString(entry->value);
  }
  return QString();
}

// A section's rectangle as the layout computes it: right and bottom exclusive.
struct Box {
  int left, top, right, bottom;
  // QRect's corner constructor takes inclusive corners, hence the -1: left 1 and right 480 give a
  // width of 479.
  QRect Rect() const { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); }
};

// Room kept between a cell's text and its right-hand line.
constexpr int kCellPadding = 3;
// The footer's distance from the page frame: right as the heading's left, and
// below it a few pixels clear of the frame.
constexpr int kFooterRight = 20;
constexpr int kFooterBottom = 3;

class Page {
 public:
  Page(QPainter& painter, double dpi, PageLog* log) : p_(painter), dpi_(dpi), log_(log) {}

  // A font of `points` at the page's resolution. Pixel sizes keep the metrics
  // in page units whatever device sits under the painter.
  void SetFont(double points, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // A point is 1/72 inch: 10 points at 96 dpi come to 13.3 and round to 13 pixels. The lower
    // bound of 1 is there because Qt refuses a pixel size of zero or less.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * dpi_ / 72.0))));
    font.setBold(bold);
    p_.setFont(font);
  }
  int TextHeight() const { return p_.fontMetrics().height(); }
  int TextWidth(const QString& text) const { return p_.fontMetrics().horizontalAdvance(text); }

  // Text with its top-left corner at (x, y).
  void Text(int x, int y, const QString& text) {
    Log(x, y, text);
    p_.setPen(Qt::black);
    p_.drawText(x, y + p_.fontMetrics().ascent(), text);
  }
  // Text at (x, y) within the cell: what does not fit ends in "…" (a glyph
  // cut by the cell's line reads as another word), and the clip guards the
  // lines against a font that measures otherwise.
  void CellText(int x, int y, const QString& text, const QRect& cell) {
    const QString shown = Fitted(text, cell.right() - kCellPadding - x + 1);
    Log(x, y, shown);
    p_.save();
    p_.setPen(Qt::black);
    p_.setClipRect(cell, Qt::IntersectClip);
    p_.drawText(x, y + p_.fontMetrics().ascent(), shown);
    p_.restore();
  }
  // The text, or as much of it as `width` takes followed by "…".
  QString Fitted(const QString& text, int width) const {
    return p_.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, width));
  }
  void TextColored(int x, int y, const QString& text, const QColor& color) {
    Log(x, y, text);
    p_.setPen(color);
    p_.drawText(x, y + p_.fontMetrics().ascent(), text);
  }
  void Pen(const QColor& color) { p_.setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap)); }
  void HLine(int x0, int x1, int y, const QColor& color) {
    Pen(color);
    p_.drawLine(x0, y, x1 - 1, y);
  }
  void VLine(int x, int y0, int y1, const QColor& color) {
    Pen(color);
    p_.drawLine(x, y0, x, y1 - 1);
  }
  // A one-pixel frame on the rectangle's outermost pixels.
  void Frame(const QRect& r) {
    Pen(Qt::black);
    p_.setBrush(Qt::NoBrush);
    p_.drawRect(r.adjusted(0, 0, -1, -1));
  }
  QPainter& Painter() { return p_; }

 private:
  void Log(int x, int y, const QString& text) {
    if (log_) log_->texts.push_back({text, QPoint(x, y), p_.font().pixelSize(), p_.font().bold()});
  }

  QPainter& p_;
  double dpi_;
  PageLog* log_;
};

// Title centred on the section's top; returns the content rectangle below it.
QRect Title(Page& page, const Box& box, Section section) {
  page.SetFont(10, true);
  const QString title = QString::fromUtf16(kSectionTitles[section]);
  const int x = static_cast<int>(box.left + (box.right - box.left - page.TextWidth(title)) * 0.5);
  page.Text(x, box.top, title);
  QRect content = box.Rect();
  // Only the top edge moves, the bottom stays. In a box lower than its title the content height
  // drops to zero or below, which GraphSection checks before drawing.
  content.setTop(box.top + page.TextHeight());
  return content;
}

void GraphSection(Page& page, const Box& box, Section section, const SectionDrawer& drawer, double dpi,
                  PageLog* log) {
  const QRect content = Title(page, box, section);
  if (log) log->content[section] = content;
  // An empty std::function would throw when called, so a missing drawer leaves just the frame.
  if (drawer && content.width() > 0 && content.height() > 0) {
    QPainter& p = page.Painter();
    // The drawer may change pen, font or transform freely: restore undoes it all, and the clip
    // keeps its output off the neighbouring sections. The frame is drawn afterwards so that the
    // graph can't cover it.
    p.save();
    p.setClipRect(content, Qt::IntersectClip);
    drawer(p, content, dpi);
    p.restore();
  }
  page.Frame(content);
}

// A missing child yields an empty string, so its cell stays blank.
MString ChildText(const MVarArray& entry, const char16_t* key) {
  const int32_t i = entry.IndexOf(MVariant(key));
  return i < 0 ? MString() : entry.At(i)->Value().ToString();
}

// Width of the value column: `base`, or wider for a longer value (a text
// such as how the points were placed) up to `most`.
int ValueColumn(Page& page, const MVarArray* table, int base, int most) {
  page.SetFont(9, false);
  int widest = 0;
  for (int32_t i = 0; table != nullptr && i < table->Count(); ++i)
    widest = std::max(widest, page.TextWidth(ToQString(ChildText(*table->At(i), u"Val"))) + 2 * kCellPadding + 1);
  page.SetFont(9, true);
  return std::max(base, std::min(widest, most));
}

void TableSection(Page& page, const Box& box, Section section, const MVarArray* table, bool pulseLayout,
                  PageLog* log) {
  const QRect content = Title(page, box, section);
  if (log) log->content[section] = content;
  static const char16_t* const kHeaders[4] = {u"Показатель", u"Значение", u"Норма", u"Примечание"};
  page.SetFont(9, true);
  const int h = page.TextHeight();
  const int w1 = page.TextWidth(QString::fromUtf16(kHeaders[0]));
  const int w2 = page.TextWidth(QString::fromUtf16(kHeaders[1]));
  const int x0 = content.left();
  const int right = box.right;
  int bounds[5];
  bounds[0] = x0;
  if (pulseLayout) {
    bounds[1] = x0 + 2 * w1 + 20;
    bounds[2] = bounds[1] + ValueColumn(page, table, static_cast<int>(1.8 * w2), (right - bounds[1]) / 3);
    bounds[3] = bounds[2] + static_cast<int>(1.3 * w2);
  } else {
    bounds[1] = x0 + 2 * w1;
    bounds[2] = bounds[1] + ValueColumn(page, table, w2 + 20, (right - bounds[1]) / 3);
    bounds[3] = bounds[2] + w2 + 20;
  }
  bounds[4] = right;
  const int top = content.top();
  auto cell = [&](int column, int y) { return QRect(bounds[column], y, bounds[column + 1] - bounds[column], h); };

  for (int c = 0; c < 4; ++c)
    page.CellText(bounds[c] + (c == 3 ? 25 : 10), top, QString::fromUtf16(kHeaders[c]), cell(c, top));
  page.HLine(x0, right, top + h, Qt::black);

  const int rows = table ? table->Count() : 0;
  int y = top + h;
  for (int32_t i = 0; i < rows; ++i, y += h) {
    const MVarArray& entry = *table->At(i);
    page.SetFont(9, false);
    page.CellText(bounds[0] + 3, y, ToQString(entry.Key().ToString()), cell(0, y));
    page.CellText(bounds[1] + 3, y, ToQString(ChildText(entry, u"Val")), cell(1, y));
    page.CellText(bounds[2] + 3, y, ToQString(ChildText(entry, u"Lim")), cell(2, y));
    page.SetFont(8, false);
    // An index the fragment could not give has its reason where its
    // description would be: the reader of the page needs the one, not the other.
    const MString note = indextable::IsMissing(entry) ? indextable::Reason(entry) : ChildText(entry, u"Des");
    page.CellText(bounds[3] + 3, y, ToQString(note), cell(3, y));
    page.HLine(x0, right, y + h, QColor(0xC0, 0xC0, 0xC0));
  }
  for (int c = 1; c <= 3; ++c) page.VLine(bounds[c], top, y + 1, Qt::black);
  page.Frame(content);
}

// The contour table: its own title, then the columns of the pulse-wave
// indexes; the box ends under its last row.
Box ContourSection(Page& page, int left, int top, int right, const MVarArray& table) {
  page.SetFont(10, true);
  const QString title = QString::fromUtf16(kContourTitle);
  page.Text(static_cast<int>(left + (right - left - page.TextWidth(title)) * 0.5), top, title);
  const int contentTop = top + page.TextHeight();
  static const char16_t* const kHeaders[4] = {u"Показатель", u"Значение", u"Норма", u"Примечание"};
  page.SetFont(9, true);
  const int h = page.TextHeight();
  const int w1 = page.TextWidth(QString::fromUtf16(kHeaders[0]));
  const int w2 = page.TextWidth(QString::fromUtf16(kHeaders[1]));
  const int first = left + 2 * w1 + 20;
  const int second = first + ValueColumn(page, &table, static_cast<int>(1.8 * w2), (right - first) / 3);
  const int bounds[5] = {left, first, second, second + static_cast<int>(1.3 * w2), right};
  auto cell = [&](int column, int y) { return QRect(bounds[column], y, bounds[column + 1] - bounds[column], h); };
  for (int c = 0; c < 4; ++c)
    page.CellText(bounds[c] + (c == 3 ? 25 : 10), contentTop, QString::fromUtf16(kHeaders[c]), cell(c, contentTop));
  page.HLine(left, right, contentTop + h, Qt::black);
  int y = contentTop + h;
  for (int32_t i = 0; i < table.Count(); ++i, y += h) {
    const MVarArray& entry = *table.At(i);
    page.SetFont(9, false);
    page.CellText(bounds[0] + 3, y, ToQString(entry.Key().ToString()), cell(0, y));
    page.CellText(bounds[1] + 3, y, ToQString(ChildText(entry, u"Val")), cell(1, y));
    page.CellText(bounds[2] + 3, y, ToQString(ChildText(entry, u"Lim")), cell(2, y));
    page.SetFont(8, false);
    page.CellText(bounds[3] + 3, y, ToQString(ChildText(entry, u"Des")), cell(3, y));
    page.HLine(left, right, y + h, QColor(0xC0, 0xC0, 0xC0));
  }
  for (int c = 1; c <= 3; ++c) page.VLine(bounds[c], contentTop, y + 1, Qt::black);
  const Box box{left, top, right, y + 1};
  QRect content = box.Rect();
  content.setTop(contentTop);
  page.Frame(content);
  return box;
}

constexpr int kStandardColumns = 3;

// Rows of the standard section: the method line, then the figures.
int StandardRows(const StandardHrvResult& figures) {
  const int n = static_cast<int>(figures.indexes.size());
  return 1 + (n + kStandardColumns - 1) / kStandardColumns;
}

// "name, unit: value", or "short name, unit: — (reason)" (the name up to its
// first comma, so that the reason fits the column); the note of an entropy
// after it.
QString StandardCell(const StandardIndex& index) {
  QString text = QString::fromUtf8(index.name);
  if (!index.Present() && text.indexOf(QLatin1Char(',')) > 0) text = text.left(text.indexOf(QLatin1Char(',')));
  if (index.unit[0] != 0) text += QStringLiteral(", ") + QString::fromUtf8(index.unit);
  text += QStringLiteral(": ") + QString::fromStdString(StandardValueText(index));
  if (!index.Present()) text += QStringLiteral(" (") + QString::fromStdString(index.reason) + QStringLiteral(")");
  if (!index.note.empty()) text += QStringLiteral("; ") + QString::fromStdString(index.note);
  return text;
}

void StandardSection(Page& page, const QRect& box, const StandardHrvResult& figures, PageLog* log) {
  page.SetFont(10, true);
  const QString title = QString::fromUtf16(kStandardTitle);
  page.Text(static_cast<int>(box.left() + (box.width() - page.TextWidth(title)) * 0.5), box.top(), title);
  const int top = box.top() + page.TextHeight();
  page.SetFont(8, false);
  const int h = page.TextHeight();
  const QRect content(box.left(), top, box.width(), box.bottom() + 1 - top);
  page.CellText(content.left() + 5, top,
                QStringLiteral("Метод анализа: ") + QString::fromStdString(StandardSettingsText(figures.settings)),
                QRect(content.left(), top, content.width(), h));
  const int rows = StandardRows(figures) - 1;
  const int columnWidth = content.width() / kStandardColumns;
  for (size_t i = 0; i < figures.indexes.size(); ++i) {
    // Down the columns, so that related figures stay together.
    const int column = static_cast<int>(i) / rows;
    const int row = static_cast<int>(i) % rows;
    const QRect cell(content.left() + column * columnWidth, top + (row + 1) * h, columnWidth, h);
    page.CellText(cell.left() + 5, cell.top(), StandardCell(figures.indexes[i]), cell.adjusted(0, 0, -5, 0));
  }
  page.HLine(content.left(), content.right() + 1, top + h, QColor(0xC0, 0xC0, 0xC0));
  for (int c = 1; c < kStandardColumns; ++c) {
    page.VLine(content.left() + c * columnWidth, top + h, content.bottom() + 1, QColor(0xC0, 0xC0, 0xC0));
  }
  page.Frame(content);
  if (log) log->standardSection = box;
}

void DiagnosisSection(Page& page, const Box& box, const ReportInputs& inputs, PageLog* log) {
  int y = box.top;
  if (inputs.includeDiagnosis) {
    const QRect content = Title(page, box, kDiagnosis);
    if (log) log->content[kDiagnosis] = content;
    // The text stops above the footer line: what does not fit ends in "…"
    // rather than running over the footer.
    page.SetFont(8, false);
    const int limit = box.bottom - kFooterBottom - page.TextHeight();
    page.SetFont(10, false);
    y = content.top();
    QString rest = inputs.diagnosisText;
    bool more = true;
    bool full = false;
    while (more && !full) {
      const int cut = rest.indexOf(QStringLiteral("\r\n"));
      const QString line = cut < 0 ? rest : rest.left(cut);
      more = cut >= 0;
      rest = more ? rest.mid(cut + 2) : QString();
      int x = box.left + 30;
      int height = page.TextHeight();
      for (const QString& word : line.split(QLatin1Char(' '))) {
        const QString text = word + QLatin1Char(' ');
        const int w = page.TextWidth(text);
        height = page.TextHeight();
        if (x + w > box.right) {
          if (y + 2 * height > limit) {
            page.Text(x, y, QStringLiteral("…"));
            full = true;
            break;
          }
          y += height;
          x = box.left + 40;
        }
        page.Text(x, y, text);
        x += w;
      }
      y += height;
      if (!full && more && y + height > limit) {
        page.Text(x, y - height, QStringLiteral("…"));
        full = true;
      }
      if (y > box.bottom) break;
    }
  }
  if (log) log->diagnosisEnd = y;
  for (int ruled = y + 50; ruled < box.bottom; ruled += 50) page.HLine(box.left, box.right, ruled, QColor(0xC0, 0xC0, 0xC0));
}

QString FormatTime(const QDateTime& time) { return RussianDateTime(time); }

// A time on the record clock: "01:02:05" or "02:05", with ",250" for a
// fraction of a second.
QString Clock(double seconds) {
  if (!(seconds >= 0.0) || seconds > 1e12) seconds = 0.0;
  const auto ms = static_cast<long long>(std::llround(seconds * 1000.0));
  const long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  QString text = h > 0 ? QString::asprintf("%02lld:%02lld:%02lld", h, m, s) : QString::asprintf("%02lld:%02lld", m, s);
  if (frac != 0) text += QString::asprintf(",%03lld", frac);
  return text;
}

// Marks a section whose results belong to another fragment: the note in red
// bold. A graph gets it on a white ground at its content's top left; a table,
// whose header row must stay legible, at the right end of its title row.
void StaleMark(Page& page, const Box& box, bool table, const QString& note) {
  page.SetFont(10, true);
  const int titleHeight = page.TextHeight();
  page.SetFont(8, true);
  QPainter& p = page.Painter();
  const QColor red(0xC0, 0x00, 0x00);
  const int w = page.TextWidth(note) + 6;
  const int hgt = page.TextHeight() + 2;
  const QRect area = table ? QRect(box.right - 4 - w, box.top + (titleHeight - hgt) / 2, w, hgt)
                           : QRect(box.left + 2, box.top + titleHeight + 2, w, hgt);
  p.save();
  p.setClipRect(box.Rect(), Qt::IntersectClip);
  p.fillRect(area, Qt::white);
  p.setPen(QPen(red, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(area.adjusted(0, 0, -1, -1));
  page.TextColored(area.left() + 3, area.top() + 1, note, red);
  p.restore();
}

}  // namespace

PatientData PatientData::FromProperties(const MAssocStrings& properties) {
  PatientData d;
  d.name = Property(properties, u"PatName");
  d.age = Property(properties, u"PatAge");
  d.height = Property(properties, u"PatHeight");
  d.weight = Property(properties, u"PatWeight");
  d.pressure = Property(properties, u"PatPressure");
  bool ok = false;
  const qlonglong start = Property(properties, u"RecordStartT").trimmed().toLongLong(&ok);
  // A missing or non-numeric value becomes 0, which the heading then shows as a date at the start
  // of 1970.
  d.recordStart = ok ? start : 0;
  return d;
}

void SetBeatSummary(ReportInputs& inputs, const VariabilityInfo& info, double from, double to) {
  inputs.beatSummary.clear();
  inputs.tooManyCorrected = false;
  if (info.Beats().beats.empty()) return;
  const BeatCounts counts = info.CountBeats(from, to);
  // "исправлено ...": the count goes on the sentence.
  QString corrected = QString::fromStdString(beatsummary::CorrectedText(counts));
  corrected[0] = corrected[0].toLower();
  inputs.beatSummary = QStringLiteral("Интервалы: ") + QString::fromUtf8(beatsummary::SourceText(info.Source())) +
                       QStringLiteral(" (") + QString::fromStdString(beatsummary::FiducialText(info.Fiducial())) +
                       QStringLiteral("); коррекция: ") +
                       QString::fromUtf8(beatsummary::CorrectionText(info.Correction())) + QStringLiteral("; ") +
                       corrected;
  const std::string present = beatsummary::CountsText(counts, true);
  if (!present.empty()) inputs.beatSummary += QStringLiteral(": ") + QString::fromStdString(present);
  inputs.tooManyCorrected = counts.TooManyCorrected();
}

bool Span::Same(const Span& other) const {
  return set && other.set && std::llround(start * 1000.0) == std::llround(other.start * 1000.0) &&
         std::llround(end * 1000.0) == std::llround(other.end * 1000.0);
}

QString SpanText(const Span& span) {
  const double length = std::max(span.end - span.start, 0.0);
  return QStringLiteral("начало ") + Clock(span.start) + QStringLiteral(", конец ") + Clock(span.end) +
         QStringLiteral(", длительность ") + QString::number(length, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) +
         QStringLiteral(" с");
}

bool ReportInputs::NothingAnalysed() const {
  const bool pulse = pulseTable != nullptr && pulseTable->Count() > 0;
  const bool hrv = variabilityTable != nullptr && variabilityTable->Count() > 0;
  return !pulse && !hrv && !pulseFragment.set && !variabilityFragment.set;
}

QString FragmentLine(const ReportInputs& in) {
  if (in.NothingAnalysed()) return QStringLiteral("Анализ не выполнен: в отчете нет результатов анализа фрагмента");
  // The viewer's fragment when there is one, else the one analysed last;
  // nothing when no one said which.
  const Span shown = in.fragment.set ? in.fragment : in.variabilityFragment.set ? in.variabilityFragment : in.pulseFragment;
  if (!shown.set) return QString();
  QString line = QStringLiteral("Фрагмент: ") + SpanText(shown);
  if (in.variabilitySample.set && in.variabilityFragment.set && !in.VariabilityStale() &&
      !in.variabilitySample.Same(in.variabilityFragment))
    line += QStringLiteral("; ВСР по выборке: ") + SpanText(in.variabilitySample);
  return line;
}

QString StaleNote(const Span& analysed) {
  return QStringLiteral("Другой фрагмент: ") + Clock(analysed.start) + QStringLiteral("–") + Clock(analysed.end);
}

// The makers as the About panel names them.
QString MakersNotice() { return QStringLiteral(" — Команда проекта Kavenor, ООО «Кворин»"); }

// An empty field drops out together with its label and unit, so the separators stay right
// whichever fields are present.
QString PatientLine(const PatientData& patient) {
  QString line;
  if (!patient.age.isEmpty()) line += QStringLiteral("Возраст: ") + patient.age + QStringLiteral("; ");
  if (!patient.height.isEmpty()) line += QStringLiteral("Рост: ") + patient.height + QStringLiteral(" см; ");
  if (!patient.weight.isEmpty()) line += QStringLiteral("Вес: ") + patient.weight + QStringLiteral(" кг; ");
  if (!patient.pressure.isEmpty())
    line += QStringLiteral("АД: ") + patient.pressure + QStringLiteral(" мм.рт.ст.; ");
  if (!line.isEmpty()) line.chop(2);
  return line;
}

void RenderPage(QPainter& painter, double dpi, const ReportInputs& inputs, PageLog* log) {
  const QRect window = painter.window();
  const int W = window.width();
  const int H = window.height();
  if (W < 100 || H < 100) return;
  painter.save();
  painter.translate(window.topLeft());
  Page page(painter, dpi, log);
  painter.fillRect(QRect(0, 0, W, H), Qt::white);

  // Heading: name, data line, times.
  page.SetFont(12, true);
  const int h1 = page.TextHeight();
  page.Text(20, h1, inputs.patient.name);
  int y = 2 * h1;
  page.SetFont(9, false);
  const int h = page.TextHeight();
  page.Text(20, y, PatientLine(inputs.patient));
  y += h;
  const QDateTime now = inputs.now.isValid() ? inputs.now : QDateTime::currentDateTime();
  // The record's start shifted by today's offset from UTC, as the patient card shows it.
  const QDateTime start =
      QDateTime::fromSecsSinceEpoch(inputs.patient.recordStart + now.offsetFromUtc(), Qt::UTC);
  page.Text(20, y,
            QStringLiteral("Запись произведена ") + FormatTime(start) + QStringLiteral("; ") +
                QStringLiteral("Отчет подготовлен ") + FormatTime(now));
  // What was analysed, then where the variability figures came from; the
  // lines have their places whether they are drawn or not, so that the
  // sections stand where they always do.
  const QString fragmentLine = FragmentLine(inputs);
  page.SetFont(9, inputs.NothingAnalysed());
  if (!fragmentLine.isEmpty()) page.Text(20, y + h, fragmentLine);
  page.SetFont(9, false);
  if (!inputs.beatSummary.isEmpty()) {
    page.Text(20, y + 2 * h, inputs.beatSummary);
    if (inputs.tooManyCorrected) {
      // At the right edge, on the same line when there is room, else on the
      // fragment line's when that leaves room.
      const int end = 20 + page.TextWidth(inputs.beatSummary + QStringLiteral("  "));
      const QString warning = QString::fromUtf8(beatsummary::kTooManyCorrectedText);
      page.SetFont(9, true);
      const int x = W - 20 - page.TextWidth(warning);
      page.Text(x, x >= end ? y + 2 * h : y + h, warning);
      page.SetFont(9, false);
    }
  }
  y += 3 * h + h / 2;
  const int y0 = y;

  Box boxes[kSectionCount];
  const auto trunc = [](double v) { return static_cast<int>(v); };
  boxes[kPulseWave] = {1, y0, trunc(0.4 * W - 1) + 1, y0 + trunc(0.2 * H)};
  boxes[kPulseIndexes] = {boxes[kPulseWave].right, y0, boxes[kPulseWave].right + trunc(0.6 * W), boxes[kPulseWave].bottom};
  const int row2 = boxes[kPulseWave].bottom;
  boxes[kRhythmogram] = {1, row2, W - 1, row2 + trunc(0.15 * H)};
  const int row3 = boxes[kRhythmogram].bottom;
  boxes[kHistogram] = {1, row3, trunc(0.5 * W - 1) + 1, row3 + trunc(0.2 * H)};
  boxes[kSpectrum] = {boxes[kHistogram].right, row3, boxes[kHistogram].right + trunc(0.5 * W - 1), boxes[kHistogram].bottom};
  const int row4 = boxes[kHistogram].bottom;
  boxes[kScatter] = {1, row4, trunc(0.33 * W - 1) + 1, row4 + trunc(0.22 * H)};
  boxes[kVariabilityIndexes] = {boxes[kScatter].right, row4, boxes[kScatter].right + trunc(0.67 * W - 1),
                                boxes[kScatter].bottom};
  boxes[kDiagnosis] = {1, boxes[kScatter].bottom + 10, W - 1, H};
  QRect standardBox;
  if (inputs.standard != nullptr && !inputs.standard->indexes.empty()) {
    page.SetFont(10, true);
    const int titleHeight = page.TextHeight();
    page.SetFont(8, false);
    const int height = titleHeight + StandardRows(*inputs.standard) * page.TextHeight() + 2;
    standardBox = QRect(1, boxes[kScatter].bottom + 10, W - 2, height);
    boxes[kDiagnosis].top = standardBox.bottom() + 1 + 10;
  }
  if (inputs.contourTable && inputs.contourTable->Count() > 0) {
    const Box contour = ContourSection(page, 1, boxes[kDiagnosis].top, W - 1, *inputs.contourTable);
    if (log) log->contour = contour.Rect();
    boxes[kDiagnosis].top = std::min(H, contour.bottom + 10);
  }
  if (log)
    for (int s = 0; s < kSectionCount; ++s) log->sections[s] = boxes[s].Rect();

  GraphSection(page, boxes[kPulseWave], kPulseWave, inputs.pulseWave, dpi, log);
  TableSection(page, boxes[kPulseIndexes], kPulseIndexes, inputs.pulseTable, true, log);
  GraphSection(page, boxes[kRhythmogram], kRhythmogram, inputs.rhythmogram, dpi, log);
  GraphSection(page, boxes[kHistogram], kHistogram, inputs.histogram, dpi, log);
  GraphSection(page, boxes[kSpectrum], kSpectrum, inputs.spectrum, dpi, log);
  GraphSection(page, boxes[kScatter], kScatter, inputs.scatter, dpi, log);
  TableSection(page, boxes[kVariabilityIndexes], kVariabilityIndexes, inputs.variabilityTable, false, log);
  if (!standardBox.isEmpty()) StandardSection(page, standardBox, *inputs.standard, log);
  DiagnosisSection(page, boxes[kDiagnosis], inputs, log);

  // Results of another fragment than the one the viewer marks now.
  if (inputs.PulseStale())
    for (const Section s : {kPulseWave, kPulseIndexes})
      StaleMark(page, boxes[s], s == kPulseIndexes, StaleNote(inputs.pulseFragment));
  if (inputs.VariabilityStale())
    for (const Section s : {kRhythmogram, kHistogram, kSpectrum, kScatter, kVariabilityIndexes})
      StaleMark(page, boxes[s], s == kVariabilityIndexes, StaleNote(inputs.variabilityFragment));

  page.SetFont(8, false);
  const QString footer = QStringLiteral("Отчет сгенерирован с помощью ПО ") + inputs.programTitle + MakersNotice();
  const QString shownFooter = page.Fitted(footer, W - 2 * kFooterRight);
  page.Text(W - kFooterRight - page.TextWidth(shownFooter), H - kFooterBottom - page.TextHeight(), shownFooter);
  page.Frame(QRect(0, 0, W, H));
  painter.restore();
}

QImage MakePageImage(double dpi) {
  QImage image(kPageWidth, kPageHeight, QImage::Format_RGB888);
  // Qt stores resolution per metre, and an inch is 0.0254 m: 96 dpi becomes 3780.
  const int perMetre = static_cast<int>(std::lround(dpi / 0.0254));
  image.setDotsPerMeterX(perMetre);
  image.setDotsPerMeterY(perMetre);
  // A new QImage holds uninitialised pixels until it is filled.
  image.fill(Qt::white);
  return image;
}

namespace {

// The file is replaced as a whole: a failed or killed save keeps the old one.
bool SaveWhole(const QString& path, const QByteArray& bytes) {
  if (path.isEmpty()) return false;
  const MString name = ToMString(path);
  return ReplaceFile(name, [&bytes](int fd) { return WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())); });
}

}  // namespace

bool SavePng(const QImage& page, const QString& path) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !page.save(&buffer, "PNG")) return false;
  buffer.close();
  return SaveWhole(path, bytes);
}

bool WritePdf(const QString& path, double dpi, const ReportInputs& inputs, const QString& title) {
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return false;
    QPdfWriter writer(&buffer);
    writer.setTitle(title);
    writer.setCreator(inputs.programTitle);
    writer.setResolution(300);
    if (!writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(8, 8, 8, 8),
                                          QPageLayout::Millimeter)))
      return false;
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    // The page's own layout, scaled uniformly into the printable area.
    const QRect area = writer.pageLayout().paintRectPixels(writer.resolution()).translated(
        -writer.pageLayout().paintRectPixels(writer.resolution()).topLeft());
    const double scale = std::min(area.width() / double(kPageWidth), area.height() / double(kPageHeight));
    const int w = static_cast<int>(kPageWidth * scale);
    const int hgt = static_cast<int>(kPageHeight * scale);
    painter.setViewport((area.width() - w) / 2, 0, w, hgt);
    painter.setWindow(0, 0, kPageWidth, kPageHeight);
    RenderPage(painter, dpi, inputs);
    if (!painter.end()) return false;
  }
  return SaveWhole(path, bytes);
}

}  // namespace report
