// A graph on a widget: Tick composes the picture and schedules a repaint of
// what changed, and the widget's paintEvent copies the picture with its own
// painter. What the window shows is read back from the window system.
#include "plot/G2dGraph.h"
#include "plot/PlotTestSupport.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include <cmath>

namespace {

const QColor kOutside(90, 90, 90);

class GraphBox : public QWidget {
 public:
  G2dGraph* graph = nullptr;
  int paints = 0;
  QRegion painted;  // the regions of the paint events since the last Forget()

  void Forget() { painted = QRegion(); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    ++paints;
    painted += event->region();
    painter.fillRect(rect(), kOutside);
    if (graph != nullptr) graph->Paint(painter);
  }
};

// What the window system holds for `rect` of the box: what the paints left
// there, not a fresh rendering.
QImage Shown(GraphBox& box, const QRect& rect) {
  const QPixmap pixmap = box.screen()->grabWindow(box.winId(), rect.x(), rect.y(), rect.width(), rect.height());
  return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// Handles the repaints that are due, as the event loop does between two ticks.
void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

double Wave(double t) { return 1.2 * std::sin(3 * t); }  // beyond the channel now and then

}  // namespace

class G2dWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void tickRepaintsTheWidgetWithThePicture() {
    MManualClock clock(1e9);
    G2dGraph graph(clock);
    graph.AddChannel("Запись").lineColour = QColor(255, 0, 0);
    GraphBox box;
    box.resize(400, 200);
    box.graph = &graph;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    graph.Layout(&box, 96, 1, 1, box.rect());
    graph.SetSpan(3, 2);

    const double times[] = {0.5, 0.6, 0.7, 0.8};
    const double values[] = {0.1, -0.3, 0.4, 0.0};
    graph.QueueSamples(0, times, 4, values);
    clock.Advance(20000);
    const int before = box.paints;
    graph.Tick();
    QCOMPARE(box.paints, before);  // scheduled, not painted from the tick
    QTRY_VERIFY(box.paints > before);
    QCOMPARE(graph.GetChannel(0)->Points().size(), size_t(4));

    const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown, graph.Picture());
    QCOMPARE(Shown(box, box.rect()), graph.Picture());
  }

  // The record view at its steady pace: a tick changes the curve near the pen
  // and the gap ahead of it, and only that reaches the window.
  void sweepTickRepaintsAStripAroundThePen() {
    MManualClock clock(1e9);
    G2dGraph graph(clock);
    G2dChannel& channel = graph.AddChannel("Запись");
    channel.lineWidthMm = 0.7f;
    channel.lineColour = QColor(255, 0, 0);
    GraphBox box;
    box.resize(720, 320);
    box.graph = &graph;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect target(10, 10, 700, 300);
    graph.SetScrollMode(kG2dSweep, 10);
    graph.SetZeroLine(kG2dZeroMiddle, 0);
    graph.Layout(&box, 96, 1, 1, target);
    graph.SetSpan(3, 2);

    double t = 0;
    auto tick = [&] {
      double times[2];
      double values[2];
      for (int i = 0; i < 2; ++i, t += 0.01) {
        times[i] = t;
        values[i] = 0.8 * std::sin(3 * t);  // within the channel: the pen stays in sight
      }
      graph.QueueSamples(0, times, 2, values);
      clock.Advance(20000);
      graph.Tick();
      Settle();
    };
    for (int i = 0; i < 230; ++i) tick();  // past the first wrap: old trace is erased ahead
    for (int i = 0; i < 20; ++i) {
      box.Forget();
      const int before = box.paints;
      tick();
      QVERIFY(box.paints > before);
      const QRect strip = box.painted.boundingRect();
      QVERIFY2(strip.width() < target.width() / 4, qPrintable(QString("repainted %1 px wide").arg(strip.width())));
      QVERIFY(target.contains(strip));
      const G2dPoint pen = channel.Points().back();
      QVERIFY2(strip.left() <= target.left() + pen.x && target.left() + pen.x <= strip.right(), qPrintable(QString("strip %1..%2, pen %3").arg(strip.left()).arg(strip.right()).arg(target.left() + pen.x)));
    }
    QCOMPARE(Shown(box, target), graph.Picture());
  }

  void windowMatchesAFullRedraw_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("page") << int(kG2dPage);
    QTest::newRow("scroll") << int(kG2dScroll);
    QTest::newRow("sweep") << int(kG2dSweep);
  }

  // Partial repaints, now and then two ticks' worth at once, must leave the
  // window showing the picture, and the picture must be the one a full redraw
  // gives: curves by the direct brush and by the painter, texts that come and
  // go, a moving marker that hides, a pinned one.
  void windowMatchesAFullRedraw() {
    QFETCH(int, mode);
    MManualClock clock(1e9);
    G2dGraph graph(clock);
    G2dChannel& top = graph.AddChannel("Запись");
    G2dChannel& bottom = graph.AddChannel("Тренд");
    top.lineWidthMm = 0.7f;
    bottom.lineWidthMm = 2.0f;
    G2dMarker& moving = top.AddMarker();
    moving.label = "Начало";
    moving.colour = QColor(0, 128, 0);
    G2dMarker& pinned = bottom.AddMarker();
    pinned.label = "Конец";
    pinned.pixelPositioned = true;
    pinned.position = 350;
    GraphBox box;
    box.resize(730, 330);
    box.graph = &graph;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect target(20, 15, 700, 300);
    graph.SetScrollMode(mode, 10);
    graph.Layout(&box, 96, 1, 1, target);
    graph.SetSpan(3, 2);
    Settle();

    double t = 0;
    for (int tick = 1; tick <= 400; ++tick) {
      double times[2];
      double values[2];
      for (int i = 0; i < 2; ++i, t += 0.01) {
        times[i] = t;
        values[i] = Wave(t);
      }
      graph.QueueSamples(0, times, 2, values);
      graph.QueueSamples(1, times, 2, values);
      if (tick % 25 == 0) {
        G2dText& text = top.Grid().AddText("72", t, 0.5, 0x12, false, QColor(0, 128, 0), tick % 50 == 0);
        text.fontSize = 14;
        text.fontStyle = kG2dBold | kG2dItalic;
      }
      if (tick % 90 == 0) top.lineColour = QColor(0, 0, tick % 180 == 0 ? 255 : 128);
      moving.position = t - 1.0;
      moving.visible = tick % 60 < 50;
      clock.Advance(20000);
      graph.Tick();
      if (tick % 4 == 0) continue;  // the next tick's update joins this one's
      Settle();
      if (tick % 3 == 0) QCOMPARE(Shown(box, target), graph.Picture());
    }
    Settle();
    const QImage shown = Shown(box, target);
    QCOMPARE(shown, graph.Picture());
    QCOMPARE(Shown(box, QRect(0, 0, 10, 10)).pixel(5, 5), kOutside.rgb());

    graph.RequestGridRedraw();
    graph.Paint();
    Settle();
    QCOMPARE(graph.Picture(), shown);
    QCOMPARE(Shown(box, target), shown);
  }

  // Points added straight into a channel are composed by whatever paint comes
  // next; an expose of a corner must not leave the rest of the change unshown.
  void exposeThatComposesRepaintsTheWholeChange() {
    G2dGraph graph;
    G2dChannel& channel = graph.AddChannel("Запись");
    channel.lineColour = QColor(255, 0, 0);
    GraphBox box;
    box.resize(400, 200);
    box.graph = &graph;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    graph.SetScrollMode(kG2dPage, 0);
    graph.Layout(&box, 96, 1, 1, box.rect());
    graph.SetSpan(3, 2);
    graph.Paint();
    Settle();
    const QImage empty = Shown(box, box.rect());

    for (double x = 0.5; x < 2.5; x += 0.01) graph.AddPoint(0, x, Wave(x));
    box.repaint(QRect(0, 0, 20, 20));
    Settle();
    const QImage shown = Shown(box, box.rect());
    QVERIFY(shown != empty);
    QCOMPARE(shown, graph.Picture());
  }
};

QTEST_MAIN(G2dWidgetTest)
#include "g2d_widget_qtest.moc"
