// The ids of the program's own index tables: one for every name the tables
// publish, in their order, unique among themselves and apart from the standard
// figures' ids, so that renaming an index without its id fails here.
#include "analysis/IndexIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "analysis/ContourPoints.h"
#include "analysis/PulseIndexes.h"
#include "analysis/StandardHrv.h"
#include "analysis/VariabilityInfo.h"
#include "core/MVariant.h"

namespace {

// A table with every entry the variability analysis can publish: 400 varied
// beats give MxRMn and SI, and every band a value or its dash.
const MVarArray& FullVariabilityTable(VariabilityInfo& v) {
  double t = 1.0;
  for (int i = 0; i < 400; ++i) {
    const double rate = 70.0 + 6.0 * std::sin(i * 0.7) + 3.0 * std::sin(i * 2.1);
    IntervalRecord* r = v.AddInterval();
    r->time = static_cast<float>(t);
    r->rate = static_cast<float>(rate);
    r->interval = static_cast<float>(60.0 / rate);
    t += 60.0 / rate;
  }
  v.Compute(0, 399);
  return v.Results();
}

// The pulse-wave table with all 21 entries (a height, B2 above B1).
void FullPulseTable(MVarArray& table) {
  const double times[kPulsePointCount] = {0.10, 0.25, 0.40, 0.55, 0.95};
  const double amplitudes[kPulsePointCount] = {0.1, 0.9, 0.45, 0.6, 0.1};
  ComputePulseIndexes(table, times, amplitudes, 170, u'.');
}

void ExpectIdsInTableOrder(const MVarArray& table, const std::vector<IndexId>& ids) {
  ASSERT_EQ(table.Count(), static_cast<int32_t>(ids.size()));
  for (int32_t i = 0; i < table.Count(); ++i) {
    const MString name = table.At(i)->Key().ToString();
    SCOPED_TRACE(name.Utf8());
    EXPECT_TRUE(name.Equals(MString(ids[static_cast<size_t>(i)].name)));
    const IndexId* found = FindIndexIdByName(name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &ids[static_cast<size_t>(i)]);
    EXPECT_EQ(FindIndexId(found->id), found);
  }
}

TEST(IndexIds, EveryPublishedNameHasItsIdInTableOrder) {
  VariabilityInfo v;
  ExpectIdsInTableOrder(FullVariabilityTable(v), VariabilityIndexIds());
  MVarArray pulse;
  FullPulseTable(pulse);
  ExpectIdsInTableOrder(pulse, PulseIndexIds());
}

// Apart also from the average beat's contour indexes (analysis/ContourPoints.h).
TEST(IndexIds, IdsAreUniqueAsciiAndApartFromTheStandardOnes) {
  std::set<std::string> ids(StandardIndexIds().begin(), StandardIndexIds().end());
  for (const ContourIndexText& text : kContourIndexTexts) ids.insert(text.id);
  const size_t standard = StandardIndexIds().size() + kContourIndexCount;
  std::set<std::string> names;
  size_t own = 0;
  for (const std::vector<IndexId>* table : {&VariabilityIndexIds(), &PulseIndexIds()}) {
    for (const IndexId& entry : *table) {
      SCOPED_TRACE(entry.id);
      ++own;
      EXPECT_TRUE(ids.insert(entry.id).second) << "id used twice";
      EXPECT_TRUE(names.insert(MString(entry.name).Utf8()).second) << "name used twice";
      ASSERT_NE(entry.id[0], 0);
      for (const char* c = entry.id; *c != 0; ++c)
        EXPECT_TRUE((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_') << *c;
      ASSERT_NE(entry.unit, nullptr);
    }
  }
  EXPECT_EQ(ids.size(), standard + own);
  EXPECT_EQ(FindIndexId("sdnn"), nullptr);  // a standard id is not an own one
  EXPECT_EQ(FindIndexIdByName(MString(u"СКО(SDNN)")), nullptr);
}

// The diagnosis limits only numbers: the points are left out of its keys.
TEST(IndexIds, TheDiagnosisKeysAreTheNumbers) {
  const std::vector<MString> keys = OwnIndexIdKeys();
  ASSERT_EQ(keys.size(), VariabilityIndexIds().size() + PulseIndexIds().size() - kPulsePointCount);
  EXPECT_EQ(keys.front().Utf8(), "mean_hr_part");
  EXPECT_EQ(keys.back().Utf8(), "wave_hr");
}

}  // namespace
