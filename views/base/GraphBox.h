// A paint box for a graph: its owner paints it through a callback and hears
// its mouse and size changes (the record viewer, the heart-rate view, the live
// monitor's record view and preview). The box is cleared to white before each
// paint, so an owner that draws nothing yet shows a blank box. GUI thread only.
#pragma once

#include <functional>

#include <QWidget>

class QPainter;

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
