// Beats seen and edited in the record viewer, through its paint box, pop-up
// items and keys, on a record of the synthetic pulse wave whose beats are
// known: add (snapped to the pulse), delete, drag, undo, redo; each edit in the
// record at once, kept when the program (this test run again as a child) is
// killed right after it; a damaged stored text left out; and the figures of
// the variability view afterwards equal those of kavenor-cli hrv on the saved
// record.
#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <cstdio>

#include "ViewRig.h"
#include "analysis/AnalysisResults.h"
#include "analysis/BeatEdits.h"
#include "analysis/PulseWaveGenerator.h"
#include "storage/PGFiles.h"
#include "support/TempDir.h"
#include "views/base/GraphBox.h"
#include "views/MoreVariabilityForm.h"
#include "views/ShowRecordForm.h"
#include "views/VariabilityForm.h"

namespace {

constexpr double kSeconds = 90.0;

// The wave MakePulseRecord writes (its defaults), to know where the beats are.
PulseWave KnownWave() {
  PulseWaveSettings settings;
  settings.meanRate = 72.0;
  settings.amplitude = 1.2;
  settings.seed = 7;
  return PulseWaveGenerator::Make(settings, kSeconds);
}

struct Viewer {
  PGFiles record;
  AnalysisResults results;
  MString currentPath;
  QString answer;
  int edited = 0;
  TShowRecordForm form{record, results};

  Viewer() {
    TShowRecordForm::Hooks hooks;
    hooks.currentPath = [this] { return currentPath; };
    hooks.setCurrentPath = [this](const MString& path) { currentPath = path; };
    hooks.askRecordPath = [this] { return answer; };
    hooks.beatsEdited = [this] { ++edited; };
    form.SetHooks(hooks);
    form.resize(900, 420);
    form.show();
    QCoreApplication::processEvents();
  }
  bool Open(const QString& path) {
    answer = path;
    if (!form.OpenRecordWithDialog()) return false;
    form.WaitForBeats();
    return form.BeatsReady();
  }
  QWidget* Box() { return form.findChild<QWidget*>(QStringLiteral("MainPB")); }
  void Mouse(QEvent::Type type, double x, Qt::MouseButtons buttons) {
    const QPointF at(x, Box()->height() / 2.0);
    QMouseEvent e(type, at, Box()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(Box(), &e);
  }
  const Beat* BeatAt(double fiducial, double tolerance = 1e-6) const {
    for (const Beat& b : form.Beats().beats)
      if (std::fabs(b.fiducialTime - fiducial) <= tolerance) return &b;
    return nullptr;
  }
  int Count(BeatStatus s) const { return form.Beats().Counts()[static_cast<size_t>(s)]; }
  std::string Stored() {
    PGFiles other;
    if (!other.Open(record.Path())) return "?";
    const std::string text = other.Properties().Get(MString("BeatEdits")).Utf8();
    other.CloseWithoutSaving();
    return text;
  }
};

// The detected beat nearest `t`.
const Beat* Nearest(const BeatList& list, double t) {
  const Beat* best = nullptr;
  for (const Beat& b : list.beats)
    if (best == nullptr || std::fabs(b.fiducialTime - t) < std::fabs(best->fiducialTime - t)) best = &b;
  return best;
}

}  // namespace

class BeatEditTest : public QObject {
  Q_OBJECT

private slots:
  void theBeatsOfTheRecordAreMarked() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "marked.pwv", kSeconds)));
    const PulseWave wave = KnownWave();
    // Every generated beat was found, once, at its peak.
    int matched = 0;
    for (const PulseBeat& b : wave.beats) {
      if (b.peak < 2 || b.peak > kSeconds - 5) continue;
      // The peak itself: the intervals' fiducial lies on the upstroke before it.
      const Beat* found = nullptr;
      for (const Beat& c : v.form.Beats().beats)
        if (found == nullptr || std::fabs(c.time - b.peak) < std::fabs(found->time - b.peak)) found = &c;
      QVERIFY(found != nullptr);
      QVERIFY2(std::fabs(found->time - b.peak) < 0.03, qPrintable(QString::number(b.peak)));
      ++matched;
    }
    QVERIFY(matched > 90);
    // A beat shown in the window is under the mouse at its column, with its status.
    v.form.DrawAt(20.0);
    const Beat* shown = Nearest(v.form.Beats(), 22.0);
    const double x = v.form.PixelAt(shown->fiducialTime);
    QVERIFY(x > 0 && x < v.Box()->width());
    QCOMPARE(v.form.BeatNear(x + 3), static_cast<int>(shown - v.form.Beats().beats.data()));
    QVERIFY(v.form.ToolTipAt(x).contains(QStringLiteral("нормальный")));
  }

  void addDeleteDragUndoRedo() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "edited.pwv", kSeconds)));
    const int normal = v.Count(BeatStatus::Normal);
    v.form.DrawAt(30.0);
    const BeatList automatic = v.form.Beats();
    const Beat first = *Nearest(automatic, 31.0);
    const Beat second = *Nearest(automatic, 33.0);

    // Delete through the pop-up item, at the mark's column.
    v.form.SetMenuColumn(v.form.PixelAt(first.fiducialTime));
    v.form.DeleteBeatItem()->trigger();
    QCOMPARE(v.BeatAt(first.fiducialTime)->status, BeatStatus::Deleted);
    QCOMPARE(v.Count(BeatStatus::Deleted), 1);
    QCOMPARE(v.edited, 1);
    QVERIFY(v.Stored().rfind("d ", 0) == 0);  // in the file already

    // A double click a little after the peak puts a beat back on it.
    const double click = v.form.PixelAt(first.fiducialTime + 0.08);
    v.Mouse(QEvent::MouseButtonPress, click, Qt::LeftButton);
    v.Mouse(QEvent::MouseButtonRelease, click, Qt::NoButton);
    v.Mouse(QEvent::MouseButtonDblClick, click, Qt::LeftButton);
    v.Mouse(QEvent::MouseButtonRelease, click, Qt::NoButton);
    QCOMPARE(v.Count(BeatStatus::Edited), 1);
    const Beat* added = nullptr;
    for (const Beat& b : v.form.Beats().beats)
      if (b.status == BeatStatus::Edited) added = &b;
    QVERIFY(std::fabs(added->fiducialTime - first.fiducialTime) < 0.02);
    // A second double click there finds the pulse taken: nothing more.
    v.Mouse(QEvent::MouseButtonDblClick, click, Qt::LeftButton);
    QCOMPARE(v.Count(BeatStatus::Edited), 1);

    // Drag the second beat 30 pixels on.
    const double from = v.form.PixelAt(second.fiducialTime);
    const double window = v.form.WindowStart();
    v.Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    v.Mouse(QEvent::MouseMove, from + 15, Qt::LeftButton);
    v.Mouse(QEvent::MouseMove, from + 30, Qt::LeftButton);
    v.Mouse(QEvent::MouseButtonRelease, from + 30, Qt::NoButton);
    QCOMPARE(v.form.WindowStart(), window);  // the mark moved, not the window
    QVERIFY(v.BeatAt(second.fiducialTime) == nullptr);
    const double to = v.form.TimeAtPixel(from + 30);
    QVERIFY(v.BeatAt(to, 1e-6) != nullptr);
    QCOMPARE(v.BeatAt(to)->status, BeatStatus::Edited);
    QCOMPARE(v.form.Edits().Edits().size(), size_t{3});
    const std::string all = v.Stored();

    // Ctrl+Z twice, through the panel's keys; Ctrl+Y once.
    v.Box()->setFocus();
    QTest::keyClick(v.Box(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(v.Box(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(v.form.Edits().Edits().size(), size_t{1});
    QVERIFY(v.BeatAt(second.fiducialTime) != nullptr);
    QCOMPARE(v.Count(BeatStatus::Edited), 0);
    QTest::keyClick(v.Box(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(v.Count(BeatStatus::Edited), 1);
    QVERIFY(v.form.RedoEdit());
    QCOMPARE(v.Stored(), all);
    QCOMPARE(v.Count(BeatStatus::Normal), normal - 2);

    // Shown again (as after closing and reopening): the edits are the record's.
    v.record.Close();
    v.form.ShowOpenedRecord();
    v.form.WaitForBeats();
    QCOMPARE(v.form.Edits().ToText(), all);
    QCOMPARE(v.Count(BeatStatus::Edited), 2);
    QCOMPARE(v.Count(BeatStatus::Normal), normal - 2);
  }

  // With KAVENOR_SCREENSHOTS naming a folder: the viewer with a beat of every
  // status, a span and a drag under way.
  void screenshots() {
    const QString folder = qEnvironmentVariable("KAVENOR_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("KAVENOR_SCREENSHOTS not set");
    QTemporaryDir dir;
    Viewer v;
    v.form.resize(1200, 520);
    QVERIFY(v.Open(PulseRecordIn(dir, "shots.pwv", kSeconds)));
    BeatList list = v.form.Beats();
    v.form.SetViewSpan(10.0);
    v.form.DrawAt(20.0);
    // One beat of each status the correction gives, in the window's order.
    const BeatStatus shown[] = {BeatStatus::Ectopic, BeatStatus::Missed, BeatStatus::Extra, BeatStatus::Artefact};
    int k = 0;
    for (Beat& b : list.beats) {
      if (b.fiducialTime < 21.5 || k >= 4) continue;
      b.status = shown[k++];
      if (b.status == BeatStatus::Artefact) list.spans.push_back({b.fiducialTime - 0.3, b.fiducialTime + 0.35,
                                                                  SpanReason::Motion});
      if (b.status == BeatStatus::Extra) b.interval = std::nan("");
    }
    v.form.UseAutomaticBeats(list);
    v.form.DrawAt(20.0);
    // A deleted and a moved (edited) one, by hand.
    QVERIFY(v.form.DeleteBeatAt(Nearest(list, 26.5)->fiducialTime));
    const double moved = Nearest(list, 27.5)->fiducialTime;
    QVERIFY(v.form.MoveBeat(moved, moved + 0.06));
    v.form.WaitForOverview();
    QCoreApplication::processEvents();
    QVERIFY(v.form.grab().save(folder + QStringLiteral("/record-viewer-beats.png")));
    // A mark being dragged.
    const double from = v.form.PixelAt(Nearest(list, 28.5)->fiducialTime);
    v.Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    v.Mouse(QEvent::MouseMove, from + 25, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(v.form.grab().save(folder + QStringLiteral("/record-viewer-drag.png")));
    v.Mouse(QEvent::MouseButtonRelease, from + 25, Qt::NoButton);
  }

  // The program killed (SIGKILL) right after an edit: the record keeps it and
  // stays a record.
  void anEditOutlivesTheProgramKilled() {
    QTemporaryDir dir;
    const QString path = PulseRecordIn(dir, "killed.pwv", 30.0);
    const QByteArray before = FileBytes(path);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVENOR_EDIT_AND_WAIT"), path);
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(program.waitForStarted(10000));
    QByteArray said;
    while (!said.contains('\n') && program.waitForReadyRead(30000)) said += program.readAllStandardOutput();
    QVERIFY2(said.startsWith("edited "),
             (said + " / " + QByteArray::number(program.exitCode()) + " " + program.readAllStandardError()).constData());
    program.kill();  // SIGKILL
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);

    PGFiles record;
    QVERIFY(record.Open(PathOf(path)));
    BeatEdits edits;
    QVERIFY(edits.Load(record.Properties()));
    QCOMPARE(edits.Edits().size(), size_t{1});
    QCOMPARE(edits.Edits()[0].kind, BeatEdit::Kind::Delete);
    QVERIFY(std::fabs(edits.Edits()[0].time - said.mid(7).trimmed().toDouble()) < 1e-6);
    record.CloseWithoutSaving();
    // What was there before is there still, byte for byte.
    QVERIFY(FileBytes(path).startsWith(before));
  }

  // A stored text that cannot be read applies nothing, and the beats show.
  void aDamagedEditTextIsLeftOut() {
    recfixture::TempDir dir;
    const std::string path = dir.File("damaged.pwv");
    recfixture::PulseRecordPlan plan;
    plan.seconds = 20;
    plan.properties = {{"BeatEdits", "a 5.0;rubbish"}};
    QVERIFY(recfixture::MakePulseRecord(path, plan));
    Viewer v;
    QVERIFY(v.Open(QString::fromStdString(path)));
    QVERIFY(v.form.Edits().Empty());
    QCOMPARE(v.Count(BeatStatus::Edited), 0);
    QVERIFY(v.Count(BeatStatus::Normal) > 15);
  }

  void theFiguresAfterAnEditAreThoseOfTheCommandLine() {
    QTemporaryDir dir;
    const QString path = PulseRecordIn(dir, "figures.pwv", kSeconds);
    Viewer v;
    QVERIFY(v.Open(path));
    const BeatList automatic = v.form.Beats();
    QVERIFY(v.form.DeleteBeatAt(Nearest(automatic, 40.0)->fiducialTime));
    QVERIFY(v.form.MoveBeat(Nearest(automatic, 50.0)->fiducialTime, Nearest(automatic, 50.0)->fiducialTime + 0.05));
    // A beat deleted and put back by hand at its pulse.
    const double sixty = Nearest(automatic, 60.0)->fiducialTime;
    QVERIFY(v.form.DeleteBeatAt(sixty));
    QVERIFY(!v.form.AddBeatAt(Nearest(automatic, 62.0)->fiducialTime + 0.05));  // that pulse has its beat
    QVERIFY(v.form.AddBeatAt(sixty + 0.05));
    const double start = 10.0, end = 80.0;

    // The variability view, as the main window shows it, on the same record.
    TVariabilityForm variability{v.record, v.results};
    TMoreVariabilityForm details{v.results};
    variability.SetDetailsForm(&details);
    QSignalSpy calculated{&variability, &TVariabilityForm::Calculated};
    variability.ShowVariability(start, end);
    QVERIFY(calculated.count() > 0 || calculated.wait(20000));
    const VariabilityInfo& info = v.results.variability;
    QCOMPARE(BeatEdits::EditedCount(info.Beats(), start, end), 4);

    QProcess cli;
    cli.start(QStringLiteral(KAVENOR_CLI), {QStringLiteral("hrv"), path, QStringLiteral("--from"),
                                            QString::number(start), QStringLiteral("--to"), QString::number(end),
                                            QStringLiteral("--json")});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject json = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QCOMPARE(json.value(QStringLiteral("edits")).toInt(), 4);
    QCOMPARE(json.value(QStringLiteral("edited_beats")).toInt(), 4);
    QCOMPARE(json.value(QStringLiteral("beats")).toInt(), info.Count());
    const QJsonArray indexes = json.value(QStringLiteral("indexes")).toArray();
    const MVarArray& table = info.Results();
    QCOMPARE(indexes.size(), static_cast<qsizetype>(table.Count()));
    int compared = 0;
    for (int i = 0; i < table.Count(); ++i) {
      const MVarArray& entry = *table.At(i);
      const int val = entry.IndexOf(MVariant(u"Val"));
      const QJsonValue value = indexes[i].toObject().value(QStringLiteral("value"));
      if (val < 0 || !value.isDouble()) continue;
      const double mine = entry.At(val)->Value().ToDouble();
      QVERIFY2(std::fabs(mine - value.toDouble()) <= 1e-9 * std::max(1.0, std::fabs(mine)),
               qPrintable(QString::fromUtf8(entry.Key().ToString().Utf8().c_str())));
      ++compared;
    }
    QVERIFY(compared > 10);
  }
};

// The program's side of the kill test: the viewer opens the record named by
// KAVENOR_EDIT_AND_WAIT, deletes the beat nearest 5 s, says so and waits to be
// killed.
int EditAndWait(const QString& path) {
  Viewer v;
  if (!v.Open(path)) return 3;
  const Beat* beat = Nearest(v.form.Beats(), 5.0);
  if (beat == nullptr) return 4;
  const double time = beat->fiducialTime;  // the list changes with the edit
  if (!v.form.DeleteBeatAt(time)) return 4;
  // Not printf: it writes the locale's decimal comma, and the test reads a point.
  std::printf("edited %s\n", QByteArray::number(time, 'f', 6).constData());
  std::fflush(stdout);
  return QCoreApplication::exec();
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  const QString child = qEnvironmentVariable("KAVENOR_EDIT_AND_WAIT");
  if (!child.isEmpty()) return EditAndWait(child);
  BeatEditTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "beat_edit_qtest.moc"
