// The chunk container: a plain sequence of chunks over any MBaseStream, each a
// header (marker 0x47, kind 0..100, back distance and payload size as compact
// integers) and an opaque payload. MMuxer walks it forwards (resynchronising over
// damage by scanning for a plausible header), backwards by the back distances,
// finds the last chunk from the end, and appends chunks. The stream is not owned.
// A forward step trusts a chunk only when its neighbours vouch for it (the header
// after it links back to it, or it ends the stream), so one damaged header, size
// included, costs that chunk alone; the scan and the search from the end look at
// most a few megabytes ahead of or behind a candidate, so no file, however large
// or damaged, makes them read it more than once.
// Every operation holds the muxer's lock (taken before the stream's own), so one
// muxer may be shared between threads. Results are values: an empty optional for
// "no chunk", false or -1 for a refused request.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class MBaseStream;

struct ChunkHeader {
  static constexpr uint8_t kMarker = 0x47;
  static constexpr int kMaxKind = 100;
  // Marker, kind and two compact integers of at most five bytes each.
  static constexpr int kMaxLength = 12;
  // The largest payload that a scan over damage or the search from the end
  // accepts: far above anything this system writes (a property chunk holds a
  // patient card), and what bounds how far either reads to vouch for a
  // candidate or to give up.
  static constexpr int32_t kMaxFoundPayload = 1 << 20;

  // Bytes from the start of the previous chunk; 0 for the first chunk of a
  // stream, -1 for a chunk written without a link.
  int64_t backDistance = 0;
  int32_t payloadSize = 0;
  uint8_t marker = 0;
  uint8_t kind = 0;

  // Decodes a header from the `available` bytes at `bytes`: its length, or 0
  // when the bytes do not hold a valid header (out is then unchanged).
  static int Parse(const uint8_t* bytes, int available, ChunkHeader* out);
  // Codes the header into `out` (room for kMaxLength bytes): its length, or 0
  // when a number needs more than four magnitude bytes.
  int Format(uint8_t* out) const;
};

class MMuxer {
 public:
  // Everything that says where the muxer stands, for callers that must come
  // back to the same place after a walk.
  struct State {
    ChunkHeader current;
    int64_t position = 0;
    int32_t headerLength = 0;
    bool valid = false;
  };

  MMuxer() = default;
  MMuxer(const MMuxer&) = delete;
  MMuxer& operator=(const MMuxer&) = delete;

  // Attaches a stream (null detaches) and resets.
  void SetStream(MBaseStream* stream);
  // No current chunk: the next Current() or Next() reads the chunk at offset 0.
  void Reset();

  // The current chunk when valid, else Next().
  std::optional<ChunkHeader> Current();
  // The chunk after the current one. It counts when it ends the stream, or the
  // header after it is valid and links back to it (or is unlinked). Otherwise
  // the bytes from just after its start are scanned for the first chunk that
  // is followed by a header linking back to it, or that links back itself to
  // the damaged chunk or to a valid header ending where it starts; the chunk at
  // the end of the current one is still taken when it links back to the
  // current one (or none is current) and ends before what the scan found, or
  // when nothing was found (a chunk cut off by the end of the stream). None at
  // the end; the muxer is then not valid but keeps its place, so a later Next()
  // tries again from there.
  std::optional<ChunkHeader> Next();
  // The chunk before the current one by its back distance. Only ever moves
  // backwards: none (current kept) for the first chunk, an unlinked chunk or a
  // back distance that leads to no valid header.
  std::optional<ChunkHeader> Prev();
  // The last chunk of the stream, searched from the end: a candidate counts when
  // its back distance leads to a valid header ending exactly where it starts, or
  // when it is unlinked. Only candidates within kMaxFoundPayload plus two
  // headers of the end are looked at: none beyond that (a file of zeros or
  // garbage is given up on after a megabyte, not read backwards whole).
  std::optional<ChunkHeader> Last();
  // The last chunk of `kind`: Last(), then back by Prev() until one of that
  // kind. Where damage stops the walk back, the chunks up to a megabyte before
  // the damaged one are walked forwards instead. None (and the muxer not
  // valid) when it meets none. A walk back over a long record visits every
  // chunk of it: `keepGoing`, when given, is asked with the walk's position
  // every few dozen chunks, and the walk gives up (none) when it says no.
  std::optional<ChunkHeader> FindLast(int kind, const std::function<bool(int64_t)>& keepGoing = nullptr);
  // The chunk starting at `offset`, else the first plausible chunk after it.
  std::optional<ChunkHeader> SeekTo(int64_t offset);

  // The current chunk is valid and the stream holds all of its payload.
  bool IsComplete();
  // Payload bytes of the current chunk from `offset` (0 or less: the start);
  // a negative count means all of them. The number of bytes delivered; -1 when
  // the payload is cut off by the end of the stream, the offset lies at or past
  // its end, or there is no current chunk.
  int32_t ReadPayload(void* buffer, int32_t offset, int32_t count);
  // Appends a chunk after the current one and makes it current. Refused for a
  // kind above 100, no data, a size below 1, no stream, or a current chunk
  // that ends past the end of the stream (a damaged size: the write would
  // leave a hole). On a failed write the
  // muxer stays where it was, so the next chunk overwrites the broken one.
  bool WriteChunk(int kind, const void* data, int32_t size, bool link);

  // For a reader going through many small chunks: calls visit(header, payload)
  // for the current chunk (or the next, when none is current) and then for each
  // one after it, under one hold of the lock, until visit returns false (that
  // chunk stays current) or the chunks end (as Next() ends them). payload points
  // at the whole payload when the read-ahead holds it, valid during the call
  // only; else it is null and ReadPayload fetches it. visit may read payloads
  // but must not move the muxer.
  template <class Visit>
  void Walk(Visit&& visit) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto c = valid_ ? std::optional<ChunkHeader>(current_) : NextLocked(); c; c = NextLocked()) {
      const uint8_t* payload = PayloadAheadLocked() ? ahead_ + (position_ + headerLength_ - aheadAt_) : nullptr;
      if (!visit(*c, payload)) return;
    }
  }

  int64_t Position();
  int32_t HeaderLength();
  bool Valid();
  // Scans over damage look no further than this offset (give up beyond it, as
  // at the end of the stream); -1, the default, for no limit. For a caller
  // that must not read a whole file of garbage looking for its first chunk.
  void SetScanLimit(int64_t offset);
  // Offset just past the current chunk's payload.
  int64_t End();
  State SaveState();
  void RestoreState(const State& state);

 private:
  int ReadHeaderAt(int64_t offset, int64_t size, ChunkHeader* out);
  std::optional<ChunkHeader> NextLocked();
  // The last chunk of `kind` that starts before `before`, by walks forwards
  // from up to a megabyte before it.
  std::optional<ChunkHeader> FindForwardLocked(int kind, int64_t before);
  std::optional<ChunkHeader> AcceptLocked(const ChunkHeader& h, int64_t position, int length);
  // The scan after the chunk at `from` failed its check; `cameFrom` is the
  // start of the chunk that was current (-1: none).
  std::optional<ChunkHeader> ScanLocked(int64_t from, int64_t cameFrom);
  // The first chunk from `start` on that its neighbours vouch for; -1 when
  // none up to the end of a stream of `size` bytes. Fills linkCandidates_.
  int64_t ScanForLocked(int64_t start, int64_t size);
  int64_t EndLocked() const { return position_ + headerLength_ + current_.payloadSize; }

  // Read-ahead: bytes of the stream from aheadAt_ (-1: none), fetched in one
  // trip for the many small chunks of a record. A forward walk takes the next
  // header and a small payload from here, sparing a trip to the stream, with its
  // lock and its size, for every chunk. Like the file stream's own window it
  // assumes that bytes already in the stream change only through this muxer;
  // bytes appended later are seen, since a header or payload reaching past the
  // read-ahead is fetched anew. Dropped by Reset, SeekTo, SetStream and
  // WriteChunk.
  static constexpr int kAhead = 4096;
  std::optional<ChunkHeader> NextAtEndLocked();
  // The current chunk's payload lies wholly in the read-ahead.
  bool PayloadAheadLocked() const {
    return aheadAt_ >= 0 && position_ >= aheadAt_ && EndLocked() <= aheadAt_ + aheadLength_;
  }
  uint8_t ahead_[kAhead] = {};
  int32_t aheadLength_ = 0;
  int64_t aheadAt_ = -1;

  // The block of the stream a scan or the search from the end examines.
  std::vector<uint8_t> scan_;
  // Offsets from freeFrom_ (exclusive) to freeTo_ (exclusive) hold no chunk
  // that a scan accepts, as the last scan over the same stream of freeSize_
  // bytes found: a walk meeting damage again and again (many broken chunks in
  // a row) then scans each stretch once. Dropped when the stream changes.
  int64_t freeFrom_ = -1;
  int64_t freeTo_ = -1;
  int64_t freeSize_ = -1;
  bool freeFound_ = false;  // freeTo_ is the chunk that scan found
  // The stretch's chunks that only link back (to an offset before them): a
  // scan takes one when its link leads to where the damage began or to the
  // chunk the walk came from. Incomplete past a bound: the stretch is then
  // scanned again each time.
  struct LinkCandidate {
    int64_t position;
    int64_t linksTo;
  };
  std::vector<LinkCandidate> linkCandidates_;
  bool freeComplete_ = false;
  int64_t scanLimit_ = -1;

  std::recursive_mutex lock_;
  MBaseStream* stream_ = nullptr;
  ChunkHeader current_;
  int64_t position_ = 0;
  int32_t headerLength_ = 0;
  bool valid_ = false;
};
