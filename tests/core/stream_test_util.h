// Byte-level helpers for the binary-form tests of the foundation types.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "storage/stream/MBaseStream.h"
#include "storage/stream/MStream.h"

namespace testutil {

using Bytes = std::vector<uint8_t>;

inline Bytes Contents(MStream& stream) {
  const uint8_t* data = stream.Data();
  return data == nullptr ? Bytes() : Bytes(data, data + stream.Size());
}

// A memory stream holding `bytes`, positioned at 0.
inline void Fill(MStream& stream, const Bytes& bytes) {
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  stream.Seek(0);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Int32Le(int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// Accepts writes until `budget` bytes have gone in, then refuses every write.
class RefusingStream : public MBaseStream {
 public:
  explicit RefusingStream(int64_t budget) : budget_(budget) {}
  bool Write(const void*, uint32_t length) override {
    if (static_cast<int64_t>(length) > budget_) return false;
    budget_ -= length;
    written_ += length;
    return true;
  }
  int64_t Seek(int64_t) override { return -1; }
  int64_t Position() override { return written_; }
  int64_t Size() override { return written_; }
  int32_t Read(void*, int32_t) override { return 0; }

 private:
  int64_t budget_;
  int64_t written_ = 0;
};

// Delivers at most one byte per Read, as a slow pipe would.
class TrickleStream : public MBaseStream {
 public:
  explicit TrickleStream(Bytes bytes) : bytes_(std::move(bytes)) {}
  bool Write(const void*, uint32_t) override { return false; }
  int64_t Seek(int64_t p) override { return pos_ = p; }
  int64_t Position() override { return pos_; }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
  int32_t Read(void* buffer, int32_t length) override {
    if (length < 0) return -1;
    if (length == 0 || pos_ >= static_cast<int64_t>(bytes_.size())) return 0;
    static_cast<uint8_t*>(buffer)[0] = bytes_[static_cast<size_t>(pos_++)];
    return 1;
  }

 private:
  Bytes bytes_;
  int64_t pos_ = 0;
};

}  // namespace testutil
