// The chunk walker over arbitrary bytes: every walk ends, forward walks only go
// forwards and backward walks only backwards, every chunk found lies in the
// stream with a header of 4 to 12 bytes, and payload reads stay within the
// payload and fail exactly for chunks cut off by the end; the walk for readers
// meets the same chunks and hands over the same payload bytes; a walk that
// ended stays ended when asked again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "storage/MMuxer.h"
#include "storage/stream/MStream.h"

namespace {

using fuzzsupport::Check;

void CheckChunk(MMuxer& m, const ChunkHeader& c, int64_t size) {
  const int64_t p = m.Position();
  Check(p >= 0 && p < size);
  Check(m.HeaderLength() >= 4 && m.HeaderLength() <= ChunkHeader::kMaxLength);
  Check(c.kind <= ChunkHeader::kMaxKind && c.marker == ChunkHeader::kMarker && c.payloadSize >= 0);
  Check(m.Valid());
  uint8_t buffer[64];
  const bool complete = m.IsComplete();
  Check(complete == (m.End() <= size));
  const int32_t got = m.ReadPayload(buffer, 0, 64);
  if (!complete) {
    Check(got == -1);
  } else {
    Check(got == (c.payloadSize < 64 ? c.payloadSize : 64));
    if (c.payloadSize > 0) {
      Check(m.ReadPayload(buffer, c.payloadSize - 1, 5) == 1);
      Check(m.ReadPayload(buffer, c.payloadSize, 1) == -1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MStream stream;
  if (size > 0) stream.Write(data, static_cast<uint32_t>(size));
  const auto n = static_cast<int64_t>(size);
  MMuxer m;
  m.SetStream(&stream);

  int64_t last = -1;
  std::vector<int64_t> positions;
  for (auto c = m.Current(); c; c = m.Next()) {
    Check(m.Position() > last);
    last = m.Position();
    positions.push_back(last);
    CheckChunk(m, *c, n);
  }
  Check(!m.Valid());
  // Asked again at the end of a stream that did not grow, it finds nothing.
  Check(!m.Next().has_value() && !m.Next().has_value());

  // The walk for readers meets the same chunks, and what it hands over is
  // the payload as ReadPayload reads it.
  MMuxer walker;
  walker.SetStream(&stream);
  size_t met = 0;
  walker.Walk([&](const ChunkHeader& c, const uint8_t* payload) {
    Check(met < positions.size() && walker.Position() == positions[met]);
    ++met;
    if (payload != nullptr) {
      Check(walker.IsComplete());
      std::vector<uint8_t> bytes(static_cast<size_t>(c.payloadSize) + 1);
      Check(walker.ReadPayload(bytes.data(), 0, -1) == c.payloadSize);
      for (int32_t k = 0; k < c.payloadSize; ++k) Check(bytes[static_cast<size_t>(k)] == payload[k]);
    }
    return true;
  });
  Check(met == positions.size());

  last = n;
  for (auto c = m.Last(); c; c = m.Prev()) {
    Check(m.Position() < last);
    last = m.Position();
    CheckChunk(m, *c, n);
  }

  // Jumps to offsets taken from the data itself, each followed by a few steps.
  for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
    const int64_t offset = ((static_cast<int64_t>(data[i]) << 8) | data[i + 1]) % (n + 2);
    auto c = m.SeekTo(offset);
    if (c) {
      Check(m.Position() >= offset);
      CheckChunk(m, *c, n);
      const int64_t at = m.Position();
      if (m.Prev()) Check(m.Position() < at);
      if (auto next = m.Next()) CheckChunk(m, *next, n);
    }
  }

  // Appending after whatever is current keeps the walk sound.
  MStream copy;
  if (size > 0) copy.Write(data, static_cast<uint32_t>(size));
  MMuxer w;
  w.SetStream(&copy);
  if (w.Last() || w.Current()) {
    const uint8_t payload[3] = {1, 2, 3};
    if (w.WriteChunk(4, payload, 3, true)) {
      const int64_t written = w.Position();
      MMuxer r;
      r.SetStream(&copy);
      auto c = r.SeekTo(written);
      Check(c && r.Position() == written && c->kind == 4 && r.IsComplete());
    }
  }
  return 0;
}
