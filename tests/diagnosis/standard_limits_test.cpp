// Limits on the standard figures: an entry that names a figure by its id
// ("sdnn", "lf_hf") holds or fails on the figure the standard analysis gave,
// and never on one it left out as too short for the fragment. The own tables'
// figures may be named by their ids ("sdnn_part", "stiffness") in the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DiagnosisFixture.h"
#include "analysis/ContourPoints.h"
#include "analysis/IndexIds.h"
#include "analysis/IndexTable.h"
#include "analysis/PulseIndexes.h"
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

// An own id names the same value as the table's display text; a dash (too
// short) or the stiffness index's question (no height) is no number, so no
// limit holds on it.
TEST(DiagnoseStandardLimits, AnOwnIdNamesTheTablesValue) {
  DiagnoseManager manager{MString(), MString()};
  Add(manager, {1, "table sdnn", "", {{"sdnn_part", MVariant(20), MVariant(40)}}});
  Add(manager, {2, "ulf", "", {{"ulf_part", MVariant(0), MVariant()}}});
  Add(manager, {3, "stiff", "", {{"stiffness", MVariant(0), MVariant()}}});
  Add(manager, {4, "reflection", "", {{"reflection", MVariant(60), MVariant(65)}}});

  MVarArray variability;
  indextable::Reset(variability);
  indextable::Add(variability, MString(u"СКО(SDNN), мс"), MVariant(30), MString(u"-"), MString());
  indextable::AddMissing(variability, MString(u"ULF, мс^2"), MString(u"short"), MString(u"-"), MString());
  const double times[kPulsePointCount] = {0.10, 0.25, 0.40, 0.55, 0.95};
  const double amplitudes[kPulsePointCount] = {0.1, 0.9, 0.45, 0.6, 0.1};
  MVarArray pulse;
  ComputePulseIndexes(pulse, times, amplitudes, 0, u'.');  // no height; reflection 62

  manager.CollectMeasurements(&pulse, &variability, MString());
  EXPECT_EQ(manager.MatchText().Utf8(), "{table sdnn} \r\n{reflection} ");
  ComputePulseIndexes(pulse, times, amplitudes, 170, u'.');
  manager.CollectMeasurements(&pulse, &variability, MString());
  EXPECT_EQ(manager.MatchText().Utf8(), "{table sdnn} \r\n{stiff} \r\n{reflection} ");

  // Listed in the editor, a limit on an own id survives a save of the entry.
  manager.AddFeatureKeys(OwnIndexIdKeys());
  DiagnosisView view = ViewOfEntry(manager, 1);
  MVarArray limits;
  LimitsFromCells(view.rows, limits);
  ASSERT_TRUE(manager.UpdateEntry(1, view.name, view.description, limits));
  manager.CollectMeasurements(&pulse, &variability, MString());
  EXPECT_EQ(manager.MatchText().Utf8(), "{table sdnn} \r\n{stiff} \r\n{reflection} ");
}

// The contour indexes of the average beat are named by their ids only; the
// table's own rows (how the points were placed) join nothing, a dash (the
// index could not be computed) satisfies no limit, and without the table no
// limit on a contour id holds. Listed in the editor, such a limit survives a
// save of the entry.
TEST(DiagnoseStandardLimits, AContourIdNamesTheAverageBeatsIndex) {
  DiagnoseManager manager{MString(), MString()};
  Add(manager, {1, "stiff", "", {{"stiffness_si", MVariant(8), MVariant()}}});
  Add(manager, {2, "aged", "", {{"sdppg_ageing", MVariant(), MVariant(0)}}});
  Add(manager, {3, "b/a", "", {{"sdppg_b_a", MVariant(-0.9), MVariant(-0.5)}}});
  Add(manager, {4, "by name", "", {{"SI, м/с", MVariant(0), MVariant()}}});

  ContourIndexes indexes;
  indexes.stiffness = {9.25, true, ""};
  indexes.ba = {-0.7, true, ""};
  indexes.ageing = {0.0, false, "c and d waves merged"};
  MVarArray contour;
  PublishContourIndexes(contour, indexes);
  indextable::Add(contour, MString(u"Расстановка точек"), MVariant(u"B1–B5 авто"), MString(u"-"), MString());

  manager.CollectMeasurements(nullptr, nullptr, MString(), nullptr, &contour);
  EXPECT_EQ(manager.MatchText().Utf8(), "{stiff} \r\n{b/a} ");
  const MVarArray& m = manager.Measurements();
  ASSERT_GE(m.IndexOf(MVariant(u"sdppg_ageing")), 0);
  EXPECT_EQ(m.At(m.IndexOf(MVariant(u"sdppg_ageing")))->Value().ToString().Utf8(), "\u2014");
  EXPECT_LT(m.IndexOf(MVariant(u"Расстановка точек")), 0);
  EXPECT_LT(m.IndexOf(MVariant(u"SI, м/с")), 0);

  manager.CollectMeasurements(nullptr, nullptr, MString());
  EXPECT_EQ(manager.MatchText().Utf8(), std::string(MString(DiagnoseManager::kNoMatchText).Utf8()));

  const std::vector<MString> ids = ContourIndexIdKeys();
  ASSERT_EQ(ids.size(), static_cast<size_t>(kContourIndexCount));
  manager.AddFeatureKeys(ids);
  DiagnosisView view = ViewOfEntry(manager, 1);
  ASSERT_EQ(view.rows.size(), 23u + ids.size());
  EXPECT_EQ(view.rows[23].key.Utf8(), "sdppg_b_a");
  MVarArray limits;
  LimitsFromCells(view.rows, limits);
  ASSERT_TRUE(manager.UpdateEntry(1, view.name, view.description, limits));
  manager.CollectMeasurements(nullptr, nullptr, MString(), nullptr, &contour);
  EXPECT_EQ(manager.MatchText().Utf8(), "{stiff} \r\n{b/a} ");
}

}  // namespace
