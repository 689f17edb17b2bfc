#include "device/DeviceProtocol.h"

bool DecodeSamplesMessage(const std::uint8_t* data, int length, DecodedSamples* out) {
  if (data == nullptr || out == nullptr || length < 2) return false;
  if (length > DecodedSamples::kMaxSamples + 1) length = DecodedSamples::kMaxSamples + 1;
  int v = data[0] + 256 * data[1];
  out->raw[0] = v;
  for (int i = 2; i < length; ++i) {
    v += static_cast<std::int8_t>(data[i]);
    out->raw[i - 1] = v;
  }
  out->count = length - 1;
  return true;
}

int GainControlCode(int carrierLevel, double minSample, double maxSample, double heartRate, int oldCode) {
  int code;
  if (carrierLevel <= 300 || carrierLevel >= 500) {
    code = 254;  // the carrier is out of its working range: least gain
  } else {
    double span = maxSample - minSample;
    // An implausible rate at high gain is taken for an overloaded signal.
    if ((heartRate < 40.0 || heartRate > 200.0) && oldCode < 200) span = 2.0;
    if (span > 1.98) code = 250;
    else if (span > 0.0) code = static_cast<int>(oldCode + (span - 1.2) * 10.0);
    else code = oldCode;
    if (code < 2) code = 2;
    if (code > 254) code = 254;
  }
  return code;
}

MString AmplifierLabel(int hfAmp, int lfAmp, int carrierLevel) {
  return MString("HFamp=") + MString::FromInt64(hfAmp) + MString("; LFamp=") + MString::FromInt64(lfAmp) +
         MString("; DC=") + MString::FromInt64(carrierLevel);
}
