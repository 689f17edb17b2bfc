// The record automation object: lets another program open a record file, learn
// its length, move to a time and read the pulse-wave samples and the stored
// heart rate from there. It works on the program's one record object, and the
// read position is shared with the program's viewers. GUI thread only. A null
// out pointer yields E_POINTER before anything happens.
//
// A client never takes the record from under the user: while the program
// records (or is paused, or has a new record ready, or waits for the user's
// answer) OpenFile is refused with KAVENOR_E_RECORDING and ErrorDescription()
// says why; the recording goes on untouched. A file that does not open as a
// record with a time range leaves everything as it was. A record that does
// open becomes the program's current record (SetOpen).
//
// Names and numbers come from another program and are checked like any
// outside input: a relative name and a position that is not a finite number
// give E_INVALIDARG and change nothing. Only regular files are opened, and only
// for reading. A record that the program is recording into is not read from
// (GoToPos and ReadSamples give E_FAIL): reading moves the clock its writing
// goes by.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "automation/HResult.h"
#include "core/MString.h"

class PGFiles;

// Why the program does not let a client open a record now.
enum class OpenRefusal {
  kNone,       // it may
  kRecording,  // a recording runs
  kPaused,     // a recording is paused
  kNewRecord,  // "Новая" made a file that "Начать" will record into
  kBusy,       // a dialog waits for the user (its answer may act on the current record)
};

class TCoRecordImpl {
public:
  static constexpr std::int32_t kMaxSamples = 10000;

  // `record` must outlive the object.
  explicit TCoRecordImpl(PGFiles& record);

  // Asked first by every OpenFile; null means always kNone.
  void SetOpenRefusal(std::function<OpenRefusal()> hook) { refusal_ = std::move(hook); }
  // Makes a file that was found to be a record the program's current record
  // in every view, with the record object open on it; true when it is. Null
  // opens the record object alone.
  void SetOpen(std::function<bool(const MString&)> hook) { open_ = std::move(hook); }

  // Opens the file read-only, reading from its start. RetIsOk 1 when it holds
  // two time marks at different record times; 0 (S_OK) when it is not there,
  // not a regular file or not such a record, and then nothing changes.
  // KAVENOR_E_RECORDING when the program refuses (see above).
  HRESULT OpenFile(const MString& InFileName, std::int32_t* RetIsOk);
  // End time - start time in seconds; 0 with no record open.
  HRESULT GetLength(float* RetLength);
  // Moves reading to InPos seconds after the start; RetPos is the position
  // actually reached (a whole number of sampling periods after a time mark).
  HRESULT GoToPos(float InPos, float* RetPos);
  // The read position in seconds after the start; 0 with no record open.
  HRESULT GetPos(float* RetPos);
  // Up to InCount samples (limited to 1 ... 10,000) from the read position on,
  // which moves past them; each is the signal value x 1,000 truncated toward
  // zero. Shorter at the end of the record, down to empty.
  HRESULT ReadSamples(std::int32_t InCount, std::vector<std::int32_t>* RetData);
  // The heart rate of the status most recently passed (stored value / 100).
  HRESULT GetHeartRate(float* RetHR);

  // A signal value as a client gets it: x 1,000, truncated toward zero. Values
  // that stand for a whole number (0.123 from a stored 1230) give that number
  // although the double may lie a hair below it.
  static std::int32_t ClientSample(double value);

  // Why the last refused OpenFile was refused: Russian, then English.
  const MString& ErrorDescription() const { return errorDescription_; }
  static MString RefusalText(OpenRefusal refusal);

private:
  float Position() const;

  PGFiles& record_;
  std::function<OpenRefusal()> refusal_;
  std::function<bool(const MString&)> open_;
  MString errorDescription_;
  std::vector<double> values_;
  std::vector<double> times_;
};
