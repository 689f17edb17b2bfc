#include "app/DeviceForm.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/InterfaceState.h"
#include "views/base/GraphBox.h"
#include "core/qt/QtText.h"

TDeviceForm::TDeviceForm(MClock& clock, std::function<std::int64_t()> wallClock, QWidget* parent)
    : PanelForm(QStringLiteral("DeviceForm"), parent),
      record_(wallClock),
      recording_(record_, wallClock),
      acquisition_(clock),
      monitor_(clock, recording_),
      clock_(clock) {
  acquisition_.SetRecording(&recording_);
  // A modal box inside the render tick would stall the acquisition: it waits
  // for the event loop.
  recording_.SetNotify([this](const MString& text) {
    const QString shown = ToQString(text);
    QTimer::singleShot(0, this, [this, shown] {
      if (inform_) inform_(shown);
    });
  });

  auto* layout = new QVBoxLayout(ContainerPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  status_ = new QLabel(ContainerPanel());
  status_->setObjectName(QStringLiteral("RecStatusLabel"));
  status_->setContentsMargins(6, 3, 6, 3);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  status_->hide();
  layout->addWidget(status_);
  paintBox_ = new GraphBox(ContainerPanel());
  paintBox_->setObjectName(QStringLiteral("MainPaintBox"));
  layout->addWidget(paintBox_, 1);
  paintBox_->SetPainter([this](QPainter& painter) { monitor_.PaintRecord(painter); });
  paintBox_->SetResized([this] { monitor_.RecordBoxResized(); });
  monitor_.SetRecordBox(paintBox_);
  monitor_.SetPanelShown([this] { return PanelShown(); });
  monitor_.SetRateSettled([this] { return acquisition_.Estimator().settled(); });

  renderTimer_ = new QTimer(this);
  renderTimer_->setObjectName(QStringLiteral("RenderTimer"));
  renderTimer_->setInterval(kRenderMs);
  renderTimer_->setTimerType(Qt::PreciseTimer);
  connect(renderTimer_, &QTimer::timeout, this, &TDeviceForm::RenderTick);
  renderTimer_->start();

  systemTimer_ = new QTimer(this);
  systemTimer_->setObjectName(QStringLiteral("SystemTimer"));
  systemTimer_->setInterval(kSystemMs);
  connect(systemTimer_, &QTimer::timeout, this, &TDeviceForm::SystemTick);
  systemTimer_->start();
}

TDeviceForm::~TDeviceForm() {
  acquisition_.Detach();
  recording_.CloseRecord();
}

void TDeviceForm::Attach(MJvUSB* transport, QWidget* previewBox) {
  monitor_.SetPreviewBox(previewBox);
  acquisition_.Attach(transport, &monitor_);
}

void TDeviceForm::Detach() {
  acquisition_.Detach();
  monitor_.SetPreviewBox(nullptr);
}

void TDeviceForm::RenderTick() {
  acquisition_.RenderTimerTick();
  UpdateRecordingStatus();
}

void TDeviceForm::SystemTick() {
  acquisition_.SystemTimerTick();
  // The render timer is off on the other tabs; a recording left there (a
  // record opened) is still seen to have stopped.
  UpdateRecordingStatus();
}

void TDeviceForm::UpdateRecordingStatus() {
  const int state = recording_.State();
  if (state != kRecordingIdle) {
    if (seenState_ == kRecordingIdle) startedMicro_ = clock_.Micro();
    recordingPath_ = recording_.CurrentPath();
  } else if (seenState_ != kRecordingIdle) {
    // Recording time stands still once stopped, until the next "Новая" or
    // "Начать" sets it back to 0.
    stoppedPath_ = recordingPath_;
    stoppedLength_ = recording_.RecordTime();
  }
  seenState_ = state;
  MString text;
  if (state == kRecordingIdle && !recording_.Failure().IsEmpty()) {
    text = recording_.Failure();
  } else {
    const double elapsed = (clock_.Micro() - startedMicro_) / 1e6;
    const double length = state == kRecordingIdle ? stoppedLength_ : recording_.RecordTime();
    text = RecordingStatusText(state, elapsed, length, stoppedPath_);
  }
  const QString shown = ToQString(text);
  if (shown != status_->text()) status_->setText(shown);
  if (status_->isHidden() == !shown.isEmpty()) status_->setVisible(!shown.isEmpty());
}

bool TDeviceForm::PanelShown() const { return ContainerPanel()->parentWidget() != this; }
