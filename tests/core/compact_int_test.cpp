#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/MCompactInt.h"
#include "core/stream_test_util.h"

using testutil::Bytes;

namespace {

Bytes Code(int64_t value) {
  MCompactInt c(value);
  MStream out;
  int n = c.Write(out);
  Bytes bytes = testutil::Contents(out);
  EXPECT_EQ(n, static_cast<int>(bytes.size()));
  return bytes;
}

MCompactInt Decode(const Bytes& bytes, int* length = nullptr) {
  MStream in;
  testutil::Fill(in, bytes);
  MCompactInt c(12345);
  int n = c.Read(in);
  if (length != nullptr) *length = n;
  return c;
}

Bytes MagnitudeOf(const MCompactInt& c) { return Bytes(c.Magnitude(), c.Magnitude() + c.MagnitudeSize()); }

}  // namespace

TEST(MCompactIntTest, CodedForms) {
  struct Case {
    int64_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {3, {0x03}},
      {-1, {0x05}},
      {-3, {0x07}},
      {4, {0x08, 0x01}},
      {5, {0x09, 0x01}},
      {12, {0x08, 0x03}},
      {300, {0x08, 0x4B}},
      {-300, {0x0C, 0x4B}},
      {1023, {0x0B, 0xFF}},
      {1024, {0x10, 0x00, 0x01}},
      {INT32_MIN, {0x24, 0x00, 0x00, 0x00, 0x20}},
      {INT64_MIN, {0x44, 0, 0, 0, 0, 0, 0, 0, 0x20}},
      {INT64_MAX, {0x43, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Code(c.value), c.bytes);
    int n = 0;
    MCompactInt back = Decode(c.bytes, &n);
    EXPECT_EQ(n, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(back.ToInt64(), c.value);
    EXPECT_TRUE(back.Equals(MCompactInt(c.value)));
  }
}

TEST(MCompactIntTest, CodedLengthGrowsByteByByte) {
  struct Case {
    int64_t magnitude;
    size_t length;
  } cases[] = {{3, 1},           {4, 2},           {1023, 2},           {1024, 3},
               {262143, 3},      {262144, 4},      {(1LL << 26) - 1, 4}, {1LL << 26, 5},
               {(1LL << 34) - 1, 5}, {1LL << 34, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magnitude);
    EXPECT_EQ(Code(c.magnitude).size(), c.length);
    EXPECT_EQ(Code(-c.magnitude).size(), c.length);
  }
}

TEST(MCompactIntTest, Int32MinimumKeepsItsMagnitude) {
  MCompactInt c(INT32_MIN);
  EXPECT_TRUE(c.Negative());
  EXPECT_EQ(MagnitudeOf(c), (Bytes{0x00, 0x00, 0x00, 0x80}));
  EXPECT_EQ(c.ToInt(), INT32_MIN);
  EXPECT_EQ(c.ToInt64(), INT32_MIN);
  MCompactInt zero(0);
  EXPECT_FALSE(zero.Negative());
  EXPECT_EQ(zero.MagnitudeSize(), 0);
}

TEST(MCompactIntTest, ConversionsSaturateBeyondTheirWidth) {
  EXPECT_EQ(MCompactInt(int64_t{1} << 32).ToInt(), INT32_MAX);
  EXPECT_EQ(MCompactInt(-(int64_t{1} << 32)).ToInt(), -INT32_MAX);
  EXPECT_EQ(MCompactInt(int64_t{1} << 32).ToInt64(), int64_t{1} << 32);
  // A 4-byte magnitude is a bit pattern.
  EXPECT_EQ(MCompactInt(int64_t{0xFFFFFFFF}).ToInt(), -1);
  // 9 magnitude bytes: n = 8 with the top coded bits set.
  MCompactInt huge = Decode({0x40, 0, 0, 0, 0, 0, 0, 0, 0xC0});
  EXPECT_EQ(huge.MagnitudeSize(), 9);
  EXPECT_EQ(huge.ToInt64(), INT64_MAX);
  EXPECT_EQ(huge.ToInt(), INT32_MAX);
  MCompactInt hugeNegative = Decode({0x44, 0, 0, 0, 0, 0, 0, 0, 0xC0});
  EXPECT_EQ(hugeNegative.ToInt64(), -INT64_MAX);
}

TEST(MCompactIntTest, OverlongAndNegativeZeroForms) {
  MCompactInt a = Decode({0x08, 0x00});
  EXPECT_EQ(a.ToInt64(), 0);
  EXPECT_EQ(a.MagnitudeSize(), 1);
  EXPECT_TRUE(a.Equals(MCompactInt()));
  MCompactInt b = Decode({0x04});
  EXPECT_FALSE(b.Negative());
  EXPECT_TRUE(b.Equals(MCompactInt()));
  // An over-long form of a small value keeps its value.
  MCompactInt c = Decode({0x29, 0x01, 0, 0, 0, 0});
  EXPECT_EQ(c.MagnitudeSize(), 5);
  EXPECT_EQ(c.ToInt(), 5);
  EXPECT_TRUE(c.Equals(MCompactInt(5)));
  // Re-coding gives the short form.
  MStream out;
  EXPECT_EQ(c.Write(out), 2);
  EXPECT_EQ(testutil::Contents(out), (Bytes{0x09, 0x01}));
}

TEST(MCompactIntTest, LongestFormRoundTrips) {
  Bytes bytes(32, 0xFF);
  bytes[0] = 0xFF;  // n = 31, negative, low bits 3
  int n = 0;
  MCompactInt c = Decode(bytes, &n);
  EXPECT_EQ(n, 32);
  EXPECT_EQ(c.MagnitudeSize(), 32);
  EXPECT_TRUE(c.Negative());
  EXPECT_EQ(c.ToInt64(), -INT64_MAX);
  MStream out;
  EXPECT_EQ(c.Write(out), 32);
  EXPECT_EQ(testutil::Contents(out), bytes);
}

TEST(MCompactIntTest, Ordering) {
  const std::vector<MCompactInt> ascending = {
      Decode({0x44, 0, 0, 0, 0, 0, 0, 0, 0xC0}) /* below -2^64 */, MCompactInt(INT64_MIN),
      MCompactInt(-70000), MCompactInt(-300), MCompactInt(-3), MCompactInt(0), MCompactInt(1),
      MCompactInt(255), MCompactInt(256), MCompactInt(70000), MCompactInt(INT64_MAX),
      Decode({0x40, 0, 0, 0, 0, 0, 0, 0, 0xC0})};
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(testing::Message() << i << " vs " << j);
      const MCompactInt& a = ascending[i];
      const MCompactInt& b = ascending[j];
      EXPECT_EQ(a.Equals(b), i == j);
      EXPECT_EQ(a.Less(b), i < j);
      EXPECT_EQ(a.LessOrEqual(b), i <= j);
      EXPECT_EQ(a.GreaterOrEqual(b), i >= j);
    }
  }
}

TEST(MCompactIntTest, TruncatedReadsAndRefusedWrites) {
  const Bytes cases[] = {{}, {0x10, 0x00}, {0x08}, {0xF8, 1, 2, 3}};
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    int n = -5;
    MCompactInt c = Decode(bytes, &n);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(c.Equals(MCompactInt()));
    EXPECT_EQ(c.MagnitudeSize(), 0);
  }
  testutil::TrickleStream slow({0x10, 0x00, 0x01});
  MCompactInt c;
  EXPECT_EQ(c.Read(slow), 3);
  EXPECT_EQ(c.ToInt(), 1024);

  testutil::RefusingStream refuses(1);
  MCompactInt big(1024);
  EXPECT_EQ(big.Write(refuses), -1);
}
