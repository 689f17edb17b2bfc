#include "views/GraphScroller.h"

#include <algorithm>

#include <QScrollBar>

#include "views/FragmentRules.h"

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
