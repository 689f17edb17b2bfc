// Finding one's way in a record in the viewer: "Вся запись" reaches the first
// and the last sample, the fragment's ends typed, the zoom from 5 s to 5 min
// (buttons and Ctrl + wheel) with the wave drawn across the whole window, and
// the whole-record overview of a day's record, pressed and dragged to jump.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

#include "ViewRig.h"
#include "analysis/AnalysisResults.h"
#include "storage/PGFiles.h"
#include "support/TempDir.h"
#include "views/RecordOverview.h"
#include "views/ShowRecordForm.h"

namespace {

struct Viewer {
  PGFiles record;
  AnalysisResults results;
  MString currentPath;
  QString answer;
  TShowRecordForm form{record, results};

  Viewer() {
    TShowRecordForm::Hooks hooks;
    hooks.currentPath = [this] { return currentPath; };
    hooks.setCurrentPath = [this](const MString& path) { currentPath = path; };
    hooks.askRecordPath = [this] { return answer; };
    form.SetHooks(hooks);
    form.resize(1000, 460);
    form.show();
    QCoreApplication::processEvents();
  }
  bool Open(const QString& path) {
    answer = path;
    return form.OpenRecordWithDialog();
  }
  template <typename T>
  T* Find(const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
  }
};

// The first and the last sample time of a record, read to its end.
void SampleRange(const QString& path, double* first, double* last) {
  PGFiles f;
  f.Open(PathOf(path));
  f.SeekTime(f.StartTime());
  double values[100], times[100];
  *first = -1;
  for (int n; (n = f.ReadSamples(values, times, 100)) > 0;) {
    if (*first < 0) *first = times[0];
    *last = times[n - 1];
  }
  f.CloseWithoutSaving();
}

}  // namespace

class RecordNavigationTest : public QObject {
  Q_OBJECT

private slots:
  void wholeRecordReachesEverySample() {
    QTemporaryDir dir;
    const QString path = PulseRecordIn(dir, "short.pwv", 24.8);
    Viewer v;
    QVERIFY(v.Open(path));
    double first = 0, last = 0;
    SampleRange(path, &first, &last);
    QVERIFY(last > 24.7);
    v.Find<QPushButton>("WholeRecordButton")->click();
    QVERIFY(v.form.StartMarkerVisible() && v.form.EndMarkerVisible());
    QVERIFY(!v.form.StartMarkerFollows() && !v.form.EndMarkerFollows());
    QCOMPARE(v.form.FragmentStart(), first);
    QCOMPARE(v.form.FragmentEnd(), last);
  }

  // The keys move the window as the scroll bar does; a typed time field
  // keeps them for its text.
  void keysMoveThroughTheRecord() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "keys.pwv", 60.0)));
    QScrollBar* scroll = v.form.RecScrollBar();
    v.form.ContainerPanel()->show();
    QWidget* target = v.form.ContainerPanel()->findChild<QWidget*>(QStringLiteral("MainPB"));
    QVERIFY(target != nullptr);
    QApplication::setActiveWindow(v.form.ContainerPanel());
    target->setFocus();
    const struct {
      Qt::Key key;
      int expected;
    } steps[] = {{Qt::Key_End, scroll->maximum()},  {Qt::Key_Left, scroll->maximum() - 1},
                 {Qt::Key_Home, scroll->minimum()}, {Qt::Key_PageDown, scroll->minimum() + 5},
                 {Qt::Key_Right, scroll->minimum() + 6}, {Qt::Key_PageUp, scroll->minimum() + 1}};
    for (const auto& step : steps) {
      QTest::keyClick(target, step.key);
      QCOMPARE(scroll->value(), step.expected);
      QCOMPARE(v.form.WindowStart(), double(step.expected));
    }
    auto* edit = v.Find<QLineEdit>("FragStartEdit");
    edit->setFocus();
    edit->setText(QStringLiteral("00:00:10"));
    const int before = scroll->value();
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Right);
    QCOMPARE(scroll->value(), before);
    QCOMPARE(edit->cursorPosition(), 1);
  }

  void fragmentEndsTyped() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "typed.pwv", 120.0)));
    auto* end = v.Find<QLineEdit>("FragEndEdit");
    auto* start = v.Find<QLineEdit>("FragStartEdit");
    end->setFocus();
    end->setText(QStringLiteral("00:01:12"));
    QTest::keyClick(end, Qt::Key_Return);
    QCOMPARE(v.form.FragmentEnd(), 72.0);
    QVERIFY(v.form.EndMarkerVisible());
    // The marker came into view.
    QVERIFY(v.form.WindowStart() <= 72.0 && 72.0 <= v.form.WindowStart() + v.form.Span());
    QVERIFY(v.form.SetFragmentStartText(QStringLiteral("0:30")));
    QCOMPARE(v.form.FragmentStart(), 30.0);
    QCOMPARE(start->text(), QStringLiteral("00:00:30"));
    // Not a time: nothing moves, the edit shows the marker again.
    QVERIFY(!v.form.SetFragmentStartText(QStringLiteral("полдень")));
    QCOMPARE(v.form.FragmentStart(), 30.0);
    QCOMPARE(start->text(), QStringLiteral("00:00:30"));
    // Beyond the record: held to its last sample.
    QVERIFY(v.form.SetFragmentEndText(QStringLiteral("05:00:00")));
    QCOMPARE(v.form.FragmentEnd(), v.form.LastSampleTime());
  }

  void zoomFromFiveSecondsToFiveMinutes() {
    QTemporaryDir dir;
    Viewer v;
    QVERIFY(v.Open(PulseRecordIn(dir, "zoom.pwv", 900.0)));
    QCOMPARE(v.form.ViewSpan(), 5.0);
    QVERIFY(std::fabs(v.form.Span() - 5.0) < 0.05);
    v.form.JumpTo(400.0);
    auto* out = v.Find<QPushButton>("ZoomOutButton");
    while (out->isEnabled()) {
      out->click();
      // The middle stays; the wave fills the window, however wide.
      const double middle = v.form.WindowStart() + v.form.Span() / 2;
      QVERIFY2(std::fabs(middle - 400.0) < 1.0, qPrintable(QString::number(middle)));
      const auto& wave = v.form.WindowWave();
      QVERIFY(!wave.times.empty());
      QVERIFY(wave.times.back() - wave.times.front() > v.form.Span() - 0.1);
    }
    QCOMPARE(v.form.ViewSpan(), 300.0);
    QVERIFY(std::fabs(v.form.Span() - 300.0) < 1.0);
    // Ctrl + wheel towards the user narrows the window, away widens it.
    QWidget* box = v.Find<QWidget>("MainPB");
    const QPointF at(box->width() / 2.0, box->height() / 2.0);
    QWheelEvent in(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box, &in);
    QCOMPARE(v.form.ViewSpan(), 120.0);
    QVERIFY(!v.Find<QPushButton>("ZoomInButton")->isHidden());
  }

  void overviewOfADayJumps() {
    recfixture::TempDir dir;
    const std::string path = dir.File("day.pwv");
    recfixture::RecordPlan plan;
    plan.seconds = 86400.0;
    plan.batchSamples = 100;
    // Before the first beat the stored rate is 0: never drawn as a rate.
    plan.rate = [](double t) { return t < 30 ? 0.0 : recfixture::DefaultRate(t); };
    QVERIFY(recfixture::MakeRecord(path, plan));
    Viewer v;
    QVERIFY(v.Open(QString::fromStdString(path)));
    v.form.WaitForOverview();
    RecordOverview* overview = v.form.Overview();
    const OverviewData& data = overview->Data();
    QVERIFY(!data.Empty());
    int filled = 0;
    for (float r : data.storedRate) {
      if (!std::isfinite(r)) continue;
      QVERIFY(r >= 60 && r <= 80);  // DefaultRate: 70 ± 5, no 0
      ++filled;
    }
    QVERIFY(filled > OverviewData::kBins - 3);
    QVERIFY(data.low >= 55 && data.high <= 85);

    const int x = overview->width() * 3 / 4;
    QTest::mouseClick(overview, Qt::LeftButton, Qt::NoModifier, QPoint(x, overview->height() / 2));
    const double aimed = overview->TimeAt(x);
    QVERIFY(std::fabs(aimed - 0.75 * 86400) < 86400.0 / overview->width() + 1);
    QVERIFY(std::fabs(v.form.WindowStart() + v.form.Span() / 2 - aimed) < 0.5);
    QCOMPARE(v.form.RecScrollBar()->value(), static_cast<int>(v.form.WindowStart()));
    // A drag carries the window along.
    QMouseEvent drag(QEvent::MouseMove, QPointF(overview->width() / 4.0, 10), overview->mapToGlobal(QPointF(0, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(overview, &drag);
    QVERIFY(std::fabs(v.form.WindowStart() - 0.25 * 86400) < 120.0);
    QVERIFY(!v.form.WindowWave().times.empty());
    // With KAVENOR_SCREENSHOTS naming a folder: the viewer of the day with a
    // fragment, a minute wide.
    const QString folder = qEnvironmentVariable("KAVENOR_SCREENSHOTS");
    if (!folder.isEmpty()) {
      v.form.resize(1200, 520);
      QVERIFY(v.form.SetFragmentStartText(QStringLiteral("06:00:00")));
      QVERIFY(v.form.SetFragmentEndText(QStringLiteral("09:30:00")));
      v.form.SetViewSpan(60.0);
      v.form.JumpTo(8 * 3600.0);
      QCoreApplication::processEvents();
      QVERIFY(v.form.grab().save(folder + QStringLiteral("/record-viewer-overview.png")));
    }
  }
};

QTEST_MAIN(RecordNavigationTest)
#include "record_navigation_qtest.moc"
