#include "app/DeviceForm.h"

#include <QTimer>
#include <QVBoxLayout>

#include "app/PaintBox.h"
#include "app/QtText.h"

TDeviceForm::TDeviceForm(MClock& clock, std::function<std::int64_t()> wallClock, QWidget* parent)
    : PanelForm(QStringLiteral("DeviceForm"), parent),
      record_(wallClock),
      recording_(record_, wallClock),
      acquisition_(clock),
      monitor_(clock, recording_) {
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
  paintBox_ = new PaintBox(ContainerPanel());
  paintBox_->setObjectName(QStringLiteral("MainPaintBox"));
  layout->addWidget(paintBox_);
  paintBox_->SetPainter([this](QPainter& painter) { monitor_.PaintRecord(painter); });
  paintBox_->SetResized([this] { monitor_.RecordBoxResized(); });
  monitor_.SetRecordBox(paintBox_);
  monitor_.SetPanelShown([this] { return PanelShown(); });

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

void TDeviceForm::RenderTick() { acquisition_.RenderTimerTick(); }

void TDeviceForm::SystemTick() { acquisition_.SystemTimerTick(); }

bool TDeviceForm::PanelShown() const { return ContainerPanel()->parentWidget() != this; }
