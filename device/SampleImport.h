// Turning a pulse-wave recording of another device or a public data set into a
// record, as if it had come live: the values of one column of a text or CSV
// file, resampled to 100 per second, mapped to signal units by value x scale +
// offset, cleaned by the live rejection filter, with the live heart-rate
// estimate in a status entry every 200 ms of record time and time marks as the
// record file writes them. Pure parsing
// and resampling are separate so that they can be tested alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MString.h"

// Fields are separated by commas, semicolons, tabs or blanks; numbers use a
// point. Blank lines and lines starting with '#' are skipped, and so is the
// first other line when the chosen column does not hold a number there (a
// header). Any other line must hold a finite number in the column.
struct SampleTextError {
  int line = 0;         // 1-based line of the file
  std::string message;  // what is wrong, without the line number
};

// False (values untouched, error filled) at the first bad line, or when the
// column is below 1 or the text holds no value.
bool ParseSampleText(const std::string& text, int column, std::vector<double>* values, SampleTextError* error);

// The values at 100 per second from values taken `rate` times a second, by
// linear interpolation; above 100 per second they are first averaged over the
// input samples of one output period, so that what lies beyond the new
// Nyquist frequency does not fold back. Empty for a rate that is not positive
// and finite or an empty input.
std::vector<double> ResampleTo100(const std::vector<double>& values, double rate);

struct ImportResult {
  long long samplesWritten = 0;
  int statusEntries = 0;
  double lastHeartRate = 0.0;
  bool ok = false;
  std::string error;
};

// Writes the signal (signal units, 100 per second) as a new record at `path`,
// with "RecordStartT" = wallStart and the wall clock of the time marks running
// from wallStart with the record time.
ImportResult WriteImportedRecord(const std::vector<double>& signal, const MString& path, std::int64_t wallStart);
