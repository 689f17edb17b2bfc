#include "analysis/VariabilityInfo.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "analysis/BeatCorrection.h"
#include "analysis/IndexTable.h"
#include "analysis/PulseBeatDetector.h"
#include "storage/PGFiles.h"

namespace {

constexpr int kReadBatch = 20;
// Batches between two progress reports: about 10 s of record at 100 samples/s.
constexpr int kProgressBatches = 50;

// Display texts of the variability table, in table order: name, norm,
// description.
struct EntryText {
  const char16_t* name;
  const char16_t* norm;
  const char16_t* description;
};

enum Entry {
  kMeanRate, kDispersion, kSdnn, kCv, kRmssd, kPnn50, kAmo, kMo, kMxDMn, kMxRMn, kSi,
  kLfHf, kIc, kTp, kHfPower, kLfPower, kVlfPower, kUlfPower, kHfPercent, kLfPercent, kVlfPercent, kUlfPercent,
  kEntryCount
};

const EntryText kEntries[kEntryCount] = {
    {u"<ЧСС(HR)>, уд/мин", u"55-85", u"Частота сердечных сокращений, средняя по фрагменту"},
    {u"Дисперсия(D), мс^2", u"-", u""},
    {u"СКО(SDNN), мс", u"30–100", u"Среднеквадратичное отклонение"},
    {u"КВ(CV), %", u"3–9", u"Коэффициент вариации"},
    {u"RMSSD, мс", u"20–50", u"Квадратный корень из суммы квадратов разности величин последовательных пар интервалов"},
    {u"PNN50, %", u"5–30", u"Доля пар последовательных интервалов, различающихся более, чем на 50 мс"},
    {u"Amo", u"-", u"Амплитуда моды распределения вероятности интервалов"},
    {u"Mo, мс", u"700–1100", u"Мода"},
    {u"MxDMn, мс", u"200–400", u"Вариационный размах"},
    {u"MxRMn", u"1,3–1,7", u"Отношение максимального значения длительности сердечного цикла к минимальному"},
    {u"ИН(SI), о.е.", u"50–150", u"Индекс напряжения регуляторных систем (стресс-индекс)"},
    {u"ИВВ=LF/HF", u"-", u"Индекс вагосимпатического взаимодействия"},
    {u"ИЦ(IC)=(VLF+LF)/HF", u"-", u"Индекс централизации"},
    {u"TP, мс^2", u"-", u"Total power – суммарная мощность спектра ВСР, полученного с помощью БПФ (быстрого преобразования Фурье)"},
    {u"HF, мс^2", u"-", u"Суммарная мощность в диапазоне высоких частот (0,4 – 0,15 Гц)"},
    {u"LF, мс^2", u"-", u"Суммарная мощность в диапазоне низких частот (0,15 – 0,04 Гц)"},
    {u"VLF, мс^2", u"-", u"Суммарная мощность в диапазоне очень низких частот (0,04 – 0,015 Гц)"},
    {u"ULF, мс^2", u"-", u"Суммарная мощность в диапазоне ультра низких частот (меньше 0,015 Гц)"},
    {u"HF, %", u"-", u"Мощность спектра в частотном диапазоне HF в процентном отношении ко всему диапазону"},
    {u"LF, %", u"-", u"Мощность спектра в частотном диапазоне LF в процентном отношении ко всему диапазону"},
    {u"VLF, %", u"-", u"Мощность спектра в частотном диапазоне VLF в процентном отношении ко всему диапазону"},
    {u"ULF, %", u"-", u"Мощность спектра в частотном диапазоне ULF в процентном соотношении ко всему диапазону"},
};

// A variance below this (s^2; a deviation under 1 us) is the rounding of the
// 32-bit intervals and of the mean subtracted from them, not variation: equal
// intervals get no power at all rather than a quotient of rounding noise.
constexpr double kRoundingVariance = 1e-12;

const char16_t* const kBandNames[VariabilityInfo::kBandCount] = {u"ULF", u"VLF", u"LF", u"HF"};

// A length of time as the user reads it: "45 с", "2 мин", "1 мин 30 с".
MString Duration(double seconds) {
  const int64_t whole = std::isfinite(seconds) && seconds > 0.0 ? static_cast<int64_t>(seconds) : 0;
  const int64_t minutes = whole / 60;
  const int64_t rest = whole % 60;
  if (minutes == 0) return MString::FromInt64(rest) + u" с";
  MString text = MString::FromInt64(minutes) + u" мин";
  if (rest != 0) text += MString(u" ") + MString::FromInt64(rest) + u" с";
  return text;
}

// Sums of a 32-bit step rounded back to 32 bits after each addition, as the
// scans and the band integration step their abscissae.
float Step(float x, double step) { return static_cast<float>(static_cast<double>(x) + step); }

constexpr double kPi = 3.14159265358979323846;
// Half the rate of a heart beating 300/min, Hz: the highest top of HF.
constexpr double kHighestBandTop = 2.5;

// The deviations of the intervals from the mean interval at their times, for
// the spline, which needs times that increase: a beat at or before the one
// kept last, or a value that is not finite, is passed over.
void DeviationSeries(const IntervalRecord* r, int n, double meanInterval, std::vector<double>* times,
                     std::vector<double>* values) {
  times->reserve(static_cast<size_t>(n));
  values->reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = r[i].time;
    const double v = static_cast<double>(r[i].interval) - meanInterval;
    if (!std::isfinite(t) || !std::isfinite(v) || (!times->empty() && !(t > times->back()))) continue;
    times->push_back(t);
    values->push_back(v);
  }
}

// The natural cubic spline through a series (at least two points), read at
// abscissae that only increase: the grid walks forward through the beats, so
// the spline is evaluated here piece by piece rather than searched for each
// grid point.
class SplineWalk {
public:
  SplineWalk(const std::vector<double>& times, const std::vector<double>& values)
      : times_(times), values_(values), points_(static_cast<int>(times.size())) {
    spline_.SetPoints(times.data(), values.data(), points_);
  }

  double At(double x) {
    while (piece_ < points_ - 2 && times_[static_cast<size_t>(piece_) + 1] < x) ++piece_;
    const size_t lo = static_cast<size_t>(piece_);
    const double h = times_[lo + 1] - times_[lo];
    const double a = (times_[lo + 1] - x) / h;
    const double b = 1.0 - a;
    return a * values_[lo] + b * values_[lo + 1] +
           ((a * a * a - a) * spline_.SecondDerivative(piece_) +
            (b * b * b - b) * spline_.SecondDerivative(piece_ + 1)) *
               h * h / 6.0;
  }

private:
  const std::vector<double>& times_;
  const std::vector<double>& values_;
  const int points_;
  Spliner spline_;
  int piece_ = 0;
};

// The Hann window of the spectrum's grid, made once.
const std::vector<double>& HannWindow() {
  constexpr int N = VariabilityInfo::kSpectrumGrid;
  static const std::vector<double> hann = [] {
    std::vector<double> w(static_cast<size_t>(N));
    for (int m = 0; m < N; ++m) w[static_cast<size_t>(m)] = 0.5 - 0.5 * std::cos(2.0 * kPi * m / (N - 1));
    return w;
  }();
  return hann;
}

}  // namespace

VariabilityInfo::VariabilityInfo() { indextable::Reset(results_); }

const char* const VariabilityInfo::kRateFiducial = "upward threshold crossing";

void VariabilityInfo::Clear() {
  intervals_.clear();
  beats_ = BeatList();
  beatsFound_ = 0;
  intervalsRejected_ = 0;
}

void VariabilityInfo::TakeBeats(VariabilityInfo& from) {
  if (&from == this) return;
  intervals_ = std::move(from.intervals_);
  beats_ = std::move(from.beats_);
  source_ = from.source_;
  correction_ = from.correction_;
  beatsFound_ = from.beatsFound_;
  intervalsRejected_ = from.intervalsRejected_;
  from.Clear();
}

BeatCounts VariabilityInfo::CountBeats(double from, double to) const {
  BeatCounts counts;
  const auto begin = std::lower_bound(beats_.beats.begin(), beats_.beats.end(), from,
                                      [](const Beat& b, double t) { return b.fiducialTime < t; });
  for (auto b = begin; b != beats_.beats.end() && b->fiducialTime <= to; ++b) {
    ++counts.byStatus[static_cast<size_t>(b->status)];
    ++counts.total;
  }
  counts.corrected = counts.Of(BeatStatus::Ectopic) + counts.Of(BeatStatus::Missed) + counts.Of(BeatStatus::Extra);
  return counts;
}

IntervalRecord* VariabilityInfo::AddInterval() {
  intervals_.push_back(IntervalRecord{0.0f, 0.0f, 0.0f});
  return &intervals_.back();
}

IntervalRecord VariabilityInfo::IntervalAt(int index) const {
  if (intervals_.empty()) return IntervalRecord{0.0f, 0.0f, 0.0f};
  index = std::clamp(index, 0, Count() - 1);
  return intervals_[static_cast<size_t>(index)];
}

int VariabilityInfo::IndexAtTime(float time) const {
  const auto it = std::lower_bound(intervals_.begin(), intervals_.end(), time,
                                   [](const IntervalRecord& r, float t) { return r.time < t; });
  if (it == intervals_.end()) return Count() - 1;
  return static_cast<int>(it - intervals_.begin());
}

bool VariabilityInfo::ExtractBeats(PGFiles& record, BeatSource source, CorrectionMode correction,
                                   const Progress& progress) {
  Clear();
  source_ = source;
  correction_ = source == BeatSource::Pulse ? correction : CorrectionMode::None;
  if (!record.IsOpen() || record.FirstMarkTime() < 0) return false;
  const bool done = source == BeatSource::Pulse ? ExtractPulseBeats(record, progress)
                                                : ExtractRateBeats(record, progress);
  if (!done) Clear();
  return done;
}

// The part of the record read up to `time`, for a progress report.
static double PartRead(const PGFiles& record, double time) {
  const double first = record.FirstMarkTime();
  const double span = record.EndTime() - first;
  return span > 0 ? std::clamp((time - first) / span, 0.0, 1.0) : 0.0;
}

bool VariabilityInfo::ExtractPulseBeats(PGFiles& record, const Progress& progress) {
  if (!record.SeekFirstMark()) return false;
  // Finding the beats costs more than reading the record, and the two
  // overlap: the detector works through one block on a thread of its own
  // while the next block is read. Where no thread can be started, it works
  // in line.
  PulseBeatDetector detector;
  constexpr int kBatch = 1 << 16;
  struct Block {
    std::vector<double> values = std::vector<double>(kBatch);
    std::vector<double> times = std::vector<double>(kBatch);
  } blocks[2];
  std::future<void> pending;
  const auto wait = [&pending] {
    if (pending.valid()) pending.get();
  };
  for (int current = 0;; current ^= 1) {
    Block& block = blocks[current];
    const int n = record.ReadSamples(block.values.data(), block.times.data(), kBatch);
    if (n <= 0) break;
    if (progress && !progress(PartRead(record, block.times[n - 1]))) {
      wait();
      return false;
    }
    wait();
    const auto feed = [&detector, &block, n] { detector.Feed(block.times.data(), block.values.data(), n); };
    try {
      pending = std::async(std::launch::async, feed);
    } catch (const std::system_error&) {
      feed();
    }
  }
  wait();
  detector.Finish();
  const std::vector<DetectedBeat> detected = detector.Detected();
  beatsFound_ = static_cast<int>(detected.size());
  beats_ = CorrectBeats(detected, detector.Spans(), correction_);
  beats_.fiducial = PulseBeatDetector::kFiducialName;
  // Beats in time order, whatever order the correction left them in, so that
  // a fragment is a contiguous run.
  std::stable_sort(beats_.beats.begin(), beats_.beats.end(),
                   [](const Beat& a, const Beat& b) { return a.fiducialTime < b.fiducialTime; });
  KeptIntervals();
  return true;
}

void VariabilityInfo::UseBeats(BeatList beats, BeatSource source, CorrectionMode correction) {
  Clear();
  source_ = source;
  correction_ = correction;
  beats_ = std::move(beats);
  std::stable_sort(beats_.beats.begin(), beats_.beats.end(),
                   [](const Beat& a, const Beat& b) { return a.fiducialTime < b.fiducialTime; });
  beatsFound_ = static_cast<int>(beats_.beats.size());
  KeptIntervals();
}

void VariabilityInfo::KeptIntervals() {
  intervals_.clear();
  intervalsRejected_ = 0;
  for (Beat& b : beats_.beats) {
    if (!IsKept(b.status) || !std::isfinite(b.interval)) continue;
    if (!(b.interval >= kMinInterval && b.interval <= kMaxInterval)) {
      // What no heart does between two kept beats: a beat the detector
      // missed or found twice that nothing corrected. Left out of the figures,
      // and shown as such.
      b.interval = std::numeric_limits<double>::quiet_NaN();
      ++intervalsRejected_;
      continue;
    }
    intervals_.push_back(IntervalRecord{static_cast<float>(b.fiducialTime), static_cast<float>(60.0 / b.interval),
                                        static_cast<float>(b.interval)});
  }
}

bool VariabilityInfo::ExtractRateBeats(PGFiles& record, const Progress& progress) {
  // Whatever status the record object read before belongs to an earlier reading:
  // the rate starts at 0 and becomes the stored one once this pass has gone past
  // a status entry. A held entry that this pass reads again is recognised by its
  // time once reading has reached it.
  const PGStatus held = record.LastStatus();
  const double startMs = record.FirstMarkTime() * 1000.0;
  if (!record.SeekFirstMark()) return false;

  BeatExtractor extractor;
  bool passed = false;
  double values[kReadBatch];
  double times[kReadBatch];
  for (int batch = 0;; ++batch) {
    const int n = record.ReadSamples(values, times, kReadBatch);
    if (n <= 0) break;
    if (progress && batch % kProgressBatches == 0 && !progress(PartRead(record, times[n - 1]))) return false;
    const PGStatus& status = record.LastStatus();
    if (!passed) {
      passed = !(status == held) ||
               (status.recordTime > startMs && times[n - 1] * 1000.0 >= status.recordTime);
    }
    const double rate = passed ? status.heartRate / 100.0 : 0.0;
    for (int i = 0; i < n; ++i) {
      IntervalRecord beat;
      if (extractor.Feed(times[i], values[i], rate, &beat)) {
        intervals_.push_back(beat);
        // The crossing's own time, not its 32-bit copy; the interval is the
        // stored rate's, as the figures use it.
        Beat b;
        b.time = b.fiducialTime = times[i];
        b.interval = 60.0 / rate;
        beats_.beats.push_back(b);
      }
    }
  }
  beats_.fiducial = kRateFiducial;
  beatsFound_ = Count();
  return true;
}

float VariabilityInfo::HistogramAt(float interval) const {
  const int bin = BinOf(interval);
  return bin >= 0 ? histogram_[bin] : 0.0f;
}

double VariabilityInfo::DensityAt(double interval) const {
  if (minRate_ == 0.0 || maxRate_ == 0.0) return 0.0;
  const auto v = static_cast<float>(density_.ValueAt(interval));
  return v < 0.0f ? 0.0 : v;
}

double VariabilityInfo::PowerAt(float frequency) const {
  if (Count() < 10) return 2.0;
  if (psd_.empty() || !(psdStep_ > 0.0) || !(frequency >= 0.0f)) return 0.0;
  const double pos = frequency / psdStep_;
  const auto last = static_cast<double>(psd_.size() - 1);
  if (pos > last) return 0.0;
  const auto k = static_cast<size_t>(pos);
  if (k + 1 >= psd_.size()) return psd_.back();
  return psd_[k] + (psd_[k + 1] - psd_[k]) * (pos - static_cast<double>(k));
}

int VariabilityInfo::BinOf(double interval) {
  const double k = interval * kBinsPerSecond + 0.5;
  return k > -1.0 && k < kBins ? static_cast<int>(k) : -1;
}

void VariabilityInfo::Compute(int first, int last) {
  indextable::Reset(results_);
  std::fill(std::begin(histogram_), std::end(histogram_), 0.0f);

  first = std::max(first, 0);
  last = std::min(last, Count() - 1);
  if (last - first < kMinIntervals - 1) return;
  const int n = last - first + 1;
  const IntervalRecord* r = intervals_.data() + first;

  double intervalSum = 0.0;
  if (!CountIntervals(r, n, &intervalSum)) return;
  FitDensity(intervalSum);
  ComputeSpectrum(r, n);
  SumBands();
  MeasureLength(r, n);
  ComputeDeviations(r, n);
  FindRange();
  Publish();
}

bool VariabilityInfo::CountIntervals(const IntervalRecord* r, int n, double* intervalSum) {
  double rateSum = 0.0;
  double sum = 0.0;
  minRate_ = 1000.0;
  maxRate_ = 0.0;
  for (int i = 0; i < n; ++i) {
    rateSum += r[i].rate;
    sum += r[i].interval;
    minRate_ = std::min<double>(minRate_, r[i].rate);
    maxRate_ = std::max<double>(maxRate_, r[i].rate);
    const int bin = BinOf(r[i].interval);
    if (bin >= 0) histogram_[bin] += 1.0f;
  }
  *intervalSum = sum;
  if (rateSum == 0.0) return false;
  meanRate_ = rateSum / n;
  // The mean interval is the one of the mean rate (the harmonic mean of the
  // intervals, a little below their arithmetic mean), as the table's Mo and
  // every deviation below have always taken it.
  meanInterval_ = 60.0 / meanRate_;
  return true;
}

void VariabilityInfo::FitDensity(double intervalSum) {
  double xs[kBins];
  double ys[kBins];
  for (int k = 0; k < kBins; ++k) {
    xs[k] = k * kBinWidth;
    // Only a hand-made list can have intervals summing to 0; it gets no density
    // rather than a division by 0.
    ys[k] = intervalSum != 0.0 ? histogram_[k] / intervalSum : 0.0;
  }
  density_.SetPoints(xs, ys, kBins);
}

void VariabilityInfo::SumBands() {
  ulf_ = vlf_ = lf_ = hf_ = 0.0;
  // HF ends at kBandTop or at half the mean rate, whichever is higher (see
  // BandTop), but no higher than the spectrum reaches, nor than half the rate
  // of a heart beating 300/min (kHighestBandTop).
  bandTop_ = std::min(0.5 / meanInterval_, std::min(kHighestBandTop, (kSpectrumGrid / 2 - 1) * psdStep_));
  if (!(bandTop_ > kBandTop)) bandTop_ = kBandTop;
  // The rectangle rule on the 32-bit steps of kBandStep (see there).
  for (float f = 0.0f; f < bandTop_; f = Step(f, kBandStep)) {
    const double p = PowerAt(f);
    if (f < kUlfVlfEdge)
      ulf_ += p;
    else if (f < kVlfLfEdge)
      vlf_ += p;
    else if (f < kLfHfEdge)
      lf_ += p;
    else
      hf_ += p;
  }
  ulf_ *= kBandStep;
  vlf_ *= kBandStep;
  lf_ *= kBandStep;
  hf_ *= kBandStep;
  total_ = ulf_ + vlf_ + lf_ + hf_;
}

void VariabilityInfo::MeasureLength(const IntervalRecord* r, int n) {
  // A fragment marked as so many seconds holds its beats only to within one
  // interval of its ends, so one mean interval short of a band's minimum
  // still counts.
  fragmentSeconds_ = (static_cast<double>(r[n - 1].time) - r[0].time) + meanInterval_;
  for (int b = 0; b < kBandCount; ++b) measured_[b] = fragmentSeconds_ + meanInterval_ >= kMinSeconds[b];
}

void VariabilityInfo::ComputeDeviations(const IntervalRecord* r, int n) {
  double squares = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = r[i].interval - meanInterval_;
    squares += d * d;
  }
  dispersion_ = squares / n;
  double differences = 0.0;
  int large = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double d = static_cast<double>(r[i].interval) - r[i + 1].interval;
    differences += d * d;
    if (std::fabs(d) > kNn50) ++large;
  }
  rmssd_ = std::sqrt(differences / (n - 1));
  pnn50_ = 100.0 * large / (n - 1);
}

void VariabilityInfo::FindRange() {
  modeAmplitude_ = DensityAt(meanInterval_);
  if (modeAmplitude_ > 0.0) {
    // A scan that reaches its limit without the density falling to
    // kRangeShare takes the limit as its bound.
    lowBound_ = kRangeLow;
    for (float x = static_cast<float>(meanInterval_); x > kRangeLow; x = Step(x, -kRangeStep)) {
      if (DensityAt(x) / modeAmplitude_ <= kRangeShare) {
        lowBound_ = x;
        break;
      }
    }
    highBound_ = kRangeHigh;
    for (float x = static_cast<float>(meanInterval_); x < kRangeHigh; x = Step(x, kRangeStep)) {
      if (DensityAt(x) / modeAmplitude_ <= kRangeShare) {
        highBound_ = x;
        break;
      }
    }
  } else {
    // No mode to measure the spread against: no bounds, rather than those of an
    // earlier fragment.
    lowBound_ = highBound_ = 0.0;
  }
}

// The power spectral density of the intervals first ... last (r, n), their
// mean interval subtracted, in s^2/Hz, one-sided:
//  1. The series is resampled onto the 4096-point grid through a natural
//     cubic spline (Task Force 1996: cubic spline interpolation of the
//     tachogram). A straight line between beats, as before, keeps only 0.77
//     of a 0.25 Hz rhythm's power at 75 beats/min and 2/3 of beat-to-beat
//     noise; the spline's own, smaller loss is divided out in step 6.
//  2. A fragment of more than kBlockBeats intervals is cut into equal blocks
//     of beats (Bartlett), each with its own grid, whose densities are
//     averaged.
//  3. Each block's mean and least-squares line are taken out and the rest is
//     tapered with a Hann window (Harris, Proc IEEE 1978; 66:51-83), so that
//     slow power no longer leaks into LF through the sidelobes of the
//     rectangular window, nor through the jump between the block's ends.
//  4. Each block's density is scaled by Parseval's theorem (AddBlockDensity)
//     so that its bins sum to the block's variance.
//  5. The variance of the blocks' lines and of their means is slower than the
//     first bin and is added to it.
//  6. The spline's gain is divided out up to half the mean heart rate
//     (DivideOutSplineGain).
//  7. Bin 0 stays empty and the bins are smoothed (SmoothSpectrum).
void VariabilityInfo::ComputeSpectrum(const IntervalRecord* r, int n) {
  constexpr int N = kSpectrumGrid;
  psd_.assign(N / 2, 0.0);
  psdStep_ = 0.0;

  std::vector<double> times;
  std::vector<double> values;
  DeviationSeries(r, n, meanInterval_, &times, &values);
  if (times.size() < 2) return;
  const double span = times.back() - times.front();
  // As many blocks as kBlockBeats beats each need, each an equal share of the
  // span: counted by beats rather than by time, so that a long gap between
  // the beats costs no more blocks than the beats need.
  const int blocks = (static_cast<int>(times.size()) - 2) / kBlockBeats + 1;
  const double blockSpan = span / blocks;
  const double step = blockSpan / (N - 1);
  if (!(step > 0.0) || !std::isfinite(step)) return;
  psdStep_ = 1.0 / (N * step);

  SplineWalk spline(times, values);
  work_.assign(2 * static_cast<size_t>(N), 0.0);
  std::vector<double> grid(static_cast<size_t>(N));
  double meanSum = 0.0;
  double meanSquares = 0.0;
  double slow = 0.0;  // the variance of the blocks' means and trends
  for (int b = 0; b < blocks; ++b) {
    const double start = times.front() + b * blockSpan;
    double sum = 0.0;
    for (int m = 0; m < N; ++m) {
      grid[static_cast<size_t>(m)] = spline.At(start + m * step);
      sum += grid[static_cast<size_t>(m)];
    }
    const double mean = sum / N;
    const double trend = AddBlockDensity(grid, mean, blocks);
    if (std::isfinite(trend)) slow += trend / blocks;
    meanSum += mean;
    meanSquares += mean * mean;
  }
  const double meanOfMeans = meanSum / blocks;
  slow += meanSquares / blocks - meanOfMeans * meanOfMeans;
  if (slow > kRoundingVariance && std::isfinite(slow)) psd_[1] += slow / psdStep_;

  DivideOutSplineGain();
  SmoothSpectrum();
}

// One block's share of the density, added to psd_, from its grid and the
// grid's mean; gives the variance of the block's straight-line trend. The
// mean and the trend are taken out before the taper, which would keep only a
// quarter of a trend's variance; both are slower than the block's first bin,
// and the caller adds them there.
// The scaling is Parseval's theorem on the grid of N points, step dt: for
// deviations x_m with variance V = sum x_m^2 / N and transform X_k,
// sum_m x_m^2 = sum_k |X_k|^2 / N, so V = (2 / N^2) sum_{k=1}^{N/2-1} |X_k|^2
// (plus the Nyquist bin). A density P_k with bins df = 1/(N dt) apart and
// sum P_k df = V is then P_k = 2 |X_k|^2 dt / N. The taper takes power away
// (on average to mean(w^2) = 3/8); the tapered bins Z_k are scaled to give the
// block's V back exactly:
//   P_k = V |Z_k|^2 / (sum_{j=1}^{N/2-1} |Z_j|^2) / df,
// and each of the equal blocks adds 1 / blocks of that. With dt = T / (N - 1)
// for a span T, P_k = 2 T |X_k|^2 / N^2 nearly. (The earlier figure,
// (0.01 |X_k|)^2, is 0.0001 N^2 / (2 T) = 839 s / T times that: right only for
// spans near 14 minutes, about 6.5 after its smoothing of amplitudes, and
// wrong in proportion to 1 / T elsewhere.)
double VariabilityInfo::AddBlockDensity(const std::vector<double>& grid, double mean, int blocks) {
  constexpr int N = kSpectrumGrid;
  const std::vector<double>& hann = HannWindow();
  const double centre = (N - 1) / 2.0;
  double slopeSum = 0.0;
  double spreadSum = 0.0;
  for (int m = 0; m < N; ++m) {
    slopeSum += (m - centre) * (grid[static_cast<size_t>(m)] - mean);
    spreadSum += (m - centre) * (m - centre);
  }
  const double slope = slopeSum / spreadSum;
  double squares = 0.0;
  for (int m = 0; m < N; ++m) {
    const double x = grid[static_cast<size_t>(m)] - mean - slope * (m - centre);
    squares += x * x;
    work_[2 * static_cast<size_t>(m)] = hann[static_cast<size_t>(m)] * x;
    work_[2 * static_cast<size_t>(m) + 1] = 0.0;
  }
  MFilterFFT::Transform(work_.data(), N);
  double tapered = 0.0;
  for (int k = 1; k < N / 2; ++k) tapered += work_[2 * k] * work_[2 * k] + work_[2 * k + 1] * work_[2 * k + 1];
  const double variance = squares / N;
  if (variance > kRoundingVariance && tapered > 0.0 && std::isfinite(tapered) && std::isfinite(variance)) {
    const double scale = variance / tapered / psdStep_ / blocks;
    for (int k = 1; k < N / 2; ++k)
      psd_[static_cast<size_t>(k)] += scale * (work_[2 * k] * work_[2 * k] + work_[2 * k + 1] * work_[2 * k + 1]);
  }
  return slope * slope * spreadSum / N;
}

// The spline passes a rhythm sampled by beats at a rate fs with the gain
// H(u) = sinc^4(u) * 3 / (2 + cos(2 pi u)), u = f / fs (the cardinal cubic
// spline; Unser, IEEE Signal Process Mag 1999; 16(6):22-38): 0.996 at
// u = 0.2, 0.49 at half the rate. Its loss is given back up to half the mean
// rate, where the beats' own band ends; above that lie the spline's images,
// which no band counts. The slow variance added to bin 1 is divided too, by
// a squared gain within 0.1 % of 1 for a block of ten beats or more (0.9996
// at u = 0.1).
void VariabilityInfo::DivideOutSplineGain() {
  for (int k = 1; k < kSpectrumGrid / 2; ++k) {
    const double u = k * psdStep_ * meanInterval_;
    if (!(u < 0.5)) break;
    const double sinc = std::sin(kPi * u) / (kPi * u);
    const double gain = sinc * sinc * sinc * sinc * 3.0 / (2.0 + std::cos(2.0 * kPi * u));
    psd_[static_cast<size_t>(k)] /= gain * gain;
  }
}

// Bin 0 is the level of the series, the mean interval, which is no
// variability. Here it receives nothing (the fragment's mean interval, each
// block's mean and trend are taken out, and their variance goes to bin 1);
// it is kept at 0 as the earlier amplitude spectrum had it zeroed, where it
// held what was left of the mean: the grid of that spectrum, resampled
// evenly in time, weighted each interval by its length, and the mean taken
// off was the one of the rates, so the grid's mean was not 0. PowerAt thus
// rises from 0 at 0 Hz to bin 1.
// The smoothing is the one the analysis has always applied, now to the power
// rather than to the amplitudes: the periodogram of one block scatters about
// the true density by as much as the density itself, whatever the block's
// length (each bin is chi-squared with two degrees of freedom: Bartlett MS,
// Nature 1948; 161:686-687), and a mean over neighbouring bins trades
// resolution for steadiness. It is a running mean with the bin below as
// already smoothed, so the weights of a bin's power halve bin by bin upwards
// (1/2, 1/4, ...): the sum is kept, less the tail that would pass beyond bin
// N/2 - 2 (bin N/2 - 1 keeps its own), and a narrow peak's centre moves one
// bin (psdStep_) up.
void VariabilityInfo::SmoothSpectrum() {
  psd_[0] = 0.0;
  for (int i = 1; i <= kSpectrumGrid / 2 - 2; ++i)
    psd_[static_cast<size_t>(i)] = (psd_[static_cast<size_t>(i - 1)] + psd_[static_cast<size_t>(i)]) / 2.0;
}

void VariabilityInfo::Publish() {
  using indextable::Trunc;
  const auto add = [this](Entry e, const MVariant& value) {
    indextable::Add(results_, kEntries[e].name, value, kEntries[e].norm, kEntries[e].description);
  };
  const auto addInt = [&add](Entry e, double value) { add(e, MVariant(Trunc(value))); };
  const double sd = std::sqrt(dispersion_);
  const double spread = highBound_ - lowBound_;

  add(kMeanRate, MVariant(meanRate_));
  addInt(kDispersion, dispersion_ * 1000000.0);
  addInt(kSdnn, sd * 1000.0);
  addInt(kCv, sd / meanInterval_ * 100.0);
  addInt(kRmssd, rmssd_ * 1000.0);
  addInt(kPnn50, pnn50_);
  add(kAmo, MVariant(modeAmplitude_));
  addInt(kMo, meanInterval_ * 1000.0);
  addInt(kMxDMn, spread * 1000.0);
  if (lowBound_ > 0.0) add(kMxRMn, MVariant(highBound_ / lowBound_));
  if (highBound_ > lowBound_ && meanInterval_ > 0.0)
    addInt(kSi, modeAmplitude_ / (2.0 * meanInterval_ * spread) * 100.0);
  // A band the fragment is too short for, and every figure that needs it,
  // shows kMissing and why; so does a quotient with nothing to divide by
  // (equal intervals), rather than an infinity or an entry left out.
  const auto missing = [this](Entry e, const MString& reason) {
    indextable::AddMissing(results_, kEntries[e].name, reason, kEntries[e].norm, kEntries[e].description);
  };
  // The reason for the first band of `needs` the fragment is too short for;
  // empty when it is long enough for all of them.
  const auto tooShort = [this](std::initializer_list<Band> needs) {
    for (Band b : needs)
      if (!measured_[b])
        return MString(u"Для ") + kBandNames[b] + u" нужен фрагмент не короче " +
               Duration(std::ceil(kMinSeconds[b] / 60.0) * 60.0) + u" (этот " + Duration(fragmentSeconds_) + u")";
    return MString();
  };
  const auto quotient = [&](Entry e, std::initializer_list<Band> needs, double numerator, double denominator,
                            const char16_t* zero) {
    const MString reason = tooShort(needs);
    if (!reason.IsEmpty())
      missing(e, reason);
    else if (denominator > 0.0)
      add(e, MVariant(numerator / denominator));
    else
      missing(e, zero);
  };
  quotient(kLfHf, {kLf, kHf}, lf_, hf_, u"Мощность HF равна 0");
  quotient(kIc, {kVlf, kLf, kHf}, vlf_ + lf_, hf_, u"Мощность HF равна 0");
  addInt(kTp, total_ * 1000000.0);
  const struct {
    Entry power, percent;
    Band band;
    double value;
  } bands[] = {{kHfPower, kHfPercent, kHf, hf_},
               {kLfPower, kLfPercent, kLf, lf_},
               {kVlfPower, kVlfPercent, kVlf, vlf_},
               {kUlfPower, kUlfPercent, kUlf, ulf_}};
  for (const auto& b : bands) {
    const MString reason = tooShort({b.band});
    if (reason.IsEmpty())
      addInt(b.power, b.value * 1000000.0);
    else
      missing(b.power, reason);
  }
  for (const auto& b : bands) {
    const MString reason = tooShort({b.band});
    if (!reason.IsEmpty())
      missing(b.percent, reason);
    else if (total_ > 0.0)
      addInt(b.percent, b.value / total_ * 100.0);
    else
      missing(b.percent, u"Суммарная мощность спектра равна 0");
  }
}
