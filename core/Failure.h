// The one shape of a failure whose reason a user sees (an export, an import, a
// file read or written, a device transfer):
//
//   bool Op(..., Failure* why);
//
// true on success, with *why untouched; false with *why filled. `why` may be
// null when the caller needs only the answer. The message is the reason as
// the program shows it, in the words a form or a command prints after its own
// opening ("Не удалось записать файл EDF+: " + message); `error` is the errno
// of the system call that failed, for a caller that tells the kinds apart; a
// reason about a place in a text input names its line and column. Failures
// that nobody is shown (a background exchange, a best-effort clean-up) go to
// the event log instead.
#pragma once

#include <string>

#include "core/MString.h"

struct Failure {
  MString message;  // the reason, for the user; never empty once filled
  int error = 0;    // errno of the failed system call; 0 when none failed
  // Where in a text input the reason lies: the 1-based line (0: not about a
  // line, -1: the input could not be read), the 1-based column of a bad value
  // (0: not about a value) and the number of fields of that line.
  int line = 0;
  int column = 0;
  int columns = 0;

  // The message as UTF-8, for a command's standard error or a log line.
  std::string Text() const { return message.Utf8(); }
};

// Fills *why (when given) with `message` and `error`, and returns false, so
// that a failing step reads `return Fail(why, ...);`.
inline bool Fail(Failure* why, const MString& message, int error = 0) {
  if (why != nullptr) {
    why->message = message;
    why->error = error;
  }
  return false;
}
inline bool Fail(Failure* why, const std::string& utf8, int error = 0) {
  return Fail(why, MString::FromUtf8(utf8), error);
}
inline bool Fail(Failure* why, const char* utf8, int error = 0) { return Fail(why, MString::FromUtf8(utf8), error); }
