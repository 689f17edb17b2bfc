// The record automation object: lets another program open a record file, learn
// its length, move to a time and read the pulse-wave samples and the stored
// heart rate from there. It works on the program's one record object, so
// opening here closes whatever the program had open, and the read position is
// shared with the program's viewers. GUI thread only. A null out pointer
// yields E_POINTER before anything happens.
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

class TCoRecordImpl {
public:
  static constexpr std::int32_t kMaxSamples = 10000;

  // `record` must outlive the object.
  explicit TCoRecordImpl(PGFiles& record);

  // Runs before a file is opened: the program leaves what it was doing with
  // the record object (a recording stops and is closed with its properties).
  void SetBeforeOpen(std::function<void()> hook) { beforeOpen_ = std::move(hook); }
  // Runs after a file was opened (whatever it holds), with its name: the
  // program's viewer may show it.
  void SetOpened(std::function<void(const MString&)> hook) { opened_ = std::move(hook); }

  // Opens the file read-only. RetIsOk 1 when it opened and holds two time
  // marks at different record times, else 0 (S_OK either way; a file that is
  // not there or not a regular file leaves no record open).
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

private:
  float Position() const;

  PGFiles& record_;
  std::function<void()> beforeOpen_;
  std::function<void(const MString&)> opened_;
  std::vector<double> values_;
  std::vector<double> times_;
};
