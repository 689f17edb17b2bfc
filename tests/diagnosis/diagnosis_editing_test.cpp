/*
 * Covers both directions between a diagnosis entry and the rows a user edits. ViewOfEntry turns a
 * stored entry into 23 rows of text cells, LimitsFromCells turns edited cells back into a limits
 * array, and UpdateEntry stores that array under the entry's id. The first test runs the whole
 * circle for a single row, the second checks how the list and the view reflect what the manager
 * holds.
 */
#include "diagnosis/DiagnosisEditing.h"

#include <gtest/gtest.h>

#include "diagnosis/DiagnoseManager.h"
#include "diagnosis/DiagnosisFixture.h"

namespace {

using namespace diagtest;

const std::string kHr = "<ЧСС(HR)>, уд/мин";

TEST(DiagnosisEditing, CellsBecomeNumbersOrAreDropped) {
  struct Case {
    std::string lower, upper;
    std::string shownLower, shownUpper;  // after saving and showing again
    int lowerType;                       // of the stored "Min", 0 when absent
  };
  const std::vector<Case> cases = {
      {"60", "abc", "60", "", MVariant::kInt},
      {"1,5", "", "1.5", "", MVariant::kReal},
      {"2.0", " 3 ", "2", "3", MVariant::kInt},
      {"", "-0.25", "", "-0.25", 0},
      {"1e2", "12x", "100", "", MVariant::kInt},
      {"", "", "", "", 0},
  };
  for (const Case& c : cases) {
    DiagnoseManager manager{MString(), MString()};
    manager.CreateEntry(7);
    DiagnosisView view = ViewOfEntry(manager, 7);
    ASSERT_EQ(view.rows.size(), 23u);
    ASSERT_EQ(view.rows[6].key.Utf8(), kHr);
    view.rows[6].lower = M(c.lower);
    view.rows[6].upper = M(c.upper);
    MVarArray limits;
    // Only row 6 is filled in, so the array holds one limit, or none when neither cell reads as a
    // number. "60" with "abc" still gives one limit, with the upper side dropped.
    LimitsFromCells(view.rows, limits);
    ASSERT_TRUE(manager.UpdateEntry(7, view.name, view.description, limits));
    const DiagnosisView shown = ViewOfEntry(manager, 7);
    EXPECT_EQ(shown.rows[6].lower.Utf8(), c.shownLower) << c.lower;
    EXPECT_EQ(shown.rows[6].upper.Utf8(), c.shownUpper) << c.upper;
    const bool any = !c.shownLower.empty() || !c.shownUpper.empty();
    ASSERT_EQ(limits.Count(), any ? 1 : 0) << c.lower;
    // Without a lower number there is no "Min" to look at: "-0.25" as the upper cell gives a limit
    // that lacks it.
    if (c.lowerType != 0) {
      EXPECT_EQ(limits.At(0)->At(0)->Key().ToString().Utf8(), "Min");
      EXPECT_EQ(limits.At(0)->At(0)->Value().Type(), c.lowerType) << c.lower;
    }
  }
}

TEST(DiagnosisEditing, ListAndViewFollowTheDatabase) {
  DiagnoseManager manager{MString(), MString()};
  // Id 5 goes in before id 3 and both share a name, so the list must keep insertion order and tell
  // entries apart by id alone.
  Add(manager, {5, "Same", "first", {{kHr, MVariant(60), MVariant()}}});
  Add(manager, {3, "Same", "second", {}});
  const std::vector<DiagnosisListItem> items = DiagnosisList(manager);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 5);
  EXPECT_EQ(items[1].id, 3);
  EXPECT_EQ(items[1].name.Utf8(), "Same");
  const DiagnosisView first = ViewOfEntry(manager, 5);
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first.description.Utf8(), "first");
  EXPECT_EQ(first.rows[6].lower.Utf8(), "60");
  EXPECT_TRUE(first.rows[6].upper.IsEmpty());
  const DiagnosisView none = ViewOfEntry(manager, -1);
  EXPECT_FALSE(none.exists);
  EXPECT_EQ(none.rows.size(), 23u);
  EXPECT_TRUE(none.name.IsEmpty());
  EXPECT_EQ(IdentifierFromTime(1797300000), 1797300000);
  // 2^40 does not fit a signed 32-bit id, so it is held at the largest value, 2147483647.
  EXPECT_EQ(IdentifierFromTime(int64_t{1} << 40), 2147483647);
}

}  // namespace
