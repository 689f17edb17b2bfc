// The record automation object over the program's record file object, on
// records written the way the acquisition writes them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "automation/TCoRecordImpl.h"
#include "storage/PGFiles.h"
#include "support/RecordFixture.h"

namespace {

using recfixture::RecordPlan;

MString Name(const std::string& path) { return MString::FromUtf8(path); }

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CoRecord : public ::testing::Test {
protected:
  // A 20 s record: time marks at 0, 4, ..., 16 s, a status every 200 ms.
  std::string MakeRecord(const std::string& name, double seconds = 20.0,
                         std::function<double(int64_t)> signal = recfixture::DefaultSignal) {
    RecordPlan plan;
    plan.seconds = seconds;
    plan.signal = std::move(signal);
    const std::string path = dir_.File(name);
    EXPECT_TRUE(recfixture::MakeRecord(path, plan));
    return path;
  }

  std::int32_t Open(const std::string& path) {
    std::int32_t ok = -1;
    EXPECT_EQ(object_.OpenFile(Name(path), &ok), S_OK);
    return ok;
  }

  float Length() {
    float length = -1;
    EXPECT_EQ(object_.GetLength(&length), S_OK);
    return length;
  }

  float Pos() {
    float pos = -1;
    EXPECT_EQ(object_.GetPos(&pos), S_OK);
    return pos;
  }

  std::vector<std::int32_t> Read(std::int32_t count) {
    std::vector<std::int32_t> data;
    EXPECT_EQ(object_.ReadSamples(count, &data), S_OK);
    return data;
  }

  recfixture::TempDir dir_;
  PGFiles record_;
  TCoRecordImpl object_{record_};
};

TEST_F(CoRecord, OpensARecordAndReportsItsLengthBetweenTheFirstAndLastMark) {
  const std::string path = MakeRecord("a.pwv");
  EXPECT_EQ(Open(path), 1);
  EXPECT_TRUE(record_.IsOpen());
  EXPECT_FALSE(record_.IsWritable());
  EXPECT_FLOAT_EQ(Length(), 16.0f);
  EXPECT_FLOAT_EQ(Pos(), 0.0f);
}

// A client's failed open must not cost the user the record the program has open.
TEST_F(CoRecord, FilesThatAreNoRecordsOpenAsZeroAndLeaveTheOpenRecordAsItWas) {
  const std::string good = MakeRecord("good.pwv");
  const std::string single = MakeRecord("single.pwv", 3.0);  // one time mark only
  ASSERT_EQ(::mkfifo(dir_.File("fifo.pwv").c_str(), 0600), 0);
  ::mkdir(dir_.File("folder.pwv").c_str(), 0700);
  const std::string garbage = dir_.File("garbage.pwv");
  {
    std::ofstream out(garbage, std::ios::binary);
    for (int i = 0; i < 70000; ++i) out.put(static_cast<char>((i * 7919) >> 3));
  }
  const std::string empty = dir_.File("empty.pwv");
  std::ofstream(empty).close();
  int opens = 0;
  object_.SetOpen([&](const MString& name) {
    ++opens;
    return record_.Open(name);
  });
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing file", dir_.File("missing.pwv")}, {"a FIFO (must not block)", dir_.File("fifo.pwv")},
      {"a folder", dir_.File("folder.pwv")},      {"a single time mark", single},
      {"garbage bytes", garbage},                 {"an empty file", empty},
  };
  ASSERT_EQ(Open(good), 1);
  ASSERT_EQ(opens, 1);
  float pos = -1;
  ASSERT_EQ(object_.GoToPos(7.0f, &pos), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Open(c.path), 0);
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(record_.IsOpen());
    EXPECT_EQ(record_.Path(), Name(good));
    EXPECT_FLOAT_EQ(Length(), 16.0f);
    EXPECT_NEAR(Pos(), 7.0f, 1e-5);
  }
}

TEST_F(CoRecord, WithNothingOpenAFailedOpenLeavesNothingOpen) {
  EXPECT_EQ(Open(MakeRecord("single.pwv", 3.0)), 0);
  EXPECT_FALSE(record_.IsOpen());
  EXPECT_EQ(Length(), 0.0f);
}

TEST_F(CoRecord, AFileThatIsNoRecordIsReadAndLeftByteForByte) {
  const std::string path = dir_.File("notes.pwv");
  {
    std::ofstream out(path, std::ios::binary);
    out << "not a record at all\n";
  }
  const std::string before = FileBytes(path);
  EXPECT_EQ(Open(path), 0);
  EXPECT_TRUE(Read(100).empty());
  EXPECT_EQ(FileBytes(path), before);
}

TEST_F(CoRecord, ARelativeNameIsRefusedAndTheOpenRecordStays) {
  ASSERT_EQ(Open(MakeRecord("a.pwv")), 1);
  for (const char16_t* name : {u"a.pwv", u"../a.pwv", u""}) {
    std::int32_t ok = -1;
    EXPECT_EQ(object_.OpenFile(MString(name), &ok), E_INVALIDARG);
    EXPECT_EQ(ok, -1);
  }
  EXPECT_TRUE(record_.IsOpen());
  EXPECT_FLOAT_EQ(Length(), 16.0f);
}

TEST_F(CoRecord, WhileTheProgramRefusesNothingIsOpenedAndTheReasonIsGiven) {
  const std::string a = MakeRecord("a.pwv");
  const std::string b = MakeRecord("b.pwv");
  ASSERT_EQ(Open(a), 1);
  float pos = -1;
  ASSERT_EQ(object_.GoToPos(3.0f, &pos), S_OK);
  OpenRefusal refusal = OpenRefusal::kNone;
  bool opened = false;
  object_.SetOpenRefusal([&] { return refusal; });
  object_.SetOpen([&](const MString&) { return opened = true; });
  struct Case {
    OpenRefusal refusal;
    const char16_t* reason;
  } cases[] = {{OpenRefusal::kRecording, u"Идёт запись: открыть другую запись нельзя"},
               {OpenRefusal::kPaused, u"Запись приостановлена"},
               {OpenRefusal::kNewRecord, u"Подготовлена новая запись"},
               {OpenRefusal::kBusy, u"ждёт ответа пользователя"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.refusal));
    refusal = c.refusal;
    std::int32_t ok = -1;
    EXPECT_EQ(object_.OpenFile(Name(b), &ok), KAVENOR_E_RECORDING);
    EXPECT_EQ(ok, -1);
    EXPECT_GE(object_.ErrorDescription().Find(c.reason), 0) << object_.ErrorDescription().Utf8();
    EXPECT_GE(object_.ErrorDescription().Find(u"another record cannot be opened"), 0);
    EXPECT_FALSE(opened);
    EXPECT_EQ(record_.Path(), Name(a));
    EXPECT_NEAR(Pos(), 3.0f, 1e-5);
  }
  refusal = OpenRefusal::kNone;
  EXPECT_EQ(Open(b), 1);
  EXPECT_TRUE(opened);
}

// The program's open shows the record in its viewer, which reads from it: the
// client still reads from the start. An open that fails there reports 0.
TEST_F(CoRecord, TheProgramOpensTheRecordAndTheClientReadsFromItsStart) {
  const std::string path = MakeRecord("a.pwv");
  std::vector<std::string> calls;
  bool succeed = true;
  object_.SetOpen([&](const MString& name) {
    calls.push_back(name.Utf8());
    if (!succeed) {
      record_.CloseAndReset();
      return false;
    }
    record_.Open(name);
    record_.SeekTime(record_.StartTime() + 11.0);
    return true;
  });
  ASSERT_EQ(Open(path), 1);
  EXPECT_EQ(calls, std::vector<std::string>{path});
  EXPECT_EQ(Pos(), 0.0f);
  EXPECT_EQ(Read(1), std::vector<std::int32_t>{TCoRecordImpl::ClientSample(recfixture::ReadBack(recfixture::DefaultSignal(0)))});
  succeed = false;
  EXPECT_EQ(Open(path), 0);
  EXPECT_EQ(Length(), 0.0f);
}

TEST_F(CoRecord, GoToPosLandsOnAWholeSamplePeriodAfterAMark) {
  ASSERT_EQ(Open(MakeRecord("a.pwv")), 1);
  float pos = -1;
  EXPECT_EQ(object_.GoToPos(1.234f, &pos), S_OK);
  EXPECT_NEAR(pos, 1.23f, 1e-6);
  EXPECT_NEAR(Pos(), 1.23f, 1e-6);
  EXPECT_EQ(object_.GoToPos(9.0f, &pos), S_OK);
  EXPECT_NEAR(pos, 9.0f, 1e-5);
  // The next sample read is the one at that position.
  const std::vector<std::int32_t> one = Read(1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], TCoRecordImpl::ClientSample(recfixture::ReadBack(recfixture::DefaultSignal(900))));
  EXPECT_NEAR(Pos(), 9.01f, 1e-5);
}

TEST_F(CoRecord, PositionsThatAreNoNumbersAreRefusedAndNothingMoves) {
  ASSERT_EQ(Open(MakeRecord("a.pwv")), 1);
  float pos = -1;
  ASSERT_EQ(object_.GoToPos(5.0f, &pos), S_OK);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    pos = -1;
    EXPECT_EQ(object_.GoToPos(bad, &pos), E_INVALIDARG);
    EXPECT_EQ(pos, -1);
    EXPECT_NEAR(Pos(), 5.0f, 1e-5);
  }
  // Far outside the record: somewhere inside it, no crash.
  for (float far : {-1e30f, 1e30f}) {
    EXPECT_EQ(object_.GoToPos(far, &pos), S_OK);
    EXPECT_GE(pos, 0.0f);
    EXPECT_LE(pos, 20.0f);
  }
}

TEST_F(CoRecord, ReadSamplesLimitsItsCount) {
  ASSERT_EQ(Open(MakeRecord("long.pwv", 130.0)), 1);
  struct Case {
    std::int32_t count;
    size_t expected;
  } cases[] = {{0, 1}, {-5, 1}, {INT_MIN, 1}, {1, 1}, {250, 250}, {10000, 10000}, {20000, 10000}, {INT_MAX, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    float pos = -1;
    ASSERT_EQ(object_.GoToPos(0.0f, &pos), S_OK);
    EXPECT_EQ(Read(c.count).size(), c.expected);
    EXPECT_NEAR(Pos(), c.expected * 0.01, 1e-3);
  }
}

TEST_F(CoRecord, ReadingRunsOutAtTheEndOfTheRecord) {
  ASSERT_EQ(Open(MakeRecord("a.pwv", 20.0)), 1);  // 2000 samples
  float pos = -1;
  ASSERT_EQ(object_.GoToPos(16.0f, &pos), S_OK);
  EXPECT_EQ(Read(300).size(), 300u);
  EXPECT_EQ(Read(300).size(), 100u);
  EXPECT_TRUE(Read(300).empty());
}

TEST_F(CoRecord, SamplesAreThousandthsTruncatedTowardZero) {
  const std::vector<double> stored = {-0.1234, 0.1234, 0.123, -0.123, 0.0009, -0.0009, 0.9999, -1.0, 0.29, 0.0};
  const std::vector<std::int32_t> expected = {-123, 123, 123, -123, 0, 0, 999, -1000, 290, 0};
  const std::string path = MakeRecord("values.pwv", 10.0, [&](int64_t k) {
    return k < static_cast<int64_t>(stored.size()) ? stored[static_cast<size_t>(k)] : 0.0;
  });
  ASSERT_EQ(Open(path), 1);
  EXPECT_EQ(Read(static_cast<std::int32_t>(stored.size())), expected);
}

TEST_F(CoRecord, ClientSampleOfValuesNoRecordHolds) {
  EXPECT_EQ(TCoRecordImpl::ClientSample(std::nan("")), 0);
  EXPECT_EQ(TCoRecordImpl::ClientSample(1e300), INT32_MAX);
  EXPECT_EQ(TCoRecordImpl::ClientSample(-1e300), INT32_MIN);
}

TEST_F(CoRecord, HeartRateIsTheStatusLastPassed) {
  ASSERT_EQ(Open(MakeRecord("a.pwv")), 1);
  float pos = -1;
  ASSERT_EQ(object_.GoToPos(10.0f, &pos), S_OK);
  Read(50);  // 10.00 ... 10.49 s: passes the statuses at 10.0, 10.2 and 10.4 s
  float rate = -1;
  EXPECT_EQ(object_.GetHeartRate(&rate), S_OK);
  EXPECT_NEAR(rate, recfixture::DefaultRate(10.4), 0.01);
}

TEST_F(CoRecord, WithNoRecordEverythingIsEmpty) {
  EXPECT_EQ(Length(), 0.0f);
  EXPECT_EQ(Pos(), 0.0f);
  float pos = -1;
  EXPECT_EQ(object_.GoToPos(3.0f, &pos), S_OK);
  EXPECT_EQ(pos, 0.0f);
  EXPECT_TRUE(Read(100).empty());
}

TEST_F(CoRecord, ARecordBeingRecordedIsNotReadFrom) {
  recfixture::WallClock wall;
  record_.SetWallClock(wall.Fn());
  ASSERT_TRUE(record_.Create(Name(dir_.File("live.pwv"))));
  RecordPlan plan;
  plan.seconds = 5.0;
  ASSERT_TRUE(recfixture::WriteRecord(record_, wall, plan));
  const double writing = record_.CurrentTime();
  float pos = -1;
  std::vector<std::int32_t> data;
  EXPECT_EQ(object_.GoToPos(1.0f, &pos), E_FAIL);
  EXPECT_EQ(object_.ReadSamples(100, &data), E_FAIL);
  EXPECT_EQ(record_.CurrentTime(), writing);
}

TEST_F(CoRecord, NullOutPointersChangeNothing) {
  const std::string path = MakeRecord("a.pwv");
  bool hooked = false;
  object_.SetOpenRefusal([&] {
    hooked = true;
    return OpenRefusal::kNone;
  });
  EXPECT_EQ(object_.OpenFile(Name(path), nullptr), E_POINTER);
  EXPECT_FALSE(hooked);
  EXPECT_FALSE(record_.IsOpen());
  ASSERT_EQ(Open(path), 1);
  EXPECT_EQ(object_.GoToPos(5.0f, nullptr), E_POINTER);
  EXPECT_EQ(object_.ReadSamples(10, nullptr), E_POINTER);
  EXPECT_EQ(Pos(), 0.0f);
  EXPECT_EQ(object_.GetLength(nullptr), E_POINTER);
  EXPECT_EQ(object_.GetPos(nullptr), E_POINTER);
  EXPECT_EQ(object_.GetHeartRate(nullptr), E_POINTER);
}

}  // namespace
