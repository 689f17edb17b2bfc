#include "analysis/VariabilityInfo.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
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
  kLfHf, kIc, kTp, kHf, kLf, kVlf, kUlf, kHfPercent, kLfPercent, kVlfPercent, kUlfPercent,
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

// The name of the point on each pulse-wave beat that the intervals are
// measured between, as the detector places it.
const char* const kPulseFiducial = "systolic peak";

// Sums of a 32-bit step rounded back to 32 bits after each addition, as the
// scans and the band integration step their abscissae.
float Step(float x, double step) { return static_cast<float>(static_cast<double>(x) + step); }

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
  beats_.fiducial = kPulseFiducial;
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
  const double k = static_cast<double>(interval) * 20.0 + 0.5;
  if (!(k > -1.0 && k < kBins)) return 0.0f;
  return histogram_[static_cast<int>(k)];
}

double VariabilityInfo::DensityAt(double interval) const {
  if (minRate_ == 0.0 || maxRate_ == 0.0) return 0.0;
  const auto v = static_cast<float>(density_.ValueAt(interval));
  return v < 0.0f ? 0.0 : v;
}

double VariabilityInfo::PowerAt(float frequency) const {
  if (Count() < 10) return 2.0;
  const double a = spectrum_.SpectrumAt(frequency) * 0.01;
  return a * a;
}

void VariabilityInfo::Compute(int first, int last) {
  indextable::Reset(results_);
  std::fill(std::begin(histogram_), std::end(histogram_), 0.0f);

  first = std::max(first, 0);
  last = std::min(last, Count() - 1);
  if (last - first < kMinIntervals - 1) return;
  const int n = last - first + 1;
  const IntervalRecord* r = intervals_.data() + first;

  double rateSum = 0.0;
  double intervalSum = 0.0;
  minRate_ = 1000.0;
  maxRate_ = 0.0;
  for (int i = 0; i < n; ++i) {
    rateSum += r[i].rate;
    intervalSum += r[i].interval;
    minRate_ = std::min<double>(minRate_, r[i].rate);
    maxRate_ = std::max<double>(maxRate_, r[i].rate);
    const double k = static_cast<double>(r[i].interval) * 20.0 + 0.5;
    if (k > -1.0 && k < kBins) histogram_[static_cast<int>(k)] += 1.0f;
  }
  if (rateSum == 0.0) return;
  meanRate_ = rateSum / n;
  meanInterval_ = 60.0 / meanRate_;

  double xs[kBins];
  double ys[kBins];
  for (int k = 0; k < kBins; ++k) {
    xs[k] = k * 0.05;
    // Only a hand-made list can have intervals summing to 0; it gets no density
    // rather than a division by 0.
    ys[k] = intervalSum != 0.0 ? histogram_[k] / intervalSum : 0.0;
  }
  density_.SetPoints(xs, ys, kBins);

  // The whole fragment as one block of the band filter, which has no gain curve
  // and serves only for its amplitude spectrum. The block is filtered in place
  // here rather than streamed, which would first copy it into buffers three
  // times its length.
  {
    std::vector<double> values(static_cast<size_t>(n));
    std::vector<double> times(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      values[static_cast<size_t>(i)] = r[i].interval - meanInterval_;
      times[static_cast<size_t>(i)] = r[i].time;
    }
    spectrum_.Reset();
    spectrum_.FilterBlock(values.data(), times.data(), kSpectrumGrid, n);
    const int bins = spectrum_.SpectrumCount();
    if (bins > 0) {
      MFilterFFT::SpectrumEntry* s = spectrum_.Spectrum();
      s[0].amplitude = 0.0;
      for (int i = 1; i <= bins - 2; ++i) s[i].amplitude = (s[i - 1].amplitude + s[i].amplitude) / 2.0;
    }
  }

  ulf_ = vlf_ = lf_ = hf_ = 0.0;
  for (float f = 0.0f; f < 0.5; f = Step(f, 0.0003)) {
    const double p = PowerAt(f);
    if (f < 0.003)
      ulf_ += p;
    else if (f < 0.04)
      vlf_ += p;
    else if (f < 0.15)
      lf_ += p;
    else
      hf_ += p;
  }
  ulf_ *= 0.0003;
  vlf_ *= 0.0003;
  lf_ *= 0.0003;
  hf_ *= 0.0003;
  total_ = ulf_ + vlf_ + lf_ + hf_;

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
    if (std::fabs(d) > 0.05) ++large;
  }
  rmssd_ = std::sqrt(differences / (n - 1));
  pnn50_ = 100.0 * large / (n - 1);

  modeAmplitude_ = DensityAt(meanInterval_);
  if (modeAmplitude_ > 0.0) {
    // A scan that reaches its limit without the density falling to 2 % takes the
    // limit as its bound.
    lowBound_ = 0.3;
    for (float x = static_cast<float>(meanInterval_); x > 0.3; x = Step(x, -0.001)) {
      if (DensityAt(x) / modeAmplitude_ <= 0.02) {
        lowBound_ = x;
        break;
      }
    }
    highBound_ = 1.6;
    for (float x = static_cast<float>(meanInterval_); x < 1.6; x = Step(x, 0.001)) {
      if (DensityAt(x) / modeAmplitude_ <= 0.02) {
        highBound_ = x;
        break;
      }
    }
  } else {
    // No mode to measure the spread against: no bounds, rather than those of an
    // earlier fragment.
    lowBound_ = highBound_ = 0.0;
  }

  Publish();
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
  // Equal intervals leave no power to divide by: those entries are left out,
  // like the other guarded ones, rather than holding an infinity.
  if (hf_ > 0.0) {
    add(kLfHf, MVariant(lf_ / hf_));
    add(kIc, MVariant((vlf_ + lf_) / hf_));
  }
  addInt(kTp, total_ * 1000000.0);
  addInt(kHf, hf_ * 1000000.0);
  addInt(kLf, lf_ * 1000000.0);
  addInt(kVlf, vlf_ * 1000000.0);
  addInt(kUlf, ulf_ * 1000000.0);
  if (total_ > 0.0) {
    addInt(kHfPercent, hf_ / total_ * 100.0);
    addInt(kLfPercent, lf_ / total_ * 100.0);
    addInt(kVlfPercent, vlf_ / total_ * 100.0);
    addInt(kUlfPercent, ulf_ / total_ * 100.0);
  }
}
