// Feature reports from the unit as the transport takes them apart: framing,
// checksums, samples messages; and the same bytes as a HID report descriptor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/DeviceProtocol.h"
#include "device/HidapiBackend.h"
#include "device/UsbProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const int length = static_cast<int>(size);
  UsbDeviceReport report;
  if (ParseDeviceReport(data, length, &report)) {
    if (report.count < 0 || report.count > UsbDeviceReport::kMaxMessages) std::abort();
    for (int i = 0; i < report.count; ++i) {
      const UsbReportMessage& m = report.messages[i];
      if (m.offset < 5 || m.offset + m.length > length) std::abort();
      if (m.checksumOk != (UsbChecksum(m.id, m.length, data + m.offset) == m.checksum)) std::abort();
      DecodedSamples samples;
      if (DecodeSamplesMessage(data + m.offset, m.length, &samples)) {
        if (samples.count != m.length - 1) std::abort();
      }
    }
  }
  // What the host packs must parse back to the same commands.
  if (size >= 2) {
    UsbOutgoing commands[8];
    int count = 0;
    for (size_t p = 0; p + 1 < size && count < 8;) {
      const uint8_t n = static_cast<uint8_t>(data[p + 1] % 32);
      if (p + 2 + n > size) break;
      commands[count] = {UsbChecksum(data[p], n, data + p + 2), data[p], n, data + p + 2};
      ++count;
      p += 2 + n;
    }
    uint8_t out[80];
    const int packed = PackHostReport(commands, count, out, sizeof out);
    UsbDeviceReport back;
    if (packed < 0 || !ParseDeviceReport(out, sizeof out, &back) || back.count != packed) std::abort();
    for (int i = 0; i < packed; ++i) {
      if (!back.messages[i].checksumOk || back.messages[i].id != commands[i].id) std::abort();
    }
  }
  const int feature = FeatureReportLengthFromDescriptor(data, size);
  if (feature < -1 || feature > 65536) std::abort();
  return 0;
}
