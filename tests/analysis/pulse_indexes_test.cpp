#include "analysis/PulseIndexes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/IndexTable.h"
#include "core/MAssocStrings.h"

namespace {

const double kTimes[5] = {0.10, 0.25, 0.40, 0.55, 0.95};
const double kAmps[5] = {0.1, 0.9, 0.45, 0.6, 0.1};

MVariant Val(const MVarArray& table, const char* name) {
  return indextable::Value(table, MString::FromUtf8(name));
}

std::vector<std::string> Names(const MVarArray& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.Count(); ++i) names.push_back(table.At(i)->Key().ToString().Utf8());
  return names;
}

TEST(PulseIndexes, WorkedExample) {
  MVarArray t;
  ComputePulseIndexes(t, kTimes, kAmps, 170, u',');
  ASSERT_EQ(t.Count(), 21);
  const std::vector<std::string> expected = {
      "ИЖ, м/с", "ИО, (B4-B5)/(B2-B1)*100%", "АПВ=В2-В1, о.е.", "АДВ=В4-В5, о.е.", "ВИ=В3-В5, о.е.",
      "ИДВ=(В3-В5)/(В2-В1)*100%", "ДАФ=В3-В1, c", "ДДФ=В5-В4, c", "ДФИ=В5-В3, c", "ДПВ=В5-В1, c",
      "ИВВ=(В2-В1)/(В5-В1)*100%", "ВН=В2-В1, c", "ДС=В4-В1, c", "ДД=В5-В4, c", "ВОВ=В4-В2, c",
      "ЧСС=60/ДПВ, уд/мин", "B1(t;a)", "B2(t;a)", "B3(t;a)", "B4(t;a)", "B5(t;a)"};
  EXPECT_EQ(Names(t), expected);

  EXPECT_EQ(Val(t, "ИЖ, м/с").Type(), MVariant::kInt);
  EXPECT_EQ(Val(t, "ИЖ, м/с").ToInt(), 5);  // 1.7 / 0.30 = 5.67, truncated
  EXPECT_EQ(Val(t, "ИО, (B4-B5)/(B2-B1)*100%").ToInt(), 62);
  EXPECT_NEAR(Val(t, "АПВ=В2-В1, о.е.").ToDouble(), 0.8, 1e-12);
  EXPECT_EQ(Val(t, "ИДВ=(В3-В5)/(В2-В1)*100%").ToInt(), 43);
  EXPECT_NEAR(Val(t, "ДПВ=В5-В1, c").ToDouble(), 0.85, 1e-12);
  EXPECT_EQ(Val(t, "ИВВ=(В2-В1)/(В5-В1)*100%").ToInt(), 17);
  EXPECT_NEAR(Val(t, "ЧСС=60/ДПВ, уд/мин").ToDouble(), 70.588235, 1e-5);
  EXPECT_NEAR(Val(t, "ВОВ=В4-В2, c").ToDouble(), 0.30, 1e-12);
  EXPECT_EQ(Val(t, "B1(t;a)").ToString().Utf8(), "0; 0,1");
  EXPECT_EQ(Val(t, "B3(t;a)").ToString().Utf8(), "0,3; 0,45");
  EXPECT_EQ(Val(t, "B5(t;a)").ToString().Utf8(), "0,85; 0,1");

  // Norms keep their own dashes and separators.
  const MVarArray* rising = indextable::Find(t, MString::FromUtf8("ИВВ=(В2-В1)/(В5-В1)*100%"));
  ASSERT_NE(rising, nullptr);
  EXPECT_EQ(rising->At(1)->Value().ToString().Utf8(), "15-30");
  EXPECT_EQ(t.At(0)->At(1)->Value().ToString().Utf8(), "5\u20139");
  EXPECT_EQ(t.At(11)->At(1)->Value().ToString().Utf8(), "0.06-0.2");
  EXPECT_EQ(t.At(3)->At(1)->Value().ToString().Utf8(), "АПВ/2");
  EXPECT_EQ(t.At(18)->At(2)->Value().ToString().Utf8(), "Точка, которая соответствует протодиастолическому периоду");
}

// A quotient whose exact value is whole comes out a few ulps below it in
// doubles; the integer indexes must not lose a unit to that, on the record
// clock hours in either, while a value truly below stays below.
TEST(PulseIndexes, WholeQuotientsAreNotTruncatedOneLow) {
  struct Case {
    const char* what;
    double offset;        // added to every time
    double t[5], a[5];
    int height;
    const char* index;
    int expected;
  };
  const Case cases[] = {
      {"1.8 / 0.30", 0.0, {0.10, 0.25, 0.40, 0.55, 0.95}, {0.1, 0.9, 0.45, 0.6, 0.1}, 180, "ИЖ, м/с", 6},
      {"1.8 / 0.30 an hour in", 3600.0, {0.10, 0.25, 0.40, 0.55, 0.95}, {0.1, 0.9, 0.45, 0.6, 0.1}, 180, "ИЖ, м/с", 6},
      {"1.79 / 0.30 stays below", 0.0, {0.10, 0.25, 0.40, 0.55, 0.95}, {0.1, 0.9, 0.45, 0.6, 0.1}, 179, "ИЖ, м/с", 5},
      {"0.21 / 0.30 x 100", 0.0, {0.10, 0.25, 0.40, 0.55, 0.95}, {0.1, 0.4, 0.2, 0.31, 0.1}, 170,
       "ИО, (B4-B5)/(B2-B1)*100%", 70},
      {"0.3 / 0.3 x 100", 0.0, {0.10, 0.25, 0.40, 0.55, 0.95}, {0.1, 0.4, 0.7, 0.5, 0.4}, 170,
       "ИДВ=(В3-В5)/(В2-В1)*100%", 100},
      {"0.2 / 0.6 x 100 an hour in", 3600.0, {0.1, 0.3, 0.4, 0.5, 0.7}, {0.1, 0.9, 0.45, 0.6, 0.1}, 170,
       "ИВВ=(В2-В1)/(В5-В1)*100%", 33},
  };
  for (const Case& c : cases) {
    double t[5];
    for (int i = 0; i < 5; ++i) t[i] = c.t[i] + c.offset;
    MVarArray table;
    ComputePulseIndexes(table, t, c.a, c.height, u',');
    const MVariant v = Val(table, c.index);
    const int64_t got = v.Type() == MVariant::kInt ? v.ToInt() : std::stoll(v.ToString().Utf8());
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(PulseIndexes, MissingHeightAsksForIt) {
  MVarArray with, without;
  ComputePulseIndexes(with, kTimes, kAmps, 170, u',');
  ComputePulseIndexes(without, kTimes, kAmps, 0, u',');
  ASSERT_EQ(without.Count(), with.Count());
  EXPECT_EQ(Val(without, "ИЖ, м/с").ToString().Utf8(), "Рост пациента?");
  for (int i = 1; i < with.Count(); ++i)
    EXPECT_TRUE(with.At(i)->At(0)->Value().Equals(without.At(i)->At(0)->Value())) << i;
}

TEST(PulseIndexes, PointsOutOfOrderOrMissingGiveAnEmptyTable) {
  MVarArray t;
  ComputePulseIndexes(t, kTimes, kAmps, 170, u',');
  ASSERT_GT(t.Count(), 0);
  const double same[5] = {0.10, 0.25, 0.25, 0.55, 0.95};
  ComputePulseIndexes(t, same, kAmps, 170, u',');
  EXPECT_EQ(t.Count(), 0);
  const double unplaced[5] = {0, 0, 0, 0, 0};
  ComputePulseIndexes(t, unplaced, kAmps, 170, u',');
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Value().ToInt(), 0);
  EXPECT_EQ(t.Key().Type(), MVariant::kInt);
}

TEST(PulseIndexes, PeakBelowTheStartLeavesOutTheAmplitudeQuotients) {
  const double low[5] = {0.5, 0.4, 0.3, 0.35, 0.2};
  MVarArray t;
  ComputePulseIndexes(t, kTimes, low, 170, u',');
  EXPECT_EQ(t.Count(), 19);
  EXPECT_EQ(indextable::Find(t, MString::FromUtf8("ИО, (B4-B5)/(B2-B1)*100%")), nullptr);
  EXPECT_EQ(indextable::Find(t, MString::FromUtf8("ИДВ=(В3-В5)/(В2-В1)*100%")), nullptr);
  EXPECT_NEAR(Val(t, "АПВ=В2-В1, о.е.").ToDouble(), -0.1, 1e-12);
}

TEST(PulseIndexes, PointValueFormat) {
  const struct {
    double x;
    char16_t separator;
    const char* text;
  } cases[] = {
      {0.1234567, u',', "0,1235"}, {0.9996, u',', "1"},       {-0.25, u',', "-0,25"},   {0.3, u',', "0,3"},
      {-0.0004, u',', "0"},        {2.0004, u'.', "2"},       {-1.9995, u'.', "-2"},    {0.45, u'.', "0.45"},
      {1234.56, u',', "1235"},      {12345.6, u'.', "1.235E+04"}, {0.00123456, u'.', "0.001235"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPointValue(c.x, c.separator).Utf8(), c.text) << c.x;
}

TEST(PulseIndexes, PatientHeightFromTheProperties) {
  MAssocStrings props;
  EXPECT_EQ(PatientHeight(props), 0);
  EXPECT_EQ(props.Count(), 0);  // asking adds nothing that would be saved
  props.Get(MString(u"PatName")) = MString(u"Иванов");
  props.Get(MString(u"PatHeight")) = MString(u"172");
  EXPECT_EQ(PatientHeight(props), 172);
  props.Get(MString(u"PatHeight")) = MString(u"рост");
  EXPECT_EQ(PatientHeight(props), 0);
}

}  // namespace
