#include "storage/MMuxer.h"

#include <algorithm>
#include <cstring>
#include <string.h>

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
  freeSize_ = -1;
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

namespace {

// The header that follows a chunk `length` bytes long vouches for it.
bool LinksBack(const ChunkHeader& after, int64_t length) {
  return after.backDistance == length || after.backDistance == -1;
}

// A scan's block: candidates are looked at in the first part; the rest holds
// what they need, their payload and the header after it.
constexpr int64_t kScanNeeds = ChunkHeader::kMaxFoundPayload + 2 * ChunkHeader::kMaxLength;
constexpr int64_t kScanBlock = 4 * static_cast<int64_t>(ChunkHeader::kMaxFoundPayload);
constexpr int64_t kLastReach = kScanNeeds;
// Chunks a scan keeps that only a link to the walk's place can vouch for.
constexpr size_t kMaxLinkCandidates = 65536;

}  // namespace

std::optional<ChunkHeader> MMuxer::AcceptLocked(const ChunkHeader& h, int64_t position, int length) {
  current_ = h;
  position_ = position;
  headerLength_ = length;
  valid_ = true;
  return h;
}

// The chunk at the end of the current one when its neighbours vouch for it,
// both headers taken from the read-ahead when it holds them; else the
// read-ahead is fetched from there.
std::optional<ChunkHeader> MMuxer::NextAtEndLocked() {
  const int64_t p = EndLocked();
  if (p < 0) return std::nullopt;
  ChunkHeader h;
  ChunkHeader after;
  int length = 0;
  bool vouched = false;
  const int64_t aheadEnd = aheadAt_ + aheadLength_;
  if (aheadAt_ >= 0 && p >= aheadAt_ && p < aheadEnd) {
    length = ParseHeader(ahead_ + (p - aheadAt_), static_cast<int>(aheadEnd - p), &h);
    const int64_t end = p + length + h.payloadSize;
    if (length > 0 && end + ChunkHeader::kMaxLength <= aheadEnd) {
      vouched = ParseHeader(ahead_ + (end - aheadAt_), static_cast<int>(aheadEnd - end), &after) > 0 &&
                LinksBack(after, end - p);
    } else {
      // Cut off by the end of the read-ahead: fetched anew from here, so that
      // a payload that fits a read-ahead of its own comes whole.
      length = 0;
    }
  }
  if (length == 0) {
    const int64_t size = stream_->Size();
    aheadAt_ = -1;
    if (p + 2 > size) return std::nullopt;
    const int32_t got = stream_->ReadAt(p, ahead_, static_cast<int32_t>(std::min<int64_t>(kAhead, size - p)));
    if (got <= 0) return std::nullopt;
    aheadAt_ = p;
    aheadLength_ = got;
    length = ParseHeader(ahead_, got, &h);
    if (length == 0) return std::nullopt;
    const int64_t end = p + length + h.payloadSize;
    if (end > size) return std::nullopt;
    if (end == size) {
      vouched = true;
    } else if (end + ChunkHeader::kMaxLength <= p + got || p + got == size) {
      vouched = ParseHeader(ahead_ + (end - p), static_cast<int>(p + got - end), &after) > 0 && LinksBack(after, end - p);
    } else {
      vouched = ReadHeaderAt(end, size, &after) > 0 && LinksBack(after, end - p);
    }
  }
  if (!vouched) return std::nullopt;
  return AcceptLocked(h, p, length);
}

std::optional<ChunkHeader> MMuxer::NextLocked() {
  if (stream_ == nullptr) return std::nullopt;
  // After a step that found nothing the muxer keeps its place: a retry comes
  // from the same chunk and must meet the same rules, or a reader that asks
  // again at the end would be handed chunks that the walk refused.
  const int64_t cameFrom = valid_ || headerLength_ > 0 ? position_ : -1;
  if (auto h = NextAtEndLocked()) return h;
  return ScanLocked(EndLocked(), cameFrom);
}

std::optional<ChunkHeader> MMuxer::ScanLocked(int64_t from, int64_t cameFrom) {
  const int64_t size = stream_->Size();
  if (from < 0 || from >= size) {
    valid_ = false;
    return std::nullopt;
  }
  // A stretch scanned before is not read again: what it holds is known, and
  // only the links that vouch for a chunk depend on where the damage began.
  if (!(freeSize_ == size && freeComplete_ && from >= freeFrom_ && from < freeTo_)) {
    const int64_t found = ScanForLocked(from + 1, size);
    freeFrom_ = from;
    freeTo_ = found < 0 ? size : found;
    freeFound_ = found >= 0;
    freeSize_ = size;
  }
  int64_t found = freeFound_ ? freeTo_ : -1;
  for (const LinkCandidate& c : linkCandidates_) {
    if (c.position > from && (c.linksTo == from || (cameFrom >= 0 && c.linksTo == cameFrom))) {
      if (found < 0 || c.position < found) found = c.position;
    }
  }

  // The chunk where the damage was met, when it is damaged only in the eyes
  // of its neighbours: the header after it is broken, or it is the last one
  // and cut off by the end of the stream. Found by a walk, it must link back
  // to the chunk the walk came from, or end exactly where the next chunk
  // starts; sought directly, it only must not run into the next chunk.
  ChunkHeader at;
  const int atLength = ReadHeaderAt(from, size, &at);
  if (atLength > 0) {
    const int64_t atEnd = from + atLength + at.payloadSize;
    const bool fits = found < 0 || atEnd <= found;
    const bool linked = cameFrom < 0 || at.backDistance == from - cameFrom;
    if (atEnd == found || (fits && linked)) return AcceptLocked(at, from, atLength);
  }
  if (found >= 0) {
    ChunkHeader h;
    const int length = ReadHeaderAt(found, size, &h);
    if (length > 0) return AcceptLocked(h, found, length);
  }
  valid_ = false;
  return std::nullopt;
}

int64_t MMuxer::ScanForLocked(int64_t start, int64_t size) {
  linkCandidates_.clear();
  freeComplete_ = true;
  for (int64_t x = start; x < size;) {
    if (scanLimit_ >= 0 && x >= scanLimit_) {
      // Given up short of the end: what lies beyond is not known to be free.
      freeComplete_ = false;
      return -1;
    }
    const int64_t blockAt = x;
    const auto want = static_cast<int32_t>(std::min<int64_t>(kScanBlock, size - blockAt));
    if (scan_.size() < static_cast<size_t>(want)) scan_.resize(static_cast<size_t>(want));
    const int32_t got = stream_->ReadAt(blockAt, scan_.data(), want);
    if (got <= 0) return -1;
    const int64_t blockEnd = blockAt + got;
    int64_t stop = blockEnd >= size ? blockEnd : blockEnd - kScanNeeds;
    if (stop <= blockAt) stop = blockEnd;
    const uint8_t* base = scan_.data();
    const auto in = [&](int64_t offset) { return base + (offset - blockAt); };
    const uint8_t* q = in(x);
    while ((q = static_cast<const uint8_t*>(std::memchr(q, ChunkHeader::kMarker, static_cast<size_t>(in(stop) - q)))) !=
           nullptr) {
      const int64_t c = blockAt + (q - base);
      ++q;
      ChunkHeader h;
      const int length = ParseHeader(in(c), static_cast<int>(blockEnd - c), &h);
      if (length == 0 || h.payloadSize > ChunkHeader::kMaxFoundPayload) continue;
      const int64_t end = c + length + h.payloadSize;
      if (end > size || end > blockEnd) continue;
      ChunkHeader after;
      // Vouched for by the header after it, which must link back exactly:
      // while scanning an unlinked follower proves nothing.
      if (end < size && ParseHeader(in(end), static_cast<int>(blockEnd - end), &after) > 0 &&
          after.backDistance == end - c)
        return c;
      // Or by its own link, to a valid header in view that ends exactly here,
      const int64_t back = h.backDistance;
      if (back <= 0 || back > c) continue;
      const int64_t prev = c - back;
      ChunkHeader before;
      if (prev >= blockAt) {
        const int n = ParseHeader(in(prev), static_cast<int>(blockEnd - prev), &before);
        if (n > 0 && prev + n + before.payloadSize == c) return c;
      }
      // or to where the damage began or the chunk before it, which depends on
      // the walk: kept for ScanLocked to decide.
      if (linkCandidates_.size() >= kMaxLinkCandidates) {
        freeComplete_ = false;
        continue;
      }
      linkCandidates_.push_back({c, prev});
    }
    x = stop;
  }
  return -1;
}

std::optional<ChunkHeader> MMuxer::FindLast(int kind, const std::function<bool(int64_t)>& keepGoing) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Chunks walked between two questions to keepGoing: a microsecond or two.
  constexpr int kAskEvery = 64;
  auto c = Last();
  for (int steps = 0; c && c->kind != kind; ++steps) {
    const int64_t at = position_;
    if (keepGoing && steps % kAskEvery == 0 && !keepGoing(at)) {
      valid_ = false;
      return std::nullopt;
    }
    c = Prev();
    // Walking back stops at damage; the chunks before it are still met by a
    // walk forwards from a little before, up to the damaged one.
    if (!c && at > 0) return FindForwardLocked(kind, at);
  }
  return c;
}

std::optional<ChunkHeader> MMuxer::FindForwardLocked(int kind, int64_t before) {
  for (int64_t reach = 64 * 1024;; reach *= 4) {
    const int64_t from = std::max<int64_t>(0, before - reach);
    int64_t found = -1;
    for (auto c = SeekTo(from); c && position_ < before; c = NextLocked())
      if (c->kind == kind) found = position_;
    if (found >= 0) return SeekTo(found);
    if (from == 0 || reach >= kLastReach) break;
  }
  valid_ = false;
  return std::nullopt;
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
  valid_ = false;
  // The smallest chunk this system writes is five bytes long.
  if (size < 5) return std::nullopt;
  const int64_t tailAt = std::max<int64_t>(0, size - kLastReach);
  const auto want = static_cast<int32_t>(size - tailAt);
  if (scan_.size() < static_cast<size_t>(want)) scan_.resize(static_cast<size_t>(want));
  const int32_t got = stream_->ReadAt(tailAt, scan_.data(), want);
  if (got != want) return std::nullopt;
  const uint8_t* tail = scan_.data();
  for (int64_t p = size - 5; p >= tailAt; --p) {
    // Straight to the next marker backwards.
    const uint8_t* hit = static_cast<const uint8_t*>(memrchr(tail, ChunkHeader::kMarker, static_cast<size_t>(p - tailAt + 1)));
    if (hit == nullptr) break;
    p = tailAt + (hit - tail);
    ChunkHeader h;
    const int length = ParseHeader(hit, static_cast<int>(size - p), &h);
    if (length == 0) continue;
    bool accepted = false;
    if (h.backDistance > 0) {
      ChunkHeader before;
      const int64_t q = p - h.backDistance;
      int beforeLength = 0;
      if (q >= tailAt) {
        beforeLength = ParseHeader(tail + (q - tailAt), static_cast<int>(size - q), &before);
      } else {
        beforeLength = ReadHeaderAt(q, size, &before);
      }
      accepted = beforeLength > 0 && q + beforeLength + before.payloadSize == p;
      // A chunk that ends exactly at the end of the stream is the last one
      // even when the chunk it links back to is damaged.
      if (!accepted && q >= 0 && p + length + h.payloadSize == size) accepted = true;
    } else {
      accepted = h.backDistance == -1;
    }
    if (accepted) return AcceptLocked(h, p, length);
  }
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
  // The chunk may replace bytes the read-ahead holds, written or not, and
  // bytes a scan found nothing in.
  aheadAt_ = -1;
  freeSize_ = -1;
  const int64_t n = EndLocked();
  // After a chunk whose size runs past the end of the stream (damage), a
  // write would leave a hole of that size in front of the new chunk.
  if (n > stream_->Size()) return false;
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

void MMuxer::SetScanLimit(int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  scanLimit_ = offset;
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
