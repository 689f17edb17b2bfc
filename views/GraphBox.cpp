#include "views/GraphBox.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "views/FragmentRules.h"

GraphBox::GraphBox(QWidget* parent) : QWidget(parent) {
  // Every pixel is drawn by the owner; nothing needs clearing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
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

void GraphScroller::Attach(QScrollBar* scroll, Hooks hooks) {
  scroll_ = scroll;
  hooks_ = std::move(hooks);
}

void GraphScroller::ScrollChanged(int value) {
  if (swallowScroll_) {
    swallowScroll_ = false;
    return;
  }
  hooks_.drawAt(value);
}

void GraphScroller::Dragged(int x) {
  const int moved = fragment::DragPixels(dragX_, x);
  if (moved == 0) return;
  hooks_.drawAt(hooks_.windowStart() - hooks_.pixelsToTime(moved - 1));
  const int position = static_cast<int>(hooks_.windowStart());
  const int clamped = std::max(scroll_->minimum(), std::min(scroll_->maximum(), position));
  if (clamped != scroll_->value()) {
    swallowScroll_ = true;
    scroll_->setValue(clamped);
  }
  dragX_ = x;
}
