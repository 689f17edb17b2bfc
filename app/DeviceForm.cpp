#include "app/DeviceForm.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/InterfaceState.h"
#include "views/base/GraphBox.h"
#include "core/qt/QtText.h"

TDeviceForm::TDeviceForm(DeviceSession& session, QWidget* parent)
    : PanelForm(QStringLiteral("DeviceForm"), parent),
      session_(session),
      monitor_(session.Clock(), session.Recording()) {
  // A modal box inside the render tick would stall the acquisition: it waits
  // for the event loop.
  session_.Recording().SetNotify([this](const MString& text) {
    const QString shown = ToQString(text);
    QTimer::singleShot(0, this, [this, shown] {
      if (inform_) inform_(shown);
    });
  });
  // The render timer is off on the other tabs; a recording left there (a
  // record opened) is still seen to have stopped at the next system tick.
  session_.SetTicked([this] { UpdateRecordingStatus(); });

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
  monitor_.SetRateSettled([this] { return session_.Acquisition().Estimator().settled(); });
}

TDeviceForm::~TDeviceForm() {
  session_.SetTicked(nullptr);
  session_.Recording().SetNotify(nullptr);
}

void TDeviceForm::UpdateRecordingStatus() {
  const RecordingWorkflow& recording = session_.Recording();
  const int state = recording.State();
  if (state != kRecordingIdle) {
    if (seenState_ == kRecordingIdle) startedMicro_ = session_.Clock().Micro();
    recordingPath_ = recording.CurrentPath();
  } else if (seenState_ != kRecordingIdle) {
    // Recording time stands still once stopped, until the next "Новая" or
    // "Начать" sets it back to 0.
    stoppedPath_ = recordingPath_;
    stoppedLength_ = recording.RecordTime();
  }
  seenState_ = state;
  MString text;
  if (state == kRecordingIdle && !recording.Failure().IsEmpty()) {
    text = recording.Failure();
  } else {
    const double elapsed = (session_.Clock().Micro() - startedMicro_) / 1e6;
    const double length = state == kRecordingIdle ? stoppedLength_ : recording.RecordTime();
    text = RecordingStatusText(state, elapsed, length, stoppedPath_);
  }
  const QString shown = ToQString(text);
  if (shown != status_->text()) status_->setText(shown);
  if (status_->isHidden() == !shown.isEmpty()) status_->setVisible(!shown.isEmpty());
}

bool TDeviceForm::PanelShown() const { return ContainerPanel()->parentWidget() != this; }
