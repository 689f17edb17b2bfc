// A plain drawing surface: its owner paints it through a callback and hears
// its clicks and size changes (the device preview box, the record view).
#pragma once

#include <functional>

#include <QWidget>

class QPainter;

class PaintBox : public QWidget {
  Q_OBJECT

public:
  explicit PaintBox(QWidget* parent = nullptr);

  void SetPainter(std::function<void(QPainter&)> paint) { paint_ = std::move(paint); }
  void SetResized(std::function<void()> resized) { resized_ = std::move(resized); }

signals:
  void clicked();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  std::function<void(QPainter&)> paint_;
  std::function<void()> resized_;
};
