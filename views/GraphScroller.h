// A graph's time window browsed with a scroll bar and by dragging its box (the
// record viewer, the heart-rate view). A drag step (fragment::DragPixels) draws
// the window at once and brings the bar along; the bar's change that follows is
// then not drawn a second time. The owner draws and owns the bar; GUI thread.
#pragma once

#include <functional>

class QScrollBar;

class GraphScroller {
public:
  struct Hooks {
    std::function<void(double)> drawAt;       // draw the window from a time
    std::function<double()> windowStart;      // where the window drawn starts
    std::function<double(int)> pixelsToTime;  // time spanned by that many pixels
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
