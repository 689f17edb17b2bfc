// A paint box for a graph: its owner paints it through a callback and hears
// its mouse and size changes (the record viewer, the heart-rate view). GUI
// thread only.
#pragma once

#include <functional>

#include <QWidget>

class QPainter;
class QScrollBar;

class GraphBox : public QWidget {
  Q_OBJECT

public:
  explicit GraphBox(QWidget* parent = nullptr);

  void SetPainter(std::function<void(QPainter&)> paint) { paint_ = std::move(paint); }
  void SetResized(std::function<void()> resized) { resized_ = std::move(resized); }

signals:
  void leftPressed(int x);
  // The mouse moved with the left button held.
  void leftDragged(int x);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  std::function<void(QPainter&)> paint_;
  std::function<void()> resized_;
};

// A graph's time window browsed with a scroll bar and by dragging its box (the
// record viewer, the heart-rate view). A drag step (fragment::DragPixels) draws
// the window at once and brings the bar along; the bar's change that follows is
// then not drawn a second time. The owner draws and owns the bar; GUI thread.
class GraphScroller {
public:
  struct Hooks {
    std::function<void(double)> drawAt;        // draw the window from a time
    std::function<double()> windowStart;       // where the window drawn starts
    std::function<double(int)> pixelsToTime;   // time spanned by that many pixels
  };

  void Attach(QScrollBar* scroll, Hooks hooks);

  // The scroll bar's valueChanged.
  void ScrollChanged(int value);
  void Pressed(int x) { dragX_ = x; }
  void Dragged(int x);

private:
  QScrollBar* scroll_ = nullptr;
  Hooks hooks_;
  int dragX_ = 0;
  // A scroll bar change made by dragging, already drawn: the next change event
  // is swallowed.
  bool swallowScroll_ = false;
};
