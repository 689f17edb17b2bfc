#include "core/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "core/Clock.h"
#include "support/TempDir.h"

namespace {

class TempFolder : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = dir_.Path();
    ASSERT_FALSE(root_.empty());
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  static MString M(const std::string& utf8) { return MString::FromUtf8(utf8); }

  static void WriteText(int fd, const std::string& text) {
    // ASSERT needs a function returning void; a failure leaves this helper but not the test that
    // called it.
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  static std::string ReadAll(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
  }
  static bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  recfixture::TempDir dir_;
  std::string root_;
};

using PathExistsTest = TempFolder;

TEST_F(PathExistsTest, TrimsAndDropsOneTrailingSlash) {
  const int fd = CreateFileNew(M(Path("file.pwv")));
  ASSERT_GE(fd, 0);
  CloseFile(fd);
  struct Case {
    std::string path;
    bool exists;
  };
  // The last row is the exception to the slash rule: "/" without its slash would be an empty path,
  // which doesn't exist.
  const Case cases[] = {
      {"", false},
      {" \t\r\n", false},
      {root_, true},
      {root_ + "/", true},
      {" \t" + root_ + "/\r\n", true},
      {root_ + "/ ", true},  // trimmed, then the slash dropped
      {Path("file.pwv"), true},
      {"  " + Path("file.pwv") + "\n", true},
      {Path("missing.pwv"), false},
      {"/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(PathExists(M(c.path)), c.exists) << "'" << c.path << "'";
}

using CreateFolderPathTest = TempFolder;

TEST_F(CreateFolderPathTest, CreatesEveryMissingComponent) {
  // Outer blanks, the doubled slash and the trailing one must not become components of their own.
  EXPECT_TRUE(CreateFolderPath(M("  " + Path("a/b//c/") + " ")));
  EXPECT_TRUE(IsFolder(Path("a/b/c")));
  EXPECT_TRUE(CreateFolderPath(M(Path("a/b/c"))));  // nothing to do
  EXPECT_TRUE(CreateFolderPath(M(Path("Quorin.Kavenor/"))));
  EXPECT_TRUE(IsFolder(Path("Quorin.Kavenor")));
  EXPECT_FALSE(CreateFolderPath(M("")));
}

TEST_F(CreateFolderPathTest, StopsAtTheFirstFailure) {
  const int fd = CreateFileNew(M(Path("plain")));
  ASSERT_GE(fd, 0);
  CloseFile(fd);
  EXPECT_FALSE(CreateFolderPath(M(Path("plain/sub/deeper"))));
  EXPECT_FALSE(PathExists(M(Path("plain/sub"))));
}

using FileOpenTest = TempFolder;

TEST_F(FileOpenTest, CreateFileNewMakesOrEmptiesAFile) {
  const std::string name = Path("rec.pwv");
  int fd = CreateFileNew(M(name));
  ASSERT_GE(fd, 0);
  WriteText(fd, "first recording");
  CloseFile(fd);
  EXPECT_EQ(ReadAll(name), "first recording");

  fd = CreateFileNew(M(name));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAll(name), "");
  WriteText(fd, "second");
  CloseFile(fd);
  EXPECT_EQ(ReadAll(name), "second");
}

TEST_F(FileOpenTest, AFileBeingRecordedIsNeitherReplacedNorOpened) {
  const std::string name = Path("rec.pwv");
  const int writer = CreateFileNew(M(name));
  ASSERT_GE(writer, 0);
  WriteText(writer, "samples");

  // These opens come from the process that already holds the file, so the exclusion has to work
  // there too; POSIX record locks set with fcntl would not conflict.
  EXPECT_EQ(CreateFileNew(M(name)), -1);
  EXPECT_EQ(OpenFileRead(M(name)), -1);
  EXPECT_EQ(OpenFileReadWrite(M(name)), -1);
  // The refused CreateFileNew must not have emptied the file, so truncation may come only after
  // the file is known to be free.
  EXPECT_EQ(ReadAll(name), "samples");

  CloseFile(writer);
  const int reader = OpenFileRead(M(name));
  EXPECT_GE(reader, 0);
  CloseFile(reader);
}

TEST_F(FileOpenTest, ReadersShareAndKeepTheFileFromBeingReplaced) {
  const std::string name = Path("rec.pwv");
  int fd = CreateFileNew(M(name));
  ASSERT_GE(fd, 0);
  WriteText(fd, "kept");
  CloseFile(fd);

  const int reader = OpenFileRead(M(name));
  const int updater = OpenFileReadWrite(M(name));
  ASSERT_GE(reader, 0);
  ASSERT_GE(updater, 0);
  EXPECT_EQ(CreateFileNew(M(name)), -1);
  EXPECT_EQ(ReadAll(name), "kept");

  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 1);
  EXPECT_EQ(byte, 'k');
  EXPECT_EQ(::write(reader, "x", 1), -1);  // read-only
  // The updater's offset is still 0, and without this seek the "!" would overwrite the 'k'.
  ASSERT_EQ(::lseek(updater, 0, SEEK_END), 4);
  EXPECT_EQ(::write(updater, "!", 1), 1);
  CloseFile(reader);
  CloseFile(updater);
  EXPECT_EQ(ReadAll(name), "kept!");
}

TEST_F(FileOpenTest, MissingFilesFoldersAndEmptyPathsFail) {
  EXPECT_EQ(OpenFileRead(M(Path("missing"))), -1);
  EXPECT_EQ(OpenFileReadWrite(M(Path("missing"))), -1);
  EXPECT_FALSE(PathExists(M(Path("missing"))));  // the opens create nothing
  // Plain open accepts a folder for reading, so this refusal needs a check of its own.
  EXPECT_EQ(OpenFileRead(M(root_)), -1);
  EXPECT_EQ(OpenFileReadWrite(M(root_)), -1);
  EXPECT_EQ(CreateFileNew(M(root_)), -1);
  EXPECT_EQ(CreateFileNew(M(Path("no/such/folder/x.pwv"))), -1);
  EXPECT_EQ(CreateFileNew(M("")), -1);
  EXPECT_EQ(OpenFileRead(M("")), -1);
  CloseFile(-1);  // ignored
}

// File names are bytes: each of these makes the round trip through MString
// to the file system unchanged, and names that a lossy conversion would merge
// stay apart.
TEST_F(FileOpenTest, NamesThatAreNotUtf8KeepTheirBytes) {
  const std::string names[] = {
      "rec.pwv",
      "запись.pwv",                 // Cyrillic UTF-8
      "rec\xff.pwv",                // a byte that is never UTF-8
      "rec?.pwv",                   // what a lossy conversion made of the one above
      "rec\xc3.pwv",                // a lead byte cut short
      "rec\xe0\x80\xaf.pwv",        // an overlong form
      "rec\xed\xa0\x80.pwv",        // a surrogate's UTF-8 form
      "\xcf\xf0\xe8\xe2\xe5\xf2.pwv",  // "Привет" in Windows-1251
      "rec\xef\xbf\xbd.pwv",        // U+FFFD itself, valid UTF-8
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const MString path = MString::FromUtf8(Path(name));
    EXPECT_EQ(path.Utf8(), Path(name));
    const int fd = CreateFileNew(path);
    ASSERT_GE(fd, 0);
    WriteText(fd, name);
    CloseFile(fd);
    EXPECT_TRUE(PathExists(path));
    EXPECT_TRUE(IsRegularFile(path));
    const int reader = OpenFileRead(path);
    EXPECT_GE(reader, 0);
    CloseFile(reader);
  }
  // Every name is on the disk as given, each with its own contents.
  std::set<std::string> onDisk;
  for (const auto& entry : std::filesystem::directory_iterator(root_)) onDisk.insert(entry.path().filename());
  EXPECT_EQ(onDisk, std::set<std::string>(std::begin(names), std::end(names)));
  for (const std::string& name : names) EXPECT_EQ(ReadAll(Path(name)), name);
}

class SpecialFolderTest : public TempFolder {
protected:
  void SetUp() override {
    TempFolder::SetUp();
    // The environment belongs to the whole process; a changed value would reach the tests that run
    // later.
    Save("HOME", home_);
    Save("XDG_DATA_HOME", dataHome_);
  }
  void TearDown() override {
    Restore("HOME", home_);
    Restore("XDG_DATA_HOME", dataHome_);
    TempFolder::TearDown();
  }

private:
  struct Saved {
    // Tells an unset variable from one set to an empty string, because Restore has to remove the
    // first.
    bool set = false;
    std::string value;
  };
  static void Save(const char* name, Saved& saved) {
    const char* value = std::getenv(name);
    saved.set = value != nullptr;
    // Copied, as a later setenv may change the memory that getenv points to.
    if (value != nullptr) saved.value = value;
  }
  static void Restore(const char* name, const Saved& saved) {
    if (saved.set) {
      ::setenv(name, saved.value.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  Saved home_, dataHome_;
};

TEST_F(SpecialFolderTest, UsesXdgDataHomeAndCreatesIt) {
  ::setenv("XDG_DATA_HOME", (Path("data/share") + "/").c_str(), 1);
  EXPECT_EQ(SpecialFolder(kFolderAppData).Utf8(), Path("data/share"));
  EXPECT_TRUE(IsFolder(Path("data/share")));
}

TEST_F(SpecialFolderTest, FallsBackToTheHomeFolder) {
  ::setenv("HOME", root_.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(SpecialFolder(kFolderAppData).Utf8(), Path(".local/share"));
  EXPECT_TRUE(IsFolder(Path(".local/share")));

  ::setenv("XDG_DATA_HOME", "relative/share", 1);  // not absolute: ignored
  EXPECT_EQ(SpecialFolder(kFolderAppData).Utf8(), Path(".local/share"));
  EXPECT_EQ(SpecialFolder(5).Utf8(), Path(".local/share"));  // other ids fall back
}

TEST_F(SpecialFolderTest, EmptyWhenTheFolderCannotBeMade) {
  const int fd = CreateFileNew(M(Path("file")));
  ASSERT_GE(fd, 0);
  CloseFile(fd);
  ::setenv("XDG_DATA_HOME", Path("file/share").c_str(), 1);
  EXPECT_TRUE(SpecialFolder(kFolderAppData).IsEmpty());
  ::setenv("XDG_DATA_HOME", Path("file").c_str(), 1);  // a file, not a folder
  // The path exists here, so existence alone isn't enough: it must be a folder.
  EXPECT_TRUE(SpecialFolder(kFolderAppData).IsEmpty());
}

TEST(Clock, SystemClockIsMonotonicMicroseconds) {
  const double a = MicroClock();
  // A reading from the object between two from the function: the order holds only if both share
  // one time base.
  const double b = SystemClock().Micro();
  std::this_thread::yield();
  const double c = MicroClock();
  EXPECT_GT(a, 0.0);
  EXPECT_LE(a, b);
  EXPECT_LE(b, c);
  EXPECT_LT(c - a, 60e6);  // microseconds, not nanoseconds
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  MManualClock clock(1000.0);
  MClock& asClock = clock;
  EXPECT_EQ(asClock.Micro(), 1000.0);
  clock.Advance(10000.0);
  EXPECT_EQ(asClock.Micro(), 11000.0);
  clock.Set(5.0);
  EXPECT_EQ(asClock.Micro(), 5.0);

  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) clock.Advance(1.0);
  });
  for (int i = 0; i < 1000; ++i) clock.Advance(1.0);
  other.join();
  // 5 + 2 * 1000 = 2005: an Advance that isn't atomic could lose steps when the two threads meet.
  // Whole numbers of this size are exact in a double, so the comparison may be exact too.
  EXPECT_EQ(clock.Micro(), 2005.0);
}

}  // namespace
