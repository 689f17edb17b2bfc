// The application shell's rules that need no window: the recent list, the
// command line, the interface state and title, the settings file, and the
// reader of the help files.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/CommandLine.h"
#include "app/InterfaceState.h"
#include "app/RecentList.h"
#include "app/RtfDocument.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The settings store with a recent list and a set of paths that "exist".
struct RecentFixture {
  MAssocStrings store;
  std::set<std::string> present;
  // The list works on the store, and its test for existing files captures this. Both members are
  // therefore declared before it, and a fixture must not be copied or moved, or the lambda would
  // still look into the old object.
  RecentList list{store, [this](const MString& p) { return present.count(p.Utf8()) > 0; }};

  // The path is marked as present before the update; otherwise the list would drop it at once as a
  // missing file.
  std::vector<MString> Add(const std::string& path) {
    present.insert(path);
    return list.Update(MString::FromUtf8(path));
  }
  // Reads the entries back through Count() and Path(), so tests can compare what is stored with
  // what Update() returned.
  std::vector<std::string> Stored() const {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Path(i).Utf8());
    return out;
  }
};

std::vector<std::string> Utf8(const std::vector<MString>& items) {
  std::vector<std::string> out;
  for (const MString& m : items) out.push_back(m.Utf8());
  return out;
}

std::string PathName(int i) { return "/r/rec" + std::to_string(i) + ".pwv"; }

}  // namespace

TEST(RecentList, NewestFirstAndFullListDropsTheOldest) {
  RecentFixture f;
  // Fills the list exactly to its limit with rec0 to rec12, so the next path has to push one out.
  for (int i = 0; i < 13; ++i) f.Add(PathName(i));
  EXPECT_EQ(f.list.Count(), 13);
  const std::vector<MString> items = f.Add(PathName(13));
  EXPECT_EQ(f.list.Count(), 13);
  EXPECT_EQ(f.store.Get(MString("RecentCount")).Utf8(), "13");
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(items.front().Utf8(), PathName(13));
  EXPECT_EQ(items.back().Utf8(), PathName(1));  // rec0 fell off
  EXPECT_EQ(Utf8(items), f.Stored());
}

TEST(RecentList, ListedPathKeepsItsPlace) {
  RecentFixture f;
  f.Add("/r/a.pwv");
  f.Add("/r/b.pwv");
  f.Add("/r/c.pwv");
  const std::vector<std::string> before = f.Stored();
  // Stored order is c, b, a, so the three repeats hit the last, middle and first place. None may
  // move to the front or appear twice.
  for (const char* again : {"/r/a.pwv", "/r/b.pwv", "/r/c.pwv"}) {
    const std::vector<MString> items = f.Add(again);
    EXPECT_EQ(f.Stored(), before) << again;
    EXPECT_EQ(Utf8(items), before) << again;
    EXPECT_EQ(f.list.Count(), 3);
  }
}

TEST(RecentList, MissingFilesAreDroppedKeepingTheOrder) {
  RecentFixture f;
  f.Add("/r/c.pwv");
  f.Add("/r/b.pwv");
  f.Add("/r/a.pwv");  // A (0), B (1), C (2)
  f.present.erase("/r/b.pwv");
  // An empty path adds nothing; the call only removes entries whose files are gone. Here the
  // middle entry goes and the one after it moves up.
  const std::vector<MString> items = f.list.Update(MString());
  EXPECT_EQ(Utf8(items), (std::vector<std::string>{"/r/a.pwv", "/r/c.pwv"}));
  EXPECT_EQ(f.Stored(), (std::vector<std::string>{"/r/a.pwv", "/r/c.pwv"}));
  EXPECT_EQ(f.store.Get(MString("RecentCount")).Utf8(), "2");
}

TEST(RecentList, OldestOrEveryEntryMissing) {
  RecentFixture f;
  f.Add("/r/c.pwv");
  f.Add("/r/b.pwv");
  f.Add("/r/a.pwv");
  f.present.erase("/r/c.pwv");  // the last entry, nothing after it to move up
  EXPECT_EQ(Utf8(f.list.Update(MString())), (std::vector<std::string>{"/r/a.pwv", "/r/b.pwv"}));
  EXPECT_EQ(f.list.Count(), 2);
  // With no file left, the removal has to run down to zero entries without skipping the one that
  // moves into a freed place.
  f.present.clear();
  EXPECT_TRUE(f.list.Update(MString()).empty());
  EXPECT_EQ(f.list.Count(), 0);
}

TEST(RecentList, CopyLeftBeyondTheCountIsNotListed) {
  // A full list leaves a copy of its oldest entry at index 13 when it shifts;
  // adding that path again brings it back as new.
  RecentFixture f;
  for (int i = 0; i < 14; ++i) f.Add(PathName(i));
  ASSERT_TRUE(f.store.Has(MString("RecentFile"), 13));
  // The search for a listed path has to stop at the count. If it also looked at index 13, it would
  // find the leftover rec0, take it as listed and not put it in front.
  const std::vector<MString> items = f.Add(PathName(0));
  EXPECT_EQ(items.front().Utf8(), PathName(0));
  EXPECT_EQ(f.list.Count(), 13);
}

TEST(RecentList, DamagedCountIsLimited) {
  for (const char* count : {"99999", "-4", "x"}) {
    RecentFixture f;
    f.store.Get(MString("RecentCount")) = MString(count);
    // The count is limited when it is read, before any update repairs it: 99999 may give at most
    // 13, -4 at least 0, and text that is no number has to land in the same range.
    EXPECT_LE(f.list.Count(), 13) << count;
    EXPECT_GE(f.list.Count(), 0) << count;
    EXPECT_TRUE(f.list.Update(MString()).empty()) << count;  // absent entries are skipped
    EXPECT_LE(f.list.Count(), 13) << count;
    f.Add("/r/new.pwv");  // the empty slots shifted along are dropped as missing files
    EXPECT_EQ(f.Stored(), std::vector<std::string>{"/r/new.pwv"}) << count;
  }
}

TEST(CommandLine, PathAndSwitches) {
  struct Case {
    std::vector<std::string> args;
    const char* env;
    bool simulated;
    const char* path;
  } cases[] = {
      {{"\"/r/x.pwv\""}, nullptr, false, "/r/x.pwv"},
      {{"--simulated-sensor"}, nullptr, true, ""},
      {{"/my", "records/a b.pwv", "--simulated-sensor"}, nullptr, true, "/my records/a b.pwv"},
      {{"/r/y.pwv"}, "1", true, "/r/y.pwv"},
      {{}, "0", false, ""},
      {{"\"/data/\"q\".pwv\""}, nullptr, false, "/data/q.pwv"},
      // A name that is not UTF-8 keeps its bytes.
      {{"/r/rec\xff.pwv"}, nullptr, false, "/r/rec\xff.pwv"},
      {{"/r/\xcf\xf0\xe8", "\xe2\xe5\xf2.pwv"}, nullptr, false, "/r/\xcf\xf0\xe8 \xe2\xe5\xf2.pwv"},
  };
  for (const Case& c : cases) {
    const StartArguments s = ParseStartArguments(c.args, c.env);
    EXPECT_EQ(s.simulatedSensor, c.simulated) << c.path;
    EXPECT_EQ(s.commandLinePath.Utf8(), c.path);
  }
}

TEST(CommandLine, AutomationSwitchIsNoPartOfThePath) {
  const StartArguments started = ParseStartArguments({"--automation", "--simulated-sensor"}, nullptr);
  EXPECT_TRUE(started.automation);
  EXPECT_TRUE(started.simulatedSensor);
  EXPECT_EQ(started.commandLinePath.Utf8(), "");
  const StartArguments byHand = ParseStartArguments({"/r/--automation.pwv"}, nullptr);
  EXPECT_FALSE(byHand.automation);
  EXPECT_EQ(byHand.commandLinePath.Utf8(), "/r/--automation.pwv");
}

TEST(CommandLine, HelpAndVersionAreNoPartOfThePath) {
  struct Case {
    std::vector<std::string> args;
    bool help;
    bool version;
    const char* path;
  } cases[] = {
      {{"--help"}, true, false, ""},
      {{"-h", "/r/x.pwv"}, true, false, "/r/x.pwv"},
      {{"--version"}, false, true, ""},
      {{"/r/--help.pwv"}, false, false, "/r/--help.pwv"},
  };
  for (const Case& c : cases) {
    const StartArguments s = ParseStartArguments(c.args, nullptr);
    EXPECT_EQ(s.help, c.help) << c.path;
    EXPECT_EQ(s.version, c.version) << c.path;
    EXPECT_EQ(s.commandLinePath.Utf8(), c.path);
  }
}

// "kavenor r.pwv" in a shell means the folder it was typed in; the rule of
// IsRecordCommandLine then holds for the whole path.
TEST(CommandLine, RelativePathTakenAgainstTheStartFolder) {
  struct Case {
    const char* path;
    const char* cwd;
    const char* absolute;
  } cases[] = {
      {"r.pwv", "/home/u", "/home/u/r.pwv"},
      {"./r.pwv", "/home/u", "/home/u/r.pwv"},
      {"../d/r.pwv", "/home/u", "/home/u/../d/r.pwv"},
      {"/abs/r.pwv", "/home/u", "/abs/r.pwv"},
      {"", "/home/u", ""},
      {"r.pwv", "", "r.pwv"},
      {"\xcf\xf0.pwv", "/\xe2", "/\xe2/\xcf\xf0.pwv"},  // bytes that are not UTF-8 stay
  };
  for (const Case& c : cases) {
    const MString absolute = AbsoluteCommandLinePath(MString::FromUtf8(c.path), c.cwd);
    EXPECT_EQ(absolute.Utf8(), c.absolute) << c.path;
  }
  EXPECT_TRUE(IsRecordCommandLine(AbsoluteCommandLinePath(MString("r.pwv"), "/")));
}

TEST(CommandLine, RecordPathRule) {
  struct Case {
    // The number of characters before ".pwv" matters: "x.pwv" has one and "ab.pwv" two, and both
    // are refused, while "abc.pwv" with three is accepted. The match is case-sensitive, so ".PWV"
    // does not count.
    const char* path;
    bool record;
  } cases[] = {
      {"/r/x.pwv", true}, {"x.pwv", false},       {"ab.pwv", false},   {"abc.pwv", true},
      {".pwv", false},    {"/r/x.PWV", false},    {"", false},         {"/r/x.txt", false},
      {"a.pwv/b.pwv", false},  // the first ".pwv" decides
  };
  for (const Case& c : cases) EXPECT_EQ(IsRecordCommandLine(MString(c.path)), c.record) << c.path;
}

TEST(InterfaceState, Enables) {
  struct Case {
    bool connected;
    const char* path;
    int state;
    bool start, stop, pause, pauseDown;
  } cases[] = {
      {false, "", 1, false, false, false, false},      {false, "/r/x.pwv", 3, false, false, false, false},
      {true, "", 1, false, false, false, false},       {true, "", 3, false, false, false, false},
      {true, "/r/x.pwv", 1, true, false, false, false}, {true, "/r/x.pwv", 2, false, true, true, true},
      {true, "/r/x.pwv", 3, false, true, true, false},
      // Paused when the unit went: still shown paused, though not to be pressed.
      {false, "/r/x.pwv", 2, false, false, false, true},
  };
  for (const Case& c : cases) {
    InterfaceInputs in;
    in.connected = c.connected;
    in.currentPath = MString(c.path);
    in.recordingState = c.state;
    const InterfaceEnables e = InterfaceEnablesFor(in);
    EXPECT_EQ(e.connect, !c.connected);
    EXPECT_EQ(e.disconnect, c.connected);
    EXPECT_EQ(e.newFile, c.connected);
    EXPECT_EQ(e.start, c.start) << c.connected << c.path << c.state;
    EXPECT_EQ(e.stop, c.stop) << c.connected << c.path << c.state;
    EXPECT_EQ(e.pause, c.pause) << c.connected << c.path << c.state;
    EXPECT_EQ(e.pauseDown, c.pauseDown) << c.connected << c.path << c.state;
  }
  InterfaceInputs open;
  open.recordOpen = true;
  EXPECT_TRUE(InterfaceEnablesFor(open).exportText);
  EXPECT_FALSE(InterfaceEnablesFor(InterfaceInputs()).exportText);
}

TEST(InterfaceState, RecordingStatusLine) {
  struct Case {
    int state;
    double elapsed, recorded;
    const char* stopped;
    const char* text;
  } cases[] = {
      {3, 65.4, 59.999999, "", "Идет запись: прошло 00:01:05, длина записи 00:01:00"},
      {2, 3725.0, 3600.0, "", "Пауза: прошло 01:02:05, длина записи 01:00:00"},
      {1, 0.0, 0.0, "", ""},
      {1, 99.0, 480.0, "/r/x.pwv", "Запись остановлена. Сохранено 00:08:00 в файле /r/x.pwv"},
      {3, -1.0, 0.0, "/r/x.pwv", "Идет запись: прошло 00:00:00, длина записи 00:00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecordingStatusText(c.state, c.elapsed, c.recorded, MString::FromUtf8(c.stopped)).Utf8(), c.text);
  EXPECT_EQ(DurationText(360000.0).Utf8(), "100:00:00");
}

TEST(InterfaceState, Title) {
  EXPECT_EQ(TitleFor(MString("Kavenor"), MString("/r/x.pwv")).Utf8(), "Kavenor - x.pwv");
  EXPECT_EQ(TitleFor(MString("Kavenor"), MString("x.pwv")).Utf8(), "Kavenor - x.pwv");
  // Without a path the title is empty rather than the bare program name, so a caller has to handle
  // that case itself.
  EXPECT_TRUE(TitleFor(MString("Kavenor"), MString()).IsEmpty());
  EXPECT_EQ(FileNameOf(MString("/a/b/")).Utf8(), "");
}

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = dir_.Path();
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old != nullptr) saved_ = old;
    hadOld_ = old != nullptr;
    ASSERT_FALSE(root_.empty());
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  recfixture::TempDir dir_;
  fs::path root_;
  std::string saved_;
  bool hadOld_ = false;
};

TEST_F(SettingsTest, FileInTheUserDataFolderRoundTrips) {
  AppSettings first;
  // False here means only that nothing was loaded: the path is set all the same and the store can
  // be filled and saved.
  EXPECT_FALSE(first.Open());  // no file yet
  EXPECT_EQ(first.Path().Utf8(), (root_ / "Quorin.Kavenor" / "Ini.bin").string());
  first.Store().Get(MString("RecentCount")) = MString("1");
  first.Store().Get(MString("RecentFile"), 0) = MString(u"/записи/а.pwv");
  ASSERT_TRUE(first.Save());

  // A second object has nothing in memory, so the Cyrillic path it returns must have come through
  // the file.
  AppSettings second;
  ASSERT_TRUE(second.Open());
  EXPECT_EQ(second.Store().Get(MString("RecentFile"), 0).Utf8(), "/записи/а.pwv");
}

TEST_F(SettingsTest, StartUpSweepsWhatKilledRunsLeftAndKeepsNamesAsBytes) {
  const fs::path folder = root_ / "Quorin.Kavenor";
  fs::create_directories(folder);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string stale = ".Ini.bin.kavenor-tmp-" + std::to_string(child) + "-00112233445566aa";
  const std::string live = ".User.ddb.kavenor-tmp-" + std::to_string(::getpid()) + "-00112233445566aa";
  std::ofstream(folder / stale) << "half a settings file";
  std::ofstream(folder / live) << "being written";
  std::ofstream(folder / "Ini.bin.Ab12Cd") << "left by an earlier version";

  AppSettings first;
  EXPECT_FALSE(first.Open());
  EXPECT_FALSE(fs::exists(folder / stale));
  EXPECT_FALSE(fs::exists(folder / "Ini.bin.Ab12Cd"));
  EXPECT_TRUE(fs::exists(folder / live));

  // A recent record whose name is not UTF-8 is stored and read back as it is.
  const std::string name = "/записи/rec\xff\xfe.pwv";
  first.Store().Get(MString("RecentFile"), 0) = MString::FromUtf8(name);
  ASSERT_TRUE(first.Save());
  AppSettings second;
  ASSERT_TRUE(second.Open());
  EXPECT_EQ(second.Store().Get(MString("RecentFile"), 0).Utf8(), name);
}

TEST_F(SettingsTest, DamagedFileLeavesAnEmptyStore) {
  fs::create_directories(root_ / "Quorin.Kavenor");
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // Open() reads it.
  std::ofstream(root_ / "Quorin.Kavenor" / "Ini.bin") << "not a settings image";
  AppSettings settings;
  EXPECT_FALSE(settings.Open());
  EXPECT_EQ(settings.Store().Count(), 0);
  EXPECT_FALSE(settings.Path().IsEmpty());  // saved afresh at the next update
}

TEST_F(SettingsTest, FolderTakenByAFile) {
  // A regular file with the folder's name keeps the folder from being created. Save() then has to
  // report failure and leave that file in place.
  std::ofstream(root_ / "Quorin.Kavenor") << "x";
  AppSettings settings;
  EXPECT_FALSE(settings.Open());
  settings.Store().Get(MString("RecentCount")) = MString("1");
  EXPECT_FALSE(settings.Save());
  EXPECT_TRUE(fs::is_regular_file(root_ / "Quorin.Kavenor"));
}

namespace {

// EXPECT is used because ASSERT needs a function returning void; after a refusal the test goes on
// with an empty or partial document.
RtfDocument Parse(const std::string& text) {
  RtfDocument doc;
  EXPECT_TRUE(ParseRtf(text.data(), text.size(), &doc)) << text;
  return doc;
}

// Joins the runs, so text checks do not depend on where the parser splits a paragraph.
std::string Text(const RtfParagraph& p) {
  std::string out;
  for (const RtfRun& r : p.runs) out += r.text.Utf8();
  return out;
}

}  // namespace

TEST(Rtf, ParagraphsRunsAndFormats) {
  const RtfDocument doc = Parse(
      "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Tahoma;}}{\\colortbl ;\\red31\\green53\\blue80;}"
      "{\\*\\generator Writer;}\\pard\\qc\\cf1\\b\\fs32 Title\\b0\\cf0\\fs20\\par"
      "\\pard\\li400\\fi-200 \\bullet  plain {\\i it}\\line next\\par"
      "\\'c0\\'e1 \\u1046?\\u8212? end \\u1046 X.}");
  // Only two \par words occur; the third paragraph is ended by the closing brace and has to be
  // counted too.
  ASSERT_EQ(doc.paragraphs.size(), 3u);
  const RtfParagraph& title = doc.paragraphs[0];
  EXPECT_EQ(title.align, RtfAlign::kCentre);
  ASSERT_EQ(title.runs.size(), 1u);
  EXPECT_EQ(title.runs[0].text.Utf8(), "Title");
  EXPECT_TRUE(title.runs[0].bold);
  EXPECT_EQ(title.runs[0].halfPoints, 32);
  // The empty first entry of the colour table is the automatic colour, so \cf1 picks the entry
  // with green 53.
  EXPECT_FALSE(title.runs[0].colour.automatic);
  EXPECT_EQ(title.runs[0].colour.green, 53);

  const RtfParagraph& item = doc.paragraphs[1];
  EXPECT_EQ(item.align, RtfAlign::kLeft);
  EXPECT_EQ(item.leftIndent, 400);
  EXPECT_EQ(item.firstIndent, -200);
  // One space after a control word belongs to that word, so the two after \bullet leave one in the
  // text. \line gives a line break within the same paragraph.
  EXPECT_EQ(Text(item), "\u2022 plain it\nnext");
  bool sawItalic = false;
  for (const RtfRun& r : item.runs) {
    if (r.text.Utf8() == "it") sawItalic = r.italic;
    else EXPECT_FALSE(r.italic) << r.text.Utf8();
    EXPECT_TRUE(r.colour.automatic);
  }
  // Fails also when no run consists of exactly "it", since the flag is then never set.
  EXPECT_TRUE(sawItalic);
  // \'hh in code page 1251; \uN with its one fallback character skipped.
  EXPECT_EQ(Text(doc.paragraphs[2]), "Аб Ж— end Ж.");
}

TEST(Rtf, Refusals) {
  RtfDocument doc;
  // One paragraph is put in beforehand, so the later size check can show that a refused text does
  // not change the document.
  doc.paragraphs.resize(1);
  const std::string notRtf = "plain text";
  EXPECT_FALSE(ParseRtf(notRtf.data(), notRtf.size(), &doc));
  // The braces balance, 101 opened and 101 closed, so only the depth of nesting can be the reason
  // for refusal.
  const std::string deep = "{\\rtf1" + std::string(100, '{') + "x" + std::string(101, '}');
  EXPECT_FALSE(ParseRtf(deep.data(), deep.size(), &doc));
  EXPECT_EQ(doc.paragraphs.size(), 1u);  // untouched
  EXPECT_FALSE(ParseRtf(nullptr, 0, &doc));
  // Cut off mid-way: what was read is kept.
  const std::string cut = "{\\rtf1 one\\par two {\\b three";
  ASSERT_TRUE(ParseRtf(cut.data(), cut.size(), &doc));
  ASSERT_EQ(doc.paragraphs.size(), 2u);
  // Both the outer group and the bold one are still open at the end, and the text collected in
  // them must not be lost.
  EXPECT_EQ(Text(doc.paragraphs[1]), "two three");
}

TEST(Rtf, ShippedHelpFilesRead) {
  const fs::path root = KAVENOR_SOURCE_DIR;
  const fs::path help = root / "resources" / "help";
  const std::pair<const char*, const char*> files[] = {
      {"Record.rtf", "Подключить"}, {"Analyze.rtf", "Индексы ПВ"}, {"Diagnose.rtf", "Импортировать"}};
  for (const auto& [name, word] : files) {
    // Binary mode hands the parser the bytes exactly as they are in the file.
    std::ifstream in(help / name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    std::stringstream bytes;
    bytes << in.rdbuf();
    const RtfDocument doc = Parse(bytes.str());
    EXPECT_GE(doc.paragraphs.size(), 8u) << name;
    std::string all;
    for (const RtfParagraph& p : doc.paragraphs) all += Text(p) + "\n";
    EXPECT_NE(all.find(word), std::string::npos) << name;
    EXPECT_EQ(all.find('?'), std::string::npos) << name;  // every fallback skipped
    // A font name in the text would mean that the font table had been read as content.
    EXPECT_EQ(all.find("Tahoma"), std::string::npos) << name;
  }
}

// The main window's place: what was saved comes back; a text that is not a
// place leaves the caller's untouched.
TEST(MainWindowPlace, SavedAndDamagedTexts) {
  AppSettings settings;
  WindowPlace none{7, 7, 7, 7, false};
  EXPECT_FALSE(settings.MainWindowPlace(&none));  // never saved
  settings.SetMainWindowPlace({-1920, 30, 1280, 900, true});
  WindowPlace back;
  ASSERT_TRUE(settings.MainWindowPlace(&back));
  EXPECT_EQ(back.x, -1920);
  EXPECT_EQ(back.y, 30);
  EXPECT_EQ(back.width, 1280);
  EXPECT_EQ(back.height, 900);
  EXPECT_TRUE(back.maximized);

  const char* damaged[] = {"", "1 2 3", "1 2 3 4 2", "1 2 0 4 0", "1 2 3 -4 0", "1 2 300000 4 0",
                           "1 2 3 4 0 5", "a b c d e", "1 2 99999999999999999999 4 0", "1 2 3 4 1x"};
  for (const char* text : damaged) {
    settings.Store().Get(MString("MainWindow"), 0) = MString::FromUtf8(text);
    WindowPlace kept{7, 7, 7, 7, false};
    EXPECT_FALSE(settings.MainWindowPlace(&kept)) << text;
    EXPECT_EQ(kept.x, 7) << text;
    EXPECT_EQ(kept.width, 7) << text;
  }
}
