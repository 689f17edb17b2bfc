/*
 * Builds exact-length reads, 32-bit integers and positioned reads on a stream's virtual Read,
 * Write and Seek, looping because one Read may deliver less than asked.
 */
#include "storage/stream/MBaseStream.h"

#include "storage/stream/LittleEndian.h"

bool ReadExact(MBaseStream& stream, void* buffer, int32_t length) {
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < length) {
    const int32_t r = stream.Read(p + done, length - done);
    if (r <= 0) return false;
    done += r;
  }
  return true;
}

bool ReadInt32(MBaseStream& stream, int32_t* value) {
  uint8_t b[4];
  // On a short read *value keeps its old content, though the position may have moved.
  if (!ReadExact(stream, b, 4)) return false;
  *value = static_cast<int32_t>(GetLE32(b));
  return true;
}

bool WriteInt32(MBaseStream& stream, int32_t value) {
  uint8_t b[4];
  PutLE32(b, static_cast<uint32_t>(value));
  return stream.Write(b, 4);
}

int32_t MBaseStream::ReadAt(int64_t position, void* buffer, int32_t length) {
  if (buffer == nullptr || length < 0 || position < 0) return -1;
  if (length == 0) return 0;
  // Seek may refuse the position or clamp it; reading from there would deliver the wrong bytes.
  if (Seek(position) != position) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < length) {
    const int32_t r = Read(p + done, length - done);
    if (r <= 0) break;
    done += r;
  }
  return done;
}
