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

// A line that holds a comma or a semicolon has its fields separated by those
// only (blanks inside a field belong to it, as in "2016-11-24 13:58:58.081");
// other lines by tabs, or else by blanks. Fields are trimmed and may be
// enclosed in double quotes; numbers use a point. Blank lines and lines
// starting with '#' are skipped, and so is the first other line when the
// chosen column holds no number there (a header). Any other line must hold a
// finite number within the range of a double in the column; "nan", "inf" and
// "1e999" are errors wherever they stand.
struct SampleTextError {
  int line = 0;         // 1-based line of the file
  std::string message;  // what is wrong, without the line number
};

// False (values untouched, error filled) at the first bad line, or when the
// column is below 1 or the text holds no value.
bool ParseSampleText(const std::string& text, int column, std::vector<double>* values, SampleTextError* error);

// The 1-based column whose header (the first line that is neither blank nor a
// comment) reads exactly `name`; 0, with the error filled, when there is none.
int FindSampleColumn(const std::string& text, const std::string& name, SampleTextError* error);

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
