#include "views/base/GraphBox.h"

#include <QMouseEvent>
#include <QPainter>

GraphBox::GraphBox(QWidget* parent) : QWidget(parent) {
  // Every pixel is drawn here; nothing needs clearing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void GraphBox::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (paint_) paint_(painter);
}

void GraphBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (resized_) resized_();
}

void GraphBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit leftPressed(qRound(event->position().x()));
  QWidget::mousePressEvent(event);
}

void GraphBox::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) emit leftDragged(qRound(event->position().x()));
  QWidget::mouseMoveEvent(event);
}
