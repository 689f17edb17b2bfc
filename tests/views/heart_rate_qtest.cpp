// The heart-rate view on records written the way the acquisition writes them.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <cmath>

#include "ViewRig.h"
#include "analysis/HeartRateSeries.h"
#include "analysis/VariabilityInfo.h"
#include "plot/G2dChannel.h"
#include "storage/PGFiles.h"
#include "views/HeartRateForm.h"

namespace {

struct View {
  PGFiles record;
  QStringList messages;
  THeartRateForm form{record};

  View() {
    form.SetInform([this](const QString& text) { messages.append(text); });
    form.resize(900, 520);
    form.show();
    QCoreApplication::processEvents();
  }
  // The zoom after asking for each value in turn.
  QList<int> Zooms(const QList<int>& asked) {
    QList<int> got;
    for (int z : asked) {
      form.ZoomUpDown()->setValue(z);
      got.append(form.Zoom());
    }
    return got;
  }
};

// A record of the synthetic wave with a patient height, and its beats as the
// viewer finds them.
struct BeatRecord {
  QString path;
  PGFiles file;
  VariabilityInfo info;
  BeatRecord(const QTemporaryDir& dir, const char* name, double seconds) {
    path = dir.filePath(QString::fromLatin1(name));
    recfixture::PulseRecordPlan plan;
    plan.seconds = seconds;
    plan.properties = {{"PatHeight", "170"}};
    if (recfixture::MakePulseRecord(path.toStdString(), plan) && file.Open(PathOf(path))) info.ExtractBeats(file);
  }
};

// Pixels of exactly that colour in the trend's graph.
int TrendPixels(THeartRateForm& form, const QColor& colour) {
  QImage image(form.TrendPB()->size(), QImage::Format_RGB32);
  form.TrendPB()->render(&image);
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}

const QColor kFirst(170, 0, 0);
const QColor kSecond(0, 120, 60);

}  // namespace

class HeartRateTest : public QObject {
  Q_OBJECT

private slots:
  void zoomLimits() {
    QTemporaryDir dir;
    View v;
    QVERIFY(v.record.Open(PathOf(PulseRecordIn(dir, "zoom.pwv", 120.0))));
    // A 12 s fragment: 1, 2, 3 taken, 4 refused, down always.
    QVERIFY(v.form.ShowFragment(20.0, 32.0));
    QCOMPARE(v.Zooms({2, 3, 4, 2, 1}), (QList<int>{2, 3, 3, 2, 1}));
    QCOMPARE(v.form.ZoomUpDown()->value(), 1);
    QCOMPARE(v.form.ZoomLabel()->text(), QStringLiteral("1"));
    // A 60 s fragment: up to 13, where the window is the whole fragment.
    QVERIFY(v.form.ShowFragment(30.0, 90.0));
    for (int z = 2; z <= 13; ++z) v.form.ZoomUpDown()->setValue(z);
    QCOMPARE(v.form.Zoom(), 13);
    v.form.ZoomUpDown()->setValue(14);
    QCOMPARE(v.form.Zoom(), 13);
    QCOMPARE(v.form.ZoomUpDown()->value(), 13);
    QVERIFY(std::fabs(v.form.WindowWidth() - 60.0) < 0.01);
    QCOMPARE(v.form.WindowStart(), 30.0);
  }

  void refusesAnEmptyFragment() {
    QTemporaryDir dir;
    View v;
    QVERIFY(v.record.Open(PathOf(PulseRecordIn(dir, "empty-fragment.pwv", 30.0))));
    QVERIFY(!v.form.ShowFragment(12.5, 12.5));
    QVERIFY(!v.form.ShowFragment(20.0, 10.0));
    QCOMPARE(v.messages, QStringList(2, QStringLiteral("Пожалуйста, укажите фрагмент записи для анализа!")));
  }

  void rateGraphAroundTheMean() {
    QTemporaryDir dir;
    View v;
    QVERIFY(v.record.Open(PathOf(PulseRecordIn(dir, "rate.pwv", 120.0))));
    QVERIFY(v.form.ShowFragment(40.0, 100.0));
    // The figures are the analysis library's.
    const HeartRateSummary expected = SummariseHeartRate(v.record, 40.0, 100.0);
    QCOMPARE(v.form.Summary().count, expected.count);
    QCOMPARE(v.form.Summary().mean, expected.mean);
    QCOMPARE(v.form.Summary().minimum, expected.minimum);
    QCOMPARE(v.form.Summary().maximum, expected.maximum);
    QCOMPARE(v.messages, QStringList());
    // The mean lies on the middle row; the extremes stay inside.
    G2dChannel& rate = *v.form.RateGraph().GetChannel(0);
    const double middle = rate.Height() - (rate.ZeroOffset() + rate.YScale() * expected.mean);
    QVERIFY(std::fabs(middle - rate.Height() / 2.0) <= 1.0);
    for (const G2dPoint& p : rate.Points()) QVERIFY(p.y > 0 && p.y < rate.Height());
    // The curve runs from the left edge to the end of the wave, and it is
    // labelled where the rate changes.
    QVERIFY(rate.Points().size() >= 3);
    QVERIFY(rate.Points().front().x <= 1);
    const G2dChannel& wave = *v.form.SignalGraph().GetChannel(0);
    QVERIFY(std::abs(rate.Points().back().x - wave.Points().back().x) <= 2);
    QVERIFY(rate.Grid().TextCount() >= 1);
    // Scrolling moves both graphs together, within the fragment.
    QCOMPARE(v.form.RecScrollBar()->minimum(), 40);
    QCOMPARE(v.form.RecScrollBar()->maximum(), 97);
    v.form.RecScrollBar()->setValue(97);
    QCOMPARE(v.form.WindowStart(), 97.0);
    v.form.MousePressed(400);
    v.form.MouseDragged(420);
    QVERIFY(std::fabs(v.form.WindowStart() - (97.0 - v.form.SignalGraph().PixelsToUnits(19, 0))) < 1e-9);
  }

  void fragmentWithoutRateEntries() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no-rate.pwv"));
    recfixture::RecordPlan plan;
    plan.seconds = 30;
    plan.statusMs = 0;
    QVERIFY(recfixture::MakeRecord(path.toStdString(), plan));
    View v;
    QVERIFY(v.record.Open(PathOf(path)));
    QVERIFY(v.form.ShowFragment(5.0, 20.0));
    QCOMPARE(v.form.Summary().count, 0);
    QCOMPARE(v.form.Summary().mean, 0.0);
    QVERIFY(v.form.RateGraph().GetChannel(0)->Points().empty());
    QVERIFY(v.form.SignalGraph().GetChannel(0)->Points().size() > 100);
  }

  void opensOnTheFragmentWithItsFigures() {
    QTemporaryDir dir;
    View v;
    QVERIFY(v.record.Open(PathOf(PulseRecordIn(dir, "open.pwv", 240.0))));
    QVERIFY(v.form.ShowFragment(20.0, 200.0));
    v.form.ZoomUpDown()->setValue(3);
    v.form.RecScrollBar()->setValue(120);
    // Shown again on another fragment: its start at the left edge, zoom 1.
    QVERIFY(v.form.ShowFragment(40.5, 100.0));
    QCOMPARE(v.form.Zoom(), 1);
    QCOMPARE(v.form.WindowStart(), 40.5);
    const QString text = v.form.RateSummaryLabel()->text();
    const QString mean = QString::number(v.form.Summary().mean, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    QVERIFY2(text.contains(mean) && text.contains(QStringLiteral("мин.")) && text.contains(QStringLiteral("макс.")),
             qPrintable(text));
    // The wave fills the window at the widest zoom (125 s).
    QVERIFY(v.form.ShowFragment(20.0, 200.0));
    for (int z = 2; z <= 25; ++z) v.form.ZoomUpDown()->setValue(z);
    QCOMPARE(v.form.Zoom(), 25);
    const G2dChannel& wave = *v.form.SignalGraph().GetChannel(0);
    QVERIFY(std::fabs(v.form.WindowWidth() - 125.0) < 0.1);
    QVERIFY(wave.Points().back().x >= wave.Width() - 3);
  }

  void aStoredRateOfZeroIsNoRate() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zero.pwv"));
    recfixture::RecordPlan plan;
    plan.seconds = 60;
    plan.rate = [](double t) { return t < 20 ? 0.0 : 70.0 + (t > 40 ? 4.0 : 0.0); };
    QVERIFY(recfixture::MakeRecord(path.toStdString(), plan));
    View v;
    QVERIFY(v.record.Open(PathOf(path)));
    QVERIFY(v.form.ShowFragment(0.0, 60.0));
    QCOMPARE(v.form.Summary().minimum, 70.0);
    QCOMPARE(v.form.Summary().maximum, 74.0);
    // No point drawn at 0: the window before the first beat holds none.
    const G2dChannel& rate = *v.form.RateGraph().GetChannel(0);
    QVERIFY(rate.Points().empty());
    QCOMPARE(rate.Grid().TextCount(), 0);
    v.form.RecScrollBar()->setValue(18);
    QVERIFY(!rate.Points().empty());
    for (const G2dPoint& p : rate.Points()) QVERIFY(p.y > 0 && p.y < rate.Height());
  }

  void beatToBeatRateBesideTheStoredOne() {
    QTemporaryDir dir;
    View v;
    QVERIFY(v.record.Open(PathOf(PulseRecordIn(dir, "beats.pwv", 60.0))));
    BeatList list;
    for (int i = 0; i < 60; ++i) {
      Beat b;
      b.time = b.fiducialTime = 0.5 + i * 0.8;
      b.interval = i == 0 ? std::nan("") : 0.8;
      list.beats.push_back(b);
    }
    list.beats[30].status = BeatStatus::Deleted;  // left out
    list.beats[31].interval = 1.6;
    v.form.SetBeats([&list] { return &list; });
    QVERIFY(v.form.ShowFragment(10.0, 40.0));
    QCOMPARE(v.form.BeatSummary().minimum, 37.5);
    QCOMPARE(v.form.BeatSummary().maximum, 75.0);
    QVERIFY(v.form.RateSummaryLabel()->text().contains(QStringLiteral("по ударам")));
    QImage image(v.form.RatePB()->size(), QImage::Format_RGB32);
    v.form.RatePB()->render(&image);
    // The beat rate's blue points are drawn.
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == QColor(0, 114, 178)) ++blue;
    QVERIFY(blue > 20);
  }

  void drawsIntoAnyPainter() {
    QTemporaryDir dir;
    View v;
    QVERIFY(v.record.Open(PathOf(PulseRecordIn(dir, "print.pwv", 60.0))));
    QVERIFY(v.form.ShowFragment(10.0, 40.0));
    QImage page(1000, 900, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
      QPainter painter(&page);
      QVERIFY(v.form.DrawInto(painter, QRect(50, 50, 900, 380), QRect(50, 450, 900, 380), 200));
    }
    int red = 0;
    int green = 0;
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        const QColor c = page.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
          QVERIFY(y < 450);  // the wave above
          ++red;
        }
        if (c.green() > 100 && c.red() < 40 && c.blue() < 40) {
          QVERIFY(y >= 450);  // the rate below
          ++green;
        }
      }
    }
    QVERIFY(red > 1000);
    QVERIFY(green > 200);
  }

  // The minute trend of the fragment is computed off the GUI thread with its
  // progress shown, then drawn: the stiffness index by default, a second
  // index when one is chosen.
  void contourTrendUnderTheRate() {
    QTemporaryDir dir;
    BeatRecord rec(dir, "trend.pwv", 600.0);
    QVERIFY(rec.info.Beats().beats.size() > 600);
    View v;
    QVERIFY(v.record.Open(PathOf(rec.path)));
    v.form.SetBeats([&rec] { return &rec.info.Beats(); });
    QVERIFY(v.form.ShowFragment(0.0, 600.0));
    QVERIFY(v.form.TrendRunning());
    QVERIFY(v.form.TrendProgress()->isVisibleTo(&v.form));
    QCOMPARE(v.form.TrendIndexBox()->currentText(), QStringLiteral("SI, м/с"));
    QTRY_VERIFY_WITH_TIMEOUT(!v.form.TrendRunning(), 20000);
    QVERIFY(!v.form.TrendProgress()->isVisibleTo(&v.form));
    QCOMPARE(v.form.Trend().size(), size_t(10));
    int ok = 0;
    for (const ContourTrendWindow& w : v.form.Trend()) {
      if (!w.ok) continue;
      ++ok;
      QVERIFY(w.indexes.stiffness.known);
      QVERIFY(w.indexes.stiffness.value > 3.0 && w.indexes.stiffness.value < 15.0);
    }
    QVERIFY(ok >= 9);
    QCOMPARE(v.form.TrendStatusLabel()->text(), QStringLiteral("точки найдены в %1 из 10 мин.").arg(ok));
    QVERIFY(TrendPixels(v.form, kFirst) > 50);
    v.form.TrendSecondBox()->setCurrentIndex(0);  // none
    QCOMPARE(TrendPixels(v.form, kSecond), 0);
    v.form.TrendSecondBox()->setCurrentIndex(v.form.TrendSecondBox()->findText(QStringLiteral("b/a")));
    QVERIFY(TrendPixels(v.form, kSecond) > 50);
    if (!qEnvironmentVariableIsEmpty("KAVENOR_SCREENSHOT")) {
      v.form.ZoomUpDown()->setValue(3);
      QVERIFY(v.form.ContainerPanel()->grab().save(qEnvironmentVariable("KAVENOR_SCREENSHOT")));
    }
  }

  // Without beats the trend waits for them and starts when they come; leaving
  // the panel cancels it, another record starts it anew on that record.
  void contourTrendWaitsCancelsAndFollowsTheRecord() {
    QTemporaryDir dir;
    BeatRecord first(dir, "first.pwv", 300.0);
    BeatRecord second(dir, "second.pwv", 180.0);
    View v;
    QVERIFY(v.record.Open(PathOf(first.path)));
    const BeatList* beats = nullptr;
    v.form.SetBeats([&beats] { return beats; });
    QVERIFY(v.form.ShowFragment(0.0, 300.0));
    QVERIFY(!v.form.TrendRunning());
    QCOMPARE(v.form.TrendStatusLabel()->text(), QStringLiteral("ждём разметку ударов"));
    beats = &first.info.Beats();
    v.form.PollTrend();
    QVERIFY(v.form.TrendRunning());
    v.form.StopTrend();
    QVERIFY(!v.form.TrendRunning());
    QVERIFY(v.form.Trend().empty());
    QVERIFY(v.form.TrendStatusLabel()->text().isEmpty());
    QTest::qWait(3 * THeartRateForm::kTrendPollMs);
    QVERIFY(!v.form.TrendRunning());

    QVERIFY(v.form.ShowFragment(0.0, 300.0));
    QTRY_VERIFY_WITH_TIMEOUT(!v.form.TrendRunning(), 20000);
    QCOMPARE(v.form.Trend().size(), size_t(5));
    v.record.CloseWithoutSaving();
    QVERIFY(v.record.Open(PathOf(second.path)));
    beats = &second.info.Beats();
    QVERIFY(v.form.ShowFragment(0.0, 180.0));
    QTRY_VERIFY_WITH_TIMEOUT(!v.form.TrendRunning(), 20000);
    QCOMPARE(v.form.Trend().size(), size_t(3));
    // A refused fragment keeps no trend of the one before.
    QVERIFY(!v.form.ShowFragment(50.0, 50.0));
    QVERIFY(v.form.Trend().empty());
    QVERIFY(!v.form.TrendRunning());
  }
};

QTEST_MAIN(HeartRateTest)
#include "heart_rate_qtest.moc"
