/*
 * Shows a window of a pulse-wave record, lets the user move it by scroll bar or mouse, and keeps
 * two markers that bound a fragment. Opening, scrolling, resizing and marker changes lead to
 * DrawAt, which seeks the shared record, reads the window's samples into graph_ and paints them. A
 * marker is either fixed at a time or tied to the middle pixel of the window, and TimeOf, Follow
 * and Fix are where that difference is handled. After each paint PushMarkers may shift a fixed
 * marker, which calls for a second paint. The recursive lock_ guards the graph and the reading, so
 * a method holding it can call another that takes it again.
 */
#include "views/ShowRecordForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "analysis/AnalysisResults.h"
#include "plot/G2dChannel.h"
#include "storage/PGFiles.h"
#include "views/GraphBox.h"
#include "views/RecordGraphs.h"

namespace {

const QColor kStartColour(0, 128, 0);
const QColor kEndColour(0, 0, 255);
constexpr float kMarkerWidth = 0.6f;

// A hidden marker still holds a time, so the visible flag decides between that time and the zero
// caption.
QString Caption(const G2dMarker* marker, double time) {
  if (!marker->visible) return QStringLiteral("00:00:00");
  const MString text = MString::FormatSeconds(time);
  return QString::fromUtf16(text.Text(), text.Length());
}

}  // namespace

TShowRecordForm::TShowRecordForm(PGFiles& record, AnalysisResults& results, QWidget* parent)
    : PanelForm(QStringLiteral("ShowRecordForm"), parent), record_(record), results_(results) {
  G2dChannel& channel = recordgraphs::AddSignalChannel(graph_);
  start_ = &channel.AddMarker();
  start_->label = MString(u"Начало");
  start_->colour = kStartColour;
  start_->widthMm = kMarkerWidth;
  start_->visible = false;
  end_ = &channel.AddMarker();
  end_->label = MString(u"Конец");
  end_->colour = kEndColour;
  end_->widthMm = kMarkerWidth;
  end_->visible = false;

  auto* layout = new QVBoxLayout(ContainerPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  box_ = new GraphBox(ContainerPanel());
  box_->setObjectName(QStringLiteral("MainPB"));
  box_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(box_, 1);
  scroll_ = new QScrollBar(Qt::Horizontal, ContainerPanel());
  scroll_->setObjectName(QStringLiteral("RecScrollBar"));
  // With an empty range the bar cannot move until ApplyRange gives it the limits of a record.
  scroll_->setRange(0, 0);
  layout->addWidget(scroll_);

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu"));
  QAction* begHere = popup_->addAction(QStringLiteral("Маркер начала в текущую позицию"));
  begHere->setObjectName(QStringLiteral("BegMarkerHereItem"));
  QAction* endHere = popup_->addAction(QStringLiteral("Маркер конца в текущую позицию"));
  endHere->setObjectName(QStringLiteral("EndMarkerHereItem"));
  connect(begHere, &QAction::triggered, this, &TShowRecordForm::StartMarkerHere);
  connect(endHere, &QAction::triggered, this, &TShowRecordForm::EndMarkerHere);
  connect(box_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->popup(box_->mapToGlobal(at)); });

  // Before the first layout and paint there may be no picture yet, and the box is then left as it
  // is.
  box_->SetPainter([this](QPainter& painter) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!graph_.Picture().isNull()) graph_.Paint(painter);
  });
  // A new box size changes the pixel scale, so the graph is laid out again before drawing. Without
  // an open record there is nothing to read.
  box_->SetResized([this] {
    if (record_.IsOpen()) LayoutAndDraw();
  });
  connect(box_, &GraphBox::leftPressed, this, &TShowRecordForm::MousePressed);
  connect(box_, &GraphBox::leftDragged, this, &TShowRecordForm::MouseDragged);
  // The scroller gets three callbacks: draw at a time, report the start of the window now shown,
  // and convert a pixel distance into seconds on channel 0.
  scroller_.Attach(scroll_, {[this](double time) { DrawAt(time); }, [this] { return windowStart_; },
                             [this](int pixels) { return graph_.PixelsToUnits(pixels, 0); }});
  connect(scroll_, &QScrollBar::valueChanged, this, &TShowRecordForm::ScrollChanged);

  // The default way to ask for a path. Cancelling and an empty selection both give an empty
  // string, which OpenRecordWithDialog takes as a refusal.
  hooks_.askRecordPath = [this]() -> QString {
    QFileDialog* dialog = RecOD();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    return dialog->selectedFiles().first();
  };
}

TShowRecordForm::~TShowRecordForm() = default;

void TShowRecordForm::SetHooks(const Hooks& hooks) {
  // The dialog set up by the constructor has to survive a Hooks value that leaves askRecordPath
  // empty, so it is saved before the whole structure is overwritten.
  auto keep = hooks_.askRecordPath;
  hooks_ = hooks;
  if (!hooks_.askRecordPath) hooks_.askRecordPath = keep;
}

void TShowRecordForm::SetFragmentButtons(QAbstractButton* start, QAbstractButton* end) {
  startButton_ = start;
  endButton_ = end;
}

QFileDialog* TShowRecordForm::RecOD() {
  // Built on first use and then reused, so later calls return the same dialog. The form is its Qt
  // parent and deletes it.
  if (openDialog_ == nullptr) {
    openDialog_ = new QFileDialog(this, QStringLiteral("OpenRecord"));
    openDialog_->setObjectName(QStringLiteral("RecOD"));
    openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    openDialog_->setFileMode(QFileDialog::ExistingFile);
    openDialog_->setDefaultSuffix(QStringLiteral("pwv"));
    openDialog_->setNameFilters({QStringLiteral("Пульсограмма (*.pwv)"), QStringLiteral("*.* (*)")});
  }
  return openDialog_;
}

double TShowRecordForm::Span() const {
  // The graph may have no positive span before it is laid out; the nominal 5 s then keep the range
  // and window arithmetic meaningful.
  const double span = graph_.VisibleSpan();
  return span > 0 ? span : kSpan;
}

// --- Opening ---

void TShowRecordForm::SetScrollQuietly(int value) {
  // setValue would emit valueChanged, and ScrollChanged would pass it to the scroller as if the
  // user had moved the bar.
  const QSignalBlocker block(scroll_);
  scroll_->setValue(value);
}

void TShowRecordForm::ApplyRange(const fragment::ScrollRange& range, int position) {
  // setRange can change the value by itself when the old one falls outside the new limits, so
  // signals are blocked for both calls.
  const QSignalBlocker block(scroll_);
  // A record shorter than the window has a maximum below its minimum: the
  // window then cannot move.
  scroll_->setRange(range.minimum, std::max(range.minimum, range.maximum));
  scroll_->setValue(fragment::ClampPosition(position, range));
}

bool TShowRecordForm::OpenRecordWithDialog() {
  const QString chosen = hooks_.askRecordPath ? hooks_.askRecordPath() : QString();
  if (chosen.isEmpty()) return false;
  const MString path(reinterpret_cast<const char16_t*>(chosen.utf16()));
  // The path becomes current before the file is tried, and it stays so even if opening fails.
  if (hooks_.setCurrentPath) hooks_.setCurrentPath(path);
  start_->visible = false;
  end_->visible = false;
  // Markers, range and results are reset before opening, so a file that fails to open does not
  // keep those of the previous record.
  ApplyRange({0, 0}, 0);
  results_.Clear();
  if (hooks_.resultsCleared) hooks_.resultsCleared();
  // A record whose start and end times coincide gets no scroll range and is not reported through
  // recordOpened.
  if (record_.Open(path) && record_.StartTime() < record_.EndTime()) {
    const fragment::ScrollRange range = fragment::OpenedRange(record_.StartTime(), record_.EndTime(), Span());
    ApplyRange(range, range.minimum);
    if (hooks_.recordOpened) hooks_.recordOpened(path);
  }
  // Also runs after a failed open: DrawAt then cannot seek and leaves the window empty. The true
  // below means that a path was chosen, not that the record could be read.
  DrawFirstWindow();
  return true;
}

void TShowRecordForm::ShowOpenedRecord() {
  const MString path = hooks_.currentPath ? hooks_.currentPath() : MString();
  if (path.IsEmpty()) {
    OpenRecordWithDialog();
    return;
  }
  if (record_.Open(path) && record_.StartTime() < record_.EndTime()) {
    const fragment::ScrollRange range = fragment::ShownRange(record_.StartTime(), record_.EndTime(), Span());
    // The bar's present value is kept, clamped to the new range, so coming back to the same record
    // shows the same place.
    ApplyRange(range, scroll_->value());
  }
  DrawFirstWindow();
}

void TShowRecordForm::DrawFirstWindow() {
  // The record's index of time marks, which makes every later jump quick,
  // reads the whole file: the first window is found by walking from where the
  // record was opened, and the index is built once it is on the screen.
  record_.SetMarkIndex(false);
  LayoutAndDraw();
  record_.SetMarkIndex(true);
  if (!record_.IsOpen()) return;
  // The zero timer runs from the event loop, after this call has returned. By then another record
  // may have been opened or this one closed, hence the captured path and the check before seeking.
  QTimer::singleShot(0, this, [this, path = record_.Path()] {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (record_.IsOpen() && record_.Path() == path) record_.SeekTime(windowStart_);
  });
}

void TShowRecordForm::ForgetRecord() {
  start_->visible = false;
  end_->visible = false;
  // A marker hidden while following would keep a pixel in its position, so both are turned back
  // into times.
  Fix(start_);
  Fix(end_);
  ApplyRange({0, 0}, 0);
  if (startButton_ != nullptr) startButton_->setChecked(false);
  if (endButton_ != nullptr) endButton_->setChecked(false);
  UpdateCaptions();
}

// --- Drawing ---

void TShowRecordForm::LayoutAndDraw() {
  {
    // The braces end the lock before DrawAt, which takes it for itself.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    graph_.Layout(box_, G2dScreenDpi(), 1.0, 1.0, box_->rect());
    graph_.SetSpan(kSpan, kAmplitudeSpan);
    recordgraphs::UseWindowMode(graph_);
  }
  DrawAt(scroll_->value());
}

bool TShowRecordForm::DrawAt(double time) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const double span = Span();
  // The requested time is fitted to the record's limits first, so the window may start elsewhere
  // than asked; windowStart_ below keeps the real start.
  const double start = fragment::WindowStart(time, record_.StartTime(), record_.EndTime(), span);
  const bool sought = record_.SeekTime(start);
  const double end = start + span;
  graph_.Clear();
  G2dChannel* channel = graph_.GetChannel(0);
  // ReadWindow writes the heart-rate texts anew for each window, so those of the previous one must
  // go first or they would pile up.
  channel->Grid().ClearTexts();
  if (!sought) {
    // Nothing to show: the window is left empty.
    graph_.Paint();
    UpdateCaptions();
    return false;
  }
  recordgraphs::ReadWindow(graph_, 0, record_, end, true);
  // Set only after a successful seek: a failed draw keeps the last good start.
  windowStart_ = start;
  graph_.Paint();
  // The markers are compared after the first paint because a following marker's time is read from
  // valueX, which belongs to the window just painted. The second paint is needed only if a fixed
  // marker was moved.
  if (PushMarkers()) graph_.Paint();
  UpdateCaptions();
  return true;
}

void TShowRecordForm::Repaint() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    graph_.Paint();
    if (PushMarkers()) graph_.Paint();
  }
  UpdateCaptions();
}

bool TShowRecordForm::DrawInto(QPainter& painter, const QRect& rect, int dpi) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!record_.IsOpen() || painter.device() == nullptr) return false;
  // A separate graph leaves the layout and picture of the screen graph untouched.
  G2dGraph graph;
  G2dChannel& channel = recordgraphs::AddSignalChannel(graph);
  for (const G2dMarker* source : {start_, end_}) {
    if (!source->visible) continue;
    G2dMarker& copy = channel.AddMarker();
    copy = *source;
    // A following marker's position is a pixel of the screen box and means nothing in the target
    // rectangle, so the copy is fixed at its time instead.
    copy.pixelPositioned = false;
    copy.position = TimeOf(source);
  }
  graph.Layout(painter.device(), dpi, 1.0, 1.0, rect);
  graph.SetSpan(Span(), kAmplitudeSpan);
  recordgraphs::UseWindowMode(graph);
  if (!record_.SeekTime(windowStart_)) return false;
  const recordgraphs::WindowRead read = recordgraphs::ReadWindow(graph, 0, record_, windowStart_ + Span(), true);
  graph.Paint(painter);
  return read.samples > 0;
}

// --- Scrolling and dragging ---

void TShowRecordForm::ScrollChanged(int value) { scroller_.ScrollChanged(value); }

void TShowRecordForm::MousePressed(int x) { scroller_.Pressed(x); }

void TShowRecordForm::MouseDragged(int x) { scroller_.Dragged(x); }

// --- Markers ---

double TShowRecordForm::TimeOf(const G2dMarker* marker) {
  // The meaning of position depends on the flag: pixels while the marker follows, seconds once it
  // is fixed. Times should therefore be read through here.
  return marker->pixelPositioned ? marker->valueX : marker->position;
}

void TShowRecordForm::Follow(G2dMarker* marker) {
  marker->visible = true;
  marker->pixelPositioned = true;
  // In a box 800 pixels wide the marker stands at pixel 400, whatever time scrolls beneath it.
  marker->position = box_->width() / 2;
}

void TShowRecordForm::Fix(G2dMarker* marker) {
  // On a fixed marker this does nothing, so repeated calls are harmless and do not replace its
  // time with an old valueX.
  if (!marker->pixelPositioned) return;
  marker->position = marker->valueX;
  marker->pixelPositioned = false;
}

bool TShowRecordForm::PushMarkers() {
  // The rule works on copies holding plain times and reports whether it changed one; the result is
  // then written back by hand.
  fragment::MarkerTime s{start_->visible, start_->pixelPositioned, TimeOf(start_)};
  fragment::MarkerTime e{end_->visible, end_->pixelPositioned, TimeOf(end_)};
  if (!fragment::PushMarkers(&s, &e)) return false;
  // Only the fixed marker moves.
  if (!start_->pixelPositioned) start_->position = s.time;
  // Writing a time into a following marker would be taken as a pixel and throw it out of the
  // middle.
  if (!end_->pixelPositioned) end_->position = e.time;
  return true;
}

void TShowRecordForm::ButtonToggled(G2dMarker* own, G2dMarker* other, QAbstractButton* button) {
  if (button != nullptr && button->isChecked()) {
    // The other marker is pinned before this one starts to follow, so the two never move together.
    Fix(other);
    if (own->visible) {
      // The marker comes to the middle of the window and follows from there.
      const double at = TimeOf(own) - Span() / 2;
      // The marker is fixed before the window moves, so it keeps its time during the redraw. With
      // a marker at 20 s and a 5 s span the window is asked to start at 17.5, which puts 20 in the
      // middle.
      Fix(own);
      DrawAt(at);
      const int position = static_cast<int>(windowStart_);
      // The bar holds whole seconds, so a start of 17.5 becomes 17. Its signal is blocked, as it
      // would otherwise redraw the window at 17 and shift the marker off its time.
      if (position != scroll_->value()) SetScrollQuietly(position);
    }
    Follow(own);
  } else {
    Fix(own);
  }
  Repaint();
}

void TShowRecordForm::StartButtonToggled() { ButtonToggled(start_, end_, startButton_); }

void TShowRecordForm::EndButtonToggled() { ButtonToggled(end_, start_, endButton_); }

void TShowRecordForm::MarkerHere(G2dMarker* marker, QAbstractButton* button, void (TShowRecordForm::*reaction)()) {
  // Hiding the marker first makes ButtonToggled skip moving the window to the marker's old time;
  // the marker comes to the present window instead. The button must be down before the reaction
  // runs, because ButtonToggled reads its state.
  marker->visible = false;
  Fix(marker);
  if (button != nullptr) button->setChecked(true);
  (this->*reaction)();
}

void TShowRecordForm::StartMarkerHere() { MarkerHere(start_, startButton_, &TShowRecordForm::StartButtonToggled); }

void TShowRecordForm::EndMarkerHere() { MarkerHere(end_, endButton_, &TShowRecordForm::EndButtonToggled); }

void TShowRecordForm::FixMarkers() {
  // The times are taken over before the buttons are released, so the fragment stays where the
  // markers last stood.
  Fix(start_);
  Fix(end_);
  if (startButton_ != nullptr) startButton_->setChecked(false);
  if (endButton_ != nullptr) endButton_->setChecked(false);
  Repaint();
}

void TShowRecordForm::UpdateCaptions() {
  if (startButton_ != nullptr) startButton_->setText(Caption(start_, FragmentStart()));
  if (endButton_ != nullptr) endButton_->setText(Caption(end_, FragmentEnd()));
}

double TShowRecordForm::FragmentStart() const { return TimeOf(start_); }
double TShowRecordForm::FragmentEnd() const { return TimeOf(end_); }
bool TShowRecordForm::StartMarkerVisible() const { return start_->visible; }
bool TShowRecordForm::EndMarkerVisible() const { return end_->visible; }
bool TShowRecordForm::StartMarkerFollows() const { return start_->pixelPositioned; }
bool TShowRecordForm::EndMarkerFollows() const { return end_->pixelPositioned; }
