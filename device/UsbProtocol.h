// Framing of the sensor unit's HID feature reports, as pure functions over bytes.
//
// A report of L bytes (report ID byte included) is: report ID 0, fill counter F
// (1 + the message bytes that follow), the messages back to back, padding. A
// message is checksum, identifier, data length n, n data bytes; the checksum is
// n XOR id XOR every data byte. Nothing here allocates or logs; failures leave
// the output untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/MString.h"

// The identity of the sensor unit, compared exactly.
constexpr unsigned short kSensorVendorId = 0x16C0;
constexpr unsigned short kSensorProductId = 0x05DF;
extern const char16_t kSensorManufacturer[];  // "Quorinex"
extern const char16_t kSensorProduct[];       // "Tessaron"

// True when all four properties equal the unit's, case and whole string included.
bool IsSensorIdentity(unsigned short vendorId, unsigned short productId,
                      const MString& manufacturer, const MString& product);

// The XOR checksum of a message; data may be null when length is 0.
std::uint8_t UsbChecksum(std::uint8_t id, std::uint8_t length, const std::uint8_t* data);

// Byte written into the unused tail of a host report.
constexpr std::uint8_t kHostPadding = 0x04;

// One message found in a device report. Its data are report[offset ...
// offset + length - 1].
struct UsbReportMessage {
  std::uint8_t checksum;
  std::uint8_t id;
  std::uint8_t length;
  std::uint16_t offset;
  bool checksumOk;  // the received checksum equals the computed one
};

// The messages of one device report, in order. An 8-bit end position bounds the
// message region, and every message takes at least three bytes, so a report
// never holds more than 85.
struct UsbDeviceReport {
  static constexpr int kMaxMessages = 85;
  int count = 0;
  UsbReportMessage messages[kMaxMessages];
};

// Splits a device report into its messages. The message region ends at
// (F + 1) mod 256, or at L mod 256 when that lies beyond the report. A message
// whose data would run past the report is skipped after its header (the walk
// goes on right behind the header); a header cut off by the report's end ends
// the walk. False (out untouched) for a null report or L < 2.
bool ParseDeviceReport(const std::uint8_t* report, int length, UsbDeviceReport* out);

// One command to pack into a host report.
struct UsbOutgoing {
  std::uint8_t checksum;
  std::uint8_t id;
  std::uint8_t length;
  const std::uint8_t* data;  // length bytes; may be null when length is 0
};

// Fills a host report of L bytes: report ID 0, fill counter, the commands in
// order as long as each fits whole (in the report and under the 8-bit fill
// counter), padding 0x04. Returns how many commands were packed; -1 (report
// untouched) for a null report, a null list with a positive count, or L < 2.
int PackHostReport(const UsbOutgoing* commands, int count, std::uint8_t* report, int length);
