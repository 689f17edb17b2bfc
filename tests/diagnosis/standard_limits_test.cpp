// Limits on the standard figures: an entry that names a figure by its id
// ("sdnn", "lf_hf") holds or fails on the figure the standard analysis gave,
// and never on one it left out as too short for the fragment.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DiagnosisFixture.h"
#include "analysis/StandardHrv.h"
#include "diagnosis/DiagnosisEditing.h"

namespace {

using diagtest::Add;

TEST(DiagnoseStandardLimits, AnIdNamesAStandardFigure) {
  DiagnoseManager manager{MString(), MString()};
  Add(manager, {1, "low sdnn", "", {{"sdnn", MVariant(), MVariant(20)}}});
  Add(manager, {2, "sdann", "", {{"sdann", MVariant(0), MVariant()}}});
  Add(manager, {3, "regular", "", {{"sampen", MVariant(), MVariant(0.5)}, {"<ЧСС(HR)>, уд/мин", MVariant(60), MVariant()}}});

  // Ten minutes of intervals alternating 0.8 and 0.81 s: SDNN 5 ms, a regular
  // series (SampEn 0), too short for SDANN.
  std::vector<double> times, rr;
  double t = 0.0;
  for (int i = 0; t < 600.0; ++i) {
    const double v = i % 2 == 0 ? 0.8 : 0.81;
    times.push_back(t += v);
    rr.push_back(v);
  }
  const StandardHrvResult figures = ComputeStandardHrv(times, rr, StandardHrvSettings::For(HrvPreset::TaskForce));
  ASSERT_NEAR(figures.Value("sdnn"), 5.0, 0.01);
  ASSERT_FALSE(figures.Find("sdann")->Present());
  MVarArray standard;
  StandardTable(figures, &standard);
  ASSERT_EQ(standard.Count(), static_cast<int32_t>(StandardIndexIds().size()));

  MVarArray variability;
  variability.Child(MVariant(u"<ЧСС(HR)>, уд/мин"))->Child(MVariant(u"Val"))->Value() = MVariant(75);
  manager.CollectMeasurements(nullptr, &variability, MString(), &standard);
  EXPECT_EQ(manager.MatchText().Utf8(), "{low sdnn} \r\n{regular} ");
  // Without the standard figures no limit on an id holds.
  manager.CollectMeasurements(nullptr, &variability, MString());
  EXPECT_EQ(manager.MatchText().Utf8(), std::string(MString(DiagnoseManager::kNoMatchText).Utf8()));
}

// With the ids added as features the editor lists them after the 23, and a
// limit typed into one of their cells is saved and matched like any other.
TEST(DiagnoseStandardLimits, TheEditorListsTheIdsOnceAdded) {
  DiagnoseManager manager{MString(), MString()};
  std::vector<MString> ids;
  for (const std::string& id : StandardIndexIds()) ids.push_back(MString::FromUtf8(id));
  manager.AddFeatureKeys(ids);
  manager.AddFeatureKeys(ids);  // once only
  manager.CreateEntry(5);
  DiagnosisView view = ViewOfEntry(manager, 5);
  ASSERT_EQ(view.rows.size(), 23u + ids.size());
  EXPECT_EQ(view.rows[23].key.Utf8(), "mean_rr");
  for (LimitCells& row : view.rows) {
    if (row.key.Utf8() == "rmssd") row.lower = MString::FromUtf8("25,5");
  }
  MVarArray limits;
  LimitsFromCells(view.rows, limits);
  ASSERT_TRUE(manager.UpdateEntry(5, MString::FromUtf8("vagal"), MString(), limits));
  MVarArray standard;
  standard.Child(MVariant(u"rmssd"))->Child(MVariant(u"Val"))->Value() = MVariant(30.0);
  manager.CollectMeasurements(nullptr, nullptr, MString(), &standard);
  EXPECT_EQ(manager.MatchText().Utf8(), "{vagal} ");
  standard.Child(MVariant(u"rmssd"))->Child(MVariant(u"Val"))->Value() = MVariant(25.0);
  manager.CollectMeasurements(nullptr, nullptr, MString(), &standard);
  EXPECT_EQ(manager.MatchText().Utf8(), std::string(MString(DiagnoseManager::kNoMatchText).Utf8()));
}

}  // namespace
