/*
 * Keeps a signed integer as a sign flag plus little-endian magnitude bytes, turns it into
 * fixed-width integers, compares it by value and moves it through a stream. Write has Code build
 * header_ and coded_ and then sends both; Read takes n from the header byte, fetches that many
 * bytes and hands them to Decode. Set clears the coded pair, so it stays empty until the next
 * Write or Read fills it.
 */
#include "core/MCompactInt.h"

#include <cstddef>
#include <utility>

#include "storage/stream/MBaseStream.h"

namespace {

// The header keeps n in five bits.
constexpr int kMaxCodedBytes = 31;

}  // namespace

void MCompactInt::SetZero() {
  magnitude_.clear();
  coded_.clear();
  header_ = 0;
  negative_ = false;
}

void MCompactInt::Set(int64_t value) {
  SetZero();
  negative_ = value < 0;
  // Unsigned negation also covers the 64-bit minimum.
  uint64_t m = negative_ ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  while (m != 0) {
    magnitude_.push_back(static_cast<uint8_t>(m & 0xFF));
    m >>= 8;
  }
}

int MCompactInt::SignificantSize() const {
  int n = static_cast<int>(magnitude_.size());
  while (n > 0 && magnitude_[static_cast<std::size_t>(n - 1)] == 0) --n;
  return n;
}

int32_t MCompactInt::ToInt() const {
  int n = SignificantSize();
  // Saturation stops at -INT32_MAX, not at the 32-bit minimum. Four bytes still go through as a
  // pattern, so a positive FF FF FF FF comes out as -1.
  if (n > 4) return negative_ ? -INT32_MAX : INT32_MAX;
  uint32_t pattern = 0;
  for (int i = n - 1; i >= 0; --i) pattern = (pattern << 8) | magnitude_[static_cast<std::size_t>(i)];
  if (negative_) pattern = 0 - pattern;
  return static_cast<int32_t>(pattern);
}

int64_t MCompactInt::ToInt64() const {
  int n = SignificantSize();
  if (n > 8) return negative_ ? -INT64_MAX : INT64_MAX;
  uint64_t pattern = 0;
  for (int i = n - 1; i >= 0; --i) pattern = (pattern << 8) | magnitude_[static_cast<std::size_t>(i)];
  if (negative_) pattern = 0 - pattern;
  return static_cast<int64_t>(pattern);
}

int MCompactInt::Compare(const MCompactInt& a, const MCompactInt& b) {
  // Zero never counts as negative, even if a coding carried the sign bit.
  bool an = a.negative_ && !a.IsZero();
  bool bn = b.negative_ && !b.IsZero();
  if (an != bn) return an ? -1 : 1;
  int as = a.SignificantSize();
  int bs = b.SignificantSize();
  int magnitude = 0;
  if (as != bs) {
    magnitude = as < bs ? -1 : 1;
  } else {
    for (int i = as - 1; i >= 0; --i) {
      uint8_t x = a.magnitude_[static_cast<std::size_t>(i)];
      uint8_t y = b.magnitude_[static_cast<std::size_t>(i)];
      if (x != y) {
        magnitude = x < y ? -1 : 1;
        break;
      }
    }
  }
  // Both signs agree here, so flipping the magnitude order for negatives is enough: -5 against -3
  // has the larger magnitude and yields -1.
  return an ? -magnitude : magnitude;
}

bool MCompactInt::Code() {
  int size = SignificantSize();
  // magnitude >> 2, byte by byte.
  std::vector<uint8_t> shifted(static_cast<std::size_t>(size));
  // Each byte keeps its upper six bits and takes the next byte's low two on top. For 1000 (E8 03)
  // this gives FA 00, trimmed to FA, and the header becomes 08.
  for (int i = 0; i < size; ++i) {
    unsigned next = i + 1 < size ? magnitude_[static_cast<std::size_t>(i + 1)] : 0u;
    shifted[static_cast<std::size_t>(i)] =
        static_cast<uint8_t>((magnitude_[static_cast<std::size_t>(i)] >> 2) | ((next << 6) & 0xFF));
  }
  while (!shifted.empty() && shifted.back() == 0) shifted.pop_back();
  // Refusing before header_ and coded_ are touched keeps the previous coding. 31 bytes plus the
  // two header bits hold magnitudes below 2^250.
  if (static_cast<int>(shifted.size()) > kMaxCodedBytes) return false;
  bool negative = negative_ && size > 0;
  uint8_t low = size > 0 ? static_cast<uint8_t>(magnitude_[0] & 3) : 0;
  header_ = static_cast<uint8_t>(low | (negative ? 4 : 0) | (shifted.size() << 3));
  coded_ = std::move(shifted);
  return true;
}

void MCompactInt::Decode(uint8_t header, const uint8_t* bytes, int n) {
  header_ = header;
  coded_.assign(bytes, bytes + n);
  // magnitude = (header & 3) + 4 * value of the n bytes: n + 1 bytes at most.
  magnitude_.assign(static_cast<std::size_t>(n) + 1, 0);
  magnitude_[0] = static_cast<uint8_t>(header & 3);
  for (int i = 0; i < n; ++i) {
    magnitude_[static_cast<std::size_t>(i)] |= static_cast<uint8_t>((bytes[i] << 2) & 0xFF);
    // Plain assignment seeds the next byte with two low bits, and the next round ORs its six bits
    // in. FA gives E8 and then 03, so 1000 again.
    magnitude_[static_cast<std::size_t>(i + 1)] = static_cast<uint8_t>(bytes[i] >> 6);
  }
  if (magnitude_.back() == 0) magnitude_.pop_back();
  negative_ = (header & 4) != 0 && !IsZero();
}

int MCompactInt::Write(MBaseStream& stream) {
  if (!Code()) return -1;
  uint8_t bytes[1 + kMaxCodedBytes];
  bytes[0] = header_;
  for (std::size_t i = 0; i < coded_.size(); ++i) bytes[1 + i] = coded_[i];
  uint32_t total = static_cast<uint32_t>(1 + coded_.size());
  if (!stream.Write(bytes, total)) return -1;
  return static_cast<int>(total);
}

int MCompactInt::Read(MBaseStream& stream) {
  SetZero();
  uint8_t header = 0;
  if (stream.Read(&header, 1) != 1) return 0;
  // Five bits give at most 31, so n always fits the buffer below.
  int n = header >> 3;
  uint8_t bytes[kMaxCodedBytes];
  if (!ReadExact(stream, bytes, n)) return 0;
  Decode(header, bytes, n);
  return n + 1;
}
