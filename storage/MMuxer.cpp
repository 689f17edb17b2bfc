#include "storage/MMuxer.h"

#include <algorithm>
#include <cstring>

#include "storage/stream/MBaseStream.h"

namespace {

// One compact integer as the chunk header admits it: at most four magnitude
// bytes. Yields the coded length (0 when not valid) with magnitude and sign.
int ParseCompact(const uint8_t* bytes, int available, uint64_t* magnitude, bool* negative) {
  if (available < 1) return 0;
  const uint8_t header = bytes[0];
  const int n = header >> 3;
  if (n > 4 || available < 1 + n) return 0;
  uint64_t shifted = 0;
  for (int i = n - 1; i >= 0; --i) shifted = (shifted << 8) | bytes[1 + i];
  const uint64_t m = (header & 3u) + (shifted << 2);
  // Four coded bytes carry up to 34 bits; a fifth magnitude byte is refused.
  if (m > 0xFFFFFFFFull) return 0;
  *magnitude = m;
  *negative = (header & 4) != 0 && m != 0;
  return 1 + n;
}

// The coding of MCompactInt for magnitudes below 2^32.
int FormatCompact(int64_t value, uint8_t* out) {
  const bool negative = value < 0;
  const uint64_t m = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (m > 0xFFFFFFFFull) return 0;
  uint64_t shifted = m >> 2;
  int n = 0;
  while (shifted != 0) {
    out[1 + n++] = static_cast<uint8_t>(shifted & 0xFF);
    shifted >>= 8;
  }
  out[0] = static_cast<uint8_t>((m & 3) | (negative ? 4u : 0u) | (static_cast<unsigned>(n) << 3));
  return 1 + n;
}

// The parser itself, always inlined: a reader that parses the header of every
// small chunk then keeps it in registers instead of reading back the fields
// just stored one by one, which stalls the processor on every chunk.
[[gnu::always_inline]] inline int ParseHeader(const uint8_t* bytes, int available, ChunkHeader* out) {
  if (available < 2 || bytes[0] != ChunkHeader::kMarker || bytes[1] > ChunkHeader::kMaxKind) return 0;
  uint64_t back = 0;
  bool backNegative = false;
  const int a = ParseCompact(bytes + 2, available - 2, &back, &backNegative);
  if (a == 0) return 0;
  uint64_t size = 0;
  bool sizeNegative = false;
  const int b = ParseCompact(bytes + 2 + a, available - 2 - a, &size, &sizeNegative);
  if (b == 0) return 0;
  // The payload size is taken as a signed 32-bit integer, as its 32-bit
  // conversion gives it: the magnitude's bit pattern, negated when signed.
  uint32_t pattern = static_cast<uint32_t>(size);
  if (sizeNegative) pattern = 0u - pattern;
  const auto payload = static_cast<int32_t>(pattern);
  if (payload < 0) return 0;
  out->marker = bytes[0];
  out->kind = bytes[1];
  out->backDistance = backNegative ? -static_cast<int64_t>(back) : static_cast<int64_t>(back);
  out->payloadSize = payload;
  return 2 + a + b;
}

}  // namespace

int ChunkHeader::Parse(const uint8_t* bytes, int available, ChunkHeader* out) {
  return ParseHeader(bytes, available, out);
}

int ChunkHeader::Format(uint8_t* out) const {
  out[0] = kMarker;
  out[1] = kind;
  const int a = FormatCompact(backDistance, out + 2);
  if (a == 0) return 0;
  const int b = FormatCompact(payloadSize, out + 2 + a);
  if (b == 0) return 0;
  return 2 + a + b;
}

void MMuxer::SetStream(MBaseStream* stream) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  stream_ = stream;
  Reset();
}

void MMuxer::Reset() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  position_ = 0;
  headerLength_ = 0;
  valid_ = false;
  current_ = ChunkHeader();
  aheadAt_ = -1;
}

int MMuxer::ReadHeaderAt(int64_t offset, int64_t size, ChunkHeader* out) {
  if (offset < 0 || offset + 2 > size) return 0;
  uint8_t bytes[ChunkHeader::kMaxLength];
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(ChunkHeader::kMaxLength, size - offset));
  const int32_t got = stream_->ReadAt(offset, bytes, want);
  return got > 0 ? ChunkHeader::Parse(bytes, got, out) : 0;
}

std::optional<ChunkHeader> MMuxer::Current() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (valid_) return current_;
  return NextLocked();
}

std::optional<ChunkHeader> MMuxer::Next() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return NextLocked();
}

std::optional<ChunkHeader> MMuxer::NextAtEndLocked() {
  const int64_t p = EndLocked();
  if (p < 0) return std::nullopt;
  ChunkHeader h;
  int length = 0;
  if (aheadAt_ >= 0 && p >= aheadAt_ && p < aheadAt_ + aheadLength_) {
    const int64_t at = p - aheadAt_;
    length = ParseHeader(ahead_ + at, static_cast<int>(aheadLength_ - at), &h);
    // A payload that would fit a read-ahead of its own is fetched whole.
    if (length > 0 && at + length + h.payloadSize > aheadLength_ && length + h.payloadSize <= kAhead) length = 0;
  }
  if (length == 0) {
    // Not there, or cut off by the end of the read-ahead: fetch from here.
    const int64_t size = stream_->Size();
    aheadAt_ = -1;
    if (p + 2 > size) return std::nullopt;
    const int32_t got = stream_->ReadAt(p, ahead_, static_cast<int32_t>(std::min<int64_t>(kAhead, size - p)));
    if (got <= 0) return std::nullopt;
    aheadAt_ = p;
    aheadLength_ = got;
    length = ParseHeader(ahead_, got, &h);
    if (length == 0) return std::nullopt;
  }
  current_ = h;
  position_ = p;
  headerLength_ = length;
  valid_ = true;
  return h;
}

std::optional<ChunkHeader> MMuxer::NextLocked() {
  if (stream_ == nullptr) return std::nullopt;
  if (auto h = NextAtEndLocked()) return h;
  const int64_t size = stream_->Size();
  int64_t p = EndLocked();
  for (bool first = true; first || p < size; first = false, ++p) {
    ChunkHeader h;
    const int length = ReadHeaderAt(p, size, &h);
    if (length == 0) continue;
    if (!first) {
      // While scanning, a candidate must also be followed by another marker,
      // which keeps stray 0x47 bytes inside damaged data from passing.
      const int64_t end = p + length + h.payloadSize;
      if (end >= size) continue;
      uint8_t marker = 0;
      if (stream_->ReadAt(end, &marker, 1) != 1 || marker != ChunkHeader::kMarker) continue;
    }
    current_ = h;
    position_ = p;
    headerLength_ = length;
    valid_ = true;
    return current_;
  }
  valid_ = false;
  return std::nullopt;
}

std::optional<ChunkHeader> MMuxer::FindLast(int kind) {
  auto c = Last();
  while (c && c->kind != kind) c = Prev();
  return c;
}

std::optional<ChunkHeader> MMuxer::Prev() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (stream_ == nullptr || !valid_) return std::nullopt;
  const int64_t q = position_ - current_.backDistance;
  // A back distance that points forwards would let two crafted chunks send a
  // backward walk round in a circle: backward walking only goes backwards.
  if (q < 0 || q >= position_) return std::nullopt;
  ChunkHeader h;
  const int length = ReadHeaderAt(q, stream_->Size(), &h);
  if (length == 0) return std::nullopt;
  current_ = h;
  position_ = q;
  headerLength_ = length;
  return current_;
}

std::optional<ChunkHeader> MMuxer::Last() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (stream_ == nullptr) return std::nullopt;
  const int64_t size = stream_->Size();
  // The smallest chunk this system writes is five bytes long.
  for (int64_t p = size - 5; p >= 0; --p) {
    ChunkHeader h;
    const int length = ReadHeaderAt(p, size, &h);
    if (length == 0) continue;
    bool accepted = false;
    if (h.backDistance > 0) {
      ChunkHeader before;
      const int64_t q = p - h.backDistance;
      const int beforeLength = ReadHeaderAt(q, size, &before);
      accepted = beforeLength > 0 && q + beforeLength + before.payloadSize == p;
    } else {
      accepted = h.backDistance == -1;
    }
    if (!accepted) continue;
    current_ = h;
    position_ = p;
    headerLength_ = length;
    valid_ = true;
    return current_;
  }
  valid_ = false;
  return std::nullopt;
}

std::optional<ChunkHeader> MMuxer::SeekTo(int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  position_ = std::max<int64_t>(offset, 0);
  headerLength_ = 0;
  current_ = ChunkHeader();
  valid_ = false;
  aheadAt_ = -1;
  return NextLocked();
}

bool MMuxer::IsComplete() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return stream_ != nullptr && valid_ && (PayloadAheadLocked() || stream_->Size() >= EndLocked());
}

int32_t MMuxer::ReadPayload(void* buffer, int32_t offset, int32_t count) {
  if (count == 0) return 0;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (stream_ == nullptr || buffer == nullptr || !valid_) return -1;
  const int64_t start = position_ + headerLength_;
  const int32_t size = current_.payloadSize;
  const bool ahead = PayloadAheadLocked();
  if (!ahead && stream_->Size() - start < size) return -1;
  int32_t from = 0;
  if (offset > 0) {
    if (offset >= size) return -1;
    from = offset;
  }
  const int32_t rest = size - from;
  const int32_t want = count < 0 ? rest : std::min(count, rest);
  if (want == 0) return 0;
  if (ahead) {
    std::memcpy(buffer, ahead_ + (start - aheadAt_) + from, static_cast<size_t>(want));
    return want;
  }
  const int32_t got = stream_->ReadAt(start + from, buffer, want);
  return got < 0 ? -1 : got;
}

bool MMuxer::WriteChunk(int kind, const void* data, int32_t size, bool link) {
  if (kind < 0 || kind > ChunkHeader::kMaxKind || data == nullptr || size <= 0) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (stream_ == nullptr) return false;
  // The chunk may replace bytes the read-ahead holds, written or not.
  aheadAt_ = -1;
  const int64_t n = EndLocked();
  ChunkHeader outgoing;
  outgoing.marker = ChunkHeader::kMarker;
  outgoing.kind = static_cast<uint8_t>(kind);
  outgoing.backDistance = link ? n - position_ : -1;
  outgoing.payloadSize = size;
  uint8_t bytes[ChunkHeader::kMaxLength];
  const int length = outgoing.Format(bytes);
  if (length == 0) return false;
  if (stream_->Seek(n) != n) return false;
  if (!stream_->Write(bytes, static_cast<uint32_t>(length))) return false;
  if (!stream_->Write(data, static_cast<uint32_t>(size))) return false;
  current_ = outgoing;
  position_ = n;
  headerLength_ = length;
  valid_ = true;
  return true;
}

int64_t MMuxer::Position() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return position_;
}

int32_t MMuxer::HeaderLength() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return headerLength_;
}

bool MMuxer::Valid() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return valid_;
}

int64_t MMuxer::End() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return EndLocked();
}

MMuxer::State MMuxer::SaveState() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  State s;
  s.current = current_;
  s.position = position_;
  s.headerLength = headerLength_;
  s.valid = valid_;
  return s;
}

void MMuxer::RestoreState(const State& state) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  current_ = state.current;
  position_ = state.position;
  headerLength_ = state.headerLength;
  valid_ = state.valid;
}
