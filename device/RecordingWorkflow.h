// The recording workflow without its dialogs: the process-wide recording state
// (1 idle, 2 paused, 3 recording), the record clock `recordTime`, the current
// record path, and the commands "Новая", "Начать", "Пауза" and "Стоп" over the
// one record file object. The command layer runs the save dialog and the
// confirmation box and adds a created file to the recent list.
//
// Failures: a record that cannot be created, or a disk without room for a
// minute of recording, refuses "Начать"; the first failed write stops the
// recording. Either way the user is told through the notify hook (the window
// shows a message box, the command line prints it), the event log gets the
// same line, and Failure() keeps it. GUI thread only.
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
  // Bytes the user may still write in the folder that holds `path`; -1 when
  // unknown (nothing is then refused or warned of). Null means statvfs.
  using FreeSpace = std::function<std::int64_t(const MString& path)>;
  // A message for the user (Russian, whole sentences).
  using Notify = std::function<void(const MString& text)>;

  // Before a record has a rate of its own: a record takes about 300 bytes a
  // second (samples, their chunk headers, five status entries, a time mark
  // every 3 s).
  static constexpr double kNominalBytesPerSecond = 512.0;
  // "Начать" wants room for this much recording; less left while recording
  // is warned of once.
  static constexpr double kSpaceSeconds = 60.0;
  // What a start wants beyond that minute: room to spare.
  static constexpr std::int64_t kSpaceMargin = 1048576;
  // What the close of a recording still needs beyond the samples: the last
  // property chunk and a block or two of the file system's. The minute left is
  // counted beyond it.
  static constexpr std::int64_t kCloseReserve = 16384;
  // Record time between two looks at the free space.
  static constexpr double kSpaceCheckSeconds = 5.0;

  // The record object is shared and must outlive the workflow.
  explicit RecordingWorkflow(PGFiles& record, WallClock wallClock = nullptr, FreeSpace freeSpace = nullptr);
  RecordingWorkflow(const RecordingWorkflow&) = delete;
  RecordingWorkflow& operator=(const RecordingWorkflow&) = delete;

  void SetNotify(Notify notify) { notify_ = std::move(notify); }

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
  // (the caller adds it to the recent list); false empties the current path
  // and tells the user why ("Файл записи не создан: <reason>."). The state
  // does not change.
  bool NewFile(const MString& path);
  // "Начать" asks "Ранее сделанная запись будет удалена. Продолжить?" first when
  // more than 5 s were recorded or the record object's last time mark lies
  // beyond 5 s.
  bool StartNeedsConfirmation() const;
  // "Начать", confirmed: record time 0, the file created anew at the current
  // path, "RecordStartT" set and written to the disk, state recording. Refused
  // (false, state idle, the user told "Запись не начата: <reason>.") when the
  // disk has no room for a minute of recording (then before the file is
  // touched), or the file cannot be created or written.
  bool Start();
  // "Пауза": recording <-> paused; nothing happens while idle.
  void Pause();
  // "Стоп": idle, and the record file closed with its properties. When the
  // close cannot write out the last samples, the user is told as for any
  // failed write.
  void Stop();
  // Leaving the recording side (open, view, a recent item): idle and closed.
  void Leave();
  // "Close the record file": Close, then current time 0, start and end time -1
  // and the properties cleared. False when changed properties could not be
  // saved (the record object logged it). A recording whose last samples cannot
  // be written out at the close is reported as a stopped one.
  bool CloseRecord();

  // The acquisition's report after each write into the record while
  // recording. A failed write stops the recording: state idle, the record
  // closed (what reached the file stays readable), and the user told
  // "Запись остановлена: <reason>. Сохранено <hh:mm:ss>.". Otherwise the free
  // space is looked at every few seconds of record time, and the user warned
  // once when less than a minute of recording at the record's own rate is
  // left. False when the recording stopped.
  bool Written(bool ok);
  // The last refusal or stop, as the user was told it; empty while none.
  // Cleared by the next Start.
  const MString& Failure() const { return failure_; }

  // "Запись остановлена: <reason>. Сохранено <hh:mm:ss>." for a write that
  // failed with `errnoValue` after `keptSeconds` of record time reached the file.
  static MString StoppedText(int errnoValue, double keptSeconds);
  // The warning of a disk about to fill.
  static MString LowSpaceText();

private:
  void Tell(const MString& text);
  bool CloseRecording(bool recording);
  bool Refuse(const MString& reason);
  // Bytes the disk must still take: a minute of recording at `bytesPerSecond`
  // and `beyond`.
  static std::int64_t RoomFor(double bytesPerSecond, std::int64_t beyond);

  PGFiles& record_;
  WallClock wallClock_;
  FreeSpace freeSpace_;
  Notify notify_;
  int state_ = kRecordingIdle;
  double recordTime_ = 0.0;
  MString currentPath_;
  MString failure_;
  double spaceCheckedAt_ = 0.0;
  bool spaceWarned_ = false;
};
