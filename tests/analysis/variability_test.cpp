#include "analysis/VariabilityInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// Every value of the table is a finite number (or a text).
void ExpectFinite(const MVarArray& table) {
  for (int i = 0; i < table.Count(); ++i) {
    const MVarArray* entry = table.At(i);
    ASSERT_EQ(entry->Count(), 3);
    const MVariant& v = entry->At(0)->Value();
    if (v.Type() == MVariant::kReal) {
      EXPECT_TRUE(std::isfinite(v.ToDouble())) << entry->Key().ToString().Utf8();
    }
  }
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

TEST(VariabilityCompute, EqualIntervalsLeaveOutTheDivisionsByZeroPower) {
  VariabilityInfo v;
  AddBeats(v, std::vector<double>(30, 75.0));
  v.Compute(0, 29);
  EXPECT_DOUBLE_EQ(v.MeanInterval(), 0.8);
  EXPECT_LT(v.Dispersion(), 1e-12);  // the 32-bit 0.8 differs from 60/75 in its last digits
  EXPECT_EQ(v.Total(), 0.0);
  for (float f : {0.01f, 0.1f, 0.3f}) EXPECT_EQ(v.PowerAt(f), 0.0);
  const MVarArray& t = v.Results();
  EXPECT_EQ(Val(t, u"Mo, мс").ToInt(), 800);
  EXPECT_EQ(Val(t, u"<ЧСС(HR)>, уд/мин").Type(), MVariant::kInt);  // 75.0 is stored whole
  EXPECT_EQ(Val(t, u"<ЧСС(HR)>, уд/мин").ToInt(), 75);
  EXPECT_EQ(Val(t, u"Дисперсия(D), мс^2").ToInt(), 0);
  for (const char16_t* band : {u"TP, мс^2", u"HF, мс^2", u"LF, мс^2", u"VLF, мс^2", u"ULF, мс^2"})
    EXPECT_EQ(Val(t, band).ToInt(), 0);
  for (const char16_t* quotient : {u"ИВВ=LF/HF", u"ИЦ(IC)=(VLF+LF)/HF", u"HF, %", u"LF, %", u"VLF, %", u"ULF, %"})
    EXPECT_EQ(indextable::Find(t, quotient), nullptr);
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
// elimination, the 2 % bounds by the same 1 ms steps in 32-bit reals.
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

// The expected amplitude spectrum of a fragment, worked out with a plain
// discrete Fourier transform of the series resampled onto the 4096-point grid,
// then smoothed as the analysis smooths it.
std::vector<double> ReferenceSpectrum(const VariabilityInfo& v, int first, int last, double* span) {
  const int N = 4096;
  const int n = last - first + 1;
  double rateSum = 0.0;
  for (int i = first; i <= last; ++i) rateSum += v.IntervalAt(i).rate;
  const double mean = 60.0 / (rateSum / n);
  std::vector<double> t, x;
  for (int i = first; i <= last; ++i) {
    t.push_back(v.IntervalAt(i).time);
    x.push_back(v.IntervalAt(i).interval - mean);
  }
  *span = t.back() - t.front();
  std::vector<double> grid(N);
  int i = 1;
  for (int j = 0; j < N; ++j) {
    const double g = t.front() + j * (*span / (N - 1));
    while (t[i] < g && i < n - 1) ++i;
    grid[j] = x[i - 1] + (x[i] - x[i - 1]) * (g - t[i - 1]) / (t[i] - t[i - 1]);
  }
  std::vector<double> c(N), s(N);
  for (int m = 0; m < N; ++m) {
    c[m] = std::cos(2 * kPi * m / N);
    s[m] = std::sin(2 * kPi * m / N);
  }
  std::vector<double> a(N / 2);
  for (int k = 0; k < N / 2; ++k) {
    double re = 0.0, im = 0.0;
    for (int m = 0; m < N; ++m) {
      const int idx = (k * m) & (N - 1);
      re += grid[m] * c[idx];
      im -= grid[m] * s[idx];
    }
    a[k] = std::hypot(re, im);
  }
  a[0] = 0.0;
  for (int k = 1; k <= N / 2 - 2; ++k) a[k] = (a[k - 1] + a[k]) / 2;
  return a;
}

TEST(VariabilitySpectrum, MatchesAReferenceTransformAndSortsTheRhythmsIntoTheirBands) {
  // Intervals swinging with a 0.1 Hz rhythm (LF band) and, half as deep, a
  // 0.3 Hz one (HF band).
  VariabilityInfo v;
  std::vector<double> rates;
  double t = 0.0;
  for (int i = 0; i < 300; ++i) {
    const double interval = 0.85 + 0.04 * std::sin(2 * kPi * 0.1 * t) + 0.02 * std::sin(2 * kPi * 0.3 * t);
    rates.push_back(60.0 / interval);
    t += interval;
  }
  AddBeats(v, rates, 0.0);
  v.Compute(0, 299);

  double span = 0.0;
  const std::vector<double> ref = ReferenceSpectrum(v, 0, 299, &span);
  for (float f : {0.02f, 0.1f, 0.1234f, 0.25f, 0.3f, 0.45f}) {
    const double pos = static_cast<double>(f) * span;
    const int k = static_cast<int>(pos);
    const double a = ref[k] + (ref[k + 1] - ref[k]) * (pos - k);
    const double expected = std::pow(a * 0.01, 2);
    EXPECT_NEAR(v.PowerAt(f), expected, 1e-9 + 1e-6 * expected) << f;
  }
  // Band powers: the integral of the reference over each band.
  double ulf = 0, vlf = 0, lf = 0, hf = 0;
  for (int k = 0; k * 0.0003 < 0.5; ++k) {
    const double f = k * 0.0003;
    const double pos = f * span;
    const int b = static_cast<int>(pos);
    const double p = std::pow((ref[b] + (ref[b + 1] - ref[b]) * (pos - b)) * 0.01, 2) * 0.0003;
    (f < 0.003 ? ulf : f < 0.04 ? vlf : f < 0.15 ? lf : hf) += p;
  }
  EXPECT_NEAR(v.Lf(), lf, 0.01 * lf);
  EXPECT_NEAR(v.Hf(), hf, 0.01 * hf);
  EXPECT_NEAR(v.Vlf(), vlf, 0.02 * vlf + 1e-12);
  EXPECT_NEAR(v.Total(), ulf + vlf + lf + hf, 0.01 * v.Total());
  EXPECT_GT(v.Lf(), 2.0 * v.Hf());
  EXPECT_GT(v.Hf(), 2.0 * v.Vlf());

  const MVarArray& table = v.Results();
  EXPECT_NEAR(Val(table, u"ИВВ=LF/HF").ToDouble(), v.Lf() / v.Hf(), 1e-9);
  EXPECT_NEAR(Val(table, u"ИЦ(IC)=(VLF+LF)/HF").ToDouble(), (v.Vlf() + v.Lf()) / v.Hf(), 1e-9);
  EXPECT_EQ(Val(table, u"LF, %").ToInt(), static_cast<int>(v.Lf() / v.Total() * 100));
  const int percents = Val(table, u"HF, %").ToInt() + Val(table, u"LF, %").ToInt() +
                       Val(table, u"VLF, %").ToInt() + Val(table, u"ULF, %").ToInt();
  EXPECT_GE(percents, 97);
  EXPECT_LE(percents, 100);
  EXPECT_EQ(table.Count(), 22);
  ExpectFinite(table);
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
  for (int i = 0; i < 60; ++i) rates.push_back(70.0 + 6.0 * std::sin(i * 0.7) + 3.0 * std::sin(i * 2.1));
  AddBeats(v, rates);
  v.Compute(0, 59);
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
