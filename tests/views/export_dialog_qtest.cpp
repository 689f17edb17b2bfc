// The export dialog: its settings and estimate, and the export, as text or
// EDF+, through a temporary file, on a worker thread or between events.

// Ahead of Qt, whose keyword macro `signals` would rename a header member.
#include "storage/edf/EdfImport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>


#include "ViewRig.h"
#include "support/FileSizeLimit.h"
#include "storage/PGFiles.h"
#include "storage/edf/EdfExport.h"
#include "storage/export/TextExport.h"
#include "views/ExportForm.h"

namespace {

// Exercises TExportForm on real record files, first its controls and size estimate, then whole
// exports as text and as EDF+. Dialog ties a record to a form and collects the messages that the
// form would show. An export ends with the signal exportFinished, so a test attaches a spy before
// it calls ExportTo and then lets events run until the signal comes. The results are compared with
// the library's own text output or with samples read straight from the record, and the folder is
// searched for temporary files left behind.
struct Dialog {
  // The record and the messages are declared before the form, which refers to both, so they
  // outlive it.
  PGFiles record;
  QStringList messages;
  TExportForm form{record};

  Dialog() {
    TExportForm::Hooks hooks;
    // Collects the texts in place of a message box, which would block the test.
    hooks.inform = [this](const QString& text) { messages.append(text); };
    form.SetHooks(hooks);
  }
  // Runs an export to its end, whether it succeeds or not; the outcome is read from the form
  // afterwards. False means that no end was signalled within 60 s.
  bool Export(const QString& path) {
    QSignalSpy done(&form, &TExportForm::exportFinished);
    form.ExportTo(path);
    // A refused or failed export may signal its end inside ExportTo. The count is tested first
    // because wait() looks only for a further signal and would then sit out its full time.
    return done.count() > 0 || done.wait(60000);
  }
};

// The same export written straight by the library, for comparison.
QByteArray Direct(const QString& recordPath, const TextExportSettings& settings, const QString& out) {
  PGFiles record;
  if (!record.Open(PathOf(recordPath))) return QByteArray();
  const bool ok = TextExport::Write(record, PathOf(out), settings);
  record.CloseWithoutSaving();
  return ok ? FileBytes(out) : QByteArray();
}

QStringList Leftovers(const QTemporaryDir& dir) {
  return QDir(dir.path()).entryList({QStringLiteral("*.kavenor-tmp-*")}, QDir::Files | QDir::Hidden);
}

// Sorted by name, so that a test can compare the folder's complete content with a fixed list.
QStringList FilesIn(const QTemporaryDir& dir) {
  return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The stored samples (1/10,000 units) from `start` up to `end`, read from the
// record file itself.
std::vector<int16_t> StoredSamples(const QString& recordPath, double start, double end) {
  std::vector<int16_t> stored;
  PGFiles record;
  if (!record.Open(PathOf(recordPath))) return stored;
  record.SeekTime(start);
  double values[256], times[256];
  int n = 0;
  bool done = false;
  // Stops reading at the first sample at or past `end`, or when no more samples come.
  while (!done && (n = record.ReadSamples(values, times, 256)) > 0) {
    for (int i = 0; i < n && !done; ++i) {
      // The margin of 1e-6 s absorbs rounding in the sample times and is far below the 0.01 s
      // between samples. Samples before `start` are skipped in case the seek lands early.
      // Rounding, not truncation, restores the stored integer, as the scaled double may lie just
      // below it.
      if (times[i] >= end - 1e-6) done = true;
      else if (times[i] >= start - 1e-6) stored.push_back(static_cast<int16_t>(std::lround(values[i] * PGFiles::kScale)));
    }
  }
  record.CloseWithoutSaving();
  return stored;
}

// Goes by the label, so it does not depend on the position in the list.
void ChooseEdf(TExportForm& form) { form.FormatCB()->setCurrentIndex(form.FormatCB()->findText(QStringLiteral("EDF+"))); }

}  // namespace

class ExportDialogTest : public QObject {
  Q_OBJECT

private slots:
  void barsFrequencyAndEstimate() {
    QTemporaryDir dir;
    Dialog d;
    QVERIFY(d.record.Open(PathOf(PulseRecordIn(dir, "two-minutes.pwv", 120.0))));
    d.form.Prepare();
    QCOMPARE(d.form.StartTB()->minimum(), 0);
    QCOMPARE(d.form.EndTB()->maximum(), 116);  // the last time mark
    QCOMPARE(d.form.EndTB()->value(), 116);
    QCOMPARE(d.form.SFEdit()->text(), QStringLiteral("100"));

    // Start 10 s and the end moved to 8 s: the end becomes 15 s.
    d.form.StartTB()->setValue(10);
    d.form.EndTB()->setValue(8);
    QCOMPARE(d.form.EndTB()->value(), 15);
    QCOMPARE(d.form.Settings().end, 15.0);
    QCOMPARE(d.form.EndTEdit()->text(), QStringLiteral("00:00:15.000"));
    // ... or the record's end when that comes first.
    d.form.StartTB()->setValue(114);
    QCOMPARE(d.form.EndTB()->value(), 116);

    // 60 s at 100 Hz, a one-character delimiter, both parts: 24,312 bytes.
    d.form.StartTB()->setValue(0);
    d.form.EndTB()->setValue(60);
    QCOMPARE(d.form.FileSizeLabel()->text(), QStringLiteral("24 кБ"));
    QCOMPARE(d.form.FileSizeLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));

    // Typed frequencies are limited; five digits cannot be typed.
    const struct {
      const char* typed;
      int frequency;
    } typing[] = {{"5", 10}, {"5000", 2000}, {"250", 250}, {"12345", 1234}, {"x", 1234}};
    for (const auto& t : typing) {
      d.form.SFEdit()->selectAll();
      QTest::keyClicks(d.form.SFEdit(), QString::fromLatin1(t.typed));
      QCOMPARE(d.form.Settings().frequency, t.frequency);
    }
    QCOMPARE(d.form.SFEdit()->text(), QStringLiteral("x"));
    emit d.form.SFEdit()->editingFinished();
    QCOMPARE(d.form.SFEdit()->text(), QStringLiteral("1234"));
    // A large estimate is red: 7 x 116 x (2000 + 1.3) bytes.
    d.form.EndTB()->setValue(116);
    d.form.SFEdit()->selectAll();
    QTest::keyClicks(d.form.SFEdit(), QStringLiteral("2000"));
    QCOMPARE(d.form.FileSizeLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
    d.form.DelimEdit()->setText(QStringLiteral(";;;;"));
    QCOMPARE(d.form.FileSizeLabel()->text(), QStringLiteral("1625 кБ"));
    QCOMPARE(d.form.FileSizeLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));

    // ";n": a semicolon and a line break after every value.
    d.form.DelimEdit()->setText(QStringLiteral(";n"));
    QCOMPARE(d.form.Settings().delimiter, MString(u";\r\n"));
    d.form.HRateCB()->setChecked(false);
    QVERIFY(!d.form.Settings().intervals);
  }

  // The viewer's fragment is taken to the sample; typed ends move it to the
  // sample; the bars choose whole seconds and leave the other end alone.
  void fragmentToTheSample() {
    QTemporaryDir dir;
    Dialog d;
    QVERIFY(d.record.Open(PathOf(PulseRecordIn(dir, "two-minutes.pwv", 120.0))));
    // The last sample after the last time mark (116 s), as the viewer finds it.
    d.form.Prepare(0.0, 119.99, 12.34, 47.01);
    QCOMPARE(d.form.Settings().start, 12.34);
    QCOMPARE(d.form.Settings().end, 47.01);
    QCOMPARE(d.form.StartTEdit()->text(), QStringLiteral("00:00:12.340"));
    QCOMPARE(d.form.EndTEdit()->text(), QStringLiteral("00:00:47.010"));
    QCOMPARE(d.form.EndTB()->maximum(), 120);
    QCOMPARE(d.form.StartTB()->value(), 12);
    QCOMPARE(d.form.EndTB()->value(), 48);
    QCOMPARE(d.form.EdfSettings().start, 12.34);
    QCOMPARE(d.form.EdfSettings().end, 47.01);

    const struct {
      const char* edit;
      const char* typed;
      bool accepted;
      double start, end;
      const char* startText;
      const char* endText;
    } typing[] = {
        {"StartTEdit", "00:00:20.25", true, 20.25, 47.01, "00:00:20.250", "00:00:47.010"},
        {"EndTEdit", "1:05,5", true, 20.25, 65.5, "00:00:20.250", "00:01:05.500"},
        {"EndTEdit", "abc", false, 20.25, 65.5, "00:00:20.250", "00:01:05.500"},
        {"EndTEdit", "00:10:00", true, 20.25, 119.99, "00:00:20.250", "00:01:59.990"},  // held to the last sample
        {"StartTEdit", "1:50", true, 110.0, 119.99, "00:01:50.000", "00:01:59.990"},
        {"EndTEdit", "100", true, 100.0, 100.0, "00:01:40.000", "00:01:40.000"},  // an end before the start
        {"StartTEdit", "0", true, 0.0, 100.0, "00:00:00.000", "00:01:40.000"},
    };
    for (const auto& t : typing) {
      auto* edit = d.form.findChild<QLineEdit*>(QString::fromLatin1(t.edit));
      QVERIFY(edit != nullptr);
      edit->setFocus();
      edit->selectAll();
      QTest::keyClicks(edit, QString::fromUtf8(t.typed));
      QTest::keyClick(edit, Qt::Key_Return);
      QCOMPARE(d.form.Settings().start, t.start);
      QCOMPARE(d.form.Settings().end, t.end);
      QCOMPARE(d.form.StartTEdit()->text(), QString::fromLatin1(t.startText));
      QCOMPARE(d.form.EndTEdit()->text(), QString::fromLatin1(t.endText));
    }
    QVERIFY(!d.form.SetEndText(QStringLiteral("1:75")));

    // A bar moved keeps the other end's sample; its last step is the last sample.
    d.form.SetStartText(QStringLiteral("3.57"));
    d.form.EndTB()->setValue(d.form.EndTB()->maximum());
    QCOMPARE(d.form.Settings().start, 3.57);
    QCOMPARE(d.form.Settings().end, 119.99);

    // No fragment given: the whole record to the last sample.
    d.form.Prepare(0.0, 119.99, 0.0, 119.99);
    QCOMPARE(d.form.Settings().start, 0.0);
    QCOMPARE(d.form.Settings().end, 119.99);
    // A fragment outside the record or empty: the whole record.
    d.form.Prepare(0.0, 119.99, 50.0, 50.0);
    QCOMPARE(d.form.Settings().start, 0.0);
    QCOMPARE(d.form.Settings().end, 119.99);

    QCOMPARE(TExportForm::TimeText(86399.9996), QStringLiteral("24:00:00.000"));
    QCOMPARE(TExportForm::TimeText(3723.0049), QStringLiteral("01:02:03.005"));
  }

  void exportMatchesTheLibrary() {
    QTemporaryDir dir;
    const QString recordPath = PulseRecordIn(dir, "minute.pwv", 60.0);
    Dialog d;
    QVERIFY(d.record.Open(PathOf(recordPath)));
    d.form.Prepare();
    d.form.StartTB()->setValue(4);
    d.form.EndTB()->setValue(50);
    d.form.DelimEdit()->setText(QStringLiteral(";"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    // The export runs beside the window: the call returns at once, the button
    // waits for the end.
    QSignalSpy done(&d.form, &TExportForm::exportFinished);
    d.form.ExportTo(out);
    QVERIFY(d.form.Busy());
    QVERIFY(!d.form.SaveBitBtn()->isEnabled());
    QVERIFY(done.wait(60000));
    QVERIFY(!d.form.Busy());
    QVERIFY2(d.form.LastOk(), d.form.LastFailure().Text().c_str());
    QCOMPARE(d.form.ProgressBar()->value(), 100);
    QCOMPARE(d.form.DoneLabel()->text(), QStringLiteral("Выполнено 100%"));
    const QByteArray expected = Direct(recordPath, d.form.Settings(), dir.filePath(QStringLiteral("direct.txt")));
    QVERIFY(expected.size() > 1000);
    QCOMPARE(FileBytes(out), expected);
    QVERIFY(Leftovers(dir).isEmpty());
    QVERIFY(d.messages.isEmpty());
    // The window's record object was not moved by the worker's reader.
    QVERIFY(d.record.IsOpen());
  }

  void exportOfTheRecordBeingMade() {
    QTemporaryDir dir;
    const QString recordPath = dir.filePath(QStringLiteral("live.pwv"));
    recfixture::WallClock wall;
    Dialog d;
    d.record.SetWallClock(wall.Fn());
    QVERIFY(d.record.Create(PathOf(recordPath)));
    recfixture::RecordPlan plan;
    plan.seconds = 30;
    QVERIFY(recfixture::WriteRecord(d.record, wall, plan));
    QVERIFY(d.record.IsWritable());
    d.form.Prepare();
    d.form.EndTB()->setValue(20);
    const QString out = dir.filePath(QStringLiteral("live.txt"));
    QVERIFY(d.Export(out));
    QVERIFY2(d.form.LastOk(), d.form.LastFailure().Text().c_str());
    QVERIFY(FileBytes(out).startsWith(QByteArray("Начало фрагмента")));
    d.record.Close();
  }

  void failuresLeaveNoCompleteLookingFile() {
    QTemporaryDir dir;
    const QString recordPath = PulseRecordIn(dir, "fail.pwv", 120.0);
    Dialog d;
    QVERIFY(d.record.Open(PathOf(recordPath)));
    d.form.Prepare();

    // A folder that does not exist.
    QVERIFY(d.Export(dir.filePath(QStringLiteral("missing/out.txt"))));
    QVERIFY(!d.form.LastOk());
    QCOMPARE(QString::fromStdString(d.form.LastFailure().Text()), QString::fromUtf16(TextExport::kCannotCreateText));
    QCOMPARE(d.messages, QStringList{QStringLiteral("Ошибка! Не удается создать указанный файл!")});

    // The disk fills up half-way: the earlier file stays as it was.
    const QString out = dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(WriteBytes(out, "an earlier export"));
    d.form.SFEdit()->setText(QStringLiteral("2000"));
    emit d.form.SFEdit()->textEdited(QStringLiteral("2000"));
    bool finished = false;
    {
      const FileSizeLimit limit(64 * 1024);
      QVERIFY(limit.Ok());
      finished = d.Export(out);
    }
    QVERIFY(finished);
    QVERIFY(!d.form.LastOk());
    QCOMPARE(d.messages.last(), QString::fromUtf16(TextExport::kWriteFailedText));
    QCOMPARE(FileBytes(out), QByteArray("an earlier export"));
    QVERIFY(Leftovers(dir).isEmpty());
    QVERIFY(d.form.SaveBitBtn()->isEnabled());
  }

  // A record and a target whose names are not UTF-8 (the window gets such a
  // name from the command line or the recent list): both keep their bytes.
  void namesThatAreNotUtf8KeepTheirBytes() {
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string record = folder + "/rec\xff.pwv";
    QVERIFY(std::rename(QFile::encodeName(PulseRecordIn(dir, "plain.pwv", 30.0)).constData(), record.c_str()) == 0);
    Dialog d;
    QVERIFY(d.record.Open(MString::FromUtf8(record)));
    d.form.Prepare();
    const MString out = MString::FromUtf8(folder + "/out\xfe\xc3.txt");
    for (const TExportForm::Format format : {TExportForm::Format::kText, TExportForm::Format::kEdf}) {
      d.form.FormatCB()->setCurrentIndex(format == TExportForm::Format::kText ? 0 : 1);
      QVERIFY(d.Export(QString(reinterpret_cast<const QChar*>(out.Text()), out.Length())));
      QVERIFY2(d.form.LastOk(), d.form.LastFailure().Text().c_str());
      QVERIFY(::access((folder + "/out\xfe\xc3.txt").c_str(), F_OK) == 0);
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      (void)entry;
      ++files;
    }
    QCOMPARE(files, 2);
    // Qt cannot see these names, so QTemporaryDir could not remove them.
    d.record.CloseWithoutSaving();
    ::unlink(record.c_str());
    ::unlink((folder + "/out\xfe\xc3.txt").c_str());
  }

  void formatChoice() {
    QTemporaryDir dir;
    Dialog d;
    QVERIFY(d.record.Open(PathOf(PulseRecordIn(dir, "choice.pwv", 120.0))));
    d.form.Prepare();
    d.form.EndTB()->setValue(60);
    QComboBox* format = d.form.FormatCB();
    QCOMPARE(format->count(), 2);
    QCOMPARE(format->itemText(0), QStringLiteral("Текст"));
    QCOMPARE(format->itemText(1), QStringLiteral("EDF+"));
    QCOMPARE(format->currentIndex(), 0);  // text unless chosen otherwise
    QCOMPARE(int(d.form.CurrentFormat()), int(TExportForm::Format::kText));

    const QList<QWidget*> textOnly = {d.form.SFEdit(), d.form.DelimEdit(), d.form.PulseCB(), d.form.HRateCB()};
    const struct {
      int index;
      bool textControls;
      const char* size;
      const char* suffix;
      const char* filter;
      const char* heading;
    } cases[] = {
        // 256 x 4 header bytes and 60 data records of 2 x 101 + 114 bytes.
        {1, false, "19 кБ", "edf", "*.edf (*.edf)", "Экспорт данных в EDF+"},
        {0, true, "24 кБ", "txt", "*.txt (*.txt)", "Экспорт данных в текст"},
    };
    for (const auto& c : cases) {
      format->setCurrentIndex(c.index);
      for (QWidget* control : textOnly) QCOMPARE(control->isEnabled(), c.textControls);
      QCOMPARE(d.form.FileSizeLabel()->text(), QString::fromUtf8(c.size));
      QCOMPARE(d.form.TitleLabel()->text(), QString::fromUtf8(c.heading));
      QCOMPARE(d.form.SD()->windowTitle(), QString::fromUtf8(c.heading));
      QCOMPARE(d.form.SD()->defaultSuffix(), QString::fromLatin1(c.suffix));
      QCOMPARE(d.form.SD()->nameFilters().first(), QString::fromLatin1(c.filter));
    }

    // The bars choose the EDF+ fragment as they do the text one.
    ChooseEdf(d.form);
    d.form.StartTB()->setValue(10);
    d.form.EndTB()->setValue(110);
    const EdfExportSettings edf = d.form.EdfSettings();
    QVERIFY(edf.fragment);
    QCOMPARE(edf.start, 10.0);
    QCOMPARE(edf.end, 110.0);
    QCOMPARE(d.form.FileSizeLabel()->text(), QStringLiteral("32 кБ"));
  }

  void edfExportHoldsTheFragmentsSamples() {
    QTemporaryDir dir;
    const QString recordPath = PulseRecordIn(dir, "rec.pwv", 60.0);
    Dialog d;
    QVERIFY(d.record.Open(PathOf(recordPath)));
    d.form.Prepare();
    ChooseEdf(d.form);
    d.form.StartTB()->setValue(4);
    d.form.EndTB()->setValue(50);
    QList<int> shown;
    connect(d.form.ProgressBar(), &QProgressBar::valueChanged, this, [&shown](int v) { shown.append(v); });
    const QString out = dir.filePath(QStringLiteral("out.edf"));
    QSignalSpy done(&d.form, &TExportForm::exportFinished);
    d.form.ExportTo(out);
    // It runs on the worker: the call returns at once, the button waits.
    QVERIFY(d.form.Busy());
    QVERIFY(!d.form.SaveBitBtn()->isEnabled());
    QVERIFY(done.wait(60000));
    QVERIFY2(d.form.LastOk(), d.form.LastFailure().Text().c_str());
    QVERIFY2(d.form.LastOk(), d.form.LastFailure().Text().c_str());
    QVERIFY(shown.size() > 2);  // on the way, not only at the end
    QCOMPARE(shown.last(), 100);
    QCOMPARE(d.form.DoneLabel()->text(), QStringLiteral("Выполнено 100%"));
    QVERIFY(d.messages.isEmpty());
    QVERIFY(d.form.SaveBitBtn()->isEnabled());
    QVERIFY(d.record.IsOpen());

    EdfPulse edf;
    Failure error;
    QVERIFY2(ReadEdfPulse(PathOf(out), "", &edf, &error), error.Text().c_str());
    const std::vector<int16_t> expected = StoredSamples(recordPath, 4.0, 50.0);
    QCOMPARE(expected.size(), size_t(4600));
    QVERIFY(edf.digital == expected);
    QCOMPARE(FilesIn(dir), (QStringList{QStringLiteral("out.edf"), QStringLiteral("rec.pwv")}));
  }

  // A patient card saved in the window is in memory until the record closes;
  // the export reads the file through a reader of its own and must still
  // carry the card as it is now.
  void exportsCarryThePropertiesInMemory() {
    QTemporaryDir dir;
    const QString recordPath = PulseRecordIn(dir, "rec.pwv", 30.0);
    Dialog d;
    QVERIFY(d.record.Open(PathOf(recordPath)));
    d.record.Properties().Get(MString("PatName")) = MString("Petrov Pavel");
    d.record.Properties().Get(MString("PatAge")) = MString("47");
    d.form.Prepare();
    ChooseEdf(d.form);
    const QString out = dir.filePath(QStringLiteral("card.edf"));
    QVERIFY(d.Export(out));
    QVERIFY2(d.form.LastOk(), d.form.LastFailure().Text().c_str());
    const QByteArray header = FileBytes(out).left(256);
    QVERIFY2(header.contains("Petrov_Pavel"), header.constData());
    QVERIFY2(header.contains("Age=47"), header.constData());
    // The record in the window is untouched, and nothing was written to it.
    QCOMPARE(QString::fromStdString(d.record.Properties().Get(MString("PatName")).Utf8()), QStringLiteral("Petrov Pavel"));
  }

  void edfRefusedWhileRecording() {
    QTemporaryDir dir;
    recfixture::WallClock wall;
    Dialog d;
    d.record.SetWallClock(wall.Fn());
    QVERIFY(d.record.Create(PathOf(dir.filePath(QStringLiteral("live.pwv")))));
    recfixture::RecordPlan plan;
    plan.seconds = 30;
    QVERIFY(recfixture::WriteRecord(d.record, wall, plan));
    int asked = 0;
    TExportForm::Hooks hooks;
    hooks.askPath = [&asked, &dir] {
      ++asked;
      return dir.filePath(QStringLiteral("live.edf"));
    };
    d.form.SetHooks(hooks);
    d.form.Prepare();
    ChooseEdf(d.form);
    const QString refused = QString::fromUtf16(TExportForm::kEdfWhileRecordingText);
    // Before the file is asked for, and on the direct road too.
    d.form.SaveBitBtn()->click();
    QCOMPARE(asked, 0);
    QVERIFY(d.Export(dir.filePath(QStringLiteral("live.edf"))));
    QVERIFY(!d.form.LastOk());
    QCOMPARE(d.messages, QStringList(2, refused));
    QCOMPARE(FilesIn(dir), QStringList{QStringLiteral("live.pwv")});
    // The recording goes on; the text export still works.
    const double batch[20] = {};
    QVERIFY(d.record.WriteSamples(batch, 20, 0.01));
    d.form.FormatCB()->setCurrentIndex(0);
    d.form.SaveBitBtn()->click();
    QCOMPARE(asked, 1);
    QVERIFY(d.form.LastOk());
    d.record.Close();
  }

  void edfFailuresShowTheWritersAccountAndLeaveNoFile() {
    QTemporaryDir dir;
    Dialog d;
    QVERIFY(d.record.Open(PathOf(PulseRecordIn(dir, "fail.pwv", 120.0))));
    d.form.Prepare();
    ChooseEdf(d.form);
    const QString failed = QString::fromUtf16(TExportForm::kEdfFailedText);

    // A folder that does not exist.
    QVERIFY(d.Export(dir.filePath(QStringLiteral("missing/out.edf"))));
    QVERIFY(!d.form.LastOk());
    QVERIFY(!d.form.LastFailure().message.IsEmpty());
    QVERIFY(!d.form.LastOk());
    QCOMPARE(d.messages, QStringList{failed + QString::fromStdString(d.form.LastFailure().Text())});

    // The disk fills up half-way: the earlier file stays as it was.
    const QString out = dir.filePath(QStringLiteral("kept.edf"));
    QVERIFY(WriteBytes(out, "an earlier export"));
    bool finished = false;
    {
      const FileSizeLimit limit(16 * 1024);
      QVERIFY(limit.Ok());
      finished = d.Export(out);
    }
    QVERIFY(finished);
    QVERIFY(!d.form.LastOk());
    QCOMPARE(d.messages.size(), 2);
    QVERIFY(d.messages.last().startsWith(failed));
    QCOMPARE(FileBytes(out), QByteArray("an earlier export"));
    QCOMPARE(FilesIn(dir), (QStringList{QStringLiteral("fail.pwv"), QStringLiteral("kept.edf")}));
    QVERIFY(d.form.SaveBitBtn()->isEnabled());
  }
};

QTEST_MAIN(ExportDialogTest)
#include "export_dialog_qtest.moc"
