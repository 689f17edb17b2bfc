#include "analysis/VariabilityInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "analysis/IndexTable.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Appends beats with the given rates, each at the end of the interval before it.
void AddBeats(VariabilityInfo& v, const std::vector<double>& rates, double start = 1.0) {
  double t = start;
  for (double rate : rates) {
    IntervalRecord* r = v.AddInterval();
    r->time = static_cast<float>(t);
    r->rate = static_cast<float>(rate);
    r->interval = static_cast<float>(60.0 / rate);
    t += 60.0 / rate;
  }
}

std::vector<std::string> Names(const MVarArray& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.Count(); ++i) names.push_back(table.At(i)->Key().ToString().Utf8());
  return names;
}

MVariant Val(const MVarArray& table, const char16_t* name) { return indextable::Value(table, MString(name)); }

// Every value of the table is a finite number, or the dash of an index the
// fragment could not give, which then has its reason as a fourth child.
void ExpectFinite(const MVarArray& table) {
  for (int i = 0; i < table.Count(); ++i) {
    const MVarArray* entry = table.At(i);
    const std::string name = entry->Key().ToString().Utf8();
    const MVariant& v = entry->At(0)->Value();
    if (indextable::IsMissing(*entry)) {
      ASSERT_EQ(entry->Count(), 4) << name;
      EXPECT_EQ(entry->At(3)->Key().ToString().Utf8(), "Why");
      EXPECT_FALSE(indextable::Reason(*entry).IsEmpty()) << name;
      continue;
    }
    ASSERT_EQ(entry->Count(), 3) << name;
    EXPECT_NE(v.EffectiveType(), MVariant::kText) << name;
    if (v.Type() == MVariant::kReal) EXPECT_TRUE(std::isfinite(v.ToDouble())) << name;
  }
}

bool Missing(const MVarArray& table, const char16_t* name) {
  const MVarArray* entry = indextable::Find(table, MString(name));
  return entry != nullptr && indextable::IsMissing(*entry);
}

TEST(VariabilityList, IndexingAndTimeLookup) {
  VariabilityInfo v;
  EXPECT_EQ(v.IndexAtTime(0.0f), -1);
  EXPECT_EQ(v.IntervalAt(3).rate, 0.0f);
  AddBeats(v, std::vector<double>(5, 60.0));  // beats at 1, 2, 3, 4, 5 s
  EXPECT_EQ(v.Count(), 5);
  EXPECT_EQ(v.IntervalAt(-5).time, 1.0f);
  EXPECT_EQ(v.IntervalAt(99).time, 5.0f);
  const struct {
    float time;
    int index;
  } cases[] = {{0.0f, 0}, {1.0f, 0}, {1.5f, 1}, {3.0f, 2}, {5.0f, 4}, {5.01f, 4}, {100.0f, 4}};
  for (const auto& c : cases) EXPECT_EQ(v.IndexAtTime(c.time), c.index) << c.time;
  v.Clear();
  EXPECT_EQ(v.Count(), 0);
}

TEST(VariabilityCompute, ElevenIntervalsAreAnalysedTenAreNot) {
  VariabilityInfo v;
  AddBeats(v, {70, 72, 74, 76, 78, 80, 78, 76, 74, 72, 70, 68});
  v.Compute(0, 9);
  EXPECT_EQ(v.Results().Count(), 0);
  v.Compute(0, 10);
  EXPECT_GE(v.Results().Count(), 20);
  // The range is limited to the list; a fragment beyond it has no intervals.
  v.Compute(-3, 7);
  EXPECT_EQ(v.Results().Count(), 0);
  v.Compute(1, 500);
  EXPECT_GE(v.Results().Count(), 20);
  v.Compute(20, 40);
  EXPECT_EQ(v.Results().Count(), 0);
  // The table's root is the integer 0 in value and key.
  EXPECT_EQ(v.Results().Value().Type(), MVariant::kInt);
  EXPECT_EQ(v.Results().Key().Type(), MVariant::kInt);
  EXPECT_EQ(v.Results().Value().ToInt(), 0);
}

// Equal intervals have no power to divide by: the quotients and the shares show
// the dash with the reason rather than an infinity, and the table keeps all
// its entries.
TEST(VariabilityCompute, EqualIntervalsHaveNoPowerAndNoQuotients) {
  VariabilityInfo v;
  AddBeats(v, std::vector<double>(500, 75.0));  // 400 s: long enough for HF, LF and VLF
  v.Compute(0, 499);
  EXPECT_DOUBLE_EQ(v.MeanInterval(), 0.8);
  EXPECT_LT(v.Dispersion(), 1e-12);  // the 32-bit 0.8 differs from 60/75 in its last digits
  EXPECT_EQ(v.Total(), 0.0);
  for (float f : {0.0f, 0.01f, 0.1f, 0.3f, 0.49f}) EXPECT_EQ(v.PowerAt(f), 0.0);
  const MVarArray& t = v.Results();
  EXPECT_EQ(t.Count(), 22);
  EXPECT_EQ(Val(t, u"Mo, мс").ToInt(), 800);
  EXPECT_EQ(Val(t, u"<ЧСС(HR)>, уд/мин").Type(), MVariant::kInt);  // 75.0 is stored whole
  EXPECT_EQ(Val(t, u"<ЧСС(HR)>, уд/мин").ToInt(), 75);
  EXPECT_EQ(Val(t, u"Дисперсия(D), мс^2").ToInt(), 0);
  for (const char16_t* band : {u"TP, мс^2", u"HF, мс^2", u"LF, мс^2", u"VLF, мс^2"}) {
    EXPECT_EQ(Val(t, band).Type(), MVariant::kInt);
    EXPECT_EQ(Val(t, band).ToInt(), 0);
  }
  for (const char16_t* quotient : {u"ИВВ=LF/HF", u"ИЦ(IC)=(VLF+LF)/HF", u"HF, %", u"LF, %", u"VLF, %", u"ULF, %"})
    EXPECT_TRUE(Missing(t, quotient)) << MString(quotient).Utf8();
  EXPECT_EQ(indextable::Reason(*indextable::Find(t, MString(u"ИВВ=LF/HF"))).Utf8(), "Мощность HF равна 0");
  ExpectFinite(t);
}

TEST(VariabilityCompute, HistogramBins) {
  VariabilityInfo v;
  // Rates for intervals of 0.8, 0.82, 0.83, 1.97 and 2.0 s, padded to 11 with 0.8.
  std::vector<double> rates = {75.0, 60.0 / 0.82, 60.0 / 0.83, 60.0 / 1.97, 30.0};
  while (rates.size() < 11) rates.push_back(75.0);
  AddBeats(v, rates);
  v.Compute(0, 10);
  EXPECT_EQ(v.HistogramAt(0.8f), 8.0f);  // 0.8 and 0.82 with the padding
  EXPECT_EQ(v.HistogramAt(0.83f), 1.0f);
  EXPECT_EQ(v.HistogramAt(1.95f), 1.0f);  // bin 39 holds the 1.97 s interval
  EXPECT_EQ(v.HistogramAt(2.0f), 0.0f);   // beyond the last bin
  EXPECT_EQ(v.HistogramAt(-3.0f), 0.0f);
  float sum = 0.0f;
  for (int k = 0; k < VariabilityInfo::kBins; ++k) sum += v.HistogramAt(k * 0.05f);
  EXPECT_EQ(sum, 10.0f);  // the 2.0 s interval is not counted
  // The density is counts per second of fragment, never negative.
  double total = 0.0;
  for (int i = 0; i < 11; ++i) total += v.IntervalAt(i).interval;
  EXPECT_NEAR(v.DensityAt(0.8), 8.0 / total, 1e-6);
  for (double x = 0.0; x < 2.0; x += 0.01) EXPECT_GE(v.DensityAt(x), 0.0);
  // A fragment too short to analyse empties the histogram too.
  v.Compute(0, 5);
  EXPECT_EQ(v.HistogramAt(0.8f), 0.0f);
}

// The one bin rule the analysis, the views' bar colours and the report share.
TEST(VariabilityCompute, BinOfAnInterval) {
  const struct {
    double interval;
    int bin;
  } cases[] = {
      {0.8, 16},
      {0.824, 16},
      {0.826, 17},
      {0.0, 0},
      {-0.07, 0},  // truncation toward zero
      {-0.08, -1},
      {1.974, 39},
      {1.976, -1},
      {2.0, -1},
      {1e300, -1},
      {std::numeric_limits<double>::quiet_NaN(), -1},
      {-std::numeric_limits<double>::infinity(), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(VariabilityInfo::BinOf(c.interval), c.bin) << c.interval;
}

TEST(VariabilityCompute, TimeDomainFiguresMatchAHandComputation) {
  VariabilityInfo v;
  std::vector<double> rates;
  for (int i = 0; i < 21; ++i) rates.push_back(i % 3 == 0 ? 80.0 : (i % 3 == 1 ? 75.0 : 70.0));
  AddBeats(v, rates);
  v.Compute(0, 20);

  const int n = 21;
  double rateSum = 0.0;
  for (int i = 0; i < n; ++i) rateSum += v.IntervalAt(i).rate;
  const double mean = 60.0 / (rateSum / n);
  double sq = 0.0, diff = 0.0;
  int large = 0;
  for (int i = 0; i < n; ++i) sq += std::pow(v.IntervalAt(i).interval - mean, 2);
  for (int i = 0; i + 1 < n; ++i) {
    const double d = double(v.IntervalAt(i).interval) - v.IntervalAt(i + 1).interval;
    diff += d * d;
    large += std::fabs(d) > 0.05;
  }
  EXPECT_NEAR(v.MeanInterval(), mean, 1e-12);
  EXPECT_NEAR(v.Dispersion(), sq / n, 1e-12);
  EXPECT_NEAR(v.Rmssd(), std::sqrt(diff / (n - 1)), 1e-12);
  EXPECT_NEAR(v.Pnn50(), 100.0 * large / (n - 1), 1e-12);
  EXPECT_EQ(v.MinRate(), 70.0);
  EXPECT_EQ(v.MaxRate(), 80.0);

  const MVarArray& t = v.Results();
  EXPECT_EQ(Val(t, u"СКО(SDNN), мс").ToInt(), static_cast<int>(std::sqrt(sq / n) * 1000));
  EXPECT_EQ(Val(t, u"КВ(CV), %").ToInt(), static_cast<int>(std::sqrt(sq / n) / mean * 100));
  EXPECT_EQ(Val(t, u"RMSSD, мс").ToInt(), static_cast<int>(std::sqrt(diff / (n - 1)) * 1000));
  EXPECT_EQ(Val(t, u"Mo, мс").ToInt(), static_cast<int>(mean * 1000));
  // The mode amplitude is the density at the mean interval; the bounds lie
  // where it falls to 2 %, on either side.
  EXPECT_NEAR(Val(t, u"Amo").ToDouble(), v.DensityAt(mean), 1e-6);
  EXPECT_LT(v.LowBound(), 0.75);
  EXPECT_GT(v.HighBound(), 0.857);
  EXPECT_LE(v.DensityAt(v.LowBound()), 0.02 * v.ModeAmplitude());
  EXPECT_LE(v.DensityAt(v.HighBound()), 0.02 * v.ModeAmplitude());
  ExpectFinite(t);
}

// The histogram figures of a fixed series of 14 intervals, pinned to values
// worked out apart from this code: the histogram by hand (bins 15 to 18 hold
// 2, 5, 5 and 2), the natural spline through it by a dense Gaussian
// elimination, the 2 % bounds by the same 1 ms steps in 32-bit reals
// (variability_reference.py beside this file).
TEST(VariabilityCompute, HistogramFiguresOfAFixedSeries) {
  const double intervals[] = {0.78, 0.81, 0.84, 0.79, 0.88, 0.83, 0.77, 0.86, 0.80, 0.82, 0.91, 0.85, 0.74, 0.87};
  std::vector<double> rates;
  for (double interval : intervals) rates.push_back(60.0 / interval);
  VariabilityInfo v;
  AddBeats(v, rates);
  v.Compute(0, v.Count() - 1);

  EXPECT_EQ(v.HistogramAt(0.75f) + v.HistogramAt(0.8f) + v.HistogramAt(0.85f) + v.HistogramAt(0.9f), 14.0f);
  EXPECT_EQ(v.HistogramAt(0.8f), 5.0f);
  EXPECT_NEAR(v.MeanInterval(), 0.822501118, 1e-9);
  EXPECT_NEAR(v.LowBound(), 0.705502629, 1e-7);
  EXPECT_NEAR(v.HighBound(), 0.944499552, 1e-7);
  const MVarArray& t = v.Results();
  EXPECT_NEAR(Val(t, u"Amo").ToDouble(), 0.475345731, 1e-7);
  EXPECT_EQ(Val(t, u"Mo, мс").ToInt(), 822);
  EXPECT_EQ(Val(t, u"MxDMn, мс").ToInt(), 238);
  EXPECT_NEAR(Val(t, u"MxRMn").ToDouble(), 1.338761208, 1e-6);
  EXPECT_EQ(Val(t, u"ИН(SI), о.е.").ToInt(), 120);
}

// A generated interval series: beats follow one another, each interval the
// sum of the mean, sinusoidal rhythms taken at the beat's time and white noise
// (a fixed seed), for `seconds` of record.
struct Rhythm {
  double frequency;  // Hz
  double amplitude;  // s
};
void AddRhythms(VariabilityInfo& v, double seconds, double mean, const std::vector<Rhythm>& rhythms,
                double noise = 0.0, double drift = 0.0) {
  std::mt19937 random(20240607);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (double t = 0.0; t < seconds;) {
    double interval = mean + drift * (t / seconds - 0.5) + noise * gauss(random);
    for (const Rhythm& r : rhythms) interval += r.amplitude * std::sin(2 * kPi * r.frequency * t + 0.4);
    IntervalRecord* record = v.AddInterval();
    record->time = static_cast<float>(t);
    record->interval = static_cast<float>(interval);
    record->rate = static_cast<float>(60.0 / interval);
    t += interval;
  }
}

// The spectrum is a density of the intervals' variance: the four bands add up
// to the dispersion D at any fragment length (Parseval's theorem), and each
// rhythm's power lands in its own band, whatever the length. Before, TP/D was
// 4.6 at 1 min, 0.92 at 5 min, 0.06 at 1 h and 0.001 at 24 h on this series.
TEST(VariabilitySpectrum, BandsAddUpToTheDispersionAtEveryLength) {
  // LF 40 ms at 0.1 Hz (800 ms^2), HF 25 ms at 0.25 Hz (312 ms^2), white noise
  // 10 ms (100 ms^2, spread evenly up to half the rate, 0.625 Hz).
  const std::vector<Rhythm> rhythms = {{0.1, 0.040}, {0.25, 0.025}};
  for (double seconds : {60.0, 300.0, 3600.0, 86400.0}) {
    SCOPED_TRACE(seconds);
    VariabilityInfo v;
    AddRhythms(v, seconds, 0.8, rhythms, 0.010);
    v.Compute(0, v.Count() - 1);
    const double d = v.Dispersion();
    EXPECT_NEAR(d, 0.0012125, 0.15 * 0.0012125);
    EXPECT_NEAR(v.Total() / d, 1.0, 0.1);
    EXPECT_NEAR(v.Ulf() + v.Vlf() + v.Lf() + v.Hf(), v.Total(), 1e-15);
    // The rhythms in their bands, with the noise's share of each: LF 800 + 18,
    // HF 312 + 76 ms^2 of about 1212. (A minute is too short for LF: its
    // rhythm then spills into HF.)
    if (v.BandMeasured(VariabilityInfo::kLf)) {
      EXPECT_NEAR(v.Lf() / d, 0.675, 0.03);
      EXPECT_NEAR(v.Hf() / d, 0.32, 0.03);
    }
    EXPECT_LT(v.Vlf() + v.Ulf(), 0.03 * d);
    // The table shows the same figures in ms^2, the shares of TP in %.
    const MVarArray& t = v.Results();
    EXPECT_EQ(Val(t, u"TP, мс^2").ToInt(), static_cast<int>(v.Total() * 1e6));
    EXPECT_EQ(Val(t, u"HF, мс^2").ToInt(), static_cast<int>(v.Hf() * 1e6));
    EXPECT_EQ(Val(t, u"HF, %").ToInt(), static_cast<int>(v.Hf() / v.Total() * 100));
    ExpectFinite(t);
  }
}

// A pure rhythm lands in its band: 0.1 Hz in LF, 0.25 Hz in HF (at least 90 %
// of TP), the density peaks at the rhythm's frequency, and the density's
// integral over the bands is the band's power.
TEST(VariabilitySpectrum, APureRhythmLandsInItsBand) {
  const struct {
    double frequency;
    VariabilityInfo::Band band;
  } cases[] = {{0.1, VariabilityInfo::kLf}, {0.25, VariabilityInfo::kHf}};
  for (const auto& c : cases) {
    for (double seconds : {120.0, 300.0, 3600.0}) {
      SCOPED_TRACE(std::to_string(c.frequency) + " Hz, " + std::to_string(seconds) + " s");
      VariabilityInfo v;
      AddRhythms(v, seconds, 0.8, {{c.frequency, 0.04}});
      v.Compute(0, v.Count() - 1);
      const double band[] = {v.Ulf(), v.Vlf(), v.Lf(), v.Hf()};
      EXPECT_GE(band[c.band], 0.9 * v.Total());
      EXPECT_NEAR(v.Total(), 0.0008, 0.08 * 0.0008);  // 40 ms swing: 800 ms^2
      float peak = 0.0f;
      for (float f = 0.0f; f < 0.5f; f += 0.001f)
        if (v.PowerAt(f) > v.PowerAt(peak)) peak = f;
      EXPECT_NEAR(peak, c.frequency, 2.5 / seconds + 0.002);
      // The density integrated in fine steps over the band (s^2/Hz times Hz).
      double integral = 0.0;
      const double edges[] = {0.0, VariabilityInfo::kUlfVlfEdge, VariabilityInfo::kVlfLfEdge,
                              VariabilityInfo::kLfHfEdge, VariabilityInfo::kBandTop};
      for (double f = edges[c.band]; f < edges[c.band + 1]; f += 1e-5) integral += v.PowerAt(float(f)) * 1e-5;
      EXPECT_NEAR(integral, band[c.band], 0.03 * band[c.band]);
    }
  }
}

// The band powers of a fixed series of 400 intervals, pinned to values worked
// out apart from this code (variability_spectrum_reference.py beside this
// file: its own spline, transform and sums).
TEST(VariabilitySpectrum, BandPowersOfAFixedSeries) {
  VariabilityInfo v;
  double t = 0.0;
  for (int i = 0; i < 400; ++i) {
    const double interval = 0.8 + 0.04 * std::sin(2 * kPi * 0.1 * t + 0.4) +
                            0.025 * std::sin(2 * kPi * 0.25 * t + 0.4) + 0.01 * std::sin(7.3 * i);
    IntervalRecord* r = v.AddInterval();
    r->time = static_cast<float>(t);
    r->interval = static_cast<float>(interval);
    r->rate = static_cast<float>(60.0 / interval);
    t += interval;
  }
  v.Compute(0, 399);
  EXPECT_NEAR(v.Dispersion(), 1.166666627344e-03, 1e-12);
  EXPECT_NEAR(v.Ulf(), 1.658224005532e-07, 1e-6 * 1.658224005532e-07);
  EXPECT_NEAR(v.Vlf(), 4.994585716689e-07, 1e-6 * 4.994585716689e-07);
  EXPECT_NEAR(v.Lf(), 7.941197479523e-04, 1e-6 * 7.941197479523e-04);
  EXPECT_NEAR(v.Hf(), 3.663495438142e-04, 1e-6 * 3.663495438142e-04);
}

// Slow power stays out of LF: a drift across the fragment (which an untapered
// transform spread over every band: before, LF was 10 % of D at 5 min and HF
// read 0.19 of a TP 1.6 times D) goes to the lowest bands, and the HF rhythm
// keeps its true share.
TEST(VariabilitySpectrum, ADriftStaysInTheSlowBands) {
  for (double seconds : {300.0, 1200.0, 3600.0}) {
    SCOPED_TRACE(seconds);
    VariabilityInfo v;
    // A 100 ms drift (833 ms^2) and an HF rhythm of 20 ms (200 ms^2).
    AddRhythms(v, seconds, 0.8, {{0.25, 0.02}}, 0.0, 0.1);
    v.Compute(0, v.Count() - 1);
    const double d = v.Dispersion();
    EXPECT_NEAR(v.Total() / d, 1.0, 0.1);
    EXPECT_LT(v.Lf(), 0.02 * d);
    EXPECT_NEAR(v.Hf() / d, 200.0 / 1033.0, 0.02);
    EXPECT_NEAR((v.Ulf() + v.Vlf()) / d, 833.0 / 1033.0, 0.05);
  }
}

// A band needs a fragment long enough for it: HF 1 min, LF 2 min, VLF 5 min,
// ULF ten periods of 0.003 Hz (56 min). A band too short for, and every
// quotient and share that needs it, shows the dash with the reason; TP, the
// variance, is always a number, and the table keeps its names in order.
TEST(VariabilityTable, BandsTheFragmentIsTooShortForShowADash) {
  const struct {
    double seconds;
    bool hf, lf, vlf, ulf;
  } cases[] = {{30, false, false, false, false},
               {59.5, true, false, false, false},  // within a beat of a minute counts
               {90, true, false, false, false},
               {200, true, true, false, false},
               {600, true, true, true, false},
               {3400, true, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    VariabilityInfo v;
    AddRhythms(v, c.seconds, 0.8, {{0.1, 0.03}, {0.3, 0.02}}, 0.005);
    v.Compute(0, v.Count() - 1);
    EXPECT_EQ(v.BandMeasured(VariabilityInfo::kHf), c.hf);
    EXPECT_EQ(v.BandMeasured(VariabilityInfo::kLf), c.lf);
    EXPECT_EQ(v.BandMeasured(VariabilityInfo::kVlf), c.vlf);
    EXPECT_EQ(v.BandMeasured(VariabilityInfo::kUlf), c.ulf);
    const MVarArray& t = v.Results();
    EXPECT_EQ(t.Count(), 22);
    EXPECT_FALSE(Missing(t, u"TP, мс^2"));
    EXPECT_GT(Val(t, u"TP, мс^2").ToInt(), 0);
    EXPECT_EQ(Missing(t, u"HF, мс^2"), !c.hf);
    EXPECT_EQ(Missing(t, u"HF, %"), !c.hf);
    EXPECT_EQ(Missing(t, u"LF, мс^2"), !c.lf);
    EXPECT_EQ(Missing(t, u"LF, %"), !c.lf);
    EXPECT_EQ(Missing(t, u"VLF, мс^2"), !c.vlf);
    EXPECT_EQ(Missing(t, u"VLF, %"), !c.vlf);
    EXPECT_EQ(Missing(t, u"ULF, мс^2"), !c.ulf);
    EXPECT_EQ(Missing(t, u"ULF, %"), !c.ulf);
    EXPECT_EQ(Missing(t, u"ИВВ=LF/HF"), !(c.lf && c.hf));
    EXPECT_EQ(Missing(t, u"ИЦ(IC)=(VLF+LF)/HF"), !(c.vlf && c.lf && c.hf));
    ExpectFinite(t);
  }
  // The reason names the band, its minimum and the fragment's length.
  VariabilityInfo v;
  AddRhythms(v, 90.0, 0.8, {{0.1, 0.03}, {0.3, 0.02}});
  v.Compute(0, v.Count() - 1);
  const MString reason = indextable::Reason(*indextable::Find(v.Results(), MString(u"LF, мс^2")));
  EXPECT_EQ(reason.Utf8().rfind("Для LF нужен фрагмент не короче 2 мин (этот 1 мин 30 с)", 0), 0u) << reason.Utf8();
  EXPECT_EQ(Val(v.Results(), u"LF, мс^2").ToString().Utf8(), "\u2014");
  EXPECT_EQ(indextable::Reason(*indextable::Find(v.Results(), MString(u"ИЦ(IC)=(VLF+LF)/HF"))).Utf8().rfind("Для VLF", 0),
            0u);
}

// No input gives a NaN or an infinity: beats at one time, times that go
// backwards, intervals of 0, negative or enormous, a single spike.
TEST(VariabilitySpectrum, NoInputGivesANaN) {
  const std::vector<std::vector<std::pair<float, float>>> inputs = {
      std::vector<std::pair<float, float>>(20, {5.0f, 0.8f}),                   // all at one time
      {{9, 0.8f}, {8, 0.7f}, {7, 0.9f}, {6, 0.8f}, {5, 0.7f}, {4, 0.9f}, {3, 0.8f}, {2, 0.7f}, {1, 0.9f}, {0, 0.8f},
       {-1, 0.8f}, {-2, 0.9f}},                                                     // backwards
      {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}},  // zero intervals
      {{0, 0.8f}, {1, -3}, {2, 1e30f}, {3, 0.8f}, {4, 0.8f}, {5, -1e30f}, {6, 0.8f}, {7, 0.8f}, {8, 0.8f}, {9, 0.8f},
       {10, 0.8f}, {1e7f, 0.8f}},                                                  // absurd values and a long gap
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    VariabilityInfo v;
    for (const auto& [time, interval] : inputs[i]) {
      IntervalRecord* r = v.AddInterval();
      r->time = time;
      r->interval = interval;
      r->rate = 75.0f;
    }
    v.Compute(0, v.Count() - 1);
    for (double x : {v.Total(), v.Ulf(), v.Vlf(), v.Lf(), v.Hf()}) EXPECT_TRUE(std::isfinite(x));
    for (float f = 0.0f; f < 0.5f; f += 0.01f) EXPECT_TRUE(std::isfinite(v.PowerAt(f)));
    ExpectFinite(v.Results());
  }
  // One long interval among steady ones: power in every band, all finite.
  // (On the time grid the long interval weighs by its length and the spline
  // swings round it: TP is then about 1.5 D, where D counts it once. Missed
  // and ectopic beats belong corrected before the spectrum.)
  VariabilityInfo v;
  std::vector<double> rates(400, 75.0);
  rates[200] = 40.0;
  AddBeats(v, rates);
  v.Compute(0, 399);
  for (double band : {v.Vlf(), v.Lf(), v.Hf()}) EXPECT_GT(band, 0.0);
  ExpectFinite(v.Results());
}

TEST(VariabilitySpectrum, PowerIsTwoWhileTheListIsShort) {
  VariabilityInfo v;
  for (float f : {0.0f, 0.1f, 0.4f}) EXPECT_EQ(v.PowerAt(f), 2.0);
  AddBeats(v, std::vector<double>(20, 70.0));
  v.Compute(0, 19);
  v.Clear();
  AddBeats(v, std::vector<double>(9, 70.0));
  for (float f : {0.0f, 0.1f, 0.4f}) EXPECT_EQ(v.PowerAt(f), 2.0);
}

TEST(VariabilityBounds, AScanThatReachesItsLimitTakesTheLimit) {
  VariabilityInfo v;
  // First an ordinary fragment, so that the bounds hold values of their own.
  AddBeats(v, {70, 72, 74, 76, 78, 80, 78, 76, 74, 72, 70});
  v.Compute(0, 10);
  ASSERT_GT(v.LowBound(), 0.3);
  // Then intervals spread evenly from 0.3 to 1.6 s: the density stays above 2 %
  // of the mode all the way to both limits.
  std::vector<double> rates;
  for (int k = 6; k <= 32; ++k)
    for (int j = 0; j < 3; ++j) rates.push_back(60.0 / (k * 0.05));
  v.Clear();
  AddBeats(v, rates);
  v.Compute(0, v.Count() - 1);
  ASSERT_GT(v.ModeAmplitude(), 0.0);
  EXPECT_DOUBLE_EQ(v.LowBound(), 0.3);
  EXPECT_DOUBLE_EQ(v.HighBound(), 1.6);
  EXPECT_EQ(Val(v.Results(), u"MxDMn, мс").ToInt(), 1300);
  EXPECT_NEAR(Val(v.Results(), u"MxRMn").ToDouble(), 1.6 / 0.3, 1e-12);
  ExpectFinite(v.Results());
}

TEST(VariabilityTable, NamesNormsAndDescriptionsInOrder) {
  VariabilityInfo v;
  std::vector<double> rates;
  // 400 beats, about 5.7 min: long enough for every band but ULF.
  for (int i = 0; i < 400; ++i) rates.push_back(70.0 + 6.0 * std::sin(i * 0.7) + 3.0 * std::sin(i * 2.1));
  AddBeats(v, rates);
  v.Compute(0, 399);
  const std::vector<std::string> expected = {
      "<ЧСС(HR)>, уд/мин", "Дисперсия(D), мс^2", "СКО(SDNN), мс", "КВ(CV), %", "RMSSD, мс", "PNN50, %", "Amo",
      "Mo, мс", "MxDMn, мс", "MxRMn", "ИН(SI), о.е.", "ИВВ=LF/HF", "ИЦ(IC)=(VLF+LF)/HF", "TP, мс^2", "HF, мс^2",
      "LF, мс^2", "VLF, мс^2", "ULF, мс^2", "HF, %", "LF, %", "VLF, %", "ULF, %"};
  EXPECT_EQ(Names(v.Results()), expected);
  const MVarArray* rate = v.Results().At(0);
  ASSERT_EQ(rate->Count(), 3);
  EXPECT_EQ(rate->At(0)->Key().ToString().Utf8(), "Val");
  EXPECT_EQ(rate->At(1)->Key().ToString().Utf8(), "Lim");
  EXPECT_EQ(rate->At(2)->Key().ToString().Utf8(), "Des");
  // Only the first norm has a hyphen-minus; the ranges after it have en dashes.
  EXPECT_EQ(rate->At(1)->Value().ToString().Utf8(), "55-85");
  EXPECT_EQ(v.Results().At(2)->At(1)->Value().ToString().Utf8(), "30\u2013100");
  EXPECT_EQ(v.Results().At(9)->At(1)->Value().ToString().Utf8(), "1,3\u20131,7");
  EXPECT_EQ(v.Results().At(1)->At(2)->Value().ToString().Utf8(), "");
  EXPECT_EQ(v.Results().At(21)->At(2)->Value().ToString().Utf8(),
            "Мощность спектра в частотном диапазоне ULF в процентном соотношении ко всему диапазону");
  // Integer entries are integers; the mean rate and the quotients are reals.
  EXPECT_EQ(v.Results().At(2)->At(0)->Value().Type(), MVariant::kInt);
  EXPECT_EQ(v.Results().At(11)->At(0)->Value().Type(), MVariant::kReal);
}

}  // namespace
