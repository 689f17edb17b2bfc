// What the interface timer decides twice a second, without a window: which
// device and recording commands are enabled, and the window title. GUI-free.
#pragma once

#include "core/MString.h"

struct InterfaceInputs {
  bool connected = false;       // the transport has a unit
  bool recordOpen = false;      // the record file object holds an open file
  MString currentPath;          // the current record path
  int recordingState = 1;       // 1 idle, 2 paused, 3 recording
};

struct InterfaceEnables {
  bool disconnect = false;  // "Отключить"
  bool connect = false;     // "Подключить"
  bool newFile = false;     // "Новая"
  bool exportText = false;  // "Экспорт в текст"
  bool start = false;       // "Начать"
  bool stop = false;        // "Стоп"
  bool pause = false;       // "Пауза"
  bool pauseDown = false;   // "Пауза" shown pressed: the recording is paused
};

InterfaceEnables InterfaceEnablesFor(const InterfaceInputs& in);

// The file name of a path: what follows its last "/".
MString FileNameOf(const MString& path);

// The title for a current record path: base caption + " - " + the file name;
// empty for an empty path (the title then stays as it is).
MString TitleFor(const MString& baseCaption, const MString& path);

// Whole seconds as "hh:mm:ss" (negative as 0).
MString DurationText(double seconds);

// The device panel's line about the recording: while recording or paused, the
// time since "Начать" (pauses included) and the length of the record (the
// signal recorded); once stopped, what was saved where (`stoppedPath`, empty
// while nothing was stopped since the program started: no line).
MString RecordingStatusText(int recordingState, double elapsedSeconds, double recordedSeconds,
                            const MString& stoppedPath);
