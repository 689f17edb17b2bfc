// The unit's command language and the acquisition's pure steps: decoding a
// samples message, the gain-control rule and the amplifier label. Bytes in,
// result out; failures leave the output untouched.
#pragma once

#include <cstdint>

#include "core/MString.h"

// Host -> unit.
constexpr std::uint8_t kCmdCarrierLevel = 5;
constexpr std::uint8_t kCmdSamples = 6;
constexpr std::uint8_t kCmdCarrierAmp = 7;
constexpr std::uint8_t kCmdSetLfCode = 9;
constexpr std::uint8_t kCmdStop = 10;
constexpr std::uint8_t kCmdStart = 12;
// Unit -> host.
constexpr std::uint8_t kMsgAck = 2;
constexpr std::uint8_t kMsgRepeat = 3;
constexpr std::uint8_t kMsgIgnored = 4;
constexpr std::uint8_t kMsgCarrierLevel = 5;
constexpr std::uint8_t kMsgSamples = 6;
constexpr std::uint8_t kMsgCarrierAmp = 7;

// The raw samples of one samples message: the first in 16 bits little-endian,
// then one signed 8-bit step per further sample. Values are kept unbounded
// (a damaged run may leave 0 ... 1023); the consumer truncates where it needs.
struct DecodedSamples {
  static constexpr int kMaxSamples = 254;  // 255 data bytes at most
  int count = 0;
  int raw[kMaxSamples];
};

// False (out untouched) for null data or fewer than 2 bytes.
bool DecodeSamplesMessage(const std::uint8_t* data, int length, DecodedSamples* out);

// The normalised sample (raw - 512) / 512.
inline double NormalisedSample(int raw) { return (raw - 512) * (1.0 / 512.0); }

// One gain-control step: the new LF amplifier code from the carrier level, the
// extremes of the normalised samples in the window (untouched extremes mean no
// sample), the estimator's heart rate and the code in force.
int GainControlCode(int carrierLevel, double minSample, double maxSample, double heartRate, int oldCode);

// "HFamp=" + hfAmp + "; LFamp=" + lfAmp + "; DC=" + carrierLevel.
MString AmplifierLabel(int hfAmp, int lfAmp, int carrierLevel);
