// The device window: the acquisition with its render timer (20 ms) and system
// timer (500 ms), the live monitor, the one record file object and the
// recording workflow. Its panel is the record view (MainPaintBox). The main
// window attaches the transport and the ribbon's preview box when it is first
// shown and detaches them when it closes. A record still open when the window
// is destroyed is closed with its properties. What the recording workflow
// tells the user (a refused start, a recording stopped by a failed write, a
// disk about to fill) is shown once the timer handler that found it has
// returned. Above the record view a line tells the recording's state: the time
// since "Начать" and the record's length while it runs or pauses, what was
// saved where once it stopped (or why it stopped or did not start). GUI thread
// only.
#pragma once

#include <functional>
#include <memory>

#include "app/LiveMonitor.h"
#include "views/base/PanelForm.h"
#include "device/DeviceAcquisition.h"
#include "device/RecordingWorkflow.h"
#include "storage/PGFiles.h"

class MClock;
class MJvUSB;
class GraphBox;
class QLabel;
class QTimer;

class TDeviceForm : public PanelForm {
  Q_OBJECT

public:
  static constexpr int kRenderMs = 20;
  static constexpr int kSystemMs = 500;

  // `clock` paces the acquisition and the graphs; `wallClock` (seconds since
  // 1970, null: the system's) dates the records. The clock must outlive the window.
  TDeviceForm(MClock& clock, std::function<std::int64_t()> wallClock, QWidget* parent = nullptr);
  ~TDeviceForm() override;

  void Attach(MJvUSB* transport, QWidget* previewBox);
  void Detach();
  // Where the recording's messages are shown (a message box of the main window).
  void SetInform(std::function<void(const QString&)> inform) { inform_ = std::move(inform); }

  // The timer handlers.
  void RenderTick();
  void SystemTick();

  DeviceAcquisition& Acquisition() { return acquisition_; }
  RecordingWorkflow& Recording() { return recording_; }
  PGFiles& Record() { return record_; }
  LiveMonitor& Monitor() { return monitor_; }
  GraphBox* MainPaintBox() const { return paintBox_; }
  QTimer* RenderTimer() const { return renderTimer_; }
  QTimer* SystemTimer() const { return systemTimer_; }
  // Whether the panel is shown in the main window rather than sitting here.
  bool PanelShown() const;
  // The recording's line (RecStatusLabel), brought up to date by each tick.
  QLabel* RecordingStatus() const { return status_; }
  void UpdateRecordingStatus();

private:
  PGFiles record_;
  RecordingWorkflow recording_;
  DeviceAcquisition acquisition_;
  LiveMonitor monitor_;
  GraphBox* paintBox_;
  QTimer* renderTimer_;
  QTimer* systemTimer_;
  std::function<void(const QString&)> inform_;
  MClock& clock_;
  QLabel* status_ = nullptr;
  int seenState_ = kRecordingIdle;  // the recording state the last update saw
  double startedMicro_ = 0.0;       // when the recording left idle
  MString recordingPath_;           // the file being recorded into
  MString stoppedPath_;             // the file of the last stopped recording
  double stoppedLength_ = 0.0;      // and its length, seconds
};
