// The byte stream every binary reader and writer works on: 64-bit positions,
// reads and writes at the position that advance it. Implementations serialise
// each operation with a lock of their own, so one stream may serve two threads.
// Failures are return values: Write false, Seek -1, Read -1 for a bad request.
#pragma once

#include <cstdint>

class MBaseStream {
 public:
  virtual ~MBaseStream() = default;
  // True when all `length` bytes were accepted.
  virtual bool Write(const void* data, uint32_t length) = 0;
  // The new position, or -1 when the position is refused.
  virtual int64_t Seek(int64_t position) = 0;
  virtual int64_t Position() = 0;
  virtual int64_t Size() = 0;
  // Bytes delivered (0 at the end), -1 for a bad request.
  virtual int32_t Read(void* buffer, int32_t length) = 0;
  // Up to `length` bytes from `position` on, in one operation: the bytes
  // delivered (fewer at the end, 0 past it), -1 for a bad request. The
  // position afterwards is unspecified: callers that go on reading seek first.
  // Readers that walk a file in many small pieces use it to spare a lock and a
  // call per piece.
  virtual int32_t ReadAt(int64_t position, void* buffer, int32_t length);
};

// Helpers of every binary form built on the stream (all integers little-endian).
// ReadExact: exactly `length` bytes however the stream splits them; false when
// fewer arrive (the buffer then holds what came).
bool ReadExact(MBaseStream& stream, void* buffer, int32_t length);
bool ReadInt32(MBaseStream& stream, int32_t* value);
bool WriteInt32(MBaseStream& stream, int32_t value);
