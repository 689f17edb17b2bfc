// The heart rate a record stored while it was made, read back as a series of
// (time, rate) in file order, and the figures of a fragment's series. Moves the
// record's read position. No lock: one thread, like the record itself.
#pragma once

#include <vector>

class PGFiles;

struct HeartRatePoint {
  double time;  // seconds on the record clock
  double rate;  // beats per minute
};

struct HeartRateSummary {
  int count = 0;  // entries read
  double minimum = 0.0;
  double maximum = 0.0;
  double mean = 0.0;
};

// Seeks to `from` and reads the status entries from there, one at a time, up to
// and including the first whose time lies after `to`. Empty for a record that is
// not open.
std::vector<HeartRatePoint> ReadHeartRateSeries(PGFiles& record, double from, double to);

// Smallest, largest and mean rate of ReadHeartRateSeries(record, from, to); when
// there is no entry, all three are the rate stored at the position `from`.
HeartRateSummary SummariseHeartRate(PGFiles& record, double from, double to);
