// The recording workflow without its dialogs: the process-wide recording state
// (1 idle, 2 paused, 3 recording), the record clock `recordTime`, the current
// record path, and the commands "Новая", "Начать", "Пауза" and "Стоп" over the
// one record file object. The command layer runs the save dialog and the
// confirmation box and adds a created file to the recent list. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/MString.h"

class PGFiles;

enum RecordingState : int { kRecordingIdle = 1, kRecordingPaused = 2, kRecordingActive = 3 };

class RecordingWorkflow {
public:
  // Seconds since 1970-01-01 UTC; null means the system's time.
  using WallClock = std::function<std::int64_t()>;

  // The record object is shared and must outlive the workflow.
  explicit RecordingWorkflow(PGFiles& record, WallClock wallClock = nullptr);
  RecordingWorkflow(const RecordingWorkflow&) = delete;
  RecordingWorkflow& operator=(const RecordingWorkflow&) = delete;

  int State() const { return state_; }
  bool IsRecording() const { return state_ == kRecordingActive; }
  // Time of the next sample to record, seconds from the start of the recording;
  // the acquisition advances it by 0.01 s per recorded sample.
  double RecordTime() const { return recordTime_; }
  void SetRecordTime(double seconds) { recordTime_ = seconds; }
  const MString& CurrentPath() const { return currentPath_; }
  void SetCurrentPath(const MString& path) { currentPath_ = path; }
  PGFiles& Record() { return record_; }

  // "Новая" with the file the save dialog chose: closes the record file (its
  // properties written), record time 0, creates the file. True when created
  // (the caller adds it to the recent list); false empties the current path.
  // The state does not change.
  bool NewFile(const MString& path);
  // "Начать" asks "Ранее сделанная запись будет удалена. Продолжить?" first when
  // more than 5 s were recorded or the record object's last time mark lies
  // beyond 5 s.
  bool StartNeedsConfirmation() const;
  // "Начать", confirmed: record time 0, the file created anew at the current
  // path, "RecordStartT" set, state recording. A file that cannot be created
  // leaves nothing stored, but the state still becomes recording.
  void Start();
  // "Пауза": recording <-> paused; nothing happens while idle.
  void Pause();
  // "Стоп": idle, and the record file closed with its properties.
  void Stop();
  // Leaving the recording side (open, view, a recent item): idle and closed.
  void Leave();
  // "Close the record file": Close, then current time 0, start and end time -1
  // and the properties cleared. False when changed properties could not be
  // saved (the record object logged it).
  bool CloseRecord();

private:
  PGFiles& record_;
  WallClock wallClock_;
  int state_ = kRecordingIdle;
  double recordTime_ = 0.0;
  MString currentPath_;
};
