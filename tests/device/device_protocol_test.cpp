/*
 * Checks the device protocol's free functions on fixed inputs, with no transport, clock or
 * fixture. Decoding turns the bytes of a message into raw samples, and normalising maps these
 * around 512. The gain control takes the lowest and highest normalised value and chooses the next
 * code from their span. The label puts the amplifier values and the carrier level into text.
 */
#include "device/DeviceProtocol.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeSamplesMessage, FirstSampleThenSignedSteps) {
  const std::uint8_t data[] = {0x01, 0x02, 0x05, 0xFB};
  DecodedSamples d;
  ASSERT_TRUE(DecodeSamplesMessage(data, 4, &d));
  ASSERT_EQ(d.count, 3);
  EXPECT_EQ(d.raw[0], 513);
  EXPECT_EQ(d.raw[1], 518);
  EXPECT_EQ(d.raw[2], 513);
  EXPECT_DOUBLE_EQ(NormalisedSample(d.raw[0]), 0.001953125);
  EXPECT_DOUBLE_EQ(NormalisedSample(d.raw[1]), 0.01171875);
  EXPECT_DOUBLE_EQ(NormalisedSample(d.raw[2]), 0.001953125);
}

TEST(DecodeSamplesMessage, ExtremeStepsAndLengths) {
  std::uint8_t data[255];
  data[0] = 0xFF;
  data[1] = 0x03;  // 1023
  // Two bytes hold the first sample and 253 are steps, which makes 254 samples; the last is
  // -31361.
  for (int i = 2; i < 255; ++i) data[i] = 0x80;  // -128 each
  DecodedSamples d;
  ASSERT_TRUE(DecodeSamplesMessage(data, 255, &d));
  EXPECT_EQ(d.count, 254);
  EXPECT_EQ(d.raw[1], 895);
  EXPECT_EQ(d.raw[253], 1023 - 253 * 128);  // runs below zero: kept as it is

  // 42 is a marker: a refused message must leave the result untouched.
  d.count = 42;
  EXPECT_FALSE(DecodeSamplesMessage(data, 1, &d));  // one byte: no sample
  EXPECT_FALSE(DecodeSamplesMessage(data, 0, &d));
  EXPECT_FALSE(DecodeSamplesMessage(nullptr, 4, &d));
  EXPECT_EQ(d.count, 42);
}

TEST(GainControlCode, FollowsTheSpanTowardsSixtyPercent) {
  struct Case {
    const char* name;
    int carrier;
    double lo, hi, rate;
    int old;
    int expected;
  };
  const double none = 1e6;  // untouched extremes: min +1e6, max -1e6
  // The usual result is old + (span - 1.2) * 10, held within 2 ... 254: from 120 a span of 1.5
  // gives 123, from 5 a span of 0.002 gives -6.98 and so 2. A carrier out of range gives 254.
  // Clipping gives 250, as does a rate outside 40 ... 200 at high gain, which codes 120 and 150
  // are and 210 is not.
  const Case cases[] = {
      {"carrier 300 is out of range", 300, -0.5, 0.5, 70, 120, 254},
      {"carrier 500 is out of range", 500, -0.5, 0.5, 70, 120, 254},
      {"carrier 301 computes", 301, -0.5, 0.5, 70, 120, 118},
      {"span 1.5 raises the code", 412, -0.75, 0.75, 70, 120, 123},
      {"span 1.0 lowers it", 412, -0.5, 0.5, 70, 120, 118},
      {"clipping throws back", 412, -1.0, 0.999, 70, 120, 250},
      {"low rate at high gain", 412, -0.1, 0.1, 30, 150, 250},
      {"high rate at high gain", 412, -0.1, 0.1, 201, 150, 250},
      {"low rate at low gain: the span decides", 412, -0.5, 0.5, 30, 210, 208},
      {"rate 40 and 200 are plausible", 412, -0.5, 0.5, 40, 120, 118},
      {"rate 200", 412, -0.5, 0.5, 200, 120, 118},
      {"no sample: the code stays", 412, none, -none, 70, 120, 120},
      {"no sample from the start: clamped", 412, none, -none, 70, 255, 254},
      {"no sample but a rate of 0 at high gain", 412, none, -none, 0, 120, 250},
      {"the first step after start", 412, -0.2, 0.2, 0, 255, 247},
      {"clamped at 2", 412, -0.001, 0.001, 70, 5, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GainControlCode(c.carrier, c.lo, c.hi, c.rate, c.old), c.expected) << c.name;
  }
}

TEST(AmplifierLabel, ShowsTheThreeValues) {
  // The second value is printed as given; turning a code such as 122 into 133 is up to the caller.
  EXPECT_TRUE(AmplifierLabel(120, 255 - 122, 412).Equals(u"HFamp=120; LFamp=133; DC=412"));
  EXPECT_TRUE(AmplifierLabel(0, 0, 0).Equals(u"HFamp=0; LFamp=0; DC=0"));
}

}  // namespace
