#include "diagnosis/DiagnoseManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/IndexTable.h"
#include "analysis/PulseIndexes.h"
#include "analysis/VariabilityInfo.h"
#include "core/MAssocStrings.h"
#include "core/MCompactInt.h"
#include "diagnosis/DiagnosisFixture.h"
#include "storage/stream/MStream.h"
#include "support/AtomicFileFaults.h"
#include "support/FileSizeLimit.h"

namespace {

using namespace diagtest;

const std::string kHr = "<ЧСС(HR)>, уд/мин";
const std::string kAge = "Возраст, лет";
const std::string kStiffness = "ИЖ, м/с";
const std::string kNoMatch = "Автоматическая диагностика результатов не дала.";

// An index table as the analyses publish it.
void Publish(MVarArray& table, const std::vector<std::pair<std::string, MVariant>>& values) {
  indextable::Reset(table);
  for (const auto& [name, value] : values) indextable::Add(table, M(name), value, M("-"), M(""));
}

std::string Match(DiagnoseManager& manager, const std::vector<std::pair<std::string, MVariant>>& values,
                  const std::string& age = "") {
  MVarArray table;
  Publish(table, values);
  manager.CollectMeasurements(nullptr, &table, M(age));
  return manager.MatchText().Utf8();
}

TEST(DiagnoseFeatures, KeysAreTheAnalysesOwnKeysLetterForLetter) {
  DiagnoseManager manager{MString(), MString()};
  const MVarArray& features = manager.Features();
  ASSERT_EQ(features.Count(), 23);
  EXPECT_EQ(features.Key().Type(), MVariant::kInt);
  EXPECT_EQ(features.At(0)->Key().ToString().Utf8(), kAge);
  // Latin B in feature 3, Cyrillic В in 4 to 6, a Latin c closing feature 5.
  const MString f3 = features.At(2)->Key().ToString();
  const MString f5 = features.At(4)->Key().ToString();
  EXPECT_EQ(f3.At(5), u'B');
  EXPECT_EQ(features.At(3)->Key().ToString().At(5), u'\u0412');
  EXPECT_EQ(f5.At(4), u'\u0412');
  EXPECT_EQ(f5.At(f5.Length() - 1), u'c');
  EXPECT_EQ(features.At(5)->Key().ToString().At(5), u'\u0412');

  // Every other feature is found under its key in the table that publishes it.
  MVarArray pulse;
  const double times[5] = {0.0, 0.15, 0.35, 0.45, 0.9};
  const double amplitudes[5] = {0.0, 1.0, 0.6, 0.5, 0.0};
  ComputePulseIndexes(pulse, times, amplitudes, 170);
  VariabilityInfo hrv;
  float t = 0.0f;
  for (int i = 0; i < 120; ++i) {
    IntervalRecord* r = hrv.AddInterval();
    r->interval = 0.8f + 0.06f * static_cast<float>((i * 7) % 5) + 0.03f * static_cast<float>(i % 3);
    r->rate = 60.0f / r->interval;
    t += r->interval;
    r->time = t;
  }
  hrv.Compute(0, hrv.Count() - 1);
  for (int32_t f = 1; f < features.Count(); ++f) {
    const MString key = features.At(f)->Key().ToString();
    const MVarArray& table = f <= 5 ? pulse : hrv.Results();
    EXPECT_NE(indextable::Find(table, key), nullptr) << key.Utf8();
  }
}

TEST(DiagnoseMatch, LimitsAreInclusiveAndNeedEveryFeature) {
  DiagnoseManager manager{MString(), MString()};
  Add(manager, {1, "min60", "", {{kHr, MVariant(60), MVariant()}}});
  Add(manager, {2, "60to90", "", {{kHr, MVariant(60), MVariant(90.0)}}});
  Add(manager, {3, "no limits", "never listed", {}});
  Add(manager, {4, "max80 and age", "", {{kHr, MVariant(), MVariant(80)}, {kAge, MVariant(18), MVariant()}}});
  struct Case {
    double rate;
    std::string age;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {60.0, "", "{min60} \r\n{60to90} "},
      {200.0, "", "{min60} "},
      {59.9, "", kNoMatch},
      {90.0, "", "{min60} \r\n{60to90} "},
      {90.5, "", "{min60} "},
      {70.0, "45", "{min60} \r\n{60to90} \r\n{max80 and age} "},
      {70.0, "17", "{min60} \r\n{60to90} "},
      // No age on the card: an age limit never holds.
      {70.0, "", "{min60} \r\n{60to90} "},
      // An age in words is not a number to compare with.
      {70.0, "сорок", "{min60} \r\n{60to90} "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Match(manager, {{kHr, MVariant(c.rate)}}, c.age), c.expected) << c.rate << " age " << c.age;
  }
  // A feature that was not measured fails the entry.
  EXPECT_EQ(Match(manager, {{"RMSSD, мс", MVariant(30)}}, "45"), kNoMatch);
}

TEST(DiagnoseMatch, AQuestionInPlaceOfAValueNeverPassesALimit) {
  DiagnoseManager manager{MString(), MString()};
  Add(manager, {1, "stiff", "", {{kStiffness, MVariant(10), MVariant()}}});
  Add(manager, {2, "soft", "", {{kStiffness, MVariant(), MVariant(9)}}});
  // Without the patient's height the stiffness entry holds a question, not a number.
  MVarArray pulse;
  const double times[5] = {0.0, 0.15, 0.35, 0.45, 0.9};
  const double amplitudes[5] = {0.0, 1.0, 0.6, 0.5, 0.0};
  ComputePulseIndexes(pulse, times, amplitudes, 0);
  manager.CollectMeasurements(&pulse, nullptr, MString());
  EXPECT_EQ(manager.MatchText().Utf8(), kNoMatch);
  ComputePulseIndexes(pulse, times, amplitudes, 170);
  manager.CollectMeasurements(&pulse, nullptr, MString());
  EXPECT_EQ(manager.MatchText().Utf8(), "{soft} ");  // 1.7 m / 0.2 s = 8.5 m/s
}

// An index the fragment could not give is the dash, a text: no limit holds on
// it, whether a lower, an upper or both. And TP is the fragment's variance, so
// a diagnosis keyed to it reads the same from a 90-second fragment as from a
// 20-minute one of the same beats, where it once swung with the length.
TEST(DiagnoseMatch, ADashNeverPassesALimitAndTpNoLongerHangsOnTheLength) {
  DiagnoseManager manager{MString(), MString()};
  Add(manager, {1, "LF any", "", {{"LF, %", MVariant(-1000000), MVariant()}}});
  Add(manager, {2, "LF up to", "", {{"LF, %", MVariant(), MVariant(1000000)}}});
  Add(manager, {3, "LF between", "", {{"LF, %", MVariant(-1000000), MVariant(1000000)}}});
  Add(manager, {4, "low TP", "", {{"TP, мс^2", MVariant(), MVariant(500)}}});
  Add(manager, {5, "normal TP", "", {{"TP, мс^2", MVariant(500), MVariant()}}});
  MVarArray dash;
  indextable::Reset(dash);
  indextable::AddMissing(dash, M("LF, %"), M("too short"), M("-"), M(""));
  manager.CollectMeasurements(nullptr, &dash, MString());
  EXPECT_EQ(manager.MatchText().Utf8(), kNoMatch);

  // Beats whose intervals swing by 40 ms at 0.1 Hz and 25 ms at 0.25 Hz:
  // about 1100 ms^2 of variance.
  VariabilityInfo hrv;
  for (double t = 0.0; t < 1200.0;) {
    IntervalRecord* r = hrv.AddInterval();
    r->interval = static_cast<float>(0.8 + 0.04 * std::sin(0.2 * 3.14159265 * t) + 0.025 * std::sin(0.5 * 3.14159265 * t));
    r->time = static_cast<float>(t);
    r->rate = 60.0f / r->interval;
    t += r->interval;
  }
  for (float seconds : {90.0f, 300.0f, 1200.0f}) {
    hrv.Compute(0, hrv.IndexAtTime(seconds));
    manager.CollectMeasurements(nullptr, &hrv.Results(), MString());
    // Too short for LF at 90 s: its share is the dash and no LF entry matches.
    EXPECT_EQ(manager.MatchText().Utf8(), seconds < 120 ? "{normal TP} " : "{LF any} \r\n{LF up to} \r\n{LF between} \r\n{normal TP} ")
        << seconds;
  }
}

TEST(DiagnoseMatch, ListsInDatabaseOrderWithDescriptionsUnchanged) {
  DiagnoseManager manager{MString(), MString()};
  Add(manager, {5, "Я последний по алфавиту", "строка 1\r\nстрока 2\nстрока 3", {{kHr, MVariant(50), MVariant()}}});
  Add(manager, {6, "А первый", "", {{kHr, MVariant(), MVariant(100)}}});
  Add(manager, {7, "2024", "42", {{kHr, MVariant(), MVariant(100)}}});
  EXPECT_EQ(Match(manager, {{kHr, MVariant(70)}}),
            "{Я последний по алфавиту} строка 1\r\nстрока 2\nстрока 3\r\n{А первый} \r\n{2024} 42");
}

TEST(DiagnoseMeasurements, AgeAndTablesWithTheLaterTableWinning) {
  DiagnoseManager manager{MString(), MString()};
  MVarArray pulse, hrv;
  Publish(pulse, {{kHr, MVariant(1)}, {kStiffness, MVariant(7.5)}, {"not a feature", MVariant(3)}});
  Publish(hrv, {{kHr, MVariant(72.25)}});
  manager.CollectMeasurements(&pulse, &hrv, M("45"));
  const MVarArray& m = manager.Measurements();
  // The features, then the same values under their ids (analysis/IndexIds.h).
  ASSERT_EQ(m.Count(), 5);
  EXPECT_EQ(m.At(0)->Key().ToString().Utf8(), kAge);
  EXPECT_EQ(m.At(0)->Value().Type(), MVariant::kInt);
  EXPECT_EQ(m.At(0)->Value().ToInt(), 45);
  EXPECT_EQ(m.At(1)->Key().ToString().Utf8(), kStiffness);  // feature-list order
  EXPECT_DOUBLE_EQ(m.At(2)->Value().ToDouble(), 72.25);
  EXPECT_EQ(m.At(3)->Key().ToString().Utf8(), "mean_hr_part");
  EXPECT_DOUBLE_EQ(m.At(3)->Value().ToDouble(), 72.25);
  EXPECT_EQ(m.At(4)->Key().ToString().Utf8(), "stiffness");
  EXPECT_DOUBLE_EQ(m.At(4)->Value().ToDouble(), 7.5);
  // Rebuilt from scratch: an empty card gives an empty age.
  manager.CollectMeasurements(nullptr, nullptr, MString());
  ASSERT_EQ(m.Count(), 1);
  EXPECT_TRUE(m.At(0)->Value().ToString().IsEmpty());
}

TEST(DiagnoseEntries, CreateUpdateDelete) {
  DiagnoseManager manager{MString(), MString()};
  MVarArray limits;
  EXPECT_FALSE(manager.UpdateEntry(9, M("x"), M("y"), limits));
  EXPECT_FALSE(manager.DeleteEntry(9));
  EXPECT_EQ(manager.Diagnoses().Count(), 0);
  manager.CreateEntry(9);
  ASSERT_NE(manager.FindEntry(9), nullptr);
  EXPECT_EQ(Names(manager), std::vector<std::string>{"НОВЫЙ ДИАГНОЗ"});
  FillLimits({{kHr, MVariant(60), MVariant(90)}}, limits);
  ASSERT_TRUE(manager.UpdateEntry(9, M("Имя"), M("1,5"), limits));
  const MVarArray* entry = manager.FindEntry(9);
  ASSERT_EQ(entry->Count(), 3);
  EXPECT_EQ(entry->At(1)->Key().ToString().Utf8(), "Des");
  EXPECT_EQ(entry->At(1)->Value().Type(), MVariant::kReal);  // a number stays a number
  EXPECT_EQ(entry->At(2)->Key().ToString().Utf8(), "Lim");
  EXPECT_EQ(entry->At(2)->At(0)->Key().ToString().Utf8(), kHr);
  // New limits replace the old ones wholly.
  FillLimits({{kAge, MVariant(), MVariant(30)}}, limits);
  ASSERT_TRUE(manager.UpdateEntry(9, M("Имя"), M(""), limits));
  ASSERT_EQ(manager.FindEntry(9)->At(2)->Count(), 1);
  EXPECT_EQ(manager.FindEntry(9)->At(2)->At(0)->Key().ToString().Utf8(), kAge);
  manager.CreateEntry(9);  // an existing entry is only renamed
  EXPECT_EQ(manager.FindEntry(9)->At(2)->Count(), 1);
  EXPECT_TRUE(manager.DeleteEntry(9));
  EXPECT_EQ(manager.FindEntry(9), nullptr);
}

using DiagnoseFiles = TempFolder;

TEST_F(DiagnoseFiles, NoFilesGiveAnEmptyDatabase) {
  DiagnoseManager manager{Shared(), User()};
  manager.ReloadDatabase();
  EXPECT_EQ(manager.Diagnoses().Count(), 0);
  EXPECT_EQ(manager.Diagnoses().Key().Type(), MVariant::kInt);
  EXPECT_FALSE(manager.MergeFile(Shared()));
  EXPECT_EQ(manager.AutoDiagnosisText().Utf8(), kNoMatch);
}

TEST_F(DiagnoseFiles, UserFileWinsWhollyAndOrderIsFirstAppearance) {
  WriteDatabase(Shared(), {{1, "A shared", "a", {{kHr, MVariant(10), MVariant(20)}, {kAge, MVariant(1), MVariant()}}},
                           {2, "B shared", "b", {{kHr, MVariant(0), MVariant()}}}});
  WriteDatabase(User(), {{3, "C user", "c", {{kHr, MVariant(0), MVariant()}}},
                         {1, "A user", "a2", {{kHr, MVariant(), MVariant(100)}}}});
  DiagnoseManager manager{Shared(), User()};
  manager.ReloadDatabase();
  EXPECT_EQ(Names(manager), (std::vector<std::string>{"A user", "B shared", "C user"}));
  const MVarArray* a = manager.FindEntry(1);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->At(2)->Count(), 1);  // the shared limits do not survive beside the user's
  EXPECT_EQ(Match(manager, {{kHr, MVariant(70)}}), "{A user} a2\r\n{B shared} b\r\n{C user} c");
}

TEST_F(DiagnoseFiles, DeletingASharedEntryLastsUntilTheNextReload) {
  WriteDatabase(Shared(), {{1, "shared", "", {}}, {2, "other", "", {}}});
  DiagnoseManager manager{Shared(), User()};
  manager.ReloadDatabase();
  ASSERT_TRUE(manager.DeleteEntry(1));
  ASSERT_TRUE(manager.SaveUserDatabase());  // makes the user's folder
  DiagnoseManager reader{MString(), MString()};
  ASSERT_TRUE(reader.MergeFile(User()));
  EXPECT_EQ(Names(reader), std::vector<std::string>{"other"});
  manager.ReloadDatabase();
  EXPECT_EQ(Names(manager), (std::vector<std::string>{"shared", "other"}));
}

TEST_F(DiagnoseFiles, WritesTheTreeAsAPackedImage) {
  // Small: stored plain, so the tree's bytes can be read off the file.
  WriteDatabase(Shared(), {{0x01020304, "N", "", {}}});
  const std::vector<uint8_t> bytes = ReadBytes(Shared().Utf8());
  const std::vector<uint8_t> head = {
      0xE1, 0x10, 0, 0,                    // mark 4321
  };
  ASSERT_GE(bytes.size(), 40u);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  const std::vector<uint8_t> tree = {
      1, 0, 0, 0,  1, 0, 0, 0, 0, 0, 0, 0,  1, 0, 0, 0, 0, 0, 0, 0,  // root: 1 child, keys integer 0
      3, 0, 0, 0,  1, 0, 0, 0, 4, 3, 2, 1,  0, 0, 0, 0,                // entry: 3 children, key id, no value
  };
  EXPECT_TRUE(std::equal(tree.begin(), tree.end(), bytes.begin() + 8));

  // A larger database is packed and reads back the same.
  std::vector<Entry> many;
  for (int i = 0; i < 20; ++i)
    many.push_back({100 + i, "Диагноз " + std::to_string(i), "Описание", {{kHr, MVariant(60), MVariant(90.5)}}});
  WriteDatabase(User(), many);
  EXPECT_EQ(ReadBytes(User().Utf8())[0], 0xD2);  // mark 1234
  DiagnoseManager manager{MString(), User()};
  manager.ReloadDatabase();
  ASSERT_EQ(manager.Diagnoses().Count(), 20);
  const std::string text = Match(manager, {{kHr, MVariant(90.5)}});
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "{Диагноз 0} Описание");
}

TEST_F(DiagnoseFiles, DamagedFilesMergeWhatTheyCanAndNothingElse) {
  WriteDatabase(User(), {{1, "kept", "", {}}});
  std::vector<Entry> many;
  for (int i = 0; i < 20; ++i) many.push_back({100 + i, "Диагноз " + std::to_string(i), "Описание", {}});
  WriteDatabase(Shared(), many);
  const std::vector<uint8_t> packed = ReadBytes(Shared().Utf8());
  ASSERT_EQ(packed[0], 0xD2);

  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> wrongMark = packed;
  wrongMark[0] = 0x11;
  std::vector<uint8_t> shortData(packed.begin(), packed.end() - 5);
  std::vector<uint8_t> badSum = packed;
  badSum.back() ^= 0x40;
  const std::vector<Case> bad = {{"empty", {}},
                                 {"wrong mark", wrongMark},
                                 {"short data", shortData},
                                 {"checksum", badSum},
                                 {"text", {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0}}};
  for (const Case& c : bad) {
    WriteBytes(Shared().Utf8(), c.bytes);
    DiagnoseManager manager{Shared(), User()};
    manager.ReloadDatabase();
    EXPECT_FALSE(manager.MergeFile(Shared())) << c.what;
    EXPECT_EQ(Names(manager), std::vector<std::string>{"kept"}) << c.what;
  }

  // A plain image whose tree breaks off inside the third entry: the first two merge.
  MStream tree;
  DiagnoseManager writer{MString(), MString()};
  for (int i = 0; i < 3; ++i) Add(writer, {10 + i, "part " + std::to_string(i), "", {}});
  ASSERT_TRUE(writer.Diagnoses().Write(tree));
  const int64_t cut = tree.Size() - 6;
  std::vector<uint8_t> image = {0xE1, 0x10, 0, 0};
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(cut >> (8 * i)));
  image.insert(image.end(), tree.Data(), tree.Data() + cut);
  WriteBytes(Shared().Utf8(), image);
  DiagnoseManager manager{Shared(), User()};
  manager.ReloadDatabase();
  EXPECT_EQ(Names(manager), (std::vector<std::string>{"part 0", "part 1", "part 2", "kept"}));
}

TEST_F(DiagnoseFiles, AnInterruptedSaveLeavesThePreviousFileWhole) {
  WriteDatabase(User(), {{1, "before", "", {}}});
  const std::vector<uint8_t> before = ReadBytes(User().Utf8());
  DiagnoseManager manager{MString(), User()};
  manager.ReloadDatabase();
  for (int i = 0; i < 200; ++i) Add(manager, {100 + i, "entry " + std::to_string(i), std::string(200, 'x'), {}});

  // A disk that fills up after a few bytes of the new file.
  bool saved_ok = true;
  {
    const FileSizeLimit limit(64);
    ASSERT_TRUE(limit.Ok());
    saved_ok = manager.SaveUserDatabase();
  }

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadBytes(User().Utf8()), before);
  EXPECT_EQ(manager.Diagnoses().Count(), 201);  // still in memory
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Path("user"))) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary left behind
  ASSERT_TRUE(manager.SaveUserDatabase());
  DiagnoseManager reader{MString(), User()};
  reader.ReloadDatabase();
  EXPECT_EQ(reader.Diagnoses().Count(), 201);
}

TEST_F(DiagnoseFiles, AFailedSyncOrRenameKeepsThePreviousFile) {
  WriteDatabase(User(), {{1, "before", "", {}}});
  const std::vector<uint8_t> before = ReadBytes(User().Utf8());
  DiagnoseManager manager{MString(), User()};
  manager.ReloadDatabase();
  Add(manager, {2, "after", "", {}});
  for (const AtomicFileFault::Step step : {AtomicFileFault::kSync, AtomicFileFault::kRename}) {
    bool saved;
    {
      const AtomicFileFault fault(step);
      saved = manager.SaveUserDatabase();
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(User().Utf8()), before);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Path("user"))) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
  }
}

// The merge as it was first written, a search along the list for each entry's
// key (MVarArray::Child): the indexed merge gives the same tree, order and
// conflict rule included, whatever the kinds of the keys.
void LinearMerge(MVarArray& into, const MVarArray& file) {
  for (int32_t i = 0; i < file.Count(); ++i)
    if (MVarArray* target = into.Child(file.At(i)->Key())) target->CopyFrom(*file.At(i));
}

// An empty database as the manager starts one: key and value the integer 0.
void EmptyRoot(MVarArray& tree) {
  tree.Clear();
  tree.Key().SetInt(0);
  tree.Value().SetInt(0);
}

// A tree of entries with these keys (repeats kept) and the names "<tag>i".
void FillTree(MVarArray& tree, const std::vector<MVariant>& keys, const std::string& tag) {
  EmptyRoot(tree);
  for (size_t i = 0; i < keys.size(); ++i) {
    auto* entry = new MVarArray();
    MVariant key(keys[i]);  // copied as it is: an assignment would make "7" the integer 7
    entry->Key().Swap(key);
    entry->Child(MVariant(u"Name"))->Value() = MVariant(M(tag + std::to_string(i)));
    tree.Children().Add(entry);
  }
}

std::vector<uint8_t> TreeBytes(const MVarArray& tree) {
  MStream memory;
  EXPECT_TRUE(tree.Write(memory));
  return std::vector<uint8_t>(memory.Data(), memory.Data() + memory.Size());
}

TEST_F(DiagnoseFiles, MergeKeepsTheOrderAndConflictRuleOfTheLinearSearch) {
  const MVariant none;
  MCompactInt seven;
  seven.Set(7);
  struct Case {
    const char* what;
    std::vector<MVariant> before, file;
  } cases[] = {
      {"replace and append", {1, 2, 3}, {2, 4, 1, 5}},
      {"repeats in one file: the later wins", {}, {5, 6, 5, 5}},
      // Texts that read as whole numbers become integers on reading; these
      // stay a text or a real and still equal the integer 7.
      {"a key that equals an integer comes first", {MVariant(u"7.0"), MVariant(u"7,00"), 7}, {7, 7}},
      {"an integer before the keys that equal it", {7, MVariant(u"7.0")}, {MVariant(u"7,0"), 7}},
      {"texts and reals", {1, MVariant(u"7"), 7.0, 7.5, MVariant(u" 7 ")}, {7, 7.5, MVariant(u"7.5")}},
      {"a compact integer", {MVariant(seven), 3}, {7, 3}},
      {"keys of every kind from the file", {1, 2}, {MVariant(u"2"), MVariant(u"abc"), none, 2.0, none, MVariant(u"abc")}},
      {"negative and large identifiers", {-1, 2147483647}, {2147483647, -2147483647 - 1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MVarArray before, file;
    FillTree(before, c.before, "old ");
    FillTree(file, c.file, "new ");
    MVarArray expected;
    EmptyRoot(expected);
    LinearMerge(expected, before);
    LinearMerge(expected, file);

    for (const auto& [tree, path] : {std::pair<const MVarArray*, MString>{&before, Shared()}, {&file, User()}}) {
      MStream memory;
      ASSERT_TRUE(tree->Write(memory));
      std::filesystem::create_directories(std::filesystem::path(path.Utf8()).parent_path());
      const int fd = ::open(path.Utf8().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(memory.SaveImage(fd, true));
      ::close(fd);
    }
    DiagnoseManager manager{Shared(), User()};
    manager.ReloadDatabase();
    EXPECT_EQ(TreeBytes(manager.Diagnoses()), TreeBytes(expected));
  }
}

TEST(DiagnosePaths, AgeIsReadWithoutAddingIt) {
  MAssocStrings properties;
  EXPECT_TRUE(PatientAge(properties).IsEmpty());
  EXPECT_EQ(properties.Count(), 0);
  properties.Get(M("PatAge")) = M("61");
  EXPECT_EQ(PatientAge(properties).Utf8(), "61");
  EXPECT_FALSE(ExecutableFolder().IsEmpty());
}

}  // namespace

namespace {

using namespace diagtest;

TEST(DiagnoseShared, TheShippedDatabaseLoadsAndMatches) {
  DiagnoseManager manager{M(KAVENOR_SHARED_DDB), MString()};
  manager.ReloadDatabase();
  ASSERT_GE(manager.Diagnoses().Count(), 5);
  for (int32_t i = 0; i < manager.Diagnoses().Count(); ++i) {
    const MVarArray& entry = *manager.Diagnoses().At(i);
    ASSERT_EQ(entry.Count(), 3);
    const MVarArray& limits = *entry.At(2);
    EXPECT_GT(limits.Count(), 0) << "an entry without limits never matches";
    for (int32_t f = 0; f < limits.Count(); ++f) {
      for (int32_t b = 0; b < limits.At(f)->Count(); ++b) {
        const std::string bound = limits.At(f)->At(b)->Key().ToString().Utf8();
        EXPECT_TRUE(bound == "Min" || bound == "Max") << bound;
      }
    }
    EXPECT_NE(entry.At(1)->Value().ToString().Utf8().find("пример"), std::string::npos);
  }
  MVarArray hrv;
  indextable::Reset(hrv);
  indextable::Add(hrv, M("ИН(SI), о.е."), MVariant(700), M("-"), M(""));
  manager.CollectMeasurements(nullptr, &hrv, MString());
  EXPECT_EQ(manager.MatchText().Utf8().rfind("{ИН: перенапряжение", 0), 0u) << manager.MatchText().Utf8();
}

}  // namespace
