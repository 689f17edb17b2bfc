/*
 * Checks a stream kept in memory: its rules for reading, writing and seeking, and the images it
 * saves to and loads from a descriptor. An image is an 8-byte header of mark and data size
 * followed by the data, either plain or packed with LZO1X. Helpers build, read and damage such
 * images byte by byte, so the stored format is checked independently of the stream. Saving and
 * loading both work from the descriptor's current file pointer, so a test rewinds between them.
 * Damaged images must fail to load and leave the stream empty.
 */
#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "storage/stream/MStream.h"
#include "core/stream_test_util.h"

// A damaged size must never turn into a huge allocation: under the address
// sanitizer any request above this limit aborts the test.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }

namespace {

using Bytes = std::vector<uint8_t>;

// An anonymous file, closed with the fixture.
class TempFile {
 public:
  // The file has no path and disappears with its last descriptor, so nothing needs to be unlinked.
  TempFile() : fd_(memfd_create("image", 0)) {}
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

  Bytes Contents() const {
    // Finding the size moves the file pointer to the end, so call Rewind before loading from this
    // file.
    Bytes out(static_cast<size_t>(lseek(fd_, 0, SEEK_END)));
    if (!out.empty()) {
      EXPECT_EQ(pread(fd_, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    }
    return out;
  }
  void Replace(const Bytes& bytes) {
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    if (!bytes.empty()) {
      ASSERT_EQ(pwrite(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // Neither ftruncate nor pwrite moves the file pointer, so it is set back here; LoadImage then
    // begins at the header.
    Rewind();
  }
  void Rewind() const { lseek(fd_, 0, SEEK_SET); }

 private:
  int fd_;
};

Bytes StreamBytes(MStream& s) {
  // Data may be null when the stream holds nothing, which becomes an empty vector. The position is
  // not touched, so this can be called between reads and writes.
  const uint8_t* d = s.Data();
  return d ? Bytes(d, d + s.Size()) : Bytes();
}

uint32_t Le32(const Bytes& b, size_t at) {
  // The top byte is widened to unsigned first, because a value of 0x80 or more shifted by 24 would
  // not fit the int it is otherwise promoted to.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
  // Lowest byte first: 4322, which is 0x10E2, is stored as E2 10 00 00.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes Image(uint32_t mark, const Bytes& data) {
  // The expected plain image, built without the stream: data of 3 bytes gives 11 bytes in all,
  // with 3 in the size field.
  Bytes out(8);
  PutLe32(out, 0, mark);
  PutLe32(out, 4, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Text-like contents: repetitive enough for LZO to pay.
Bytes Compressible(size_t n) {
  Bytes out;
  const std::string words[] = {"Пульс ", "ЧСС=72 ", "RR 0.833 ", "SDNN ", "\r\n"};
  for (size_t i = 0; out.size() < n; ++i) {
    // The words come in a fixed but uneven order, starting 0, 2, 4, 2, 4, 1, so every call with
    // the same n returns the same bytes and tests can compare against a second call.
    const std::string& w = words[(i * 7 + i / 3) % 5];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  // One byte per generator step leaves no repeats worth packing, so this also serves as data that
  // LZO cannot shrink.
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Writes at the current position, which also cuts off whatever followed it. A failed assertion
// ends only this helper, not the calling test.
void Fill(MStream& s, const Bytes& b) { ASSERT_TRUE(s.Write(b.data(), static_cast<uint32_t>(b.size()))); }

TEST(MemoryStream, NewStreamIsEmptyAndPlain) {
  MStream s;
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Mark(), MStream::kImagePlain);
  uint8_t b;
  EXPECT_EQ(s.Read(&b, 1), 0);
}

TEST(MemoryStream, WriteInTheMiddleCutsWhatFollowed) {
  MStream s;
  Fill(s, Bytes(10, 0xAA));
  ASSERT_EQ(s.Seek(0), 0);
  Fill(s, {1, 2, 3});
  // The other 7 bytes are gone: a write ends the stream where it stops, unlike the file stream,
  // which keeps what follows.
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(StreamBytes(s), (Bytes{1, 2, 3}));
}

TEST(MemoryStream, SeekAcceptsZeroUpToTheSize) {
  MStream s;
  Fill(s, Bytes(10, 7));
  // Out-of-range targets are refused with -1 and the position stays at 10; the file stream moves
  // to the nearest valid position instead.
  EXPECT_EQ(s.Seek(-1), -1);
  EXPECT_EQ(s.Seek(11), -1);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(s.Seek(10), 10);
  EXPECT_EQ(s.Seek(4), 4);
}

TEST(MemoryStream, ReadDeliversWhatLiesBetweenPositionAndEnd) {
  MStream s;
  Bytes data(10);
  for (int i = 0; i < 10; ++i) data[i] = static_cast<uint8_t>(i);
  Fill(s, data);
  s.Seek(6);
  uint8_t out[16] = {};
  // From position 6 only 4 of the 10 bytes are left, so 16 requested bytes give 4 and the next
  // read gives 0.
  EXPECT_EQ(s.Read(out, 16), 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{6, 7, 8, 9}));
  EXPECT_EQ(s.Read(out, 16), 0);
  EXPECT_EQ(s.Read(nullptr, 1), -1);
  EXPECT_EQ(s.Read(out, -1), -1);
  s.Seek(0);
  EXPECT_EQ(s.Read(out, 0), 0);
  EXPECT_EQ(s.Position(), 0);
}

// A read at an offset of its own, on the memory stream and through the
// general form every other stream inherits (shown by a stream that hands out
// one byte per read).
TEST(MemoryStream, ReadAtDeliversWhatLiesBetweenTheOffsetAndTheEnd) {
  Bytes data(10);
  for (int i = 0; i < 10; ++i) data[i] = static_cast<uint8_t>(i);
  MStream memory;
  Fill(memory, data);
  memory.Seek(3);
  testutil::TrickleStream trickle(data);
  struct Case {
    int64_t at;
    int32_t length;
    int32_t delivered;  // from data[at]; -1 for a refused request
  };
  // An offset at or past the end is a valid request that delivers 0, while a negative offset or
  // length is refused with -1. {7, 16, 3} asks for 16 bytes from offset 7 and gets bytes 7, 8 and
  // 9.
  const Case cases[] = {{0, 10, 10}, {4, 3, 3}, {7, 16, 3}, {9, 1, 1}, {10, 4, 0}, {25, 4, 0}, {2, 0, 0}, {-1, 4, -1}, {0, -1, -1}};
  for (MBaseStream* s : {static_cast<MBaseStream*>(&memory), static_cast<MBaseStream*>(&trickle)}) {
    for (const Case& c : cases) {
      uint8_t out[16] = {};
      const int32_t got = s->ReadAt(c.at, out, c.length);
      ASSERT_EQ(got, c.delivered) << c.at << " " << c.length;
      for (int32_t k = 0; k < got; ++k) EXPECT_EQ(out[k], data[static_cast<size_t>(c.at + k)]);
    }
    EXPECT_EQ(s->ReadAt(0, nullptr, 1), -1);
  }
  // Still where the Seek put it, after all the reads at other offsets.
  EXPECT_EQ(memory.Position(), 3);
}

TEST(MemoryStream, GrowsAcrossManySmallAndLargeWrites) {
  MStream s;
  Bytes expected;
  std::mt19937 gen(3);
  for (int i = 0; i < 2000; ++i) {
    // Every hundredth chunk may have up to 19999 bytes and the rest at most 89, so the buffer has
    // to grow both in small steps and by sudden jumps.
    const Bytes chunk = Random(gen() % (i % 100 == 0 ? 20000 : 90), i);
    ASSERT_TRUE(s.Write(chunk.data(), static_cast<uint32_t>(chunk.size())));
    expected.insert(expected.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(StreamBytes(s), expected);
  EXPECT_FALSE(s.Write(nullptr, 5));
  EXPECT_EQ(s.Size(), static_cast<int64_t>(expected.size()));
}

TEST(MemoryStream, TwoThreadsWritingNeverTearARecord) {
  MStream s;
  auto writer = [&s](uint8_t tag) {
    const Bytes record(16, tag);
    for (int i = 0; i < 5000; ++i) s.Write(record.data(), 16);
  };
  std::thread a(writer, 0x11), b(writer, 0x22);
  a.join();
  b.join();
  ASSERT_EQ(s.Size(), 2 * 5000 * 16);
  // Which thread comes first is open, so each 16-byte slot only has to hold a single tag; the size
  // check above shows that none of the 10000 records was lost.
  const Bytes all = StreamBytes(s);
  for (size_t i = 0; i < all.size(); i += 16)
    ASSERT_EQ(Bytes(all.begin() + i, all.begin() + i + 16), Bytes(16, all[i])) << "record at " << i;
}

// Size and whether packing is allowed, and whether the image comes out packed.
struct PackCase {
  const char* name;
  Bytes data;
  bool allowPack;
  // The expected outcome, which can be false even when packing is allowed: the data may be too
  // short or may not shrink.
  bool packed;
};

// googletest finds this by its name and prints the case name on a failure instead of the raw bytes
// of the struct.
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class ImageSave : public testing::TestWithParam<PackCase> {};

TEST_P(ImageSave, StoresPlainOrPackedAndLoadsBackEqual) {
  const PackCase& c = GetParam();
  MStream s;
  if (!c.data.empty()) Fill(s, c.data);
  TempFile file;
  ASSERT_TRUE(s.SaveImage(file.fd(), c.allowPack));
  const Bytes image = file.Contents();
  ASSERT_GE(image.size(), 8u);
  // The size field counts everything behind the 8-byte header; in a packed image that includes the
  // unpacked length and the checksum.
  EXPECT_EQ(Le32(image, 4), image.size() - 8);
  if (!c.packed) {
    EXPECT_EQ(image, Image(MStream::kImagePlain, c.data));
    EXPECT_EQ(s.Mark(), MStream::kImagePlain);
  } else {
    EXPECT_EQ(Le32(image, 0), static_cast<uint32_t>(MStream::kImagePacked));
    EXPECT_LT(image.size() - 8, c.data.size());
    // Packed data begins with the unpacked length at offset 8 and the checksum at 12; the
    // compressed bytes start at 16, and the checksum is their plain sum modulo 2^32.
    EXPECT_EQ(Le32(image, 8), c.data.size());
    uint32_t sum = 0;
    for (size_t i = 16; i < image.size(); ++i) sum += image[i];
    EXPECT_EQ(Le32(image, 12), sum);
    // An independent LZO1X decompressor accepts the packed bytes.
    Bytes unpacked(c.data.size());
    // On entry this is the room in the output buffer; the call replaces it with the number of
    // bytes written. LZO1X needs no work memory to decompress, hence the null pointer.
    lzo_uint n = unpacked.size();
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    ASSERT_EQ(lzo1x_decompress_safe(image.data() + 16, image.size() - 16, unpacked.data(), &n, nullptr), LZO_E_OK);
    EXPECT_EQ(unpacked, c.data);
    // The stream keeps the packed form it stored.
    EXPECT_EQ(s.Mark(), MStream::kImagePacked);
    EXPECT_EQ(StreamBytes(s), Bytes(image.begin() + 8, image.end()));
  }

  MStream loaded;
  // Saving and Contents both left the file pointer at the end, where no header could be read.
  file.Rewind();
  ASSERT_TRUE(loaded.LoadImage(file.fd(), true));
  EXPECT_EQ(StreamBytes(loaded), c.data);
  EXPECT_EQ(loaded.Mark(), MStream::kImagePlain);
  EXPECT_EQ(loaded.Position(), 0);
}

// Below200 and At200 fix the limit: 199 zeros would shrink well, so only their number keeps them
// plain. Incompressible is long enough but gains nothing from packing, and PackingNotAllowed would
// pack if it were permitted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSave,
    testing::Values(PackCase{"Empty", {}, true, false},
                    PackCase{"Small150", Compressible(150), true, false},
                    PackCase{"Below200", Bytes(199, 0), true, false},
                    PackCase{"At200", Bytes(200, 0), true, true},
                    PackCase{"Text100k", Compressible(100000), true, true},
                    PackCase{"PackingNotAllowed", Compressible(100000), false, false},
                    PackCase{"Incompressible", Random(5000, 1), true, false},
                    // Far beyond what one input byte can expand to in LZO1X-1 output.
                    PackCase{"Zeros20M", Bytes(20 << 20, 0), true, true}),
    [](const testing::TestParamInfo<PackCase>& info) { return std::string(info.param.name); });

TEST(MemoryStreamImage, PackedImageLoadsPackedWithoutUnpacking) {
  MStream s;
  Fill(s, Compressible(5000));
  TempFile file;
  ASSERT_TRUE(s.SaveImage(file.fd(), true));
  // Saving has already changed the stream itself to its packed form, so this is what the image
  // holds behind its header.
  const Bytes packed = StreamBytes(s);
  MStream loaded;
  file.Rewind();
  ASSERT_TRUE(loaded.LoadImage(file.fd(), false));
  EXPECT_EQ(loaded.Mark(), MStream::kImagePacked);
  EXPECT_EQ(StreamBytes(loaded), packed);
  EXPECT_EQ(loaded.Position(), 0);
  // Saving a packed stream again stores it as it is, and any write makes it plain.
  TempFile again;
  ASSERT_TRUE(loaded.SaveImage(again.fd(), true));
  EXPECT_EQ(again.Contents(), file.Contents());
  // Loading leaves the position at 0, and a write there would cut off the packed bytes, so the
  // stream goes to its end first.
  loaded.Seek(loaded.Size());
  Fill(loaded, {1});
  EXPECT_EQ(loaded.Mark(), MStream::kImagePlain);
}

TEST(MemoryStreamImage, ImagesFollowEachOtherInOneFile) {
  TempFile file;
  MStream a, b;
  Fill(a, Compressible(3000));
  Fill(b, {9, 8, 7});
  ASSERT_TRUE(a.SaveImage(file.fd(), true));
  // Packing is allowed here too, but 3 bytes are below the limit, so a packed and a plain image
  // lie side by side. Loading the first must consume exactly its header and data, or the second
  // would start at the wrong byte.
  ASSERT_TRUE(b.SaveImage(file.fd(), true));
  file.Rewind();
  MStream ra, rb;
  ASSERT_TRUE(ra.LoadImage(file.fd(), true));
  ASSERT_TRUE(rb.LoadImage(file.fd(), true));
  EXPECT_EQ(StreamBytes(ra), Compressible(3000));
  EXPECT_EQ(StreamBytes(rb), (Bytes{9, 8, 7}));
}

TEST(MemoryStreamImage, SaveToABadDescriptorFails) {
  MStream s;
  Fill(s, {1, 2, 3});
  EXPECT_FALSE(s.SaveImage(-1, false));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  EXPECT_FALSE(s.SaveImage(fds[0], false));  // read end: writes fail
  close(fds[0]);
}

Bytes PackedImage(const Bytes& data) {
  MStream s;
  s.Write(data.data(), static_cast<uint32_t>(data.size()));
  TempFile file;
  EXPECT_TRUE(s.SaveImage(file.fd(), true));
  // The damages below rely on the packed layout, so the data passed in must be at least 200 bytes
  // long and must shrink.
  EXPECT_EQ(s.Mark(), MStream::kImagePacked);
  return file.Contents();
}

// Damage applied to a good packed image; every one must fail and leave the stream empty.
struct Damage {
  const char* name;
  // Takes the image by value, so each case changes its own copy. A plain function pointer is
  // enough because the lambdas capture nothing.
  Bytes (*apply)(Bytes image);
};

// Makes the checksum fit the changed bytes again, so that the load gets past it and has to fail on
// the compressed data itself.
Bytes ResumWith(Bytes image) {
  uint32_t sum = 0;
  for (size_t i = 16; i < image.size(); ++i) sum += image[i];
  PutLe32(image, 12, sum);
  return image;
}

// Each entry breaks one rule and keeps the other fields consistent where an earlier check would
// otherwise hide it. PackedShorterThanItsHeader sets the size field to the 4 bytes that are left,
// fewer than the 8 taken by length and checksum. NoEndMarker drops the 3 bytes that close an LZO1X
// stream, then adjusts size and checksum. LengthTooLarge is one above the accepted 2000000000, and
// NegativeSize is -16 when read as a signed number.
const Damage kDamages[] = {
    {"ChecksumOffByOne", [](Bytes b) { PutLe32(b, 12, Le32(b, 12) + 1); return b; }},
    {"CompressedByteChanged", [](Bytes b) { b[20] ^= 0x40; return b; }},
    {"MarkNeither", [](Bytes b) { PutLe32(b, 0, 4322); return b; }},
    {"MarkZero", [](Bytes b) { PutLe32(b, 0, 0); return b; }},
    {"TruncatedHeader", [](Bytes b) { b.resize(6); return b; }},
    {"OnlyHeader", [](Bytes b) { b.resize(8); return b; }},
    {"TruncatedData", [](Bytes b) { b.resize(b.size() - 1); return b; }},
    {"SizeBeyondFile", [](Bytes b) { PutLe32(b, 4, 0x7FFFFFFF); return b; }},
    {"NegativeSize", [](Bytes b) { PutLe32(b, 4, 0xFFFFFFF0u); return b; }},
    {"LengthZero", [](Bytes b) { PutLe32(b, 8, 0); return b; }},
    {"LengthTooLarge", [](Bytes b) { PutLe32(b, 8, 2000000001u); return b; }},
    {"LengthAtLimitButTooShortData", [](Bytes b) { PutLe32(b, 8, 2000000000u); return b; }},
    {"LengthOneShort", [](Bytes b) { PutLe32(b, 8, Le32(b, 8) - 1); return b; }},
    {"LengthOneLong", [](Bytes b) { PutLe32(b, 8, Le32(b, 8) + 1); return b; }},
    {"PackedShorterThanItsHeader", [](Bytes b) { b.resize(12); PutLe32(b, 4, 4); return b; }},
    {"NoEndMarker", [](Bytes b) { b.resize(b.size() - 3); PutLe32(b, 4, static_cast<uint32_t>(b.size() - 8)); return ResumWith(b); }},
    {"TrailingBytes", [](Bytes b) { b.push_back(0); b.push_back(0); PutLe32(b, 4, static_cast<uint32_t>(b.size() - 8)); return ResumWith(b); }},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class ImageDamage : public testing::TestWithParam<Damage> {};

TEST_P(ImageDamage, FailsAndLeavesNothingUsable) {
  TempFile file;
  file.Replace(GetParam().apply(PackedImage(Compressible(4000))));
  MStream s;
  Fill(s, {1, 2, 3});  // earlier contents must not survive either
  EXPECT_FALSE(s.LoadImage(file.fd(), true));
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Data(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageDamage, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(MemoryStreamImage, DamagedPackedImageStillLoadsWhenNotUnpacked) {
  // Without unpacking the packed bytes are taken as they are.
  TempFile file;
  Bytes image = PackedImage(Compressible(4000));
  // The same damage as ChecksumOffByOne, which fails when unpacking is requested; the checksum
  // matters only then.
  PutLe32(image, 12, Le32(image, 12) + 1);
  file.Replace(image);
  MStream s;
  ASSERT_TRUE(s.LoadImage(file.fd(), false));
  EXPECT_EQ(s.Mark(), MStream::kImagePacked);
  EXPECT_EQ(StreamBytes(s), Bytes(image.begin() + 8, image.end()));
}

TEST(MemoryStreamImage, HugeDeclaredSizeOverAPipeFailsWithoutCommittingMemory) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const Bytes header = Image(MStream::kImagePlain, {});
  Bytes hostile = header;
  // Announces 2 GiB less one byte while a single byte follows. A pipe cannot be asked for its
  // length, so memory may only grow with what arrives; allocating the announced size would exceed
  // the sanitizer limit set above.
  PutLe32(hostile, 4, 0x7FFFFFFF);
  hostile.push_back(42);
  ASSERT_EQ(write(fds[1], hostile.data(), hostile.size()), static_cast<ssize_t>(hostile.size()));
  // With the write end closed, the load sees the end of the data; otherwise it would wait for more
  // forever.
  close(fds[1]);
  MStream s;
  EXPECT_FALSE(s.LoadImage(fds[0], true));
  EXPECT_EQ(s.Size(), 0);
  close(fds[0]);
}

TEST(MemoryStreamImage, PlainImageOverAPipeLoads) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const Bytes data = Random(3000, 5);
  const Bytes image = Image(MStream::kImagePlain, data);
  // The 3008 bytes fit into the pipe's buffer, so the write completes although nobody is reading
  // yet.
  ASSERT_EQ(write(fds[1], image.data(), image.size()), static_cast<ssize_t>(image.size()));
  close(fds[1]);
  MStream s;
  ASSERT_TRUE(s.LoadImage(fds[0], true));
  EXPECT_EQ(StreamBytes(s), data);
  close(fds[0]);
}

}  // namespace
