#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/MCompactInt.h"
#include "storage/MMuxer.h"
#include "storage/stream/MStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Payload(int size, uint8_t fill) { return Bytes(static_cast<size_t>(size), fill); }

Bytes Contents(MStream& s) {
  const uint8_t* d = s.Data();
  return d == nullptr ? Bytes() : Bytes(d, d + s.Size());
}

void Fill(MStream& s, const Bytes& bytes) {
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  s.Seek(0);
}

// Chunks (kind, payload size) written in a row; the stream's bytes.
Bytes Written(const std::vector<std::pair<int, int>>& chunks) {
  MStream s;
  MMuxer m;
  m.SetStream(&s);
  uint8_t fill = 0x10;
  // The temporary payload lives until the end of the full expression, so its pointer holds for the
  // whole call. The rising fill, 0x10, 0x11 and so on, tells the payloads of different chunks
  // apart.
  for (const auto& c : chunks) EXPECT_TRUE(m.WriteChunk(c.first, Payload(c.second, fill++).data(), c.second, true));
  return Contents(s);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(MuxerTest, EmptyStreamAndFirstChunk) {
  MStream s;
  MMuxer m;
  EXPECT_FALSE(m.Next());
  m.SetStream(&s);
  EXPECT_FALSE(m.Next());
  EXPECT_FALSE(m.Last());
  EXPECT_FALSE(m.Current());

  const Bytes payload = Payload(12, 0xAA);
  ASSERT_TRUE(m.WriteChunk(1, payload.data(), 12, true));
  const Bytes bytes = Contents(s);
  ASSERT_EQ(bytes.size(), 17u);
  // Marker, kind 1, back distance 0 for the first chunk, then the size 12 in two bytes: 5 + 12 =
  // 17 bytes in all. Position gives the start of the chunk just written, not the place behind it.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x47, 0x01, 0x00, 0x08, 0x03}));
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.HeaderLength(), 5);
  EXPECT_TRUE(m.IsComplete());

  // The second chunk links back 17 bytes: 47 02 09 04 08 05.
  ASSERT_TRUE(m.WriteChunk(2, Payload(20, 1).data(), 20, true));
  const Bytes all = Contents(s);
  EXPECT_EQ(Bytes(all.begin() + 17, all.begin() + 23), (Bytes{0x47, 0x02, 0x09, 0x04, 0x08, 0x05}));
  // Unlinked: back distance -1, coded 05.
  ASSERT_TRUE(m.WriteChunk(3, Payload(1, 2).data(), 1, false));
  const Bytes more = Contents(s);
  EXPECT_EQ(Bytes(more.begin() + 43, more.begin() + 47), (Bytes{0x47, 0x03, 0x05, 0x01}));
}

TEST(MuxerTest, HeaderCodingMatchesCompactIntegers) {
  const int64_t values[] = {0, 1, 3, 4, 5, 12, 300, 1023, 1024, 262143, 262144, (1 << 26) - 1, 1 << 26,
                            INT32_MAX, 0xFFFFFFFFll, -1, -3, -300, -(1ll << 31)};
  for (int64_t v : values) {
    ChunkHeader h;
    h.kind = 7;
    h.backDistance = v;
    h.payloadSize = 9;
    uint8_t out[ChunkHeader::kMaxLength];
    const int length = h.Format(out);
    ASSERT_GT(length, 0) << v;
    MStream expected;
    MCompactInt c(v);
    ASSERT_GT(c.Write(expected), 0);
    const Bytes coded = Contents(expected);
    EXPECT_EQ(Bytes(out + 2, out + 2 + coded.size()), coded) << v;

    ChunkHeader back;
    ASSERT_EQ(ChunkHeader::Parse(out, length, &back), length) << v;
    EXPECT_EQ(back.backDistance, v);
    EXPECT_EQ(back.payloadSize, 9);
  }
  ChunkHeader tooFar;
  tooFar.backDistance = 0x100000000ll;
  uint8_t out[ChunkHeader::kMaxLength];
  EXPECT_EQ(tooFar.Format(out), 0);
}

TEST(MuxerTest, HeaderValidity) {
  struct Case {
    const char* name;
    Bytes bytes;
    int length;  // 0: not valid
  };
  // The inputs are headers with no payload behind them, so a valid result does not say that the
  // payload is there. Kind 100 passes and 101 does not. A header cut short must give 0 without a
  // read past the given length.
  const Case cases[] = {
      {"minimal", {0x47, 0x00, 0x00, 0x01}, 4},
      {"kind 100", {0x47, 100, 0x00, 0x01}, 4},
      {"kind 101", {0x47, 101, 0x00, 0x01}, 0},
      {"wrong marker", {0x46, 0x01, 0x00, 0x01}, 0},
      {"one byte", {0x47}, 0},
      {"size missing", {0x47, 0x01, 0x00}, 0},
      {"coded byte missing", {0x47, 0x01, 0x00, 0x08}, 0},
      {"four magnitude bytes", {0x47, 0x01, 0x00, 0x23, 0xFF, 0xFF, 0xFF, 0x1F}, 8},
      {"five magnitude bytes", {0x47, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x40}, 0},
      {"five coded bytes", {0x47, 0x01, 0x28, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, 0},
      {"negative size", {0x47, 0x01, 0x00, 0x05}, 0},
      {"size 2^31 is negative", {0x47, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20}, 0},
      {"negative zero size", {0x47, 0x01, 0x00, 0x04}, 4},
      {"12-byte header", {0x47, 0x01, 0x23, 0xFF, 0xFF, 0xFF, 0x3F, 0x23, 0xFF, 0xFF, 0xFF, 0x1F}, 12},
  };
  for (const Case& c : cases) {
    ChunkHeader h;
    EXPECT_EQ(ChunkHeader::Parse(c.bytes.data(), static_cast<int>(c.bytes.size()), &h), c.length) << c.name;
  }
}

TEST(MuxerTest, WalksForwardsBackwardsAndFromTheEnd) {
  MStream s;
  Fill(s, Written({{1, 12}, {2, 20}, {3, 8}}));
  MMuxer m;
  m.SetStream(&s);

  auto c = m.Current();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, 1);
  EXPECT_EQ(m.Next()->kind, 2);
  EXPECT_EQ(m.Next()->kind, 3);
  // Stepping past the last chunk leaves no current chunk, so Prev has nothing to start from until
  // Last sets one. Stepping back from the first chunk, further down, fails as well but keeps that
  // chunk current.
  EXPECT_FALSE(m.Next());
  EXPECT_FALSE(m.Valid());
  EXPECT_FALSE(m.Prev());

  c = m.Last();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, 3);
  EXPECT_EQ(m.Position(), 17 + 26);
  EXPECT_EQ(m.Prev()->kind, 2);
  EXPECT_EQ(m.Prev()->kind, 1);
  EXPECT_FALSE(m.Prev());
  EXPECT_TRUE(m.Valid());
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.Current()->kind, 1);
}

TEST(MuxerTest, FindLastWalksBackToTheNewestOfItsKind) {
  MStream s;
  Fill(s, Written({{4, 12}, {1, 9}, {4, 12}, {1, 9}, {2, 20}}));
  MMuxer m;
  m.SetStream(&s);
  std::vector<int64_t> positions;
  for (auto c = m.SeekTo(0); c; c = m.Next()) positions.push_back(m.Position());
  ASSERT_EQ(positions.size(), 5u);
  const struct {
    int kind;
    int chunk;  // -1: none
  } cases[] = {{2, 4}, {1, 3}, {4, 2}, {3, -1}};
  for (const auto& c : cases) {
    const auto found = m.FindLast(c.kind);
    if (c.chunk < 0) {
      EXPECT_FALSE(found) << c.kind;
      continue;
    }
    ASSERT_TRUE(found) << c.kind;
    EXPECT_EQ(found->kind, c.kind);
    EXPECT_EQ(m.Position(), positions[static_cast<size_t>(c.chunk)]) << c.kind;
  }
}

TEST(MuxerTest, LastNeedsALinkOrAnUnlinkedChunk) {
  MStream single;
  Fill(single, Written({{4, 30}}));
  MMuxer m;
  m.SetStream(&single);
  // The lone chunk has back distance 0, which is neither a link to an earlier chunk nor the -1 of
  // an unlinked one, so Last does not accept it.
  EXPECT_FALSE(m.Last());

  MStream unlinked;
  MMuxer w;
  w.SetStream(&unlinked);
  ASSERT_TRUE(w.WriteChunk(1, Payload(12, 0).data(), 12, true));
  ASSERT_TRUE(w.WriteChunk(5, Payload(3, 0).data(), 3, false));
  m.SetStream(&unlinked);
  auto c = m.Last();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, 5);
  EXPECT_EQ(c->backDistance, -1);
  // An unlinked chunk does not lead backwards.
  EXPECT_FALSE(m.Prev());
  EXPECT_EQ(m.Position(), 17);
}

TEST(MuxerTest, NextScansOverDamage) {
  const Bytes clean = Written({{1, 12}, {2, 20}, {3, 8}});
  Bytes damaged(clean.begin(), clean.begin() + 17);
  // The garbage holds four 0x47 bytes, so the scan must check more than the marker. Its 10 bytes
  // move the second chunk from 17 to 27.
  const Bytes garbage{0x47, 0xFF, 0x47, 0x01, 0x00, 0x7F, 0x47, 0x47, 0x00, 0x11};
  damaged.insert(damaged.end(), garbage.begin(), garbage.end());
  damaged.insert(damaged.end(), clean.begin() + 17, clean.end());
  MStream s;
  Fill(s, damaged);
  MMuxer m;
  m.SetStream(&s);
  ASSERT_EQ(m.Current()->kind, 1);
  auto c = m.Next();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, 2);
  EXPECT_EQ(m.Position(), 27);
  EXPECT_EQ(m.Next()->kind, 3);

  // Backwards there is no scanning: the link of the chunk after the damage
  // leads into the garbage, and the walk stops there.
  ASSERT_TRUE(m.SeekTo(27));
  // The second chunk still stores the distance 17, and 27 - 17 = 10 is a payload byte of the first
  // chunk, where no header begins. The failed step leaves the current chunk as it was.
  EXPECT_FALSE(m.Prev());
  EXPECT_EQ(m.Position(), 27);
}

TEST(MuxerTest, ScanningRefusesACandidateEndingAtTheEnd) {
  // Damage followed by the final chunk only: with no marker after its payload
  // the scan cannot vouch for it.
  const Bytes last = Written({{4, 6}});
  MStream s;
  Fill(s, Join({{0x01, 0x02, 0x03}, last}));
  MMuxer m;
  m.SetStream(&s);
  EXPECT_FALSE(m.Next());
  EXPECT_FALSE(m.Valid());
  EXPECT_EQ(m.Position(), 0);
  // A direct hit needs no check.
  EXPECT_TRUE(m.SeekTo(3));
}

TEST(MuxerTest, SeekToInsideAPayloadLandsOnTheNextChunk) {
  const Bytes bytes = Written({{1, 12}, {2, 40}, {3, 8}, {2, 10}});
  MStream s;
  Fill(s, bytes);
  MMuxer m;
  m.SetStream(&s);
  // The second chunk covers bytes 17 to 62, so 30 is inside its payload and the scan runs on to
  // 63. The fourth chunk matters here: its marker behind the third chunk's payload lets the scan
  // accept the third.
  auto c = m.SeekTo(30);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, 3);
  EXPECT_EQ(m.Position(), 17 + 46);
  c = m.SeekTo(17);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, 2);
  EXPECT_EQ(m.Position(), 17);
}

TEST(MuxerTest, FailedNextKeepsItsPlaceForLaterData) {
  MStream s;
  MMuxer writer;
  writer.SetStream(&s);
  ASSERT_TRUE(writer.WriteChunk(1, Payload(12, 0).data(), 12, true));
  MMuxer reader;
  reader.SetStream(&s);
  ASSERT_TRUE(reader.Current());
  EXPECT_FALSE(reader.Next());
  // Reader and writer share the stream, but each has its own current chunk. The reader's failed
  // step must not lose its place: once the second chunk is there, the same call finds it.
  ASSERT_TRUE(writer.WriteChunk(2, Payload(4, 0).data(), 4, true));
  auto c = reader.Next();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, 2);
}

// A step that found nothing is tried again by the same rules: asking again at
// the end hands over no chunk that the walk refused (here one whose link does
// not lead back to the chunk before it, followed by bytes that are no header).
TEST(MuxerTest, ARetryAtTheEndMeetsTheSameRules) {
  ChunkHeader bad;
  bad.marker = ChunkHeader::kMarker;
  bad.kind = 2;
  bad.backDistance = 5;
  bad.payloadSize = 4;
  uint8_t header[ChunkHeader::kMaxLength];
  const int length = bad.Format(header);
  ASSERT_GT(length, 0);
  const Bytes bytes = Join({Written({{1, 12}}), Bytes(header, header + length), Payload(7, 0x11)});
  MStream s;
  Fill(s, bytes);
  MMuxer m;
  m.SetStream(&s);
  ASSERT_TRUE(m.Current());
  for (int retry = 0; retry < 3; ++retry) {
    EXPECT_FALSE(m.Next()) << retry;
    EXPECT_EQ(m.Position(), 0) << retry;
  }
}

TEST(MuxerTest, ReadPayload) {
  const Bytes bytes = Written({{1, 12}, {2, 20}});
  MStream s;
  Fill(s, bytes);
  MMuxer m;
  m.SetStream(&s);
  ASSERT_TRUE(m.SeekTo(17));
  uint8_t buffer[64];
  struct Case {
    int32_t offset;
    int32_t count;
    int32_t result;
  };
  // A count of -1 means the rest of the payload, and too large a count is cut: offset 15 with 100
  // gives the last 5 of 20 bytes. Offset -1 starts at the front. An offset at or past the end
  // gives -1, not 0.
  const Case cases[] = {{0, 0, 0}, {-1, -1, 20}, {0, 5, 5}, {15, 100, 5}, {19, -1, 1}, {20, 1, -1}, {25, 1, -1}};
  for (const Case& c : cases) EXPECT_EQ(m.ReadPayload(buffer, c.offset, c.count), c.result) << c.offset;
  ASSERT_EQ(m.ReadPayload(buffer, 3, 2), 2);
  EXPECT_EQ(buffer[0], bytes[23 + 3]);

  // Cut off by the end of the stream.
  MStream cut;
  Fill(cut, Bytes(bytes.begin(), bytes.end() - 1));
  MMuxer c;
  c.SetStream(&cut);
  ASSERT_TRUE(c.SeekTo(17));
  // The header is whole, so SeekTo works, but one missing byte makes the payload unreadable, even
  // its first byte, which the stream does hold.
  EXPECT_FALSE(c.IsComplete());
  EXPECT_EQ(c.ReadPayload(buffer, -1, -1), -1);
  EXPECT_EQ(c.ReadPayload(buffer, 0, 1), -1);
}

// The walk's payloads against a plain walk by Next and ReadPayload, over
// enough chunks to cross many read-aheads, one chunk larger than a read-ahead
// and a last chunk cut off by the end of the stream.
TEST(MuxerTest, WalkHandsOverTheBytesReadPayloadReads) {
  std::vector<std::pair<int, int>> chunks;
  // Sizes run from 1 to 90. The last chunk, i = 299, gets 1 + 11063 % 90 = 84 payload bytes, so
  // cutting 3 off the stream below leaves its header whole.
  for (int i = 0; i < 300; ++i) chunks.push_back({1 + i % 3, 1 + (i * 37) % 90});
  chunks.insert(chunks.begin() + 150, {4, 6000});
  MStream s;
  MMuxer w;
  w.SetStream(&s);
  for (size_t i = 0; i < chunks.size(); ++i) {
    Bytes payload(static_cast<size_t>(chunks[i].second));
    for (size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<uint8_t>(i * 7 + k);
    ASSERT_TRUE(w.WriteChunk(chunks[i].first, payload.data(), chunks[i].second, true));
  }
  Bytes bytes = Contents(s);
  bytes.resize(bytes.size() - 3);
  MStream cut;
  Fill(cut, bytes);

  struct Seen {
    int64_t position;
    int kind;
    Bytes payload;  // empty when the stream does not hold it whole
  };
  std::vector<Seen> expected;
  MMuxer plain;
  plain.SetStream(&cut);
  for (auto c = plain.SeekTo(0); c; c = plain.Next()) {
    Bytes payload(static_cast<size_t>(c->payloadSize));
    if (plain.ReadPayload(payload.data(), 0, -1) != c->payloadSize) payload.clear();
    expected.push_back({plain.Position(), c->kind, payload});
  }
  ASSERT_EQ(expected.size(), chunks.size());
  EXPECT_TRUE(expected.back().payload.empty());

  MMuxer m;
  m.SetStream(&cut);
  std::vector<Seen> seen;
  int handedOver = 0;
  bool stopped = false;
  // True goes on and false stops the walk. Position and ReadPayload work on the current chunk, so
  // Walk must set it before this call. A null payload has to be read here, and for the cut chunk
  // that fails too and leaves the bytes empty.
  const auto visit = [&](const ChunkHeader& c, const uint8_t* payload) {
    Bytes bytes;
    if (payload != nullptr) {
      bytes.assign(payload, payload + c.payloadSize);
      ++handedOver;
    } else {
      bytes.resize(static_cast<size_t>(c.payloadSize));
      if (m.ReadPayload(bytes.data(), 0, -1) != c.payloadSize) bytes.clear();
    }
    seen.push_back({m.Position(), c.kind, bytes});
    if (stopped || seen.size() != 120) return true;
    stopped = true;  // once, on the 120th
    return false;
  };
  m.Walk(visit);
  ASSERT_EQ(seen.size(), 120u);
  EXPECT_EQ(m.Position(), seen.back().position);  // the chunk it stopped on stays current
  // The second Walk begins with the current chunk and visits the 120th again, so its first entry
  // goes. The list then reaches 120 once more, and the stopped flag keeps the walk from ending
  // there a second time.
  seen.pop_back();
  m.Walk(visit);
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].position, expected[i].position) << i;
    EXPECT_EQ(seen[i].kind, expected[i].kind) << i;
    EXPECT_EQ(seen[i].payload, expected[i].payload) << i;
  }
  // All but the large chunk and the cut one came from the read-ahead.
  EXPECT_EQ(handedOver, static_cast<int>(chunks.size()) - 1);  // the 120th twice
  EXPECT_FALSE(m.Next());
}

// A chunk written after the current one replaces bytes that the read-ahead
// holds: its payload is read back as written.
TEST(MuxerTest, WritingDropsTheReadAhead) {
  const Bytes bytes = Written({{1, 12}, {2, 40}, {3, 8}, {2, 10}});
  MStream s;
  Fill(s, bytes);
  MMuxer m;
  m.SetStream(&s);
  ASSERT_TRUE(m.SeekTo(0));
  uint8_t buffer[40];
  ASSERT_EQ(m.Next()->kind, 2);
  ASSERT_EQ(m.ReadPayload(buffer, 0, -1), 40);
  ASSERT_TRUE(m.Prev());
  // The new chunk goes to 17 with the same header length and payload size as the one it replaces,
  // so a leftover read-ahead would show up as 0x11 bytes in place of 0x55.
  ASSERT_TRUE(m.WriteChunk(5, Payload(40, 0x55).data(), 40, true));
  ASSERT_EQ(m.ReadPayload(buffer, 0, -1), 40);
  EXPECT_EQ(Bytes(buffer, buffer + 40), Payload(40, 0x55));
}

TEST(MuxerTest, WriteChunkRefusalsAndPlacement) {
  MStream s;
  MMuxer m;
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_FALSE(m.WriteChunk(1, data, 4, true));  // no stream
  m.SetStream(&s);
  EXPECT_FALSE(m.WriteChunk(101, data, 4, true));
  EXPECT_FALSE(m.WriteChunk(-1, data, 4, true));
  EXPECT_FALSE(m.WriteChunk(1, nullptr, 4, true));
  EXPECT_FALSE(m.WriteChunk(1, data, 0, true));
  EXPECT_EQ(s.Size(), 0);

  ASSERT_TRUE(m.WriteChunk(1, data, 4, true));
  ASSERT_TRUE(m.WriteChunk(2, data, 4, true));
  ASSERT_TRUE(m.WriteChunk(3, data, 4, true));
  // Writing goes after the current chunk, whatever follows it.
  ASSERT_TRUE(m.Prev());
  // Chunk 2 starts at 9 and takes 10 bytes, so the new chunk starts at 19, right over chunk 3 and
  // just as long. A fresh reader therefore finds 4 at the end and 2 before it.
  ASSERT_TRUE(m.WriteChunk(4, data, 4, true));
  EXPECT_EQ(m.Position(), 19);
  MMuxer r;
  r.SetStream(&s);
  EXPECT_EQ(r.Last()->kind, 4);
  EXPECT_EQ(r.Prev()->kind, 2);
}

TEST(MuxerTest, BackwardWalksNeverCircle) {
  // Chunk A at 0 claims a back distance of -10, which leads forwards to chunk B
  // at 10; B links back to A. Walking backwards must not go round between them.
  const Bytes bytes{0x47, 0x01, 0x0E, 0x02, 0x08, 0x01, 0xAA, 0xAA, 0xAA, 0xAA,
                    0x47, 0x01, 0x0A, 0x02, 0x01, 0xBB};
  MStream s;
  Fill(s, bytes);
  MMuxer m;
  m.SetStream(&s);
  auto a = m.SeekTo(0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->backDistance, -10);
  // 0 - (-10) = 10 would be a step forwards. Prev takes a target only when it lies before the
  // current chunk, so B leads to A but A not to B, and a backward walk has to end.
  EXPECT_FALSE(m.Prev());
  EXPECT_EQ(m.Position(), 0);

  ASSERT_TRUE(m.Last());
  EXPECT_EQ(m.Position(), 10);
  ASSERT_TRUE(m.Prev());
  EXPECT_EQ(m.Position(), 0);
  EXPECT_FALSE(m.Prev());
}

// One damaged chunk in the middle of five costs that chunk alone, whatever the
// damage: a size running past the end or into the next chunk, a size too
// small, a cut through its payload, a broken marker or kind.
TEST(MuxerTest, ADamagedChunkInTheMiddleCostsItAlone) {
  const Bytes clean = Written({{1, 12}, {2, 40}, {3, 8}, {2, 40}, {4, 30}});
  std::vector<int64_t> starts;
  {
    MStream s;
    Fill(s, clean);
    MMuxer m;
    m.SetStream(&s);
    for (auto c = m.SeekTo(0); c; c = m.Next()) starts.push_back(m.Position());
  }
  ASSERT_EQ(starts.size(), 5u);
  // The third chunk's header: 47 03, back distance 46 (0a 0b), size 8 (08 02).
  const size_t third = static_cast<size_t>(starts[2]);
  const size_t sizeByte = third + 5;
  ASSERT_EQ(clean[sizeByte - 1], 0x08);
  ASSERT_EQ(clean[sizeByte], 0x02);
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<int> kinds;  // as the walk meets them
  };
  Bytes pastEnd = clean;
  pastEnd[sizeByte - 1] = 0x10;  // two magnitude bytes: 8 + (2 + 256 x 2) x 4 bytes
  pastEnd[sizeByte] = 0x02;
  pastEnd.insert(pastEnd.begin() + static_cast<long>(sizeByte) + 1, 0x40);
  Bytes intoNext = clean;
  intoNext[sizeByte] = 0x05;  // 20 bytes: into the fourth chunk
  Bytes tooSmall = clean;
  tooSmall[sizeByte] = 0x01;  // 4 bytes
  Bytes cut = clean;
  cut.erase(cut.begin() + static_cast<long>(third) + 8, cut.begin() + static_cast<long>(third) + 11);
  Bytes marker = clean;
  marker[third] = 0x46;
  Bytes kind = clean;
  kind[third + 1] = 0xC3;
  const Case cases[] = {
      {"size past the end", pastEnd, {1, 2, 2, 4}},
      {"size into the next chunk", intoNext, {1, 2, 2, 4}},
      {"size too small", tooSmall, {1, 2, 3, 2, 4}},
      {"payload cut", cut, {1, 2, 2, 4}},
      {"marker", marker, {1, 2, 2, 4}},
      {"kind", kind, {1, 2, 2, 4}},
  };
  for (const Case& c : cases) {
    MStream s;
    Fill(s, c.bytes);
    MMuxer m;
    m.SetStream(&s);
    std::vector<int> kinds;
    for (auto h = m.SeekTo(0); h; h = m.Next()) kinds.push_back(h->kind);
    EXPECT_EQ(kinds, c.kinds) << c.name;
    // The last chunk is found from the end, and the last of each kind before
    // the damage by walking round it.
    ASSERT_TRUE(m.FindLast(4)) << c.name;
    EXPECT_EQ(m.End(), static_cast<int64_t>(c.bytes.size())) << c.name;
    ASSERT_TRUE(m.FindLast(1)) << c.name;
    EXPECT_EQ(m.Position(), 0) << c.name;
  }
}

// The search from the end looks a megabyte back, no further: a record followed
// by a long run of zeros has no last chunk, as a file of zeros has none.
TEST(MuxerTest, LastLooksOnlyAMegabyteBack) {
  const Bytes record = Written({{1, 12}, {2, 40}, {4, 30}});
  for (const size_t zeros : {size_t{0}, size_t{1000}, size_t{ChunkHeader::kMaxFoundPayload}, size_t{2} << 20}) {
    Bytes bytes = record;
    bytes.resize(record.size() + zeros, 0);
    MStream s;
    Fill(s, bytes);
    MMuxer m;
    m.SetStream(&s);
    const auto c = m.Last();
    if (zeros <= 1000) {
      ASSERT_TRUE(c) << zeros;
      EXPECT_EQ(c->kind, 4) << zeros;
    } else {
      EXPECT_FALSE(c) << zeros;
    }
    // Forwards, the record is read and the zeros are scanned over once.
    std::vector<int> kinds;
    for (auto h = m.SeekTo(0); h; h = m.Next()) kinds.push_back(h->kind);
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 4})) << zeros;
  }
}
