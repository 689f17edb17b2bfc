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
  if (!ReadExact(stream, b, 4)) return false;
  *value = static_cast<int32_t>(GetLE32(b));
  return true;
}

bool WriteInt32(MBaseStream& stream, int32_t value) {
  uint8_t b[4];
  PutLE32(b, static_cast<uint32_t>(value));
  return stream.Write(b, 4);
}
