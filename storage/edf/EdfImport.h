// Reading the pulse wave of an EDF or EDF+ file, and turning a file written by
// our own EDF+ export back into a record. The header is checked by our own code
// (EdfHeader.h) and the data records are read by it: a damaged file (cut
// short, a data record with broken annotations) keeps every intact data
// record, with a warning saying how many were left out, where a library that
// checks the file whole would refuse it. Failures are false results with a
// message naming what is wrong; nothing is written then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "core/MString.h"
#include "storage/edf/EdfHeader.h"

// A stretch of samples without a gap.
struct EdfStretch {
  int64_t first = 0;   // index of its first sample
  int64_t count = 0;
  double onset = 0.0;  // seconds from the start of the file
};

struct EdfPulse {
  EdfHeader header;
  size_t signal = 0;     // the pulse-wave signal, index into header.signals
  double rate = 0.0;     // its samples per second
  bool ownFile = false;  // written by our export: the digital values are stored samples
  int64_t startTime = 0; // seconds since 1970 UTC (the header holds local time)
  std::string patientName;
  std::vector<int16_t> digital;  // the samples of every stretch, one after another
  std::vector<EdfStretch> stretches;
  std::vector<EdfAnnotation> annotations;
  // Own files: the heart rate (digital, beats per minute x 100) of each data
  // record and the record's onset.
  std::vector<int16_t> heartRate;
  std::vector<double> recordOnsets;
  int64_t recordsRead = 0;
  // What a damaged file lost, for the user (Russian); empty for a sound file.
  std::string warning;

  // A sample in the unit's range -1 ... 1: the signal's digital range mapped
  // onto it, as the unit's own 10-bit range is (the physical orientation kept).
  double Normalised(int16_t digital) const;
};

// Pulse-wave signals slower than this are rates, not waves.
constexpr double kEdfMinPulseRate = 20.0;
// At most this many samples of the pulse-wave signal are read.
constexpr int64_t kEdfMaxSamples = 60000000;

// Reads the pulse-wave signal of the file at `path`: the one labelled `label`
// (compared without case; empty: the only signal at kEdfMinPulseRate or more
// whose label or transducer says pleth, PPG or pulse). Samples after a
// "Recording ends" annotation (in own files also after "Pause" and "Fragment
// ends", which end the data of the export's padded last data records) are
// left out.
bool ReadEdfPulse(const MString& path, const std::string& label, EdfPulse* out, Failure* why);

// Writes an own file back as a record: the samples as they were stored, a time
// mark at every stretch so that the pauses show again in the wall-clock time,
// the heart rate and gain settings in a status entry every 200 ms, and the
// properties "RecordStartT" and "PatName". False (and the record removed)
// when it cannot be written.
bool WriteEdfRecord(const EdfPulse& edf, const MString& path, int64_t* samplesWritten, Failure* why);
