#include "analysis/HeartRateSeries.h"

#include <algorithm>

#include "storage/PGFiles.h"

std::vector<HeartRatePoint> ReadHeartRateSeries(PGFiles& record, double from, double to) {
  std::vector<HeartRatePoint> series;
  if (!record.IsOpen() || !record.SeekTime(from)) return series;
  HeartRatePoint p;
  while (record.ReadHeartRates(&p.rate, &p.time, 1) == 1) {
    series.push_back(p);
    if (p.time > to) break;
  }
  return series;
}

HeartRateSummary SummariseHeartRate(PGFiles& record, double from, double to) {
  HeartRateSummary summary;
  const std::vector<HeartRatePoint> series = ReadHeartRateSeries(record, from, to);
  if (series.empty()) {
    if (record.IsOpen() && record.SeekTime(from)) {
      summary.minimum = summary.maximum = summary.mean = record.LastStatus().heartRate / 100.0;
    }
    return summary;
  }
  double sum = 0.0;
  summary.minimum = summary.maximum = series.front().rate;
  for (const HeartRatePoint& p : series) {
    sum += p.rate;
    summary.minimum = std::min(summary.minimum, p.rate);
    summary.maximum = std::max(summary.maximum, p.rate);
  }
  summary.count = static_cast<int>(series.size());
  summary.mean = sum / summary.count;
  return summary;
}
