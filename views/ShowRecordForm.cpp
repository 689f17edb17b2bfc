#include "views/ShowRecordForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

#include "analysis/AnalysisResults.h"
#include "analysis/BeatExtractionJob.h"
#include "core/EventLog.h"
#include "core/qt/QtText.h"
#include "plot/G2dChannel.h"
#include "storage/PGFiles.h"
#include "views/base/GraphBox.h"
#include "views/RecordGraphs.h"
#include "views/RecordOverview.h"

namespace {

const QColor kStartColour(0, 128, 0);
const QColor kEndColour(0, 0, 255);
constexpr float kMarkerWidth = 0.6f;
// How often a running beat extraction is looked at, milliseconds.
constexpr int kBeatPollMs = 40;
// A press on a mark that moves less than this many pixels is no drag.
constexpr double kBeatDragPixels = 3.0;
constexpr int kOverviewHeight = 64;
constexpr double kLegendRight = 56.0;   // pixels
constexpr double kLegendBottom = 26.0;
// Rate texts along a wide window: about this many across it.
constexpr double kRateTextsAcross = 8.0;

QString SpanText(double seconds) {
  return seconds < 60 ? QStringLiteral("%1 с").arg(static_cast<int>(seconds))
                      : QStringLiteral("%1 мин").arg(static_cast<int>(seconds / 60));
}

QString Caption(const G2dMarker* marker, double time) {
  if (!marker->visible) return QStringLiteral("00:00:00");
  return ToQString(MString::FormatSeconds(time));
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
  overview_ = new RecordOverview(ContainerPanel());
  overview_->setFixedHeight(kOverviewHeight);
  layout->addWidget(overview_);
  box_ = new GraphBox(ContainerPanel());
  box_->setObjectName(QStringLiteral("MainPB"));
  box_->setCursor(Qt::PointingHandCursor);
  box_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(box_, 1);
  auto* bottom = new QWidget(ContainerPanel());
  bottom->setObjectName(QStringLiteral("ViewerControlsPanel"));
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(4);
  scroll_ = new QScrollBar(Qt::Horizontal, bottom);
  scroll_->setObjectName(QStringLiteral("RecScrollBar"));
  scroll_->setRange(0, 0);
  row->addWidget(scroll_, 1);
  const auto button = [bottom, row](const char* name, const QString& text, const QString& tip) {
    auto* b = new QPushButton(text, bottom);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  zoomIn_ = button("ZoomInButton", QStringLiteral("+"), QStringLiteral("Уже окно (Ctrl + колесо мыши)"));
  zoomIn_->setMaximumWidth(32);
  zoomLabel_ = new QLabel(bottom);
  zoomLabel_->setObjectName(QStringLiteral("ViewSpanLabel"));
  zoomLabel_->setMinimumWidth(48);
  zoomLabel_->setAlignment(Qt::AlignCenter);
  row->addWidget(zoomLabel_);
  zoomOut_ = button("ZoomOutButton", QStringLiteral("−"), QStringLiteral("Шире окно (Ctrl + колесо мыши)"));
  zoomOut_->setMaximumWidth(32);
  openProgress_ = new QLabel(bottom);
  openProgress_->setObjectName(QStringLiteral("OpenProgressLabel"));
  openProgress_->setToolTip(QStringLiteral("Запись читается целиком: свойства и оглавление отметок времени"));
  openProgress_->hide();
  row->addWidget(openProgress_);
  wholeButton_ = button("WholeRecordButton", QStringLiteral("Вся запись"),
                        QStringLiteral("Фрагмент — вся запись, от первого до последнего отсчёта"));
  const auto edit = [bottom, row](const char* name, const QString& label) {
    row->addWidget(new QLabel(label, bottom));
    auto* e = new QLineEdit(bottom);
    e->setObjectName(QString::fromLatin1(name));
    e->setPlaceholderText(QStringLiteral("чч:мм:сс"));
    e->setToolTip(QStringLiteral("Время в записи: чч:мм:сс (Enter — поставить маркер)"));
    e->setMaximumWidth(90);
    row->addWidget(e);
    return e;
  };
  startEdit_ = edit("FragStartEdit", QStringLiteral("Начало"));
  endEdit_ = edit("FragEndEdit", QStringLiteral("Конец"));
  layout->addWidget(bottom);
  connect(zoomIn_, &QPushButton::clicked, this, &TShowRecordForm::ZoomIn);
  connect(zoomOut_, &QPushButton::clicked, this, &TShowRecordForm::ZoomOut);
  connect(wholeButton_, &QPushButton::clicked, this, &TShowRecordForm::SelectWholeRecord);
  connect(startEdit_, &QLineEdit::editingFinished, this, [this] { SetFragmentStartText(startEdit_->text()); });
  connect(endEdit_, &QLineEdit::editingFinished, this, [this] { SetFragmentEndText(endEdit_->text()); });
  connect(overview_, &RecordOverview::jumpRequested, this, &TShowRecordForm::JumpTo);
  overviewReader_ = std::make_unique<OverviewReader>();

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu"));
  QAction* begHere = popup_->addAction(QStringLiteral("Маркер начала в текущую позицию"));
  begHere->setObjectName(QStringLiteral("BegMarkerHereItem"));
  QAction* endHere = popup_->addAction(QStringLiteral("Маркер конца в текущую позицию"));
  endHere->setObjectName(QStringLiteral("EndMarkerHereItem"));
  connect(begHere, &QAction::triggered, this, &TShowRecordForm::StartMarkerHere);
  connect(endHere, &QAction::triggered, this, &TShowRecordForm::EndMarkerHere);
  popup_->addSeparator();
  addBeatItem_ = popup_->addAction(QStringLiteral("Добавить удар (двойной щелчок)"));
  addBeatItem_->setObjectName(QStringLiteral("AddBeatItem"));
  deleteBeatItem_ = popup_->addAction(QStringLiteral("Удалить удар"));
  deleteBeatItem_->setObjectName(QStringLiteral("DeleteBeatItem"));
  moveBeatItem_ = popup_->addAction(QStringLiteral("Переместить удар к пульсу (или перетащите мышью)"));
  moveBeatItem_->setObjectName(QStringLiteral("MoveBeatItem"));
  connect(addBeatItem_, &QAction::triggered, this, [this] { AddBeatAt(TimeAtPixel(menuX_)); });
  connect(deleteBeatItem_, &QAction::triggered, this, [this] {
    const int i = BeatNear(menuX_);
    if (i >= 0) DeleteBeatAt(beats_.beats[static_cast<size_t>(i)].fiducialTime);
  });
  connect(moveBeatItem_, &QAction::triggered, this, [this] {
    const int i = BeatNear(menuX_);
    if (i < 0) return;
    const double from = beats_.beats[static_cast<size_t>(i)].fiducialTime;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const double to = SnapToPulse(record_, from, beats_.fiducial);
    if (std::fabs(to - from) > 1e-6) MoveBeat(from, to);
  });
  popup_->addSeparator();
  // The shortcuts live on the panel: the main window borrows it, not the form.
  undoItem_ = new QAction(QStringLiteral("Отменить правку ударов"), ContainerPanel());
  undoItem_->setObjectName(QStringLiteral("UndoBeatEditItem"));
  undoItem_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
  undoItem_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  redoItem_ = new QAction(QStringLiteral("Повторить правку ударов"), ContainerPanel());
  redoItem_->setObjectName(QStringLiteral("RedoBeatEditItem"));
  redoItem_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  redoItem_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ContainerPanel()->addAction(undoItem_);
  ContainerPanel()->addAction(redoItem_);
  popup_->addAction(undoItem_);
  popup_->addAction(redoItem_);
  // The keyboard moves through the record as the scroll bar does: the arrows
  // by a second, Page Up and Page Down by a window, Home and End to the
  // record's ends. A typed time field keeps these keys for its text.
  const auto navigation = [this](const char* name, QKeySequence keys, std::function<int()> target) {
    auto* action = new QAction(ContainerPanel());
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ContainerPanel()->addAction(action);
    connect(action, &QAction::triggered, this, [this, target] { scroll_->setValue(target()); });
  };
  const auto page = [this] { return std::max(1, static_cast<int>(std::lround(Span()))); };
  navigation("RecStepBackAction", QKeySequence(Qt::Key_Left), [this] { return scroll_->value() - 1; });
  navigation("RecStepOnAction", QKeySequence(Qt::Key_Right), [this] { return scroll_->value() + 1; });
  navigation("RecPageBackAction", QKeySequence(Qt::Key_PageUp), [this, page] { return scroll_->value() - page(); });
  navigation("RecPageOnAction", QKeySequence(Qt::Key_PageDown), [this, page] { return scroll_->value() + page(); });
  navigation("RecHomeAction", QKeySequence(Qt::Key_Home), [this] { return scroll_->minimum(); });
  navigation("RecEndAction", QKeySequence(Qt::Key_End), [this] { return scroll_->maximum(); });
  connect(undoItem_, &QAction::triggered, this, &TShowRecordForm::UndoEdit);
  connect(redoItem_, &QAction::triggered, this, &TShowRecordForm::RedoEdit);
  connect(box_, &QWidget::customContextMenuRequested, this, &TShowRecordForm::ShowPopup);
  box_->installEventFilter(this);
  box_->setFocusPolicy(Qt::ClickFocus);

  job_ = std::make_unique<BeatExtractionJob>();
  survey_ = std::make_unique<PGFilesSurveyJob>();
  poll_ = new QTimer(this);
  poll_->setInterval(kBeatPollMs);
  connect(poll_, &QTimer::timeout, this, &TShowRecordForm::PollBeats);

  box_->SetPainter([this](QPainter& painter) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (graph_.Picture().isNull()) return;
    if (pictureDrawn_) {
      // Only the marks changed (an edit, a drag): the graph's picture stands.
      painter.drawImage(graph_.TargetRect().topLeft(), graph_.Picture());
    } else {
      graph_.Paint(painter);
      pictureDrawn_ = true;
    }
    PaintBeats(painter);
  });
  box_->SetResized([this] {
    if (record_.IsOpen()) LayoutAndDraw();
  });
  zoomLabel_->setText(SpanText(span_));
  connect(box_, &GraphBox::leftPressed, this, &TShowRecordForm::MousePressed);
  connect(box_, &GraphBox::leftDragged, this, &TShowRecordForm::MouseDragged);
  scroller_.Attach(scroll_, {[this](double time) { DrawAt(time); }, [this] { return windowStart_; },
                             [this](int pixels) { return graph_.PixelsToUnits(pixels, 0); }});
  connect(scroll_, &QScrollBar::valueChanged, this, &TShowRecordForm::ScrollChanged);

  hooks_.askRecordPath = [this]() -> QString {
    QFileDialog* dialog = RecOD();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    return dialog->selectedFiles().first();
  };
}

TShowRecordForm::~TShowRecordForm() {
  // The workers read files of their own; they are stopped before the form goes.
  if (job_) job_->Cancel();
  if (survey_) survey_->Cancel();
  if (overviewReader_) overviewReader_->Cancel();
  // A time field that has the focus finishes its editing as the panel goes,
  // after this form's own part is gone.
  startEdit_->disconnect(this);
  endEdit_->disconnect(this);
}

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
  const double span = graph_.VisibleSpan();
  return span > 0 ? span : span_;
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
  const MString path = ToMString(chosen);
  if (hooks_.setCurrentPath) hooks_.setCurrentPath(path);
  start_->visible = false;
  end_->visible = false;
  ApplyRange({0, 0}, 0);
  beatsPath_ = MString();
  results_.Clear();
  if (hooks_.resultsCleared) hooks_.resultsCleared();
  const bool opened = record_.Open(path);
  StartSurvey(opened && record_.PropertiesPending());
  LoadEdits();
  samplesEnd_ = opened ? std::max(record_.EndTime(), record_.SamplesEndTime()) : 0.0;
  if (opened && record_.StartTime() < record_.EndTime()) {
    const fragment::ScrollRange range = fragment::OpenedRange(record_.StartTime(), samplesEnd_, Span());
    ApplyRange(range, range.minimum);
    if (hooks_.recordOpened) hooks_.recordOpened(path);
  }
  DrawFirstWindow();
  return true;
}

void TShowRecordForm::ShowOpenedRecord() {
  const MString path = hooks_.currentPath ? hooks_.currentPath() : MString();
  if (path.IsEmpty()) {
    OpenRecordWithDialog();
    return;
  }
  const bool opened = record_.Open(path);
  StartSurvey(opened && record_.PropertiesPending());
  LoadEdits();
  samplesEnd_ = opened ? std::max(record_.EndTime(), record_.SamplesEndTime()) : 0.0;
  if (opened && record_.StartTime() < record_.EndTime()) {
    const fragment::ScrollRange range = fragment::ShownRange(record_.StartTime(), samplesEnd_, Span());
    ApplyRange(range, scroll_->value());
  }
  DrawFirstWindow();
}

void TShowRecordForm::DrawFirstWindow() {
  LayoutAndDraw();
  FindSampleRange();
  StartBeats();
}

void TShowRecordForm::StartSurvey(bool properties) {
  // The record's index of time marks, which makes every later jump quick,
  // and the properties of a record cut off by a crash need a walk over the
  // whole file: about a second per gigabyte, done by the worker. Until it
  // hands the index over, seeking walks from where reading stands, as a
  // short jump needs anyway.
  editsPending_ = properties;
  if (record_.IsOpen() && !record_.IsWritable() && survey_->Start(record_.Path(), properties)) {
    record_.SetMarkIndex(false);
    openProgress_->setText(QStringLiteral("Чтение записи: 0 %"));
    openProgress_->show();
    poll_->start();
  } else {
    record_.SetMarkIndex(true);
    openProgress_->hide();
  }
}

void TShowRecordForm::TakeSurvey() {
  if (survey_->Started()) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    survey_->AdoptInto(record_);
    record_.SetMarkIndex(true);
  }
  openProgress_->hide();
  if (!editsPending_) return;
  // Properties() finishes the search here should the file have changed
  // under the worker: the edits are never taken from a search left undone.
  editsPending_ = false;
  LoadEdits();
  RebuildOverview();
  box_->update();
}

void TShowRecordForm::WaitForOpen() { TakeSurvey(); }

void TShowRecordForm::ForgetRecord() {
  beatsPath_ = MString();
  start_->visible = false;
  end_->visible = false;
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
    std::lock_guard<std::recursive_mutex> guard(lock_);
    graph_.Layout(box_, G2dScreenDpi(), 1.0, 1.0, box_->rect());
    graph_.SetSpan(span_, kAmplitudeSpan);
    recordgraphs::UseWindowMode(graph_);
  }
  DrawAt(scroll_->value());
}

// Pixels at the right edge (at 96 dpi) kept free of rate texts: the width of
// the grid's widest amplitude label (8 points) and a gap.
int TShowRecordForm::RateTextMargin() const {
  QFont font = box_->font();
  font.setPointSize(8);
  return QFontMetrics(font).horizontalAdvance(QStringLiteral("-0.0000")) + 8;
}

bool TShowRecordForm::DrawAt(double time) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const double span = Span();
  const double start = fragment::WindowStart(time, record_.StartTime(), std::max(record_.EndTime(), samplesEnd_), span);
  const bool sought = record_.SeekTime(start);
  const double end = start + span;
  graph_.Clear();
  G2dChannel* channel = graph_.GetChannel(0);
  channel->Grid().ClearTexts();
  samples_ = recordgraphs::WindowSamples();
  if (!sought) {
    // Nothing to show: the window is left empty.
    graph_.Paint();
    pictureDrawn_ = false;
    UpdateCaptions();
    return false;
  }
  recordgraphs::ReadWindow(graph_, 0, record_, end, true, &samples_, span / kRateTextsAcross,
                           end - RateTextMargin() * span / std::max(1, box_->width()));
  windowStart_ = start;
  overview_->SetWindow(start, end);
  graph_.Paint();
  if (PushMarkers()) graph_.Paint();
  pictureDrawn_ = false;
  UpdateCaptions();
  return true;
}

void TShowRecordForm::Repaint() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    graph_.Paint();
    if (PushMarkers()) graph_.Paint();
    pictureDrawn_ = false;
  }
  UpdateCaptions();
}

bool TShowRecordForm::DrawInto(QPainter& painter, const QRect& rect, int dpi) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!record_.IsOpen() || painter.device() == nullptr) return false;
  G2dGraph graph;
  G2dChannel& channel = recordgraphs::AddSignalChannel(graph);
  for (const G2dMarker* source : {start_, end_}) {
    if (!source->visible) continue;
    G2dMarker& copy = channel.AddMarker();
    copy = *source;
    copy.pixelPositioned = false;
    copy.position = TimeOf(source);
  }
  graph.Layout(painter.device(), dpi, 1.0, 1.0, rect);
  graph.SetSpan(Span(), kAmplitudeSpan);
  recordgraphs::UseWindowMode(graph);
  if (!record_.SeekTime(windowStart_)) return false;
  const recordgraphs::WindowRead read =
      recordgraphs::ReadWindow(graph, 0, record_, windowStart_ + Span(), true, nullptr, 0.0,
                               windowStart_ + Span() * (1.0 - RateTextMargin() * (dpi / 96.0) / std::max(1, rect.width())));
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
  for (auto [edit, marker] : {std::pair{startEdit_, start_}, std::pair{endEdit_, end_}}) {
    if (edit->hasFocus()) continue;
    edit->setText(marker->visible ? QString::fromStdString(fragment::ClockText(TimeOf(marker))) : QString());
  }
  UpdateOverviewMarks();
}

double TShowRecordForm::FragmentStart() const { return TimeOf(start_); }
double TShowRecordForm::FragmentEnd() const { return TimeOf(end_); }
bool TShowRecordForm::StartMarkerVisible() const { return start_->visible; }
bool TShowRecordForm::EndMarkerVisible() const { return end_->visible; }
bool TShowRecordForm::StartMarkerFollows() const { return start_->pixelPositioned; }
bool TShowRecordForm::EndMarkerFollows() const { return end_->pixelPositioned; }

// --- Beats ---

void TShowRecordForm::StartBeats() {
  if (!record_.IsOpen()) return;
  // The same record shown again (a record written anew under the same name
  // ends elsewhere): its beats stand, the edits were read anew.
  if (record_.Path() == beatsPath_ && record_.EndTime() == beatsEnd_ && (beatsReady_ || poll_->isActive())) {
    beats_ = edits_.Apply(automatic_);
    box_->update();
    return;
  }
  beatsPath_ = record_.Path();
  beatsEnd_ = record_.EndTime();
  beatsReady_ = false;
  automatic_ = BeatList();
  beats_ = BeatList();
  statuses_.clear();
  statusesReady_ = false;
  overview_->SetData(OverviewData());
  const bool reading = overviewReader_->Start(record_.Path());
  if (job_->Start(record_.Path(), BeatSource::Pulse, CorrectionMode::Auto) || reading) poll_->start();
}

void TShowRecordForm::PollBeats() {
  if (survey_->Started()) {
    if (survey_->Done()) {
      TakeSurvey();
    } else {
      openProgress_->setText(
          QStringLiteral("Чтение записи: %1 %").arg(static_cast<int>(std::floor(survey_->Progress() * 100.0))));
    }
  }
  if (overviewReader_->Started() && overviewReader_->Done()) WaitForOverview();
  if (job_->Started() && job_->Done()) TakeBeats();
  if (!job_->Started() && !overviewReader_->Started() && !survey_->Started()) poll_->stop();
}

void TShowRecordForm::TakeBeats() {
  if (!job_->Started()) return;
  VariabilityInfo info;
  job_->Take(info);
  automatic_ = info.Beats();
  beatsReady_ = true;
  beats_ = edits_.Apply(automatic_);
  RebuildOverview();
  box_->update();
}

void TShowRecordForm::WaitForBeats() { TakeBeats(); }

void TShowRecordForm::WaitForOverview() {
  if (!overviewReader_->Started()) return;
  double lastSample = 0.0;
  statuses_ = overviewReader_->Take(&overviewFirst_, &overviewLast_, &lastSample);
  knownLastSample_ = lastSample;
  if (record_.IsOpen() && record_.Path() == beatsPath_) lastSample_ = std::max(lastSample_, lastSample);
  statusesReady_ = true;
  RebuildOverview();
}

void TShowRecordForm::RebuildOverview() {
  if (!statusesReady_) return;
  // The record's range as the viewer reaches it: to its last sample.
  const double last = std::max(overviewLast_, lastSample_);
  overview_->SetData(BuildOverview(statuses_, beats_, overviewFirst_, last));
  UpdateOverviewMarks();
}

void TShowRecordForm::UpdateOverviewMarks() {
  overview_->SetWindow(windowStart_, windowStart_ + Span());
  if (start_->visible && end_->visible)
    overview_->SetFragment(FragmentStart(), FragmentEnd());
  else
    overview_->SetFragment(std::nan(""), std::nan(""));
}

void TShowRecordForm::FindSampleRange() {
  firstSample_ = lastSample_ = 0.0;
  if (!record_.IsOpen() || !(record_.StartTime() < record_.EndTime())) return;
  firstSample_ = record_.FirstMarkTime() >= 0 ? record_.FirstMarkTime() : record_.StartTime();
  // Until the overview's reader has read to the end: the last time mark.
  lastSample_ = record_.EndTime();
  if (record_.Path() == beatsPath_ && record_.EndTime() == beatsEnd_ && statusesReady_)
    lastSample_ = std::max(lastSample_, knownLastSample_);
}

void TShowRecordForm::ApplyShownRange() {
  if (!record_.IsOpen() || !(record_.StartTime() < record_.EndTime())) return;
  const fragment::ScrollRange range = fragment::ShownRange(record_.StartTime(), record_.EndTime(), Span());
  ApplyRange(range, static_cast<int>(windowStart_));
}

// --- Zoom, jumps and the fragment typed ---

void TShowRecordForm::SetViewSpan(double seconds) {
  const double span = std::clamp(seconds, fragment::kViewerSpans[0],
                                 fragment::kViewerSpans[fragment::kViewerSpanCount - 1]);
  const double middle = windowStart_ + Span() / 2;
  span_ = span;
  zoomLabel_->setText(SpanText(span_));
  zoomIn_->setEnabled(span_ > fragment::kViewerSpans[0]);
  zoomOut_->setEnabled(span_ < fragment::kViewerSpans[fragment::kViewerSpanCount - 1]);
  if (!record_.IsOpen()) return;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    graph_.SetSpan(span_, kAmplitudeSpan);
    recordgraphs::UseWindowMode(graph_);
  }
  // Markers that follow stay in the middle of the box.
  for (G2dMarker* m : {start_, end_})
    if (m->pixelPositioned) m->position = box_->width() / 2;
  DrawAt(middle - span_ / 2);
  ApplyShownRange();
}

void TShowRecordForm::ZoomIn() { SetViewSpan(fragment::NextViewerSpan(span_, -1)); }

void TShowRecordForm::ZoomOut() { SetViewSpan(fragment::NextViewerSpan(span_, 1)); }

void TShowRecordForm::JumpTo(double time) {
  if (!record_.IsOpen()) return;
  DrawAt(time - Span() / 2);
  const int position = static_cast<int>(windowStart_);
  if (position != scroll_->value()) SetScrollQuietly(position);
}

void TShowRecordForm::SelectWholeRecord() {
  WaitForOverview();  // which knows the last sample
  if (!record_.IsOpen() || !(lastSample_ > firstSample_)) return;
  for (G2dMarker* m : {start_, end_}) {
    m->visible = true;
    m->pixelPositioned = false;
  }
  start_->position = firstSample_;
  end_->position = lastSample_;
  if (startButton_ != nullptr) startButton_->setChecked(false);
  if (endButton_ != nullptr) endButton_->setChecked(false);
  Repaint();
}

bool TShowRecordForm::SetMarkerText(G2dMarker* marker, const QString& text) {
  WaitForOverview();
  double t = 0;
  if (!record_.IsOpen() || !fragment::ParseClock(text.trimmed().toStdString(), &t)) {
    UpdateCaptions();
    return false;
  }
  t = std::clamp(t, firstSample_, std::max(firstSample_, lastSample_));
  marker->visible = true;
  marker->pixelPositioned = false;
  marker->position = t;
  QAbstractButton* button = marker == start_ ? startButton_ : endButton_;
  if (button != nullptr) button->setChecked(false);
  // The marker comes into view.
  if (t < windowStart_ || t > windowStart_ + Span()) JumpTo(t);
  Repaint();
  return true;
}

bool TShowRecordForm::SetFragmentStartText(const QString& text) { return SetMarkerText(start_, text); }

bool TShowRecordForm::SetFragmentEndText(const QString& text) { return SetMarkerText(end_, text); }

void TShowRecordForm::UseAutomaticBeats(BeatList beats) {
  WaitForBeats();
  automatic_ = std::move(beats);
  beatsReady_ = true;
  beats_ = edits_.Apply(automatic_);
  box_->update();
}

void TShowRecordForm::LoadEdits() {
  if (editsPending_) {
    // Read when the worker has found the properties (TakeSurvey).
    edits_ = BeatEdits();
    beats_ = edits_.Apply(automatic_);
    return;
  }
  if (!edits_.Load(record_.Properties())) {
    const MString text = MString(u"Правки ударов записи не прочитаны и не применяются: ") + record_.Path();
    LogAppend(text);
  }
  beats_ = edits_.Apply(automatic_);
}

void TShowRecordForm::EditsChanged() {
  edits_.Store(record_.Properties());
  // Written at once, so that an edit outlives a crash of the program.
  if (record_.IsOpen() && !record_.SaveProperties())
    LogAppend(MString(u"Не удалось записать правки ударов в файл ") + record_.Path());
  // Saving takes the file afresh and drops the record's index of time marks;
  // the worker builds it again, not the next jump.
  StartSurvey(false);
  beats_ = edits_.Apply(automatic_);
  RebuildOverview();
  box_->update();
  if (hooks_.beatsEdited) hooks_.beatsEdited();
}

bool TShowRecordForm::AddBeatAt(double time) {
  // An edit goes over the edits stored in the record: those must be read first.
  if (editsPending_) WaitForOpen();
  if (!record_.IsOpen() || !std::isfinite(time)) return false;
  double at = time;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    at = SnapToPulse(record_, time, beats_.fiducial);
  }
  for (const Beat& b : beats_.beats)
    if (IsKept(b.status) && std::fabs(b.fiducialTime - at) < BeatEdits::kMatchSeconds) return false;
  if (!edits_.Make({BeatEdit::Kind::Add, at, 0.0})) return false;
  EditsChanged();
  return true;
}

bool TShowRecordForm::DeleteBeatAt(double time) {
  if (editsPending_) WaitForOpen();
  if (!record_.IsOpen() || !edits_.Make({BeatEdit::Kind::Delete, time, 0.0})) return false;
  EditsChanged();
  return true;
}

bool TShowRecordForm::MoveBeat(double from, double to) {
  if (editsPending_) WaitForOpen();
  if (!record_.IsOpen() || !edits_.Make({BeatEdit::Kind::Move, from, to})) return false;
  EditsChanged();
  return true;
}

bool TShowRecordForm::UndoEdit() {
  if (editsPending_) WaitForOpen();
  if (!record_.IsOpen() || !edits_.Undo()) return false;
  EditsChanged();
  return true;
}

bool TShowRecordForm::RedoEdit() {
  if (editsPending_) WaitForOpen();
  if (!record_.IsOpen() || !edits_.Redo()) return false;
  EditsChanged();
  return true;
}

double TShowRecordForm::PixelAt(double time) const { return recordgraphs::FrameOf(graph_, 0).X(time); }

double TShowRecordForm::TimeAtPixel(double x) const {
  const recordgraphs::ChannelFrame frame = recordgraphs::FrameOf(graph_, 0);
  return frame.Valid() ? frame.T(x) : windowStart_;
}

int TShowRecordForm::BeatNear(double x) const {
  const recordgraphs::ChannelFrame frame = recordgraphs::FrameOf(graph_, 0);
  if (!frame.Valid()) return -1;
  const double t = frame.T(x);
  const double reach = kHitPixels / frame.xScale;
  const auto& beats = beats_.beats;
  auto it = std::lower_bound(beats.begin(), beats.end(), t - reach,
                             [](const Beat& b, double v) { return b.fiducialTime < v; });
  int best = -1;
  double bestDistance = reach;
  for (; it != beats.end() && it->fiducialTime <= t + reach; ++it) {
    if (it->status == BeatStatus::Deleted) continue;
    const double d = std::fabs(it->fiducialTime - t);
    if (d <= bestDistance) {
      bestDistance = d;
      best = static_cast<int>(it - beats.begin());
    }
  }
  return best;
}

QString TShowRecordForm::ToolTipAt(double x) const {
  const int i = BeatNear(x);
  if (i >= 0) {
    const Beat& b = beats_.beats[static_cast<size_t>(i)];
    QString text = QStringLiteral("Удар: %1").arg(recordgraphs::StatusWords(b.status));
    if (std::isfinite(b.interval)) text += QStringLiteral(", интервал %1 с").arg(b.interval, 0, 'f', 3);
    return text;
  }
  const double t = TimeAtPixel(x);
  for (const UnusableSpan& s : beats_.spans)
    if (t >= s.from && t <= s.to)
      return QStringLiteral("Участок без ударов: %1").arg(recordgraphs::ReasonWords(s.reason));
  return QString();
}

void TShowRecordForm::ShowPopup(const QPoint& at) {
  menuX_ = at.x();
  const bool open = record_.IsOpen();
  const bool near = BeatNear(menuX_) >= 0;
  addBeatItem_->setEnabled(open);
  deleteBeatItem_->setEnabled(open && near);
  moveBeatItem_->setEnabled(open && near);
  undoItem_->setEnabled(edits_.CanUndo());
  redoItem_->setEnabled(edits_.CanRedo());
  popup_->popup(box_->mapToGlobal(at));
}

void TShowRecordForm::PaintBeats(QPainter& painter) {
  const recordgraphs::ChannelFrame frame = recordgraphs::FrameOf(graph_, 0);
  if (!frame.Valid()) return;
  recordgraphs::ShadeSpans(painter, frame, beats_.spans);
  const double left = frame.T(frame.left);
  const double right = frame.origin;
  const auto& beats = beats_.beats;
  auto it = std::lower_bound(beats.begin(), beats.end(), left,
                             [](const Beat& b, double v) { return b.fiducialTime < v; });
  const auto yOf = [&](double t) {
    const double v = samples_.At(t);
    const double y = std::isfinite(v) ? frame.Y(v) : frame.top + frame.height / 2;
    return std::clamp(y, frame.top + kMarkPixels, frame.top + frame.height - kMarkPixels);
  };
  bool present[kBeatStatusCount] = {};
  for (; it != beats.end() && it->fiducialTime <= right; ++it) {
    present[static_cast<int>(it->status)] = true;
    if (draggingBeat_ && it->fiducialTime == dragFrom_) continue;
    const double x = frame.X(it->fiducialTime);
    recordgraphs::DrawMark(painter, QPointF(x, yOf(it->fiducialTime)), it->status, kMarkPixels);
  }
  // A legend of the statuses the window shows, in its lower right corner.
  painter.save();
  QFont font = painter.font();
  font.setPointSize(8);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  // Clear of the axis labels along the bottom and the right.
  double x = frame.left + frame.width - kLegendRight;
  const double y = frame.top + frame.height - metrics.height() - kLegendBottom;
  for (int s = kBeatStatusCount - 1; s >= 0; --s) {
    if (!present[s]) continue;
    const QString word = recordgraphs::StatusWords(static_cast<BeatStatus>(s));
    const double w = metrics.horizontalAdvance(word);
    x -= w;
    painter.fillRect(QRectF(x - kMarkPixels - 6, y - 2, w + kMarkPixels + 10, metrics.height() + 4),
                     QColor(255, 255, 255, 220));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x, y + metrics.ascent()), word);
    recordgraphs::DrawMark(painter, QPointF(x - kMarkPixels / 2 - 3, y + metrics.height() / 2.0),
                           static_cast<BeatStatus>(s), kMarkPixels * 0.8);
    x -= kMarkPixels + 16;
  }
  painter.restore();
  if (draggingBeat_) {
    // Where the beat goes, as it will look once dropped.
    const double t = frame.T(dragX_);
    painter.save();
    painter.setPen(QPen(recordgraphs::StyleOf(BeatStatus::Edited).colour, 1, Qt::DashLine));
    painter.drawLine(QPointF(dragX_, frame.top), QPointF(dragX_, frame.top + frame.height));
    painter.restore();
    recordgraphs::DrawMark(painter, QPointF(dragX_, yOf(t)), BeatStatus::Edited, kMarkPixels * 1.3);
  }
}

bool TShowRecordForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != box_) return PanelForm::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      const int i = BeatNear(e->position().x());
      if (i < 0) break;
      // A press on a mark takes the mark, not the window.
      draggingBeat_ = true;
      dragFrom_ = beats_.beats[static_cast<size_t>(i)].fiducialTime;
      dragPressX_ = dragX_ = e->position().x();
      return true;
    }
    case QEvent::MouseMove: {
      if (!draggingBeat_) break;
      dragX_ = static_cast<QMouseEvent*>(event)->position().x();
      box_->update();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!draggingBeat_) break;
      draggingBeat_ = false;
      dragX_ = static_cast<QMouseEvent*>(event)->position().x();
      if (std::fabs(dragX_ - dragPressX_) >= kBeatDragPixels) MoveBeat(dragFrom_, TimeAtPixel(dragX_));
      box_->update();
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      draggingBeat_ = false;
      AddBeatAt(TimeAtPixel(e->position().x()));
      return true;
    }
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      if (!(e->modifiers() & Qt::ControlModifier)) break;
      const int steps = e->angleDelta().y();
      if (steps > 0) ZoomIn();
      if (steps < 0) ZoomOut();
      return true;
    }
    case QEvent::KeyPress: {
      // The keys, should the panel's shortcuts not have taken them.
      auto* e = static_cast<QKeyEvent*>(event);
      if (e->matches(QKeySequence::Undo)) return UndoEdit() || true;
      if (e->matches(QKeySequence::Redo) || (e->key() == Qt::Key_Y && e->modifiers() == Qt::ControlModifier))
        return RedoEdit() || true;
      break;
    }
    case QEvent::ToolTip: {
      auto* e = static_cast<QHelpEvent*>(event);
      const QString text = ToolTipAt(e->pos().x());
      if (text.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(e->globalPos(), text, box_);
      return true;
    }
    default: break;
  }
  return PanelForm::eventFilter(watched, event);
}
