// What the event log says about the recording: its start (with the file), a
// pause (with the length so far), the resumption and the stop (with the file
// and the length recorded), one line each, found by comparing the recording
// state with the one seen last. The device's exchange lines, about ten a
// second, would bury these; the log view can hide those (app/LogForm.h).
// GUI thread only; appends through LogAppend.
#pragma once

#include "core/MString.h"

// The line for the change from state `from` to state `to` (RecordingState
// values), or an empty text when there is nothing to say.
MString RecordingLogLine(int from, int to, const MString& path, double seconds);

class RecordingLog {
public:
  // Logs the change since the last call, if any. The first call only takes
  // the state in.
  void Check(int state, const MString& path, double seconds);

private:
  int state_ = 0;
};
