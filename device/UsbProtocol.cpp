#include "device/UsbProtocol.h"

#include <cstring>

const char16_t kSensorManufacturer[] = u"Quorinex";
const char16_t kSensorProduct[] = u"Tessaron";

bool IsSensorIdentity(unsigned short vendorId, unsigned short productId,
                      const MString& manufacturer, const MString& product) {
  return vendorId == kSensorVendorId && productId == kSensorProductId &&
         manufacturer.Equals(kSensorManufacturer) && product.Equals(kSensorProduct);
}

std::uint8_t UsbChecksum(std::uint8_t id, std::uint8_t length, const std::uint8_t* data) {
  std::uint8_t c = static_cast<std::uint8_t>(length ^ id);
  if (data != nullptr) {
    for (int i = 0; i < length; ++i) c = static_cast<std::uint8_t>(c ^ data[i]);
  }
  return c;
}

bool ParseDeviceReport(const std::uint8_t* report, int length, UsbDeviceReport* out) {
  if (report == nullptr || out == nullptr || length < 2) return false;
  int end = (report[1] + 1) % 256;
  if (end > length) end = length % 256;
  UsbDeviceReport result;
  int p = 2;
  while (p < end && result.count < UsbDeviceReport::kMaxMessages) {
    // A header cut off by the end of the report cannot carry a message.
    if (length - p < 3) break;
    const std::uint8_t checksum = report[p];
    const std::uint8_t id = report[p + 1];
    const std::uint8_t n = report[p + 2];
    p += 3;
    // Data that would run past the report are not taken; the walk goes on
    // right behind the header.
    if (length - p < n) continue;
    UsbReportMessage& m = result.messages[result.count++];
    m.checksum = checksum;
    m.id = id;
    m.length = n;
    m.offset = static_cast<std::uint16_t>(p);
    m.checksumOk = UsbChecksum(id, n, report + p) == checksum;
    p += n;
  }
  out->count = result.count;
  std::memcpy(out->messages, result.messages, sizeof(UsbReportMessage) * static_cast<size_t>(result.count));
  return true;
}

int PackHostReport(const UsbOutgoing* commands, int count, std::uint8_t* report, int length) {
  if (report == nullptr || length < 2 || (commands == nullptr && count > 0)) return -1;
  std::memset(report, kHostPadding, static_cast<size_t>(length));
  report[0] = 0;
  report[1] = 1;
  int p = 2;
  int packed = 0;
  for (; packed < count; ++packed) {
    const UsbOutgoing& c = commands[packed];
    const int size = c.length + 3;
    // The fill counter is one byte: a message that would carry it past 255
    // could not be found by the device.
    if (length - p < size || report[1] + size > 255) break;
    report[p] = c.checksum;
    report[p + 1] = c.id;
    report[p + 2] = c.length;
    if (c.length > 0 && c.data != nullptr) std::memcpy(report + p + 3, c.data, c.length);
    else if (c.length > 0) std::memset(report + p + 3, 0, c.length);
    report[1] = static_cast<std::uint8_t>(report[1] + size);
    p += size;
  }
  return packed;
}
