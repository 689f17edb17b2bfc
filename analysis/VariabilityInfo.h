// Heart-rate variability of a record: the interval series of its beats (built by
// ExtractBeats from the stored pulse wave and heart rate) and, for a fragment
// given as a range of interval indexes, the statistical, histogram, scatter and
// spectral indexes, published as an index table (analysis/IndexTable.h). The
// point queries (HistogramAt, DensityAt, PowerAt) read what the last Compute
// left. No lock: one thread. Failures leave the table empty; nothing throws.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "analysis/BeatExtractor.h"
#include "analysis/BeatList.h"
#include "analysis/MFilterFFT.h"
#include "analysis/Spliner.h"
#include "core/MVariant.h"

class PGFiles;

// Where the intervals come from. Pulse (the program's default everywhere): the
// individual beats found on the stored wave (analysis/PulseBeatDetector.h),
// checked against the spans that cannot hold beats and, by default, corrected
// for ectopic, missed and extra beats (analysis/BeatCorrection.h); each
// interval is the time between the fiducial points of two successive kept
// beats. Rate: one beat per upward crossing of the stored wave, its interval 60
// / the heart rate stored at that moment; that rate is the live estimator's
// smoothed one, so it hides most of the beat-to-beat variation, and it is kept
// for comparison with records analysed before.
enum class BeatSource { Rate, Pulse };

// How many beats of a fragment had each status, and how many of them the
// correction changed (ectopic, missed and extra beats).
struct BeatCounts {
  // Above this share of corrected beats the figures are not to be trusted
  // without a look at the record.
  static constexpr double kCorrectedShareWarning = 0.05;

  std::array<int, kBeatStatusCount> byStatus{};
  int total = 0;  // every beat of the fragment, whatever its status
  int corrected = 0;

  int Of(BeatStatus s) const { return byStatus[static_cast<size_t>(s)]; }
  double CorrectedShare() const { return total > 0 ? static_cast<double>(corrected) / total : 0.0; }
  bool TooManyCorrected() const { return CorrectedShare() > kCorrectedShareWarning; }
};

class VariabilityInfo {
public:
  static constexpr int kSpectrumGrid = 4096;
  static constexpr int kMinIntervals = 11;  // a fragment needs at least this many

  // The interval histogram: kBins bins kBinWidth (0.05 s) wide, bin k centred
  // on k * kBinWidth, so that its last bin ends at 1.975 s; the bin of an
  // interval is trunc(interval * kBinsPerSecond + 0.5) (BinOf).
  static constexpr int kBins = 40;
  static constexpr double kBinsPerSecond = 20.0;
  static constexpr double kBinWidth = 1.0 / kBinsPerSecond;
  // The bin of an interval of `interval` seconds; -1 outside 0 ... kBins - 1
  // (and for a value that is not a number).
  static int BinOf(double interval);
  // The variation range (MxDMn) is where the smoothed density stays above
  // kRangeShare of the mode amplitude, searched from the mean interval in
  // steps of kRangeStep seconds, no further than kRangeLow ... kRangeHigh
  // seconds (200 ... 37.5 per minute), which the views' histogram spans too.
  static constexpr double kRangeLow = 0.3;
  static constexpr double kRangeHigh = 1.6;
  static constexpr double kRangeShare = 0.02;
  static constexpr double kRangeStep = 0.001;
  // pNN50 counts successive intervals differing by more than this, seconds.
  static constexpr double kNn50 = 0.05;

  // The spectral bands as the analysis sums them, Hz: ULF below kUlfVlfEdge,
  // VLF below kVlfLfEdge, LF below kLfHfEdge, HF up to kBandTop or, when the
  // heart beats faster than 60/min, up to half the mean rate (BandTop), each
  // the integral of PowerAt in steps of kBandStep. The edges are the Task
  // Force's (ESC and NASPE, Circulation 1996; 93:1043-1065: ULF up to 0.003,
  // VLF 0.003-0.04, LF 0.04-0.15, HF 0.15-0.4 Hz) except HF's top: the
  // program's HF has always reached 0.5 Hz, which counts breathing at 24-30
  // per minute in HF rather than in no band at all, and keeps its figures
  // comparable with those of records analysed before. (The table's
  // descriptions name 0.015 and 0.4 Hz; the sums have always used these
  // edges.) The step is a tenth of the lowest edge: ULF, the narrowest band,
  // is summed at eleven points (the steps are 32-bit), and each band edge is
  // met to within one step. It is finer than
  // the spectrum's own bins (about 1 / the span of a block, psdStep_) for
  // blocks up to 1 / kBandStep = 55 min: every fragment whose heart beats at
  // 37 per minute or faster (kBlockBeats beats in 55 min), so the sum follows
  // PowerAt's straight lines between the bins rather than skipping bins.
  static constexpr double kUlfVlfEdge = 0.003;
  static constexpr double kVlfLfEdge = 0.04;
  static constexpr double kLfHfEdge = 0.15;
  static constexpr double kBandTop = 0.5;
  static constexpr double kBandStep = 0.0003;
  enum Band { kUlf, kVlf, kLf, kHf, kBandCount };
  // The shortest fragment, seconds, whose spectrum the band's power may be read
  // from. HF, LF and VLF as the Task Force of the ESC and NASPE (Circulation
  // 1996; 93:1043-1065) gives them: about 1 min for HF (ten periods of its
  // lower edge 0.15 Hz), about 2 min for LF, 5 min for VLF (shorter VLF is "a
  // dubious measure"). ULF has no lower edge to count periods of, so the same
  // ten periods are counted of the only edge it has, 0.003 Hz: 3333 s, about
  // 56 min (the Task Force reports ULF from 24-hour recordings only).
  static constexpr double kMinSeconds[kBandCount] = {10.0 / kUlfVlfEdge, 300.0, 120.0, 60.0};
  // The spectrum of a fragment of more than this many intervals is the mean of
  // the spectra of equal blocks of about that many or fewer (Bartlett): the
  // 4096-point grid then keeps at least two points per beat, so the beats'
  // own band (up to half the heart rate) and HF stay below the grid's Nyquist
  // frequency instead of folding onto VLF.
  static constexpr int kBlockBeats = kSpectrumGrid / 2;

  VariabilityInfo();
  VariabilityInfo(const VariabilityInfo&) = delete;
  VariabilityInfo& operator=(const VariabilityInfo&) = delete;

  // Empties the interval list and the beat list.
  void Clear();
  // Takes over the result of an extraction done by another object (on another
  // thread): the interval list, the beat list and what it reports below;
  // `from` is left cleared.
  void TakeBeats(VariabilityInfo& from);
  // Appends a zeroed record and returns it; valid until the list changes again.
  IntervalRecord* AddInterval();
  int Count() const { return static_cast<int>(intervals_.size()); }
  // The record at the index limited to 0 ... Count() - 1; a zeroed record when
  // the list is empty.
  IntervalRecord IntervalAt(int index) const;
  const std::vector<IntervalRecord>& Intervals() const { return intervals_; }
  // The first interval whose time is at or after `time`; Count() - 1 when
  // there is none (so -1 for an empty list).
  int IndexAtTime(float time) const;

  // Rebuilds the beat list and the interval list from the whole of an opened
  // record, from the chosen source: with Rate every beat marked where the
  // record holds a non-zero heart rate; with Pulse every beat found on the wave,
  // with its status, and an interval for each kept beat that follows another
  // kept one in the same usable stretch. The interval list holds one record a
  // kept beat with an interval: its fiducial time, 60 / the interval, the
  // interval; intervals outside kMinInterval ... kMaxInterval are left out of
  // it (and shown as none in the beat list) and counted. The correction applies
  // to Pulse only: the stored rate's intervals are not measured between beats,
  // so there is nothing to correct, and Correction() then says None. The
  // record's read position ends up at its end. False (and empty lists) for a
  // record that is not open or has no time marks. `progress`, when given,
  // hears the part of the record read so far (0 ... 1) every few seconds of
  // record (with Pulse every few minutes: the wave is read in large blocks,
  // each searched for beats on a thread of its own while the next is read);
  // answering false stops the extraction, which then leaves empty lists and
  // gives false.
  using Progress = std::function<bool(double done)>;
  static constexpr double kMinInterval = 0.25;  // seconds: 240 per minute
  static constexpr double kMaxInterval = 2.0;   // seconds: 30 per minute
  // The fiducial of the stored-rate beats.
  static const char* const kRateFiducial;
  bool ExtractBeats(PGFiles& record, BeatSource source = BeatSource::Pulse,
                    CorrectionMode correction = CorrectionMode::Auto, const Progress& progress = Progress());

  // Takes a beat list made elsewhere (by the correction from a detector's
  // beats, or as the user edited it) in place of an extraction: the interval
  // list is built from its kept beats as ExtractBeats builds it, BeatsFound()
  // counts its beats.
  void UseBeats(BeatList beats, BeatSource source, CorrectionMode correction);

  // What the last ExtractBeats used and found: the beats it marked (with Rate
  // the same as Count(); with Pulse every beat the detector found) and the
  // intervals of kept beats it left out as implausible (always 0 with Rate).
  // Clear() sets both to 0.
  BeatSource Source() const { return source_; }
  CorrectionMode Correction() const { return correction_; }
  int BeatsFound() const { return beatsFound_; }
  int IntervalsRejected() const { return intervalsRejected_; }
  // Every beat of the record with its status, the unusable spans and the name
  // of the fiducial point the intervals are measured between.
  const BeatList& Beats() const { return beats_; }
  const std::string& Fiducial() const { return beats_.fiducial; }
  // The beats whose fiducial time lies in from ... to (inclusive), by status.
  BeatCounts CountBeats(double from, double to) const;

  // Analyses the intervals first ... last (inclusive, limited to the list) and
  // rebuilds the results. Fewer than kMinIntervals, or rates summing to 0, leave
  // the results empty and every other figure as it was.
  void Compute(int first, int last);

  // Interval count of the histogram bin of `interval` seconds; 0 outside the bins.
  float HistogramAt(float interval) const;
  // The smoothed probability density at `interval` seconds (counts per second of
  // fragment), never negative; 0 before any analysis.
  double DensityAt(double interval) const;
  // The power spectral density of the last fragment at a frequency (Hz), s^2/Hz,
  // one-sided, so that its integral from 0 to the grid's top frequency is the
  // variance of the resampled intervals (see Compute); 0 outside the spectrum;
  // 2.0 while the list holds fewer than 10 intervals.
  double PowerAt(float frequency) const;
  // Whether the last fragment was long enough for the band (kMinSeconds); the
  // table shows a band the fragment is too short for as indextable::kMissing,
  // with the reason.
  bool BandMeasured(Band band) const { return measured_[band]; }
  // The last fragment's length, seconds: its beats' span and one mean interval.
  double FragmentSeconds() const { return fragmentSeconds_; }
  // The top of HF for the last fragment, Hz: kBandTop, or half the mean heart
  // rate when that is higher. Beats sample the rhythms that modulate them, so
  // their intervals vary at frequencies up to half their rate; a child's
  // breathing at 30-60/min, and so its HF power, lies above 0.5 Hz, and the
  // bands would otherwise leave that part of the variance out of TP.
  double BandTop() const { return bandTop_; }

  // The variability index table.
  const MVarArray& Results() const { return results_; }
  MVarArray& Results() { return results_; }

  double MeanRate() const { return meanRate_; }
  double MinRate() const { return minRate_; }
  double MaxRate() const { return maxRate_; }
  double MeanInterval() const { return meanInterval_; }
  double Dispersion() const { return dispersion_; }
  double LowBound() const { return lowBound_; }
  double HighBound() const { return highBound_; }
  double ModeAmplitude() const { return modeAmplitude_; }
  double Rmssd() const { return rmssd_; }
  double Pnn50() const { return pnn50_; }
  double Ulf() const { return ulf_; }
  double Vlf() const { return vlf_; }
  double Lf() const { return lf_; }
  double Hf() const { return hf_; }
  double Total() const { return total_; }

private:
  // The steps of Compute over the intervals r[0] ... r[n - 1], in order; each
  // reads what the ones before it left.
  // The rates' mean and extremes, the histogram and the intervals' sum;
  // false, the mean as it was, when the rates sum to 0.
  bool CountIntervals(const IntervalRecord* r, int n, double* intervalSum);
  void FitDensity(double intervalSum);  // the histogram's smoothed density
  void ComputeSpectrum(const IntervalRecord* r, int n);
  void SumBands();
  void MeasureLength(const IntervalRecord* r, int n);      // which bands it is long enough for
  void ComputeDeviations(const IntervalRecord* r, int n);  // dispersion, RMSSD, pNN50
  void FindRange();                                        // the mode amplitude and the variation range
  void Publish();
  // The steps of ComputeSpectrum.
  double AddBlockDensity(const std::vector<double>& grid, double mean, int blocks);
  void DivideOutSplineGain();
  void SmoothSpectrum();

  bool ExtractRateBeats(PGFiles& record, const Progress& progress);
  bool ExtractPulseBeats(PGFiles& record, const Progress& progress);
  // The interval list from the kept beats of beats_.
  void KeptIntervals();

  std::vector<IntervalRecord> intervals_;
  BeatList beats_;
  BeatSource source_ = BeatSource::Pulse;
  CorrectionMode correction_ = CorrectionMode::Auto;
  int beatsFound_ = 0;
  int intervalsRejected_ = 0;
  float histogram_[kBins] = {};
  Spliner density_;
  // The power spectral density: bin k at k * psdStep_ Hz.
  std::vector<double> psd_;
  double psdStep_ = 0.0;
  std::vector<double> work_;  // kSpectrumGrid complex numbers
  bool measured_[kBandCount] = {};
  double fragmentSeconds_ = 0.0;
  double bandTop_ = kBandTop;
  MVarArray results_;
  double meanRate_ = 0.0;
  double minRate_ = 0.0;
  double maxRate_ = 0.0;
  double meanInterval_ = 0.0;
  double dispersion_ = 0.0;
  double lowBound_ = 0.0;
  double highBound_ = 0.0;
  double modeAmplitude_ = 0.0;
  double rmssd_ = 0.0;
  double pnn50_ = 0.0;
  double ulf_ = 0.0, vlf_ = 0.0, lf_ = 0.0, hf_ = 0.0, total_ = 0.0;
};
