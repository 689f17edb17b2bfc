#include "core/EventLog.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

std::vector<std::string> Utf8Lines(const MEventLog& log) {
  std::vector<std::string> lines;
  for (const MString& line : log.Lines()) lines.push_back(line.Utf8());
  return lines;
}

MString Repeat(char c, int count) { return MString::FromUtf8(std::string(static_cast<size_t>(count), c)); }

class EventLogTest : public ::testing::Test {
protected:
  MEventLog log_{[] { return MString("12:00:00"); }};
};

TEST_F(EventLogTest, EntriesWaitInPendingUntilTheTick) {
  log_.Append("A");
  log_.Append(u"Устройство не обнаружено!");
  EXPECT_EQ(log_.Pending().Utf8(), "12:00:00> A\r\n12:00:00> Устройство не обнаружено!");
  EXPECT_TRUE(log_.Lines().empty());

  const LogRefresh refresh = log_.Refresh();
  EXPECT_TRUE(refresh.changed);
  EXPECT_FALSE(refresh.cleared);
  EXPECT_EQ(refresh.added.Utf8(), "12:00:00> A\r\n12:00:00> Устройство не обнаружено!");
  EXPECT_EQ(Utf8Lines(log_), (std::vector<std::string>{"12:00:00> A", "12:00:00> Устройство не обнаружено!"}));
  EXPECT_TRUE(log_.Pending().IsEmpty());
  EXPECT_EQ(log_.VisibleLength(), (11 + 2) + (10 + 25 + 2));

  EXPECT_FALSE(log_.Refresh().changed);  // nothing pending: nothing happens
  log_.Append("B");
  log_.Refresh();
  EXPECT_EQ(Utf8Lines(log_).back(), "12:00:00> B");
  EXPECT_EQ(log_.Lines().size(), 3u);
}

TEST_F(EventLogTest, HiddenEntriesAppearTogetherAtTheNextTick) {
  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {
    const std::string message = "Out ComID = " + std::to_string(i);
    log_.Append(MString::FromUtf8(message));
    expected.push_back("12:00:00> " + message);
  }
  log_.Refresh();
  EXPECT_EQ(Utf8Lines(log_), expected);
}

TEST_F(EventLogTest, PendingIsDroppedOnceItHoldsMoreThanTheBound) {
  // "12:00:00> " is 10 characters.
  log_.Append(Repeat('x', MEventLog::kMaxChars - 10));
  EXPECT_EQ(log_.Pending().Length(), MEventLog::kMaxChars);
  log_.Append("kept");  // exactly at the bound: nothing dropped
  EXPECT_EQ(log_.Pending().Length(), MEventLog::kMaxChars + 2 + 14);
  log_.Append("fresh");  // above the bound: the unshown entries go
  EXPECT_EQ(log_.Pending().Utf8(), "12:00:00> fresh");
  log_.Refresh();
  EXPECT_EQ(Utf8Lines(log_), (std::vector<std::string>{"12:00:00> fresh"}));
}

TEST_F(EventLogTest, VisibleListIsEmptiedOnceItHoldsMoreThanTheBound) {
  struct Case {
    int firstLength;  // visible characters after the first tick: this + 2
    bool cleared;
  };
  const Case cases[] = {{MEventLog::kMaxChars - 2, false}, {MEventLog::kMaxChars - 1, true}};
  for (const Case& c : cases) {
    MEventLog log([] { return MString(""); });
    log.Append(Repeat('x', c.firstLength - 2));
    log.Refresh();
    ASSERT_EQ(log.VisibleLength(), c.firstLength + 2);
    log.Append("next");
    const LogRefresh refresh = log.Refresh();
    EXPECT_EQ(refresh.cleared, c.cleared) << c.firstLength;
    EXPECT_EQ(log.Lines().size(), c.cleared ? 1u : 2u) << c.firstLength;
    EXPECT_EQ(log.Lines().back().Utf8(), "> next");
  }
}

TEST_F(EventLogTest, ClearEmptiesPendingAndTheList) {
  log_.Append("shown");
  log_.Refresh();
  log_.Append("not yet shown");
  log_.Clear();
  EXPECT_TRUE(log_.Pending().IsEmpty());
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(log_.VisibleLength(), 0);
  EXPECT_FALSE(log_.Refresh().changed);
  log_.Append("after");
  log_.Refresh();
  EXPECT_EQ(Utf8Lines(log_), (std::vector<std::string>{"12:00:00> after"}));
}

TEST_F(EventLogTest, SavesLinesAsUtf8WithCrLfAfterEach) {
  EXPECT_EQ(log_.SaveText(), "");
  log_.Append(u"Принтер не установлен!");
  log_.Append("Host->Device OK");
  log_.Refresh();
  const std::string expected = "12:00:00> Принтер не установлен!\r\n12:00:00> Host->Device OK\r\n";
  EXPECT_EQ(log_.SaveText(), expected);

  const recfixture::TempDir dir;
  const std::string path = dir.File("log.txt");
  { std::ofstream(path) << "an older and much longer file that must be replaced entirely"; }
  ASSERT_TRUE(log_.SaveToFile(MString::FromUtf8(path)));
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, expected);  // no byte-order mark, nothing left of the old file

  EXPECT_FALSE(log_.SaveToFile(MString("/no/such/folder/log.txt")));
  EXPECT_FALSE(log_.SaveToFile(MString("")));
}

TEST_F(EventLogTest, AppendsFromOtherThreadsDuringTicksStayWhole) {
  constexpr int kPerThread = 1000;
  auto writer = [&](char tag) {
    for (int i = 0; i < kPerThread; ++i) log_.Append(MString::FromUtf8(std::string(1, tag) + std::to_string(i)));
  };
  std::atomic<int> running{2};
  std::thread first([&] { writer('a'); --running; });
  std::thread second([&] { writer('b'); --running; });
  while (running.load() > 0) log_.Refresh();
  first.join();
  second.join();
  log_.Refresh();

  int nextA = 0, nextB = 0;
  for (const std::string& line : Utf8Lines(log_)) {
    ASSERT_EQ(line.rfind("12:00:00> ", 0), 0u) << line;
    const std::string message = line.substr(10);
    int& next = message[0] == 'a' ? nextA : nextB;
    ASSERT_EQ(message.substr(1), std::to_string(next)) << line;
    ++next;
  }
  EXPECT_EQ(nextA, kPerThread);
  EXPECT_EQ(nextB, kPerThread);
}

TEST(EventLog, LocalTimeTextIsHoursMinutesSeconds) {
  const std::string text = LocalTimeText().Utf8();
  ASSERT_EQ(text.size(), 8u) << text;
  EXPECT_EQ(text[2], ':');
  EXPECT_EQ(text[5], ':');
}

TEST(EventLog, ProcessWideLogTakesEntriesFromAnyThread) {
  EventLog().Clear();
  EventLog().SetTimeSource([] { return MString("T"); });
  std::thread([] { LogAppend("Device->Host OK"); }).join();
  LogAppend("Host->Device OK");
  EventLog().Refresh();
  EXPECT_EQ(Utf8Lines(EventLog()), (std::vector<std::string>{"T> Device->Host OK", "T> Host->Device OK"}));
  EventLog().SetTimeSource(nullptr);
  EventLog().Clear();
}

}  // namespace
