// The device window: a view of the device session. Its panel is the record
// view (MainPaintBox) with the live monitor, which the session's acquisition
// feeds once the main window has opened the link; the preview box in the
// ribbon is lent to it while the link is open. What the recording workflow
// tells the user (a refused start, a recording stopped by a failed write, a
// disk about to fill) is shown once the tick that found it has returned.
// Above the record view a line tells the recording's state: the time since
// "Начать" and the record's length while it runs or pauses, what was saved
// where once it stopped (or why it stopped or did not start), brought up to
// date after every tick of the session. The session must outlive the window.
// GUI thread only.
#pragma once

#include <functional>

#include "app/LiveMonitor.h"
#include "views/base/PanelForm.h"
#include "device/DeviceSession.h"

class GraphBox;
class QLabel;

class TDeviceForm : public PanelForm {
  Q_OBJECT

public:
  explicit TDeviceForm(DeviceSession& session, QWidget* parent = nullptr);
  ~TDeviceForm() override;

  // The ribbon's preview box (null: none, as once the link is closed).
  void SetPreviewBox(QWidget* previewBox) { monitor_.SetPreviewBox(previewBox); }
  // Where the recording's messages are shown (a message box of the main window).
  void SetInform(std::function<void(const QString&)> inform) { inform_ = std::move(inform); }

  LiveMonitor& Monitor() { return monitor_; }
  GraphBox* MainPaintBox() const { return paintBox_; }
  // The recording's line (RecStatusLabel) brought up to date at once.
  void UpdateRecordingStatus();

private:
  // Whether the panel is shown in the main window rather than sitting here.
  bool PanelShown() const;

  DeviceSession& session_;
  LiveMonitor monitor_;
  GraphBox* paintBox_;
  std::function<void(const QString&)> inform_;
  QLabel* status_ = nullptr;
  int seenState_ = kRecordingIdle;  // the recording state the last update saw
  double startedMicro_ = 0.0;       // when the recording left idle
  MString recordingPath_;           // the file being recorded into
  MString stoppedPath_;             // the file of the last stopped recording
  double stoppedLength_ = 0.0;      // and its length, seconds
};
