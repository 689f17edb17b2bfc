// The record viewer driven as the main window drives it, on records written
// the way the acquisition writes them.
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

#include "ViewRig.h"
#include "analysis/AnalysisResults.h"
#include "analysis/BeatEdits.h"
#include "analysis/IndexTable.h"
#include "plot/G2dChannel.h"
#include "storage/PGFiles.h"
#include "views/base/GraphBox.h"
#include "views/ShowRecordForm.h"

namespace {

// The viewer with its two fragment buttons, a current record path and a dialog
// that answers `answer`.
struct Viewer {
  PGFiles record;
  AnalysisResults results;
  MString currentPath;
  QString answer;
  QStringList opened;
  int cleared = 0;
  QToolButton startButton;
  QToolButton endButton;
  TShowRecordForm form{record, results};

  Viewer() {
    startButton.setCheckable(true);
    endButton.setCheckable(true);
    TShowRecordForm::Hooks hooks;
    hooks.currentPath = [this] { return currentPath; };
    hooks.setCurrentPath = [this](const MString& path) { currentPath = path; };
    hooks.recordOpened = [this](const MString& path) { opened.append(QString::fromUtf8(path.Utf8().c_str())); };
    hooks.resultsCleared = [this] { ++cleared; };
    hooks.askRecordPath = [this] { return answer; };
    form.SetHooks(hooks);
    form.SetFragmentButtons(&startButton, &endButton);
    form.resize(800, 420);
    form.show();
    QCoreApplication::processEvents();
  }
  bool Open(const QString& path) {
    answer = path;
    return form.OpenRecordWithDialog();
  }
  G2dChannel& Channel() { return *form.Graph().GetChannel(0); }
  double Pixels(double px) { return form.Graph().PixelsToUnits(px, 0); }
  void Press(QToolButton& button, bool down) {
    button.setChecked(down);
    if (&button == &startButton) {
      form.StartButtonToggled();
    } else {
      form.EndButtonToggled();
    }
  }
};

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

class ShowRecordTest : public QObject {
  Q_OBJECT

private slots:
  void aStoredRateOfZeroIsNotWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zero.pwv"));
    recfixture::RecordPlan plan;
    plan.seconds = 30;
    plan.rate = [](double t) { return t < 12 ? 0.0 : 70.0; };
    QVERIFY(recfixture::MakeRecord(path.toStdString(), plan));
    Viewer v;
    QVERIFY(v.Open(path));
    QVERIFY(v.form.DrawAt(2.0));
    QCOMPARE(v.Channel().Grid().TextCount(), 0);
    QVERIFY(v.form.DrawAt(20.0));
    QVERIFY(v.Channel().Grid().TextCount() >= 4);
  }

  // The rate texts stop short of the right-hand amplitude labels, wherever the
  // window ends (the last one was written over them).
  void rateTextsClearTheRightLabels() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "labels.pwv", 60.0)));
    QFont labelFont = v.form.font();
    labelFont.setPointSize(8);
    const int labels = QFontMetrics(labelFont).horizontalAdvance(QStringLiteral("-0.7384"));
    int checked = 0;
    for (double at = 0.0; at < 50.0; at += 3.37) {
      QVERIFY(v.form.DrawAt(at));
      G2dGrid& grid = v.Channel().Grid();
      QImage canvas(v.Channel().Width() + 50, 400, QImage::Format_RGB32);
      QPainter painter(&canvas);
      int rightmost = 0;
      for (int i = 0; i < grid.TextCount(); ++i) {
        QPoint origin;
        QRect drawn;
        if (!grid.PlaceText(painter, *grid.Text(i), &origin, &drawn)) continue;
        rightmost = std::max(rightmost, drawn.right());
        ++checked;
      }
      QVERIFY2(rightmost < v.Channel().Width() - labels,
               qPrintable(QString::number(rightmost) + QStringLiteral(" of ") + QString::number(v.Channel().Width())));
    }
    QVERIFY(checked > 20);
  }

  void shortRecordStartsAtItsStart() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "short.pwv", 3.0)));
    QCOMPARE(v.form.WindowStart(), 0.0);
    // The wave fills the first three fifths; the rest is blank.
    const std::vector<G2dPoint>& points = v.Channel().Points();
    QVERIFY(points.size() > 100);
    const int width = v.Channel().Width();
    QVERIFY(points.front().x <= 2);
    QVERIFY2(Near(points.back().x, width * 3.0 / 5.0, 3), qPrintable(QString::number(points.back().x)));
    QVERIFY(v.Channel().Grid().TextCount() >= 2);  // the stored heart rate along the curve
  }

  void scrollLimitsOfTheTwoEntryPoints() {
    QTemporaryDir dir;
    const QString path = PulseRecordIn(dir, "minute.pwv", 60.0);
    Viewer v;
    QVERIFY(v.Open(path));
    QCOMPARE(v.record.EndTime(), 56.0);  // the last time mark
    QCOMPARE(v.form.RecScrollBar()->minimum(), 0);
    // A full window before the last sample, not before the last time mark.
    QCOMPARE(v.form.RecScrollBar()->maximum(), 55);
    QCOMPARE(v.opened, QStringList{path});
    QCOMPARE(v.currentPath, PathOf(path));
    v.form.RecScrollBar()->setValue(51);
    QCOMPARE(v.form.WindowStart(), 51.0);

    v.form.ShowOpenedRecord();
    QCOMPARE(v.form.RecScrollBar()->maximum(), 57);  // half a window before the last sample
    QCOMPARE(v.form.RecScrollBar()->value(), 51);    // the position stays
    v.form.RecScrollBar()->setValue(57);
    QCOMPARE(v.form.WindowStart(), 57.0);
    QVERIFY(v.form.Span() > 4.99 && v.form.Span() < 5.01);

    // Cancelling the dialog changes nothing.
    v.answer.clear();
    QVERIFY(!v.form.OpenRecordWithDialog());
    QCOMPARE(v.form.RecScrollBar()->value(), 57);
  }

  void dragging() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "drag.pwv", 60.0)));
    v.form.RecScrollBar()->setValue(20);
    QCOMPARE(v.form.WindowStart(), 20.0);
    v.form.MousePressed(100);
    v.form.MouseDragged(103);  // less than 4 pixels: nothing
    QCOMPARE(v.form.WindowStart(), 20.0);
    v.form.MouseDragged(110);  // right by 10: back by 9 pixels' time
    const double back = 20.0 - v.Pixels(9);
    QVERIFY(Near(v.form.WindowStart(), back, 1e-9));
    // The scroll bar follows without drawing again.
    QCOMPARE(v.form.RecScrollBar()->value(), 19);
    QVERIFY(Near(v.form.WindowStart(), back, 1e-9));
    v.form.MousePressed(200);
    v.form.MouseDragged(190);  // left by 10: forward by 11 pixels' time
    QVERIFY(Near(v.form.WindowStart(), back + v.Pixels(11), 1e-9));
    // The real mouse on the paint box.
    const double before = v.form.WindowStart();
    QTest::mousePress(v.form.MainPB(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(330, 100), v.form.MainPB()->mapToGlobal(QPointF(330, 100)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v.form.MainPB(), &move);
    QTest::mouseRelease(v.form.MainPB(), Qt::LeftButton, Qt::NoModifier, QPoint(330, 100));
    QVERIFY(Near(v.form.WindowStart(), before - v.Pixels(29), 1e-9));
  }

  void markersFollowFixAndPush() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "markers.pwv", 60.0)));
    QVERIFY(!v.form.StartMarkerVisible() && !v.form.EndMarkerVisible());
    QCOMPARE(v.startButton.text(), QStringLiteral("00:00:00"));

    v.form.RecScrollBar()->setValue(30);
    v.Press(v.endButton, true);
    QVERIFY(v.form.EndMarkerVisible() && v.form.EndMarkerFollows());
    QVERIFY(Near(v.form.FragmentEnd(), 32.5, 0.02));

    // Pressing the start button fixes the following end marker where it is.
    v.endButton.setChecked(false);
    v.Press(v.startButton, true);
    QVERIFY(!v.form.EndMarkerFollows());
    QVERIFY(v.form.StartMarkerFollows());
    const double end = v.form.FragmentEnd();
    QVERIFY(Near(end, 32.5, 0.02));
    QVERIFY(Near(v.form.FragmentStart(), 32.5, 0.02));

    // Moving the start marker past the end marker drags the end marker along.
    v.form.RecScrollBar()->setValue(40);
    QVERIFY(Near(v.form.FragmentStart(), 42.5, 0.02));
    QCOMPARE(v.form.FragmentEnd(), v.form.FragmentStart());
    v.Press(v.startButton, false);
    QVERIFY(!v.form.StartMarkerFollows());
    QCOMPARE(v.startButton.text(), QString::fromUtf8(MString::FormatSeconds(v.form.FragmentStart()).Utf8().c_str()));

    // A visible marker whose button goes down comes to the middle of the window.
    v.form.RecScrollBar()->setValue(5);
    v.Press(v.startButton, true);
    QVERIFY(Near(v.form.WindowStart(), v.form.FragmentStart() - 2.5, 0.02));
    QVERIFY(Near(v.form.FragmentStart(), 42.5, 0.02));
    QCOMPARE(v.form.RecScrollBar()->value(), 40);

    // Leaving the viewer fixes both and releases both buttons.
    v.form.FixMarkers();
    QVERIFY(!v.startButton.isChecked() && !v.endButton.isChecked());
    QVERIFY(!v.form.StartMarkerFollows() && !v.form.EndMarkerFollows());
  }

  void markerHereFromThePopUp() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "popup.pwv", 60.0)));
    v.form.RecScrollBar()->setValue(12);
    QAction* item = v.form.PopupMenu()->findChild<QAction*>(QStringLiteral("EndMarkerHereItem"));
    QVERIFY(item != nullptr);
    QCOMPARE(item->text(), QStringLiteral("Маркер конца в текущую позицию"));
    item->trigger();
    QVERIFY(v.endButton.isChecked());
    QVERIFY(v.form.EndMarkerFollows());
    QVERIFY(Near(v.form.FragmentEnd(), 14.5, 0.02));
    // Again, far from where it was: it jumps to the middle of this window.
    v.form.RecScrollBar()->setValue(30);
    v.Press(v.endButton, false);
    v.form.RecScrollBar()->setValue(2);
    item->trigger();
    QVERIFY(Near(v.form.FragmentEnd(), 4.5, 0.02));
    QCOMPARE(v.form.RecScrollBar()->value(), 2);
  }

  void openingForgetsTheAnalysis() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "a.pwv", 20.0)));
    v.Press(v.startButton, true);
    v.Press(v.startButton, false);
    QVERIFY(indextable::Add(v.results.pulseTable, MString(u"ИО"), MVariant(1.5), MString(), MString()));
    QCOMPARE(v.results.pulseTable.Count(), 1);
    const int before = v.cleared;
    QVERIFY(v.Open(PulseRecordIn(dir, "b.pwv", 20.0)));
    QCOMPARE(v.results.pulseTable.Count(), 0);
    QCOMPARE(v.cleared, before + 1);
    QVERIFY(!v.form.StartMarkerVisible());
  }

  void damagedRecords() {
    QTemporaryDir dir;
    const QString good = PulseRecordIn(dir, "good.pwv", 60.0);
    const QByteArray bytes = FileBytes(good);
    QVERIFY(bytes.size() > 10000);
    QByteArray middle = bytes;
    for (int i = middle.size() / 2; i < middle.size() / 2 + 3000; ++i) middle[i] = char(0xA5);
    QByteArray random(7000, 0);
    quint32 state = 12345;
    for (char& c : random) c = char((state = state * 1103515245u + 12345u) >> 24);
    const struct {
      const char* name;
      QByteArray bytes;
      bool later;  // the last seconds are still shown
    } cases[] = {
        {"garbage-in-the-middle.pwv", middle, true},
        {"torn-end.pwv", bytes.left(bytes.size() * 2 / 3), false},
        {"foreign.pwv", random, false},
        {"empty.pwv", QByteArray(), false},
        {"header-only.pwv", bytes.left(40), false},
    };
    for (const auto& c : cases) {
      const QString path = dir.filePath(QString::fromLatin1(c.name));
      QVERIFY(WriteBytes(path, c.bytes));
      Viewer v;
      QVERIFY(v.Open(path));
      for (int at : {0, 10, 29, 31, 45, 55, 100000}) {
        v.form.RecScrollBar()->setValue(at);
        v.form.DrawAt(at);
      }
      v.form.MouseDragged(50);
      v.Press(v.startButton, true);
      v.Press(v.startButton, false);
      if (c.later) {
        v.form.DrawAt(50);
        QVERIFY2(v.Channel().Points().size() > 100, c.name);
        v.form.DrawAt(5);
        QVERIFY2(v.Channel().Points().size() > 100, c.name);
      }
      v.record.Close();
      QVERIFY2(FileBytes(path) == c.bytes, c.name);
    }
  }

  // A record cut off by a crash keeps its properties (the beat edits among
  // them) near its start: the walk to them runs on a worker, and the window
  // is drawn and takes events meanwhile. An edit made before the walk is
  // done goes over the stored edits, never in place of them.
  void aCrashedRecordIsReadOnAWorkerWhileTheWindowWorks() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crashed.pwv"));
    BeatEdits stored;
    QVERIFY(stored.Make({BeatEdit::Kind::Delete, 4.0, 0.0}));
    QVERIFY(stored.Make({BeatEdit::Kind::Add, 7.5, 0.0}));
    recfixture::RecordPlan plan;
    plan.seconds = 30.0;
    QVERIFY(recfixture::MakeCrashedRecord(
        path.toStdString(), plan,
        [&stored](MAssocStrings& p) {
          stored.Store(p);
          p.Get(MString("PatName")) = MString("Иванов");
        },
        7));
    const QByteArray torn = FileBytes(path);

    for (bool editFirst : {false, true}) {
      Viewer v;
      v.record.SetPropertyReach(256);
      v.currentPath = PathOf(path);
      v.form.ShowOpenedRecord();
      // Opened and drawn without the walk: the properties are still to come.
      QVERIFY(v.record.IsOpen());
      QVERIFY(v.record.PropertiesPending());
      QVERIFY(v.form.OpenUnderWay());
      QVERIFY(v.form.OpenProgressLabel()->isVisible());
      QVERIFY(v.form.OpenProgressLabel()->text().startsWith(QStringLiteral("Чтение записи: ")));
      QVERIFY(!v.Channel().Points().empty());
      QVERIFY(v.form.Edits().Empty());
      // The event loop runs on: a timer fires, the window moves through the
      // record.
      int fired = 0;
      QTimer::singleShot(0, &v.form, [&fired] { ++fired; });
      QCoreApplication::processEvents();
      QCOMPARE(fired, 1);
      QVERIFY(v.form.DrawAt(20.0));
      QVERIFY(!v.Channel().Points().empty());
      if (editFirst) {
        QVERIFY(v.form.DeleteBeatAt(12.0));
        QCOMPARE(v.form.Edits().Edits().size(), size_t{3});
        QVERIFY(!v.record.PropertiesPending());
        v.record.Close();
        PGFiles reread;
        QVERIFY(reread.Open(PathOf(path)));
        BeatEdits saved;
        QVERIFY(saved.Load(reread.Properties()));
        QCOMPARE(saved.Edits().size(), size_t{3});
        QCOMPARE(reread.Properties().Get(MString("PatName")), MString("Иванов"));
        reread.CloseWithoutSaving();
        QVERIFY(WriteBytes(path, torn));
      } else {
        v.form.WaitForOpen();
        QVERIFY(!v.form.OpenUnderWay());
        QVERIFY(!v.form.OpenProgressLabel()->isVisible());
        QVERIFY(!v.record.PropertiesPending());
        QCOMPARE(v.form.Edits().Edits().size(), size_t{2});
        QCOMPARE(v.record.Properties().Get(MString("PatName")), MString("Иванов"));
        QVERIFY(v.form.DrawAt(25.0));
        v.record.Close();
        // Read, never written.
        QVERIFY(FileBytes(path) == torn);
      }
    }
  }

  void aRecordThatCannotBeOpenedLeavesTheWindowEmpty() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "shown.pwv", 20.0)));
    v.form.RecScrollBar()->setValue(8);
    QVERIFY(!v.Channel().Points().empty());
    QVERIFY(v.Open(dir.filePath(QStringLiteral("gone.pwv"))));
    QVERIFY(!v.record.IsOpen());
    QVERIFY(v.Channel().Points().empty());
    QCOMPARE(v.form.RecScrollBar()->maximum(), 0);
    QVERIFY(!v.form.DrawAt(3.0));
    QVERIFY(v.opened.size() == 1);  // only the record that opened went to the recent list
  }

  void drawsIntoAnyPainter() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "report.pwv", 30.0)));
    v.form.RecScrollBar()->setValue(10);
    v.Press(v.startButton, true);
    v.Press(v.startButton, false);
    QImage page(1400, 700, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QRect rect(100, 50, 1200, 500);
    {
      QPainter painter(&page);
      QVERIFY(v.form.DrawInto(painter, rect, 150));
    }
    int red = 0;
    int green = 0;
    int outside = 0;
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        const QColor c = page.pixelColor(x, y);
        if (c == Qt::white) continue;
        if (!rect.contains(x, y)) ++outside;
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
        if (c.green() > 100 && c.red() < 40 && c.blue() < 40) ++green;
      }
    }
    QCOMPARE(outside, 0);
    QVERIFY(red > 1000);   // the wave
    QVERIFY(green > 50);   // the start marker and the rate texts
    // The window on screen is left as it was.
    QCOMPARE(v.form.WindowStart(), 10.0);
  }
};

QTEST_MAIN(ShowRecordTest)
#include "show_record_qtest.moc"
