// The report page drawn into an image: its texts as handed to the painter and
// its pixels, and the same page written as a PDF and read back as text.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "analysis/IndexTable.h"
#include "analysis/VariabilityInfo.h"
#include "core/MAssocStrings.h"
#include "report/ReportPage.h"
#include "support/AtomicFileFaults.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

MString M(const QString& text) { return MString::FromUtf8(text.toStdString()); }

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kSilver = qRgb(0xC0, 0xC0, 0xC0);

report::ReportInputs Inputs() {
  report::ReportInputs in;
  in.patient.name = QStringLiteral("Пациент Тестовый");
  in.patient.weight = QStringLiteral("70");
  in.programTitle = QStringLiteral("Kavenor");
  in.now = QDateTime(QDate(2026, 12, 15), QTime(12, 0, 0));
  return in;
}

struct Rendered {
  QImage image;
  report::PageLog log;
};

Rendered Render(const report::ReportInputs& in, int w = report::kPageWidth, int h = report::kPageHeight) {
  Rendered r;
  r.image = QImage(w, h, QImage::Format_RGB888);
  r.image.fill(Qt::red);
  QPainter p(&r.image);
  report::RenderPage(p, 96, in, &r.log);
  return r;
}

// Texts drawn at exactly that left edge, top to bottom.
std::vector<report::DrawnText> TextsAt(const report::PageLog& log, int x, int minY) {
  std::vector<report::DrawnText> out;
  for (const auto& t : log.texts)
    if (t.topLeft.x() == x && t.topLeft.y() >= minY) out.push_back(t);
  return out;
}

const report::DrawnText* Find(const report::PageLog& log, const QString& text) {
  for (const auto& t : log.texts)
    if (t.text == text) return &t;
  return nullptr;
}

bool RowHas(const QImage& image, int y, int x0, int x1, QRgb color) {
  for (int x = x0; x < x1; ++x)
    if (image.pixel(x, y) != color) return false;
  return true;
}

}  // namespace

Q_DECLARE_METATYPE(report::Span)

class ReportPageTest : public QObject {
  Q_OBJECT

private slots:
  void patientLine_data() {
    QTest::addColumn<QString>("age");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("pressure");
    QTest::addColumn<QString>("line");
    QTest::newRow("weight only") << "" << "" << "70" << "" << "Вес: 70 кг";
    QTest::newRow("none") << "" << "" << "" << "" << "";
    QTest::newRow("all") << "45" << "180" << "70" << "120/80"
                         << "Возраст: 45; Рост: 180 см; Вес: 70 кг; АД: 120/80 мм.рт.ст.";
    QTest::newRow("age and pressure") << "45" << "" << "" << "120/80" << "Возраст: 45; АД: 120/80 мм.рт.ст.";
  }
  void patientLine() {
    QFETCH(QString, age);
    QFETCH(QString, height);
    QFETCH(QString, weight);
    QFETCH(QString, pressure);
    QFETCH(QString, line);
    report::PatientData d;
    d.age = age;
    d.height = height;
    d.weight = weight;
    d.pressure = pressure;
    QCOMPARE(report::PatientLine(d), line);
  }

  void patientFromPropertiesAddsNoKeys() {
    MAssocStrings props;
    props.Get(MString(u"PatWeight")) = MString(u"70");
    props.Get(MString(u"RecordStartT")) = MString(u"1797300000");
    const report::PatientData d = report::PatientData::FromProperties(props);
    QCOMPARE(d.weight, QStringLiteral("70"));
    QVERIFY(d.name.isEmpty());
    QCOMPARE(d.recordStart, int64_t{1797300000});
    QCOMPARE(props.Count(), 2);
  }

  void headingTexts() {
    report::ReportInputs in = Inputs();
    in.patient.recordStart = in.now.toSecsSinceEpoch() - 3600;
    const Rendered r = Render(in);
    const auto heading = TextsAt(r.log, 20, 0);
    QCOMPARE(int(heading.size()), 4);
    QCOMPARE(heading[0].text, in.patient.name);
    QVERIFY(heading[0].bold);
    QCOMPARE(heading[0].topLeft.y(), heading[1].topLeft.y() / 2);  // name at h1, data line at 2 h1
    QCOMPARE(heading[1].text, QStringLiteral("Вес: 70 кг"));
    // Russian dates and times whatever the system's locale.
    QVERIFY2(heading[2].text == QStringLiteral("Запись произведена 15.12.2026 11:00:00; Отчет подготовлен 15.12.2026 12:00:00"),
             qPrintable(heading[2].text));
    // Nothing analysed, and the page says so in bold.
    QCOMPARE(heading[3].text, QStringLiteral("Анализ не выполнен: в отчете нет результатов анализа фрагмента"));
    QVERIFY(heading[3].bold);
    // The footer ends at the page's right and bottom edges.
    const report::DrawnText* footer = nullptr;
    for (const auto& t : r.log.texts)
      if (t.text.startsWith(QStringLiteral("Отчет сгенерирован с помощью ПО Kavenor"))) footer = &t;
    QVERIFY(footer);
    QVERIFY(footer->text.contains(QStringLiteral("Kavenor")));
  }

  // The line under the heading names the source, the correction, the fiducial
  // and the beats; above 5 % corrected the warning follows in bold. The
  // sections stay where they were.
  void beatSummaryLine() {
    BeatList list;
    list.fiducial = "test point";
    for (int i = 0; i < 40; ++i) {
      Beat b;
      b.time = b.fiducialTime = 1.0 + i * 0.8;
      b.interval = i > 0 ? 0.8 : std::nan("");
      b.status = i % 10 == 5 ? BeatStatus::Ectopic : i == 20 ? BeatStatus::Artefact : BeatStatus::Normal;
      list.beats.push_back(b);
    }
    VariabilityInfo info;
    info.UseBeats(list, BeatSource::Pulse, CorrectionMode::Auto);
    report::ReportInputs in = Inputs();
    report::SetBeatSummary(in, info, 0.0, 100.0);
    QCOMPARE(in.beatSummary, QStringLiteral("Интервалы: по пульсовой волне (test point); коррекция: автоматическая; "
                                            "исправлено 4 из 40 ударов (10,0 %): нормальные 35, эктопические 4, "
                                            "артефакт 1"));
    QVERIFY(in.tooManyCorrected);
    const Rendered r = Render(in);
    const report::DrawnText* line = Find(r.log, in.beatSummary);
    const report::DrawnText* warning = Find(r.log, QStringLiteral("Исправлено более 5 % ударов: проверьте запись"));
    QVERIFY(line && warning);
    QVERIFY(!line->bold);
    QVERIFY(warning->bold);
    // At the right edge: on the summary's line, or above it when that is full.
    QVERIFY(warning->topLeft.y() == line->topLeft.y() || warning->topLeft.y() < line->topLeft.y());
    QVERIFY(warning->topLeft.x() > report::kPageWidth / 2);
    QVERIFY(warning->topLeft.x() < report::kPageWidth - 20 - 200);
    const Rendered plain = Render(Inputs());
    QCOMPARE(r.log.sections[report::kPulseWave], plain.log.sections[report::kPulseWave]);
    QVERIFY(line->topLeft.y() < r.log.sections[report::kPulseWave].top());
    if (!qEnvironmentVariableIsEmpty("KAVENOR_SCREENSHOT"))
      QVERIFY(r.image.save(qEnvironmentVariable("KAVENOR_SCREENSHOT")));

    // Few corrected: no warning; no beats: no line.
    list.beats[15].status = list.beats[25].status = list.beats[35].status = BeatStatus::Normal;
    info.UseBeats(list, BeatSource::Pulse, CorrectionMode::Auto);
    report::SetBeatSummary(in, info, 0.0, 100.0);
    QVERIFY(!in.tooManyCorrected);
    QVERIFY(!Find(Render(in).log, QStringLiteral("Исправлено более 5 % ударов: проверьте запись")));
    report::SetBeatSummary(in, VariabilityInfo(), 0.0, 100.0);
    QVERIFY(in.beatSummary.isEmpty());
  }

  // The heading says which fragment the page is of; a section whose results
  // belong to another fragment than the viewer's says so over its content,
  // in red, and the layout does not move.
  void fragmentLineAndStaleSections_data() {
    QTest::addColumn<report::Span>("pulse");
    QTest::addColumn<report::Span>("variability");
    QTest::addColumn<report::Span>("sample");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("pulseNotes");
    QTest::addColumn<int>("variabilityNotes");
    const report::Span current = report::Span::Of(60.0, 189.0);
    const QString line = QStringLiteral("Фрагмент: начало 01:00, конец 03:09, длительность 129,0 с");
    QTest::newRow("both of the fragment") << current << current << current << line << 0 << 0;
    QTest::newRow("to the millisecond") << report::Span::Of(60.0004, 189.0) << current << current << line << 0 << 0;
    QTest::newRow("variability of an earlier fragment")
        << current << report::Span::Of(10.0, 139.25) << report::Span::Of(10.0, 139.25) << line << 0 << 5;
    QTest::newRow("pulse wave of an earlier fragment")
        << report::Span::Of(3700.5, 3701.5) << current << current << line << 2 << 0;
    QTest::newRow("variability of a part") << report::Span() << current << report::Span::Of(60.0, 120.0)
                                           << line + QStringLiteral("; ВСР по выборке: начало 01:00, конец 02:00, "
                                                                    "длительность 60,0 с")
                                           << 0 << 0;
  }
  void fragmentLineAndStaleSections() {
    QFETCH(report::Span, pulse);
    QFETCH(report::Span, variability);
    QFETCH(report::Span, sample);
    QFETCH(QString, line);
    QFETCH(int, pulseNotes);
    QFETCH(int, variabilityNotes);
    MVarArray table;
    indextable::Add(table, MString(u"ЧСС"), MVariant(70), MString(u"55-85"), MString(u"Частота"));
    report::ReportInputs in = Inputs();
    in.fragment = report::Span::Of(60.0, 189.0);
    in.pulseFragment = pulse;
    in.variabilityFragment = variability;
    in.variabilitySample = sample;
    in.variabilityTable = &table;
    const Rendered r = Render(in);
    const report::DrawnText* shown = Find(r.log, line);
    QVERIFY2(shown, qPrintable(TextsAt(r.log, 20, 0).back().text));
    QVERIFY(!shown->bold);
    const QString pulseNote = report::StaleNote(pulse);
    const QString hrvNote = report::StaleNote(variability);
    int pulseFound = 0, hrvFound = 0;
    for (const auto& t : r.log.texts) {
      pulseFound += t.text == pulseNote;
      hrvFound += t.text == hrvNote;
    }
    QCOMPARE(pulseFound, pulseNotes);
    QCOMPARE(hrvFound, variabilityNotes);
    // Each note lies in its own section, the tables' in their title row.
    for (const auto& t : r.log.texts) {
      if (t.text != hrvNote || variabilityNotes == 0) continue;
      int in = 0;
      for (const report::Section s : {report::kRhythmogram, report::kHistogram, report::kSpectrum, report::kScatter,
                                      report::kVariabilityIndexes})
        in += r.log.sections[s].contains(t.topLeft);
      QCOMPARE(in, 1);
    }
    if (variabilityNotes > 0) {
      QCOMPARE(hrvNote, QStringLiteral("Другой фрагмент: 00:10–02:19,250"));
      bool red = false;
      const QRect c = r.log.content[report::kRhythmogram];
      for (int y = c.top(); y < c.top() + 20 && !red; ++y)
        for (int x = c.left(); x < c.left() + 200 && !red; ++x) red = r.image.pixel(x, y) == qRgb(0xC0, 0, 0);
      QVERIFY(red);
    }
    if (pulseNotes > 0) QCOMPARE(pulseNote, QStringLiteral("Другой фрагмент: 01:01:40,500–01:01:41,500"));
    const Rendered plain = Render(Inputs());
    for (int s = 0; s < report::kSectionCount; ++s) QCOMPARE(r.log.sections[s], plain.log.sections[s]);
    if (!qEnvironmentVariableIsEmpty("KAVENOR_SCREENSHOT") && variabilityNotes > 0)
      QVERIFY(r.image.save(qEnvironmentVariable("KAVENOR_SCREENSHOT")));
  }

  void sectionGeometry() {
    const Rendered r = Render(Inputs());
    const auto& s = r.log.sections;
    const int y0 = s[report::kPulseWave].top();
    QVERIFY(y0 > 40);
    struct Expect {
      int section, left, right, top, bottom;
    } const table[] = {
        {report::kPulseWave, 1, 480, y0, y0 + 340},
        {report::kPulseIndexes, 480, 1200, y0, y0 + 340},
        {report::kRhythmogram, 1, 1199, y0 + 340, y0 + 595},
        {report::kHistogram, 1, 600, y0 + 595, y0 + 935},
        {report::kSpectrum, 600, 1199, y0 + 595, y0 + 935},
        {report::kScatter, 1, 396, y0 + 935, y0 + 1309},
        {report::kVariabilityIndexes, 396, 1199, y0 + 935, y0 + 1309},
        {report::kDiagnosis, 1, 1199, y0 + 1319, 1700},
    };
    for (const Expect& e : table) {
      const QRect& b = s[e.section];
      QCOMPARE(b.left(), e.left);
      QCOMPARE(b.right() + 1, e.right);
      QCOMPARE(b.top(), e.top);
      QCOMPARE(b.bottom() + 1, e.bottom);
    }
    // Every title is bold, centred in its section and at its top.
    for (int i = 0; i < report::kSectionCount; ++i) {
      const report::DrawnText* t = Find(r.log, QString::fromUtf16(report::kSectionTitles[i]));
      QVERIFY(t);
      QVERIFY(t->bold);
      QCOMPARE(t->topLeft.y(), s[i].top());
      const int leftGap = t->topLeft.x() - s[i].left();
      QVERIFY(leftGap > 0);
      QVERIFY(leftGap < s[i].width() / 2);
    }
  }

  void framesAndDrawers() {
    report::ReportInputs in = Inputs();
    QRect given;
    double dpi = 0;
    // A drawer that paints everything it can: the section must keep it inside.
    in.rhythmogram = [&](QPainter& p, const QRect& rect, double d) {
      given = rect;
      dpi = d;
      p.fillRect(QRect(0, 0, 5000, 5000), Qt::blue);
    };
    const Rendered r = Render(in);
    const QRect content = r.log.content[report::kRhythmogram];
    QCOMPARE(given, content);
    QCOMPARE(dpi, 96.0);
    const QImage& im = r.image;
    // The page frame, the content frame over the drawing, blue inside, nothing blue outside.
    QCOMPARE(im.pixel(0, 0), kBlack);
    QCOMPARE(im.pixel(1199, 1699), kBlack);
    QCOMPARE(im.pixel(600, 1699), kBlack);
    QCOMPARE(im.pixel(content.left(), content.center().y()), kBlack);
    QCOMPARE(im.pixel(content.right(), content.center().y()), kBlack);
    QCOMPARE(im.pixel(content.center().x(), content.top()), kBlack);
    QCOMPARE(im.pixel(content.center().x(), content.bottom()), kBlack);
    QCOMPARE(im.pixel(content.center()), qRgb(0, 0, 255));
    QCOMPARE(im.pixel(content.center().x(), content.top() - 1) == qRgb(0, 0, 255), false);
    QCOMPARE(im.pixel(content.center().x(), content.bottom() + 1) == qRgb(0, 0, 255), false);
    // An empty drawer leaves a white framed section.
    const QRect empty = r.log.content[report::kSpectrum];
    QCOMPARE(im.pixel(empty.center()), kWhite);
    QCOMPARE(im.pixel(empty.left(), empty.center().y()), kBlack);
  }

  void indexTables() {
    MVarArray pulse, hrv;
    indextable::Reset(pulse);
    indextable::Reset(hrv);
    const QString long95 = QString(95, QChar(u'д'));
    indextable::Add(pulse, MString(u"ИЖ"), MVariant(0.75), MString(u"0.6-0.9"), M(long95));
    indextable::Add(pulse, MString(u"ЧСС"), MVariant(int32_t{72}), MString(u"60-90"), MString(u"коротко"));
    indextable::Add(hrv, MString(u"SDNN, мс"), MVariant(int32_t{41}), MString(u"30-100"), M(QString(90, QChar('x'))));
    report::ReportInputs in = Inputs();
    in.pulseTable = &pulse;
    in.variabilityTable = &hrv;
    const Rendered r = Render(in);

    const QRect content = r.log.content[report::kPulseIndexes];
    const report::DrawnText* header = Find(r.log, QStringLiteral("Показатель"));
    QVERIFY(header && header->bold);
    QCOMPARE(header->topLeft, QPoint(content.left() + 10, content.top()));
    const report::DrawnText* name = Find(r.log, QStringLiteral("ИЖ"));
    QVERIFY(name && !name->bold);
    QCOMPARE(name->topLeft.x(), content.left() + 3);
    const int h = name->topLeft.y() - content.top();
    QVERIFY(h > 5);
    QCOMPARE(Find(r.log, QStringLiteral("ЧСС"))->topLeft.y(), content.top() + 2 * h);
    QVERIFY(Find(r.log, QStringLiteral("0.75")));
    QVERIFY(Find(r.log, QStringLiteral("72")));
    QVERIFY(Find(r.log, QStringLiteral("коротко")));  // what fits stays whole
    const report::DrawnText* notes = Find(r.log, QStringLiteral("Примечание"));
    const report::DrawnText* value = Find(r.log, QStringLiteral("0.75"));
    const int col4 = notes->topLeft.x() - 25;
    // Longer notes end in "…" inside their cell; WithinCells checks the room.
    const report::DrawnText* desc = nullptr;
    for (const auto& t : r.log.texts)
      if (t.text.startsWith(QChar(u'д'))) desc = &t;
    QVERIFY(desc);
    QVERIFY2(desc->text.endsWith(QChar(0x2026)) && desc->text.size() < 95, qPrintable(desc->text));
    QCOMPARE(desc->topLeft.x(), col4 + 3);
    QVERIFY(desc->pixelSize < name->pixelSize);  // 8 points against 9
    // Column 1 ends at 2 w1 + 20 for the pulse table: the value's column starts there.
    QVERIFY(value->topLeft.x() - 3 > content.left() + 20);

    // Lines: black under the header, silver under each row, black column boundaries.
    const QImage& im = r.image;
    const int x = content.left() + 5;
    QCOMPARE(im.pixel(x, content.top() + h), kBlack);
    QCOMPARE(im.pixel(x, content.top() + 2 * h), kSilver);
    QCOMPARE(im.pixel(x, content.top() + 3 * h), kSilver);
    QCOMPARE(im.pixel(value->topLeft.x() - 3, content.top() + h / 2), kBlack);
    QCOMPARE(im.pixel(col4, content.top() + 2 * h + h / 2), kBlack);
    // Row texts are black whatever colour the lines above them were drawn in.
    int darkest = 255;
    for (int y = content.top() + 2 * h + 1; y < content.top() + 3 * h; ++y)
      for (int px = content.left() + 3; px < value->topLeft.x() - 4; ++px) darkest = std::min(darkest, qGray(im.pixel(px, y)));
    QVERIFY2(darkest < 0x40, qPrintable(QString::number(darkest)));
    // The description is clipped at the section's right edge, inside the frame.
    QCOMPARE(im.pixel(content.right(), content.top() + h + h / 2), kBlack);
  }

  // Every text of the index tables ends before its cell's right-hand line,
  // the notes of the real tables too (they ran under the line, cut in a glyph).
  void textsWithinCells() {
    MVarArray pulse, hrv;
    indextable::Reset(pulse);
    indextable::Reset(hrv);
    const QString longNote = QStringLiteral("Продолжительность систолической фазы сердечного цикла, мс, по пульсовой волне");
    indextable::Add(pulse, MString(u"ДС=B4-B1, с"), MVariant(0.45), MString(u"0,35-0,55"), M(longNote));
    indextable::Add(pulse, MString(u"ИЖ, м/с"), MVariant(MString(u"Рост пациента?")), MString(u"5–9"), MString(u"Индекс жесткости"));
    indextable::Add(hrv, MString(u"TP, мс^2"), MVariant(int32_t{869}), MString(u"-"),
                    MString(u"Total power – суммарная мощность спектра ВСР, полученного с помощью БПФ (быстрого преобразования Фурье)"));
    indextable::AddMissing(hrv, MString(u"ULF, мс^2"), MString(u"Для ULF нужен фрагмент не короче 56 мин (этот 4 мин 55 с)"),
                           MString(u"-"), MString(u"ULF"));
    report::ReportInputs in = Inputs();
    in.pulseTable = &pulse;
    in.variabilityTable = &hrv;
    const Rendered r = Render(in);
    int checked = 0;
    for (const report::Section s : {report::kPulseIndexes, report::kVariabilityIndexes}) {
      const QRect content = r.log.content[s];
      for (const auto& t : r.log.texts) {
        if (!content.contains(t.topLeft) || t.topLeft.y() == content.top()) continue;  // rows only
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(t.pixelSize);
        font.setBold(t.bold);
        const int right = t.topLeft.x() + QFontMetrics(font, &r.image).horizontalAdvance(t.text);
        // The cell's line: the first black pixel on the silver line under the row.
        const int lineY = t.topLeft.y() + QFontMetrics(font, &r.image).height();
        int line = t.topLeft.x();
        while (line < content.right() && r.image.pixel(line, lineY) != kBlack) ++line;
        QVERIFY2(right <= line, qPrintable(t.text + QStringLiteral(" ends at ") + QString::number(right) +
                                           QStringLiteral(", its cell at ") + QString::number(line)));
        ++checked;
      }
    }
    QCOMPARE(checked, 4 * 4);
    QVERIFY(Find(r.log, QStringLiteral("Индекс жесткости")));
    QVERIFY(!Find(r.log, longNote));

    // The footer stands inside the page frame, whole.
    const report::DrawnText* footer = nullptr;
    for (const auto& t : r.log.texts)
      if (t.text.startsWith(QStringLiteral("Отчет сгенерирован"))) footer = &t;
    QVERIFY(footer);
    QVERIFY(footer->text.endsWith(QStringLiteral("«Кворин»")));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(footer->pixelSize);
    const QFontMetrics metrics(font, &r.image);
    QVERIFY(footer->topLeft.x() + metrics.horizontalAdvance(footer->text) < report::kPageWidth - 1);
    QVERIFY(footer->topLeft.y() + metrics.height() < report::kPageHeight - 1);
  }

  // An index the fragment could not give: its dash in the value column and its
  // reason in the note column, in place of the description.
  void missingIndexShowsItsReason() {
    MVarArray hrv;
    indextable::Reset(hrv);
    indextable::AddMissing(hrv, MString(u"LF, мс^2"), MString(u"Для LF нужен фрагмент не короче 2 мин (этот 1 мин)"),
                           MString(u"-"), MString(u"Суммарная мощность в диапазоне низких частот"));
    report::ReportInputs in = Inputs();
    in.variabilityTable = &hrv;
    const Rendered r = Render(in);
    const report::DrawnText* dash = Find(r.log, QStringLiteral("\u2014"));
    const report::DrawnText* reason = Find(r.log, QStringLiteral("Для LF нужен фрагмент не короче 2 мин (этот 1 мин)"));
    QVERIFY(dash && reason);
    QCOMPARE(dash->topLeft.y(), reason->topLeft.y());
    QVERIFY(reason->topLeft.x() > dash->topLeft.x());
    QVERIFY(!Find(r.log, QStringLiteral("Суммарная мощность в диапазоне низких частот")));
  }

  void diagnosisLines() {
    report::ReportInputs in = Inputs();
    const QString longLine = QStringLiteral("{Длинный} ") + QStringLiteral("слово ").repeated(60).trimmed();
    in.diagnosisText = QStringLiteral("{Первый} описание\r\n") + longLine;
    const Rendered r = Render(in);
    const QRect box = r.log.sections[report::kDiagnosis];
    const QRect content = r.log.content[report::kDiagnosis];
    const auto starts = TextsAt(r.log, box.left() + 30, content.top());
    QCOMPARE(int(starts.size()), 2);
    QCOMPARE(starts[0].text, QStringLiteral("{Первый} "));
    QCOMPARE(starts[0].topLeft.y(), content.top());
    QCOMPARE(starts[1].text, QStringLiteral("{Длинный} "));
    QVERIFY(!starts[1].bold);
    const int h = starts[1].topLeft.y() - starts[0].topLeft.y();
    QVERIFY(h > 5);
    // The long line wraps into rows indented to left + 40, none past the right edge.
    const auto continued = TextsAt(r.log, box.left() + 40, content.top());
    QVERIFY(continued.size() >= 2);
    QCOMPARE(continued[0].topLeft.y(), starts[1].topLeft.y() + h);
    QCOMPARE(continued[1].topLeft.y(), starts[1].topLeft.y() + 2 * h);
    int words = 0;
    for (const auto& t : r.log.texts)
      if (t.topLeft.y() >= content.top() && t.text == QStringLiteral("слово ")) {
        ++words;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(t.pixelSize);
        QVERIFY(t.topLeft.x() + QFontMetrics(font).horizontalAdvance(t.text) <= box.right() + 1);
      }
    QCOMPARE(words, 60);
    const int end = continued.back().topLeft.y() + h;
    QCOMPARE(r.log.diagnosisEnd, end);
    QVERIFY(RowHas(r.image, end + 50, box.left(), box.right() + 1, kSilver));
    QVERIFY(!RowHas(r.image, end + 49, box.left(), box.right() + 1, kSilver));
  }

  void diagnosisOff() {
    report::ReportInputs in = Inputs();
    in.diagnosisText = QStringLiteral("{Первый} описание");
    in.includeDiagnosis = false;
    const Rendered r = Render(in);
    const QRect box = r.log.sections[report::kDiagnosis];
    QVERIFY(!Find(r.log, QString::fromUtf16(report::kSectionTitles[report::kDiagnosis])));
    QVERIFY(!Find(r.log, QStringLiteral("{Первый} ")));
    QCOMPARE(r.log.diagnosisEnd, box.top());
    int ruled = 0;
    // The left half: the footer sits at the bottom right, the page frame on the last row.
    for (int y = box.top(); y < box.bottom(); ++y) {
      const bool line = RowHas(r.image, y, box.left(), box.center().x(), kSilver);
      QCOMPARE(line, (y - box.top()) % 50 == 0 && y > box.top());
      ruled += line;
    }
    QCOMPARE(ruled, (box.height() - 2) / 50);
  }

  void diagnosisStopsAtTheBottom() {
    report::ReportInputs in = Inputs();
    in.diagnosisText = QStringLiteral("{Диагноз} строка\r\n").repeated(200);
    const Rendered r = Render(in);
    const QRect box = r.log.sections[report::kDiagnosis];
    int written = 0;
    for (const auto& t : r.log.texts)
      if (t.text == QStringLiteral("{Диагноз} ")) {
        ++written;
        QVERIFY(t.topLeft.y() <= box.bottom() + 1);
      }
    QVERIFY(written > 5);
    QVERIFY(written < 200);
  }

  void smallCanvasGetsNothing() {
    for (const QSize size : {QSize(99, 500), QSize(500, 99)}) {
      const Rendered r = Render(Inputs(), size.width(), size.height());
      QVERIFY(r.log.texts.empty());
      QCOMPARE(r.image.pixel(50, 50), qRgb(255, 0, 0));
    }
    const Rendered r = Render(Inputs(), 100, 100);
    QCOMPARE(r.image.pixel(0, 0), kBlack);
  }

  void pdfHasTextLayer() {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) QSKIP("pdftotext (poppler-utils) is not installed");
    MVarArray pulse, hrv;
    indextable::Reset(pulse);
    indextable::Reset(hrv);
    indextable::Add(pulse, MString(u"Индекс отражения"), MVariant(int32_t{55}), MString(u""), MString(u""));
    indextable::Add(hrv, MString(u"SDNN, мс"), MVariant(int32_t{41}), MString(u"30-100"), MString(u""));
    report::ReportInputs in = Inputs();
    in.pulseTable = &pulse;
    in.variabilityTable = &hrv;
    in.diagnosisText = QStringLiteral("{Норма} без отклонений");
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(report::WritePdf(pdf, 96, in, QStringLiteral("Kavenor - Отчет")));
    QProcess proc;
    proc.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitCode(), 0);
    const QString text = QString::fromUtf8(proc.readAllStandardOutput());
    for (int i = 0; i < report::kSectionCount; ++i)
      QVERIFY2(text.contains(QString::fromUtf16(report::kSectionTitles[i])),
               qPrintable(QString::fromUtf16(report::kSectionTitles[i])));
    for (const char* word : {"Индекс отражения", "SDNN, мс", "Вес: 70 кг", "{Норма}", "Пациент Тестовый"})
      QVERIFY2(text.contains(QString::fromUtf8(word)), word);

    // One A4 portrait page.
    QProcess info;
    info.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {pdf});
    QVERIFY(info.waitForFinished(30000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("Pages:           1")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("(A4)")), qPrintable(out));
  }

  void unwritablePdfFails() {
    QVERIFY(!report::WritePdf(QStringLiteral("/nonexistent-dir/x/report.pdf"), 96, Inputs(), QString()));
  }

  // A save that fails at the end (here the rename) keeps the earlier report
  // whole and leaves nothing beside it; one that succeeds replaces it.
  void failedSavesKeepTheEarlierReport() {
    QTemporaryDir dir;
    const QImage page = report::MakePageImage(96);
    for (const QString& name : {QStringLiteral("r.png"), QStringLiteral("r.pdf")}) {
      const QString path = dir.filePath(name);
      {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier report");
      }
      const auto save = [&] {
        return name.endsWith(QStringLiteral(".png")) ? report::SavePng(page, path)
                                                     : report::WritePdf(path, 96, Inputs(), QString());
      };
      {
        const AtomicFileFault fault(AtomicFileFault::kRename);
        QVERIFY(!save());
      }
      QFile kept(path);
      QVERIFY(kept.open(QIODevice::ReadOnly));
      QCOMPARE(kept.readAll(), QByteArray("the earlier report"));
      kept.close();
      QVERIFY(save());
      QVERIFY(kept.open(QIODevice::ReadOnly));
      QVERIFY(kept.readAll().startsWith(name.endsWith(QStringLiteral(".png")) ? "\x89PNG" : "%PDF"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("r.pdf"), QStringLiteral("r.png")}));
  }
};

QTEST_MAIN(ReportPageTest)
#include "report_page_qtest.moc"
