/*
 * Passes painting and resizing on to callbacks set by the owner and turns a left press into
 * clicked(). Until a painter is set, the box fills itself white.
 */
#include "app/PaintBox.h"

#include <QMouseEvent>
#include <QPainter>

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {
  // Every pixel is drawn by the owner; nothing needs clearing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintBox::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  if (paint_) paint_(painter);
  else painter.fillRect(rect(), Qt::white);
}

void PaintBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (resized_) resized_();
}

void PaintBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  QWidget::mousePressEvent(event);
}
