// The fixed part of an EDF or EDF+ file and the time-stamped annotation lists
// (TALs) of its annotation signals, read and checked by our own code: the
// header is checked against the size of the file before EDFlib sees the file,
// so that a damaged file is refused with a message that names what is wrong,
// and the data records of a discontinuous file (which EDFlib does not read)
// are located from it. Pure functions: bytes in, a struct out, the output
// untouched on failure, the reason in a Failure (core/Failure.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Failure.h"

struct EdfSignalHeader {
  std::string label;       // blanks at the end removed
  std::string transducer;
  std::string dimension;
  std::string prefilter;
  double physicalMin = 0.0;
  double physicalMax = 0.0;
  int digitalMin = 0;
  int digitalMax = 0;
  int samplesPerRecord = 0;
  bool annotations = false;   // an "EDF Annotations" signal of EDF+
  int64_t offsetInRecord = 0;  // bytes from the start of a data record

  // Physical value of a digital one, by the two ranges.
  double Physical(int digital) const;
};

struct EdfHeader {
  bool plus = false;           // EDF+ (reserved field "EDF+C" or "EDF+D")
  bool discontinuous = false;  // EDF+D
  std::string patient;         // the 80-character fields, trailing blanks removed
  std::string recording;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t headerBytes = 0;
  int64_t records = 0;         // as the header promises them
  int64_t recordsInFile = 0;   // the whole data records the file holds: fewer when it is cut short
  std::string damage;          // what is wrong with a file that can still be read; empty when nothing
  double recordSeconds = 0.0;
  int64_t recordBytes = 0;     // bytes of one data record, all signals
  std::vector<EdfSignalHeader> signals;

  // EDF+ patient subfields: "code sex birthdate name additional"; the name with
  // its underscores turned back into blanks ("X" means unknown: empty). For a
  // plain EDF file the whole patient field.
  std::string PatientName() const;
  // The equipment subfield of an EDF+ recording field; empty for plain EDF.
  std::string Equipment() const;
  // Samples per second of a signal; 0 when the record duration is 0.
  double Rate(size_t signal) const;
};

// At most this many signals (as EDFlib).
constexpr int kEdfMaxSignals = 640;

// Checks the header in `data` (the first `size` bytes of a file of `fileSize`
// bytes): the fields are numbers where numbers belong, the header size matches
// the number of signals, every ordinary signal has samples and sensible
// ranges, and the data records fill the file exactly. False with *why
// saying what is wrong. With `acceptCutShort` (a reader that keeps what it
// can), a file cut short, holding fewer whole data records than promised but
// at least one, is accepted with recordsInFile below records and `damage`
// saying so; a writer checking its own file leaves it false.
bool ParseEdfHeader(const uint8_t* data, size_t size, uint64_t fileSize, EdfHeader* out, Failure* why,
                    bool acceptCutShort = false);

struct EdfAnnotation {
  double onset = 0.0;      // seconds from the start of the file
  double duration = -1.0;  // seconds; -1 when not given
  std::string text;        // UTF-8
};

// Onsets and durations of annotations beyond this many seconds (over three
// centuries, past the whole range of EDF dates) are damage, never a time.
constexpr double kEdfMaxSeconds = 1e10;

// The TALs of one annotation signal of one data record, their annotations
// appended to `out`. With `recordOnset` (the first annotation signal) the first
// TAL must keep the time (an onset with no text): its onset goes there. False
// for bytes that are not TALs, or whose onsets or durations lie beyond
// kEdfMaxSeconds.
bool ParseEdfTals(const uint8_t* data, size_t size, double* recordOnset, std::vector<EdfAnnotation>* out, Failure* why);
