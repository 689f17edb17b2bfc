#include "device/UsbProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Report(std::initializer_list<int> head, int length = 65, int pad = 0) {
  Bytes r(static_cast<size_t>(length), static_cast<std::uint8_t>(pad));
  size_t i = 0;
  for (int b : head) r[i++] = static_cast<std::uint8_t>(b);
  return r;
}

TEST(UsbChecksum, XorOfLengthIdAndData) {
  const std::uint8_t data[] = {0x7A};
  EXPECT_EQ(UsbChecksum(9, 1, data), 0x72);
  EXPECT_EQ(UsbChecksum(6, 0, nullptr), 6);  // without data: n XOR id = id
  const std::uint8_t two[] = {0x9C, 0x01};
  EXPECT_EQ(UsbChecksum(5, 2, two), 2 ^ 5 ^ 0x9C ^ 0x01);
}

TEST(ParseDeviceReport, TakesOneMessageWithItsChecksumVerdict) {
  const Bytes good = Report({0x00, 0x05, 0x72, 0x09, 0x01, 0x7A});
  UsbDeviceReport out;
  ASSERT_TRUE(ParseDeviceReport(good.data(), 65, &out));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.messages[0].id, 9);
  EXPECT_EQ(out.messages[0].length, 1);
  EXPECT_EQ(good[out.messages[0].offset], 0x7A);
  EXPECT_TRUE(out.messages[0].checksumOk);

  const Bytes bad = Report({0x00, 0x05, 0x73, 0x09, 0x01, 0x7A});
  ASSERT_TRUE(ParseDeviceReport(bad.data(), 65, &out));
  ASSERT_EQ(out.count, 1);
  EXPECT_FALSE(out.messages[0].checksumOk);
}

TEST(ParseDeviceReport, FillCounterBoundsTheMessages) {
  struct Case {
    const char* name;
    Bytes report;
    int length;
    int expected;
  };
  // A report full of valid empty messages (checksum = id) behind the counter.
  auto full = [](int fill, int length) {
    Bytes r(static_cast<size_t>(length), 0);
    r[1] = static_cast<std::uint8_t>(fill);
    for (int p = 2; p + 2 < length; p += 3) {
      r[static_cast<size_t>(p)] = 4;
      r[static_cast<size_t>(p) + 1] = 4;
    }
    return r;
  };
  const Case cases[] = {
      {"fill 1: nothing", full(1, 65), 65, 0},
      {"fill 255: end wraps to 0", full(255, 65), 65, 0},
      {"fill 0", full(0, 65), 65, 0},
      {"fill 4: one message", full(4, 65), 65, 1},
      {"fill 7: two messages", full(7, 65), 65, 2},
      {"fill 5: a second header starts inside", full(5, 65), 65, 2},
      {"fill 100 beyond L: end is L", full(100, 65), 65, 21},
      {"header cut by the end of the report", full(64, 64), 64, 20},
  };
  for (const Case& c : cases) {
    UsbDeviceReport out;
    ASSERT_TRUE(ParseDeviceReport(c.report.data(), c.length, &out)) << c.name;
    EXPECT_EQ(out.count, c.expected) << c.name;
  }
}

TEST(ParseDeviceReport, DataRunningPastTheReportIsSkippedBehindItsHeader) {
  // At L = 10: a message claiming 200 data bytes at 2, then the walk resumes at 5
  // where a valid empty message (04 04 00) sits.
  Bytes r = Report({0x00, 0x09, 0x11, 0x06, 200, 0x04, 0x04, 0x00}, 10);
  UsbDeviceReport out;
  ASSERT_TRUE(ParseDeviceReport(r.data(), 10, &out));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.messages[0].id, 4);
  EXPECT_EQ(out.messages[0].offset, 8);
}

TEST(ParseDeviceReport, RefusesWhatCannotBeAReportAndLeavesTheOutputAlone) {
  UsbDeviceReport out;
  out.count = 7;
  const std::uint8_t one[] = {0};
  EXPECT_FALSE(ParseDeviceReport(nullptr, 65, &out));
  EXPECT_FALSE(ParseDeviceReport(one, 1, &out));
  EXPECT_FALSE(ParseDeviceReport(one, 0, &out));
  EXPECT_EQ(out.count, 7);
}

TEST(PackHostReport, PacksTheExampleCommandWithPadding) {
  const std::uint8_t data[] = {0x7A};
  const UsbOutgoing cmd{UsbChecksum(9, 1, data), 9, 1, data};
  std::uint8_t report[9];
  ASSERT_EQ(PackHostReport(&cmd, 1, report, 9), 1);
  const std::uint8_t expected[] = {0x00, 0x05, 0x72, 0x09, 0x01, 0x7A, 0x04, 0x04, 0x04};
  EXPECT_EQ(Bytes(report, report + 9), Bytes(expected, expected + 9));
}

TEST(PackHostReport, StopsAtTheFirstCommandThatDoesNotFit) {
  std::vector<Bytes> data(300, Bytes(10, 0x55));
  std::vector<UsbOutgoing> cmds;
  for (auto& d : data) cmds.push_back({UsbChecksum(20, 10, d.data()), 20, 10, d.data()});
  Bytes report(65);
  EXPECT_EQ(PackHostReport(cmds.data(), 300, report.data(), 65), 4);  // 2 + 4 * 13 = 54; a fifth needs 67
  EXPECT_EQ(report[1], 53);
  EXPECT_EQ(report[54], 0x04);

  // A small command behind a big one waits: order is kept.
  const Bytes big(100, 1);
  const UsbOutgoing mixed[] = {{0, 30, 100, big.data()}, {6, 6, 0, nullptr}};
  EXPECT_EQ(PackHostReport(mixed, 2, report.data(), 65), 0);
  EXPECT_EQ(report[1], 1);
}

TEST(PackHostReport, KeepsTheFillCounterInOneByte) {
  std::vector<UsbOutgoing> cmds(200, UsbOutgoing{6, 6, 0, nullptr});
  Bytes report(600);
  const int packed = PackHostReport(cmds.data(), 200, report.data(), 600);
  EXPECT_EQ(packed, 84);  // 1 + 84 * 3 = 253; one more would pass 255
  EXPECT_EQ(report[1], 253);
  UsbDeviceReport back;
  ASSERT_TRUE(ParseDeviceReport(report.data(), 600, &back));
  EXPECT_EQ(back.count, 84);
}

TEST(SensorIdentity, ComparesExactly) {
  struct Case {
    unsigned short vid, pid;
    const char16_t* manufacturer;
    const char16_t* product;
    bool expected;
  };
  const Case cases[] = {
      {0x16C0, 0x05DF, u"Quorinex", u"Tessaron", true},
      {0x16C0, 0x05DF, u"Quorinex", u"tessaron", false},
      {0x16C0, 0x05DF, u"Quorinex", u"TESSARON", false},
      {0x16C0, 0x05DF, u"quorinex", u"Tessaron", false},
      {0x16C0, 0x05DF, u"Quorinex", u"Tessaron ", false},
      {0x16C0, 0x05DF, u"Quorinex", u"Tessaro", false},
      {0x16C0, 0x05DE, u"Quorinex", u"Tessaron", false},
      {0x16C1, 0x05DF, u"Quorinex", u"Tessaron", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSensorIdentity(c.vid, c.pid, MString(c.manufacturer), MString(c.product)), c.expected)
        << MString(c.product).Utf8();
  }
}

}  // namespace
