// A graph on a widget: Tick schedules a repaint, and the widget's paintEvent
// copies the composed picture with its own painter.
#include "plot/G2dGraph.h"
#include "plot/PlotTestSupport.h"

#include "core/Clock.h"

#include <QPainter>
#include <QWidget>
#include <QtTest>

namespace {

class GraphBox : public QWidget {
 public:
  G2dGraph* graph = nullptr;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    ++paints;
    if (graph != nullptr) graph->Paint(painter);
  }
};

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
  }
};

QTEST_MAIN(G2dWidgetTest)
#include "g2d_widget_qtest.moc"
