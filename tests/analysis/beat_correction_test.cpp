#include "analysis/BeatCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/PulseBeatDetector.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The fiducial the intervals use lies this far before the systolic peak.
constexpr double kFiducialLead = 0.12;

// A clean sinus rhythm: a mean interval with a slow trend, respiratory sinus
// arrhythmia (a sine of the beat's time) and a little timing noise.
struct Rhythm {
  double meanInterval = 0.8;  // s
  double trend = 0.1;         // relative change of the mean over the series
  double rsa = 0.04;          // s, amplitude of the breathing rhythm
  double breathing = 0.25;    // Hz
  double noise = 0.002;       // s, standard deviation
  int beats = 400;
  unsigned seed = 7;
};

// Systolic peak times of the rhythm, starting at 10 s.
std::vector<double> Peaks(const Rhythm& r) {
  std::mt19937 rng(r.seed);
  std::normal_distribution<double> noise(0.0, r.noise);
  std::vector<double> t{10.0};
  for (int k = 1; k < r.beats; ++k) {
    const double mean = r.meanInterval * (1.0 + r.trend * k / r.beats);
    t.push_back(t.back() + mean + r.rsa * std::sin(2.0 * kPi * r.breathing * t.back()) + noise(rng));
  }
  return t;
}

std::vector<DetectedBeat> Detected(const std::vector<double>& peaks) {
  std::vector<DetectedBeat> d;
  for (double t : peaks) d.push_back(DetectedBeat{t, t - kFiducialLead, 0.9});
  return d;
}

// RMSSD of a plain interval series, seconds.
double Rmssd(const std::vector<double>& rr) {
  double sum = 0.0;
  for (size_t k = 1; k < rr.size(); ++k) sum += (rr[k] - rr[k - 1]) * (rr[k] - rr[k - 1]);
  return std::sqrt(sum / static_cast<double>(rr.size() - 1));
}

std::vector<double> Intervals(const std::vector<double>& peaks) {
  std::vector<double> rr;
  for (size_t k = 1; k < peaks.size(); ++k) rr.push_back(peaks[k] - peaks[k - 1]);
  return rr;
}

// The intervals of the kept beats, in order ("none" left out).
std::vector<double> KeptIntervals(const BeatList& list) {
  std::vector<double> rr;
  for (const Beat& b : list.beats)
    if (IsKept(b.status) && !std::isnan(b.interval)) rr.push_back(b.interval);
  return rr;
}

int Count(const BeatList& list, BeatStatus s) { return list.Counts()[static_cast<int>(s)]; }

int CountInterpolated(const BeatList& list) {
  return static_cast<int>(std::count_if(list.beats.begin(), list.beats.end(), [](const Beat& b) { return b.interpolated; }));
}

// The beat of the list nearest a peak time.
const Beat& Nearest(const BeatList& list, double t) {
  return *std::min_element(list.beats.begin(), list.beats.end(), [t](const Beat& a, const Beat& b) {
    return std::fabs(a.time - t) < std::fabs(b.time - t);
  });
}

// The properties every list has, whatever went in: only "none" intervals are
// NaN, every number is finite, beats are in fiducial order, kept intervals are
// plausible, a left-out beat has no interval, an uncorrected interval is the
// distance to the previous kept beat with no Artefact beat or span between.
void ExpectWellFormed(const BeatList& list, const std::string& where) {
  SCOPED_TRACE(where);
  for (const UnusableSpan& s : list.spans) {
    ASSERT_TRUE(std::isfinite(s.from) && std::isfinite(s.to));
    ASSERT_LE(s.from, s.to);
  }
  const Beat* previousKept = nullptr;
  for (size_t i = 0; i < list.beats.size(); ++i) {
    const Beat& b = list.beats[i];
    ASSERT_TRUE(std::isfinite(b.time) && std::isfinite(b.fiducialTime)) << i;
    ASSERT_TRUE(b.quality >= 0.0 && b.quality <= 1.0) << i;
    if (i > 0) {
      ASSERT_LE(list.beats[i - 1].fiducialTime, b.fiducialTime) << i;
    }
    if (!std::isnan(b.interval)) {
      ASSERT_TRUE(IsKept(b.status)) << i;
      ASSERT_GE(b.interval, BeatIntervals::kMinInterval) << i;
      ASSERT_LE(b.interval, BeatIntervals::kMaxInterval) << i;
      ASSERT_NE(previousKept, nullptr) << i;
      for (const UnusableSpan& s : list.spans)
        ASSERT_FALSE(s.to >= previousKept->fiducialTime && s.from <= b.fiducialTime) << i;
      if (!b.interpolated) {
        ASSERT_NEAR(b.interval, b.fiducialTime - previousKept->fiducialTime, 1e-9) << i;
      }
    }
    if (b.status == BeatStatus::Artefact) previousKept = nullptr;
    if (IsKept(b.status)) previousKept = &b;
  }
}

// The paper's cases, each made from the clean rhythm by one change at beat
// 200 (whose true interval is rr[199]).
struct Case {
  const char* name;
  std::function<void(std::vector<double>&)> spoil;
  int ectopic, missed, extra;
};

TEST(BeatCorrection, PaperCasesAreFoundAndCorrected) {
  const std::vector<double> truth = Peaks(Rhythm{});
  const std::vector<double> rrTruth = Intervals(truth);
  const double rmssdTruth = Rmssd(rrTruth);
  const Case cases[] = {
      {"clean: breathing rhythm and trend untouched", [](std::vector<double>&) {}, 0, 0, 0},
      // A premature beat with its compensatory pause: a short-long pair.
      {"ectopic, premature by 30 %",
       [](std::vector<double>& t) { t[200] -= 0.3 * (t[200] - t[199]); }, 1, 0, 0},
      {"ectopic, late by 25 %", [](std::vector<double>& t) { t[200] += 0.25 * (t[200] - t[199]); }, 1, 0, 0},
      // One beat not detected: its two intervals become one, doubled.
      {"missed", [](std::vector<double>& t) { t.erase(t.begin() + 200); }, 0, 1, 0},
      // A false beat splitting an interval in two.
      {"extra at 40 %",
       [](std::vector<double>& t) { t.insert(t.begin() + 200, t[199] + 0.4 * (t[200] - t[199])); }, 0, 0, 1},
      {"extra at 75 %",
       [](std::vector<double>& t) { t.insert(t.begin() + 200, t[199] + 0.75 * (t[200] - t[199])); }, 0, 0, 1},
      // One interval longer or shorter, the rhythm going on from it.
      {"long by 45 %",
       [](std::vector<double>& t) {
         const double shift = 0.45 * (t[200] - t[199]);
         for (size_t k = 200; k < t.size(); ++k) t[k] += shift;
       },
       1, 0, 0},
      {"short by 35 %",
       [](std::vector<double>& t) {
         const double shift = 0.35 * (t[200] - t[199]);
         for (size_t k = 200; k < t.size(); ++k) t[k] -= shift;
       },
       1, 0, 0},
      // At the ends of the series only the median comparison sees them.
      {"extra in the first interval",
       [](std::vector<double>& t) { t.insert(t.begin() + 1, t[0] + 0.4 * (t[1] - t[0])); }, 0, 0, 1},
      {"missed in the last interval", [](std::vector<double>& t) { t.erase(t.end() - 2); }, 0, 1, 0},
      {"two missed far apart",
       [](std::vector<double>& t) {
         t.erase(t.begin() + 300);
         t.erase(t.begin() + 100);
       },
       0, 2, 0},
      {"ectopic, missed and extra",
       [](std::vector<double>& t) {
         t[300] -= 0.3 * (t[300] - t[299]);
         t.insert(t.begin() + 200, t[199] + 0.5 * (t[200] - t[199]));
         t.erase(t.begin() + 100);
       },
       1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> peaks = truth;
    c.spoil(peaks);
    const BeatList list = CorrectBeats(Detected(peaks), {}, CorrectionMode::Auto);
    ExpectWellFormed(list, c.name);
    EXPECT_EQ(Count(list, BeatStatus::Ectopic), c.ectopic);
    EXPECT_EQ(Count(list, BeatStatus::Missed), c.missed);
    EXPECT_EQ(Count(list, BeatStatus::Extra), c.extra);
    EXPECT_EQ(Count(list, BeatStatus::Artefact), 0);
    // An ectopic beat's pair is interpolated, a long or short one's interval.
    EXPECT_LE(CountInterpolated(list), 2 * c.ectopic);
    EXPECT_GE(CountInterpolated(list), c.ectopic);
    // The corrected series tells the truth: as many kept intervals, each
    // within the breathing rhythm's reach of the true one, and the same RMSSD.
    const std::vector<double> rr = KeptIntervals(list);
    ASSERT_EQ(rr.size(), rrTruth.size());
    double worst = 0.0;
    for (size_t k = 0; k < rr.size(); ++k) worst = std::max(worst, std::fabs(rr[k] - rrTruth[k]));
    EXPECT_LT(worst, 2.0 * Rhythm{}.rsa);
    EXPECT_NEAR(Rmssd(rr), rmssdTruth, 0.05 * rmssdTruth);
  }
}

TEST(BeatCorrection, MarksTheBeatsOfEachCase) {
  const std::vector<double> truth = Peaks(Rhythm{});
  {
    std::vector<double> t = truth;
    t[200] -= 0.3 * (t[200] - t[199]);
    const BeatList list = CorrectBeats(Detected(t), {}, CorrectionMode::Auto);
    const Beat& ectopic = Nearest(list, t[200]);
    EXPECT_EQ(ectopic.status, BeatStatus::Ectopic);
    EXPECT_TRUE(ectopic.interpolated);
    EXPECT_DOUBLE_EQ(ectopic.time, t[200]);  // the beat stays where it was found
    const Beat& after = Nearest(list, t[201]);
    EXPECT_EQ(after.status, BeatStatus::Normal);
    EXPECT_TRUE(after.interpolated);
    EXPECT_NEAR(ectopic.interval, truth[200] - truth[199], 2.0 * Rhythm{}.rsa);
    EXPECT_NEAR(after.interval, truth[201] - truth[200], 2.0 * Rhythm{}.rsa);
  }
  {
    std::vector<double> t = truth;
    t.erase(t.begin() + 200);
    const BeatList list = CorrectBeats(Detected(t), {}, CorrectionMode::Auto);
    ASSERT_EQ(list.beats.size(), truth.size());
    const Beat& inserted = list.beats[200];
    EXPECT_EQ(inserted.status, BeatStatus::Missed);
    EXPECT_EQ(inserted.quality, 0.0);
    EXPECT_DOUBLE_EQ(inserted.time, (t[199] + t[200]) / 2.0);
    EXPECT_DOUBLE_EQ(inserted.fiducialTime, inserted.time - kFiducialLead);
    EXPECT_NEAR(inserted.time, truth[200], 0.04);
    EXPECT_FALSE(inserted.interpolated);
    EXPECT_DOUBLE_EQ(list.beats[201].interval, list.beats[201].fiducialTime - inserted.fiducialTime);
  }
  {
    std::vector<double> t = truth;
    t.insert(t.begin() + 200, t[199] + 0.4 * (t[200] - t[199]));
    const BeatList list = CorrectBeats(Detected(t), {}, CorrectionMode::Auto);
    ASSERT_EQ(list.beats.size(), t.size());  // the removed beat stays listed
    EXPECT_EQ(list.beats[200].status, BeatStatus::Extra);
    EXPECT_TRUE(std::isnan(list.beats[200].interval));
    EXPECT_DOUBLE_EQ(list.beats[201].interval, t[201] - t[199]);
  }
}

// Zero false corrections on clean rhythms of many kinds: strong and weak
// breathing rhythms, fast and slow rates, trends, timing noise at the
// resolution of a 100-per-second wave.
TEST(BeatCorrection, CleanRhythmsComeOutUntouched) {
  struct Clean {
    const char* name;
    Rhythm rhythm;
  };
  const Clean cases[] = {
      {"adult at rest", Rhythm{}},
      {"strong breathing rhythm", Rhythm{1.0, 0.0, 0.12, 0.2, 0.003, 600, 11}},
      {"slow deep breathing", Rhythm{0.9, -0.15, 0.15, 0.1, 0.003, 600, 12}},
      {"infant, fast and regular", Rhythm{0.45, 0.05, 0.015, 0.5, 0.002, 1200, 13}},
      {"slow rate, steep trend", Rhythm{1.3, 0.4, 0.05, 0.25, 0.003, 300, 14}},
      {"no variability but noise", Rhythm{0.8, 0.0, 0.0, 0.25, 0.004, 600, 15}},
      {"short series", Rhythm{0.8, 0.1, 0.04, 0.25, 0.002, 20, 16}},
  };
  for (const Clean& c : cases) {
    const std::vector<double> peaks = Peaks(c.rhythm);
    const BeatList list = CorrectBeats(Detected(peaks), {}, CorrectionMode::Auto);
    ExpectWellFormed(list, c.name);
    EXPECT_EQ(list.Counts()[static_cast<int>(BeatStatus::Normal)], static_cast<int>(peaks.size())) << c.name;
    EXPECT_EQ(CountInterpolated(list), 0) << c.name;
    EXPECT_EQ(KeptIntervals(list), KeptIntervals(CorrectBeats(Detected(peaks), {}, CorrectionMode::None))) << c.name;
  }
}

// A quantised rhythm: fiducials on the 10 ms sample grid of the stored wave.
// Jitter of a sample is not an ectopic beat.
TEST(BeatCorrection, SampleGridJitterIsNotCorrected) {
  Rhythm r{0.7, 0.0, 0.01, 0.3, 0.0, 800, 21};
  std::vector<double> peaks = Peaks(r);
  for (double& t : peaks) t = std::round(t * 100.0) / 100.0;
  const BeatList list = CorrectBeats(Detected(peaks), {}, CorrectionMode::Auto);
  EXPECT_EQ(list.Counts()[static_cast<int>(BeatStatus::Normal)], static_cast<int>(peaks.size()));
}

// A ten-minute rhythm with one beat in a hundred spoilt, of every kind, at
// random: the corrected RMSSD is near the truth, the raw one far from it.
TEST(BeatCorrection, RmssdOfTheCorrectedSeriesIsNearTheTruth) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Rhythm r;
    r.beats = 750;
    r.seed = seed;
    const std::vector<double> truth = Peaks(r);
    std::vector<double> t = truth;
    std::mt19937 rng(seed * 31);
    int spoilt = 0;
    for (int k = static_cast<int>(t.size()) - 20; k > 20; k -= 60 + static_cast<int>(rng() % 60), ++spoilt) {
      const double rr = t[k] - t[k - 1];
      switch (spoilt % 4) {
        case 0:  // ectopic
          t[k] -= 0.3 * rr;
          break;
        case 1:  // missed
          t.erase(t.begin() + k);
          break;
        case 2:  // extra
          t.insert(t.begin() + k, t[k - 1] + 0.45 * rr);
          break;
        default:  // long
          for (size_t j = k; j < t.size(); ++j) t[j] += 0.5 * rr;
          break;
      }
    }
    const double truthRmssd = Rmssd(Intervals(truth));
    const BeatList none = CorrectBeats(Detected(t), {}, CorrectionMode::None);
    const BeatList corrected = CorrectBeats(Detected(t), {}, CorrectionMode::Auto);
    ExpectWellFormed(corrected, "seed " + std::to_string(seed));
    EXPECT_GT(std::fabs(Rmssd(KeptIntervals(none)) - truthRmssd), 0.5 * truthRmssd) << seed;
    EXPECT_NEAR(Rmssd(KeptIntervals(corrected)), truthRmssd, 0.05 * truthRmssd) << seed;
  }
}

TEST(BeatCorrection, IntervalsAreMeasuredBetweenFiducials) {
  // The peaks wander by 60 ms, the fiducials keep the rhythm: nothing to correct.
  std::vector<double> peaks = Peaks(Rhythm{});
  std::vector<DetectedBeat> d = Detected(peaks);
  for (size_t k = 0; k < d.size(); ++k) d[k].time += (k % 3 == 0) ? 0.06 : 0.0;
  const BeatList list = CorrectBeats(d, {}, CorrectionMode::Auto);
  EXPECT_EQ(CountInterpolated(list), 0);
  ASSERT_EQ(list.beats.size(), d.size());
  for (size_t k = 1; k < d.size(); ++k) EXPECT_DOUBLE_EQ(list.beats[k].interval, d[k].fiducialTime - d[k - 1].fiducialTime);
}

TEST(BeatCorrection, SpansCutTheSeriesIntoStretchesCorrectedOnTheirOwn) {
  std::vector<double> t = Peaks(Rhythm{});
  t.erase(t.begin() + 250);  // a missed beat just after the span
  const std::vector<UnusableSpan> spans = {{t[240] - 0.2, t[247] + 0.1, SpanReason::Motion},
                                           // an empty span between two beats
                                           {t[100] + 0.3, t[100] + 0.35, SpanReason::Flat}};
  for (CorrectionMode mode : {CorrectionMode::None, CorrectionMode::Auto}) {
    const BeatList list = CorrectBeats(Detected(t), spans, mode);
    ExpectWellFormed(list, mode == CorrectionMode::Auto ? "auto" : "none");
    EXPECT_EQ(Count(list, BeatStatus::Artefact), 8);
    for (int k = 240; k <= 247; ++k) EXPECT_EQ(Nearest(list, t[k]).status, BeatStatus::Artefact) << k;
    // No interval across either span: the first beat after each has none.
    EXPECT_TRUE(std::isnan(Nearest(list, t[248]).interval));
    EXPECT_TRUE(std::isnan(Nearest(list, t[101]).interval));
    EXPECT_FALSE(std::isnan(Nearest(list, t[249]).interval));
    EXPECT_EQ(Count(list, BeatStatus::Missed), mode == CorrectionMode::Auto ? 1 : 0);
  }
  // A beat whose fiducial falls in a span is as unusable as one whose peak does.
  std::vector<DetectedBeat> d = Detected(t);
  const BeatList list = CorrectBeats(d, {{d[50].fiducialTime - 0.01, d[50].fiducialTime + 0.01, SpanReason::Clipped}},
                                     CorrectionMode::Auto);
  EXPECT_EQ(Nearest(list, t[50]).status, BeatStatus::Artefact);
}

// Spans that leave beats [first, last] of t a stretch of their own: the beats
// just before and just after it fall inside the spans.
std::vector<UnusableSpan> SpansAround(const std::vector<double>& t, size_t first, size_t last) {
  return {{t[first - 3] - 0.05, t[first - 1] + 0.05, SpanReason::Motion},
          {t[last + 1] - 0.05, t[last + 3] + 0.05, SpanReason::Motion}};
}

// A stretch too short for its own thresholds and median, between two spans,
// is judged by the intervals of the stretches beside it. A clean one stays as
// it is; a split, a missed or a misplaced beat is corrected where the stretch
// allows it (a missed beat inserted, an extra one removed), and an interval
// that only interpolation could mend is left out rather than made up. Every
// interval that stays is the true one.
TEST(BeatCorrection, AShortStretchBetweenSpansIsJudgedByItsNeighbours) {
  struct ShortCase {
    const char* name;
    size_t beats;  // of the stretch, before the spoiling
    std::function<void(std::vector<double>&)> spoil;  // of the stretch's beats, t[200] on
    int extra, missed;
    int leftOut;        // intervals without a value, the first beat's aside
    bool exact = true;  // or only: no more than leftOut, whatever the findings
  };
  const ShortCase cases[] = {
      {"clean, 8 beats", 8, [](std::vector<double>&) {}, 0, 0, 0},
      {"clean, 2 beats", 2, [](std::vector<double>&) {}, 0, 0, 0},
      {"clean, 11 beats", 11, [](std::vector<double>&) {}, 0, 0, 0},
      {"split beat", 8, [](std::vector<double>& t) { t.insert(t.begin() + 204, t[203] + 0.45 * (t[204] - t[203])); },
       1, 0, 0},
      {"split beat in the first interval", 8,
       [](std::vector<double>& t) { t.insert(t.begin() + 201, t[200] + 0.4 * (t[201] - t[200])); }, 1, 0, 0},
      {"missed beat", 8, [](std::vector<double>& t) { t.erase(t.begin() + 204); }, 0, 1, 0},
      {"missed beat in the last interval", 8, [](std::vector<double>& t) { t.erase(t.begin() + 206); }, 0, 1, 0},
      // A beat placed 35 % early: its pair of intervals can only be left out.
      {"misplaced beat", 8, [](std::vector<double>& t) { t[204] -= 0.35 * (t[204] - t[203]); }, 0, 0, 2},
      // Where the pair ends the stretch, no difference follows it: the two
      // intervals add up to two of the neighbours' median.
      {"misplaced beat at the end", 8, [](std::vector<double>& t) { t[206] -= 0.2 * (t[206] - t[205]); }, 0, 0, 2},
      // Two beats of movement: intervals of 0.45, 1.05 and 0.5 of a beat.
      {"junk intervals", 8,
       [](std::vector<double>& t) {
         const double rr = t[204] - t[203];
         t[204] = t[203] + 0.45 * rr;
         t[205] = t[204] + 1.05 * rr;
       },
       0, 0, 3, false},
  };
  const std::vector<double> truth = Peaks(Rhythm{});
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> t = truth;
    const size_t last = 200 + c.beats - 1;
    const std::vector<UnusableSpan> spans = SpansAround(truth, 200, last);
    c.spoil(t);
    const BeatList list = CorrectBeats(Detected(t), spans, CorrectionMode::Auto);
    ExpectWellFormed(list, c.name);
    // The beats of the stretch, their intervals against the true ones.
    int leftOut = 0, wrong = 0;
    for (const Beat& b : list.beats) {
      if (b.time < truth[200] - 0.01 || b.time > truth[last] + 0.01 || !IsKept(b.status)) continue;
      if (std::isnan(b.interval)) {
        ++leftOut;
        continue;
      }
      const size_t k = static_cast<size_t>(std::min_element(truth.begin(), truth.end(), [&](double x, double y) {
                                             return std::fabs(x - b.time) < std::fabs(y - b.time);
                                           }) - truth.begin());
      wrong += std::fabs(b.interval - (truth[k] - truth[k - 1])) > 0.05;
    }
    EXPECT_EQ(wrong, 0);
    --leftOut;  // the stretch's first beat has no interval
    if (c.exact) {
      EXPECT_EQ(Count(list, BeatStatus::Extra), c.extra);
      EXPECT_EQ(Count(list, BeatStatus::Missed), c.missed);
      EXPECT_EQ(leftOut, c.leftOut);
    } else {
      EXPECT_LE(leftOut, c.leftOut);
    }
    // The long stretches beside it are not touched.
    for (const Beat& b : list.beats) {
      if (b.time < truth[199] || b.time > truth[last + 1]) {
        EXPECT_TRUE(b.status == BeatStatus::Normal || b.status == BeatStatus::Artefact) << b.time;
      }
    }
  }
}

// Clean rhythms cut by spans every few beats into stretches of 2 to 14
// intervals: none of them is corrected, whatever the rhythm.
TEST(BeatCorrection, CleanShortStretchesComeOutUntouched) {
  const Rhythm rhythms[] = {Rhythm{},
                            Rhythm{1.0, 0.0, 0.12, 0.2, 0.003, 600, 11},
                            Rhythm{0.9, -0.15, 0.15, 0.1, 0.003, 600, 12},
                            Rhythm{0.45, 0.05, 0.015, 0.5, 0.002, 1200, 13},
                            Rhythm{1.3, 0.4, 0.05, 0.25, 0.003, 300, 14}};
  for (size_t r = 0; r < std::size(rhythms); ++r) {
    const std::vector<double> t = Peaks(rhythms[r]);
    std::mt19937 rng(static_cast<unsigned>(r));
    std::vector<UnusableSpan> spans;
    for (size_t k = 3 + rng() % 13; k + 1 < t.size(); k += 4 + rng() % 13)
      spans.push_back(UnusableSpan{t[k] - 0.05, t[k] + 0.05, SpanReason::Motion});
    const BeatList list = CorrectBeats(Detected(t), spans, CorrectionMode::Auto);
    ExpectWellFormed(list, "rhythm " + std::to_string(r));
    EXPECT_EQ(Count(list, BeatStatus::Normal) + Count(list, BeatStatus::Artefact), static_cast<int>(t.size())) << r;
    EXPECT_EQ(KeptIntervals(list), KeptIntervals(CorrectBeats(Detected(t), spans, CorrectionMode::None))) << r;
  }
}

// The timing alone decides: a beat of odd shape among good ones (the quality
// check has already cut out stretches of them) keeps its intervals, and a
// misplaced beat of good shape is still corrected.
TEST(BeatCorrection, TheBeatsQualityDoesNotDecide) {
  std::vector<double> t = Peaks(Rhythm{});
  t[300] -= 0.3 * (t[300] - t[299]);
  const std::vector<UnusableSpan> spans = SpansAround(t, 200, 207);
  std::vector<DetectedBeat> odd = Detected(t);
  for (size_t k = 0; k < odd.size(); k += 5) odd[k].quality = 0.45;
  const BeatList good = CorrectBeats(Detected(t), spans, CorrectionMode::Auto);
  const BeatList list = CorrectBeats(odd, spans, CorrectionMode::Auto);
  ASSERT_EQ(list.beats.size(), good.beats.size());
  for (size_t k = 0; k < list.beats.size(); ++k) {
    EXPECT_EQ(list.beats[k].status, good.beats[k].status) << k;
    EXPECT_EQ(std::isnan(list.beats[k].interval), std::isnan(good.beats[k].interval)) << k;
    if (!std::isnan(good.beats[k].interval)) {
      EXPECT_EQ(list.beats[k].interval, good.beats[k].interval) << k;
    }
  }
  EXPECT_EQ(Count(list, BeatStatus::Ectopic), 1);
}

TEST(BeatCorrection, WithoutCorrectionTheBeatsStayAsDetected) {
  std::vector<double> t = Peaks(Rhythm{});
  // Spoilt from the end backwards, so that each change keeps the indexes of
  // the ones before it.
  t[300] -= 0.3 * (t[300] - t[299]);        // ectopic: kept as it is
  t.insert(t.begin() + 200, t[199] + 0.1);  // 0.1 s: implausible
  t.erase(t.begin() + 100);                 // missed: 1.6 s, plausible
  t.insert(t.begin() + 50, t[50]);          // a duplicate
  for (size_t k = 20; k < t.size(); ++k) t[k] += 2.5;  // a gap of 3.3 s
  const BeatList list = CorrectBeats(Detected(t), {}, CorrectionMode::None);
  ExpectWellFormed(list, "none");
  ASSERT_EQ(list.beats.size(), t.size());
  EXPECT_EQ(list.Counts()[static_cast<int>(BeatStatus::Normal)], static_cast<int>(t.size()));
  EXPECT_EQ(CountInterpolated(list), 0);
  EXPECT_TRUE(std::isnan(list.beats[20].interval));   // the gap
  EXPECT_TRUE(std::isnan(list.beats[51].interval));   // the duplicate's zero
  EXPECT_TRUE(std::isnan(list.beats[200].interval));  // 0.1 s
  EXPECT_GT(list.beats[101].interval, 1.4);           // the missed beat's
  EXPECT_NEAR(list.beats[101].interval, t[101] - t[100], 1e-9);
  EXPECT_NEAR(list.beats[301].interval, t[301] - t[300], 1e-9);  // the ectopic one's
}

TEST(BeatCorrection, UnsortedDuplicatedAndNonFiniteInput) {
  const std::vector<double> t = Peaks(Rhythm{});
  std::vector<DetectedBeat> d = Detected(t);
  const BeatList sorted = CorrectBeats(d, {}, CorrectionMode::Auto);
  std::vector<DetectedBeat> shuffled = d;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  const BeatList fromShuffled = CorrectBeats(shuffled, {}, CorrectionMode::Auto);
  ASSERT_EQ(fromShuffled.beats.size(), sorted.beats.size());
  for (size_t k = 0; k < sorted.beats.size(); ++k) EXPECT_EQ(fromShuffled.beats[k].time, sorted.beats[k].time);

  // A detection reported twice is an extra beat.
  std::vector<DetectedBeat> twice = d;
  twice.insert(twice.begin() + 150, d[150]);
  const BeatList dup = CorrectBeats(twice, {}, CorrectionMode::Auto);
  EXPECT_EQ(Count(dup, BeatStatus::Extra), 1);
  EXPECT_EQ(KeptIntervals(dup), KeptIntervals(sorted));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<DetectedBeat> bad = d;
  bad[10].time = nan;                      // dropped, and put back as missed
  bad[20].time = -inf;                     // the same
  bad[30].fiducialTime = nan;              // Artefact at its peak
  bad[40].fiducialTime = bad[40].time + 50.0;  // a fiducial of no beat
  bad[60].quality = nan;
  bad[70].quality = 7.0;
  const BeatList list = CorrectBeats(bad, {{nan, 5.0, SpanReason::Flat}, {inf, -inf, SpanReason::Flat}},
                                     CorrectionMode::Auto);
  ExpectWellFormed(list, "bad values");
  EXPECT_EQ(list.beats.size(), d.size());
  EXPECT_EQ(Count(list, BeatStatus::Missed), 2);
  EXPECT_TRUE(list.spans.empty());
  EXPECT_EQ(Count(list, BeatStatus::Artefact), 2);
  EXPECT_EQ(Nearest(list, t[30]).fiducialTime, t[30]);
  EXPECT_EQ(Nearest(list, t[60]).quality, 0.0);
  EXPECT_EQ(Nearest(list, t[70]).quality, 1.0);

  EXPECT_TRUE(CorrectBeats({}, {}, CorrectionMode::Auto).beats.empty());
  const BeatList one = CorrectBeats({DetectedBeat{1.0, 0.9, 1.0}}, {}, CorrectionMode::Auto);
  ASSERT_EQ(one.beats.size(), 1u);
  EXPECT_TRUE(std::isnan(one.beats[0].interval));
}

// Random beats, spans and values of every kind, in both modes: the list is
// always well formed. Fixed seeds, so a failure repeats.
TEST(BeatCorrection, RandomInputGivesAWellFormedList) {
  const double special[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 0.0, -0.0, 1e300, -1e300, 1e-300};
  for (unsigned seed = 0; seed < 300; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto value = [&](double typical) {
      return unit(rng) < 0.03 ? special[rng() % 8] : typical;
    };
    std::vector<DetectedBeat> d;
    const int n = static_cast<int>(rng() % 400);
    double t = unit(rng) * 100.0;
    const double mean = 0.3 + 1.5 * unit(rng);
    const double spread = unit(rng) < 0.5 ? 0.02 : mean;
    for (int k = 0; k < n; ++k) {
      t += unit(rng) < 0.05 ? 0.0 : std::max(0.0, mean + spread * (unit(rng) - 0.5) * 2.0);
      d.push_back(DetectedBeat{value(t), value(t - 0.1 * unit(rng)), value(unit(rng))});
    }
    if (seed % 3 == 0) std::shuffle(d.begin(), d.end(), rng);
    std::vector<UnusableSpan> spans;
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
      const double from = unit(rng) * t;
      spans.push_back(UnusableSpan{value(from), value(from + unit(rng) * 20.0 - 2.0), SpanReason::Motion});
    }
    for (CorrectionMode mode : {CorrectionMode::None, CorrectionMode::Auto}) {
      const BeatList list = CorrectBeats(d, spans, mode);
      ExpectWellFormed(list, "seed " + std::to_string(seed));
      if (mode == CorrectionMode::None) {
        for (const Beat& b : list.beats) {
          ASSERT_TRUE(b.status == BeatStatus::Normal || b.status == BeatStatus::Artefact);
          ASSERT_FALSE(b.interpolated);
        }
      }
    }
  }
}

}  // namespace
