#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/EventLog.h"
#include "core/MAssocStrings.h"
#include "core/SysUtils.h"
#include "support/AtomicFileFaults.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  static MString M(const std::string& bytes) { return MString::FromUtf8(bytes); }

  static std::string ReadAll(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
  }
  void Put(const std::string& name, const std::string& text) const {
    const int fd = ::open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) names.insert(entry.path().filename());
    return names;
  }
  // The pid of a process that has ended.
  static long DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
  }

  recfixture::TempDir dir_;
  const std::string root_ = dir_.Path();
};

TEST_F(AtomicFileTest, AFailureAtAnyStepKeepsTheTargetAndLeavesNoTemporary) {
  const std::string big(1 << 16, 'x');
  constexpr int kNoFault = -1;
  struct Case {
    const char* what;
    int fault;       // an AtomicFileFault step
    bool limitSize;  // the disk fills up under the write
    bool writerFails;
    MAtomicFile::Step step;
    int error;
  } cases[] = {
      {"full disk", kNoFault, true, false, MAtomicFile::Step::kWrite, EFBIG},
      {"writer gives up", kNoFault, false, true, MAtomicFile::Step::kWrite, EIO},
      {"sync fails", AtomicFileFault::kSync, false, false, MAtomicFile::Step::kSync, AtomicFileFault::kSyncError},
      {"rename fails", AtomicFileFault::kRename, false, false, MAtomicFile::Step::kRename,
       AtomicFileFault::kRenameError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("export.txt", "previous export");
    std::optional<AtomicFileFault> fault;
    if (c.fault != kNoFault) fault.emplace(static_cast<AtomicFileFault::Step>(c.fault));
    MAtomicFile file;
    ASSERT_TRUE(file.Open(M(Path("export.txt"))));
    bool wrote;
    {
      FileSizeLimit limit(c.limitSize ? 4096 : RLIM_INFINITY);
      wrote = file.Write(big.data(), big.size());
    }
    EXPECT_EQ(wrote, !c.limitSize);
    if (c.writerFails) file.MarkFailed(EIO);
    Failure why;
    EXPECT_FALSE(file.Commit(&why));
    EXPECT_EQ(file.FailedStep(), c.step);
    EXPECT_EQ(file.Error(), c.error);
    EXPECT_EQ(why.error, c.error);
    EXPECT_FALSE(why.message.IsEmpty());
    EXPECT_EQ(ReadAll(Path("export.txt")), "previous export");
    EXPECT_EQ(Names(), std::set<std::string>{"export.txt"});
  }
}

TEST_F(AtomicFileTest, ReplacesTheWholeFileKeepingItsPermissions) {
  Put("Ini.bin", "old settings");
  ASSERT_EQ(::chmod(Path("Ini.bin").c_str(), 0600), 0);
  MAtomicFile file;
  ASSERT_TRUE(file.Open(M(Path("Ini.bin"))));
  // Until the commit the old file is what readers see, beside a temporary
  // whose name says whose it is.
  const std::string temporary = std::filesystem::path(file.TemporaryName()).filename();
  long pid = 0;
  EXPECT_TRUE(IsAtomicTemporaryName(temporary, &pid)) << temporary;
  EXPECT_EQ(pid, ::getpid());
  EXPECT_EQ(temporary.rfind(".Ini.bin.kavenor-tmp-", 0), 0u) << temporary;
  ASSERT_TRUE(file.Write("new settings", 12));
  EXPECT_EQ(ReadAll(Path("Ini.bin")), "old settings");
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadAll(Path("Ini.bin")), "new settings");
  EXPECT_EQ(Names(), std::set<std::string>{"Ini.bin"});
  struct stat st;
  ASSERT_EQ(::stat(Path("Ini.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A file made anew, and the convenience form.
  ASSERT_TRUE(ReplaceFile(M(Path("User.ddb")), [](int fd) { return ::write(fd, "db", 2) == 2; }));
  EXPECT_EQ(ReadAll(Path("User.ddb")), "db");
  EXPECT_FALSE(ReplaceFile(M(Path("User.ddb")), [](int fd) { return ::write(fd, "x", 1) == 1 && false; }));
  EXPECT_EQ(ReadAll(Path("User.ddb")), "db");
  EXPECT_EQ(Names(), (std::set<std::string>{"Ini.bin", "User.ddb"}));
}

// The writers of whole files in this library go through the one write: a
// save that fails at its last step keeps the file it would have replaced.
TEST_F(AtomicFileTest, TheSettingsAndTheLogKeepTheirOldFileWhenASaveFails) {
  MAssocStrings settings;
  settings.Get(u"RecentCount") = u"1";
  MEventLog log([] { return MString(u"12:00:00"); });
  log.Append("Host->Device OK");
  log.Refresh();
  struct Case {
    const char* file;
    std::function<bool(const MString&)> save;
  } cases[] = {
      {"Ini.bin", [&](const MString& path) { return settings.SaveToFile(path); }},
      {"log.txt", [&](const MString& path) { return log.SaveToFile(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Put(c.file, "the old file");
    for (const AtomicFileFault::Step step : {AtomicFileFault::kSync, AtomicFileFault::kRename}) {
      const AtomicFileFault fault(step);
      EXPECT_FALSE(c.save(M(Path(c.file))));
    }
    EXPECT_EQ(ReadAll(Path(c.file)), "the old file");
    ASSERT_TRUE(c.save(M(Path(c.file))));
    EXPECT_NE(ReadAll(Path(c.file)), "the old file");
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"Ini.bin", "log.txt"}));
}

TEST_F(AtomicFileTest, RefusesWhatItCannotReplace) {
  // A record being recorded is held for writing: it is never replaced.
  const int writer = CreateFileNew(M(Path("rec.pwv")));
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "samples", 7), 7);
  MAtomicFile file;
  EXPECT_FALSE(file.Open(M(Path("rec.pwv"))));
  EXPECT_EQ(file.FailedStep(), MAtomicFile::Step::kCreate);
  EXPECT_FALSE(file.Commit());
  CloseFile(writer);
  EXPECT_EQ(ReadAll(Path("rec.pwv")), "samples");
  // Nor is the record an export reads from.
  const int reader = OpenFileRead(M(Path("rec.pwv")));
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(file.Open(M(Path("rec.pwv"))));
  CloseFile(reader);
  EXPECT_EQ(ReadAll(Path("rec.pwv")), "samples");

  EXPECT_FALSE(file.Open(M(Path("no/such/folder/x.txt"))));
  EXPECT_FALSE(file.Open(M("")));
  EXPECT_FALSE(file.Open(M(root_ + "/")));
  EXPECT_EQ(Names(), std::set<std::string>{"rec.pwv"});
}

TEST_F(AtomicFileTest, DiscardingOrDestroyingAnUncommittedWriteRemovesItsTemporary) {
  {
    MAtomicFile file;
    ASSERT_TRUE(file.Open(M(Path("a.txt"))));
    ASSERT_TRUE(file.Write("part", 4));
  }
  MAtomicFile file;
  ASSERT_TRUE(file.Open(M(Path("a.txt"))));
  file.Discard();
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(Names().empty());
}

TEST_F(AtomicFileTest, StaleTemporariesGoLiveOnesStay) {
  const std::string dead = std::to_string(DeadPid());
  const std::string mine = std::to_string(::getpid());
  const std::string staleName = ".rec.txt.kavenor-tmp-" + dead + "-0123456789abcdef";
  const std::string liveName = ".rec.txt.kavenor-tmp-" + mine + "-0123456789abcdef";
  const std::string heldName = ".held.txt.kavenor-tmp-" + dead + "-fedcba9876543210";
  for (const std::string& name :
       {staleName, liveName, heldName, std::string("Ini.bin.a1B2c3"), std::string("User.ddb.Zz09aa"),
        // Not ours, or not stale by name: kept.
        std::string("rec.txt"), std::string(".rec.txt.kavenor-tmp-") + dead + "-0123",
        std::string("Ini.bin.bak"), std::string("User.ddb.a1b2c3d"), std::string(".x.kavenor-tmp-abc-0123456789abcdef")})
    Put(name, "part");
  // Another run, in another namespace say, still holds this one.
  const int held = ::open(Path(heldName).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(RemoveStaleTemporaries(M(root_)), 3);
  const std::set<std::string> left = Names();
  EXPECT_EQ(left.count(staleName), 0u);
  EXPECT_EQ(left.count("Ini.bin.a1B2c3"), 0u);
  EXPECT_EQ(left.count("User.ddb.Zz09aa"), 0u);
  EXPECT_EQ(left.count(liveName), 1u);
  EXPECT_EQ(left.count(heldName), 1u);
  EXPECT_EQ(left.size(), 7u);
  ::close(held);

  // A write into the folder sweeps it too.
  ASSERT_TRUE(ReplaceFile(M(Path("rec.txt")), [](int) { return true; }));
  EXPECT_EQ(Names().count(heldName), 0u);
  EXPECT_EQ(Names().count(liveName), 1u);
  EXPECT_EQ(RemoveStaleTemporaries(M(Path("missing"))), 0);
}

}  // namespace
