// MCompactInt: a signed integer of any length up to 32 magnitude bytes, with a
// compact coding: a header byte holding the two low magnitude bits, the sign and
// the number n of bytes that follow, then (magnitude >> 2) in n little-endian
// bytes. Values -3..3 take one byte. Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

class MBaseStream;

class MCompactInt {
 public:
  MCompactInt() = default;
  explicit MCompactInt(int32_t value) { Set(value); }
  explicit MCompactInt(int64_t value) { Set(value); }
  MCompactInt(const MCompactInt&) = default;
  MCompactInt& operator=(const MCompactInt&) = default;
  MCompactInt(MCompactInt&&) noexcept = default;
  MCompactInt& operator=(MCompactInt&&) noexcept = default;

  void Set(int64_t value);
  void SetZero();

  // The value as 32 / 64 bits. A longer magnitude saturates to the largest value
  // (negated when negative); a magnitude of exactly 4 / 8 bytes is taken as the bit
  // pattern and then negated, so it wraps.
  int32_t ToInt() const;
  int64_t ToInt64() const;

  // Ordered by value: sign first, then magnitude.
  bool Equals(const MCompactInt& other) const { return Compare(*this, other) == 0; }
  bool Less(const MCompactInt& other) const { return Compare(*this, other) < 0; }
  bool LessOrEqual(const MCompactInt& other) const { return Compare(*this, other) <= 0; }
  bool GreaterOrEqual(const MCompactInt& other) const { return Compare(*this, other) >= 0; }
  // -1, 0 or 1.
  static int Compare(const MCompactInt& a, const MCompactInt& b);

  // Writes the coded form; yields its length (n + 1), or -1 when the value cannot
  // be coded or the stream refused the write.
  int Write(MBaseStream& stream);
  // Reads a coded form; yields its length, or 0 (value zero) when the header or
  // any of its n bytes does not arrive.
  int Read(MBaseStream& stream);

  // Magnitude bytes, least significant first. A decoded over-long form (such as
  // 08 00) keeps a high zero byte here, so the size is n or n + 1 of its coding.
  const uint8_t* Magnitude() const { return magnitude_.data(); }
  int MagnitudeSize() const { return static_cast<int>(magnitude_.size()); }
  bool Negative() const { return negative_; }
  bool IsZero() const { return SignificantSize() == 0; }

  // The header byte and the bytes after it from the last coding or decoding.
  uint8_t Header() const { return header_; }
  const uint8_t* Coded() const { return coded_.data(); }
  int CodedSize() const { return static_cast<int>(coded_.size()); }

 private:
  bool Code();
  void Decode(uint8_t header, const uint8_t* bytes, int n);
  // Magnitude bytes without high zero bytes.
  int SignificantSize() const;

  std::vector<uint8_t> magnitude_;
  std::vector<uint8_t> coded_;
  uint8_t header_ = 0;
  bool negative_ = false;
};
