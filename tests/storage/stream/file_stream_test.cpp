/*
 * Checks a buffered stream over a file descriptor by comparing what it reports with what the file
 * really holds. A fixture gives each test a temporary file, fills it with reproducible bytes and
 * reads or changes it through separate descriptors, so that bytes still buffered can be told from
 * bytes already written. Single rules for attaching, seeking, reading and flushing come first,
 * then long runs across several windows, a random run against an in-memory model, two writing
 * threads and a failing write. The order of calls matters in several tests, because a read can
 * move the window and a seek can write it out.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "storage/stream/MStream.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Tied to the stream's own window, so tests that must stay inside the buffer or reach beyond it
// follow a change of its size.
constexpr int64_t kMiB = MFileStream::kWindowSize;

Bytes Pattern(size_t n, uint32_t seed) {
  // The state of this xorshift generator must not be zero, or every byte would be zero. Adding 1
  // turns seed 0 into state 1, which matters because record 0 and step 0 below pass 0 as their
  // seed. Equal seeds give equal bytes, so a test can rebuild its expected data.
  uint32_t x = seed * 2654435761u + 1;
  Bytes out(n);
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

// A file on disk with its own descriptor; the stream under test attaches to fd().
class FileStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::TempDir() + "file_stream_XXXXXX";
    // mkstemp replaces the XXXXXX in place, so it needs the string's writable buffer; path_ then
    // holds the real name for the later opens and the unlink.
    fd_ = mkstemp(path_.data());
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    // Detach comes before close because it may still have bytes to write out. The stream member
    // outlives TearDown, and its destructor also writes out a dirty window, which would then meet
    // a closed descriptor.
    stream_.Detach();
    close(fd_);
    unlink(path_.c_str());
  }

  void Prefill(const Bytes& bytes) {
    // pwrite leaves the file pointer where it was, so a following Attach starts at position 0
    // unless the test moved the pointer itself.
    ASSERT_EQ(pwrite(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // What the file holds, read through a second, independent open of it.
  Bytes OnDisk() const {
    const int other = open(path_.c_str(), O_RDONLY);
    EXPECT_GE(other, 0);
    struct stat st;
    fstat(other, &st);
    Bytes out(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A read may deliver less than asked for, so this goes on until the size is reached. If it
    // ends early, the result is cut to what arrived, and the comparison in the test fails on the
    // length.
    while (got < out.size()) {
      const ssize_t r = pread(other, out.data() + got, out.size() - got, static_cast<off_t>(got));
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    close(other);
    return out;
  }
  void Overwrite(int64_t at, const Bytes& bytes) {
    // Opened without truncation, so only the given bytes change and the stream is not told about
    // them.
    const int other = open(path_.c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(pwrite(other, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    close(other);
  }
  Bytes ReadAt(int64_t at, int32_t n) {
    // Moves the stream's position, unlike the stream's own ReadAt. An error and a read at the end
    // both come back as an empty vector, so callers check the length or the contents.
    EXPECT_EQ(stream_.Seek(at), at);
    Bytes out(static_cast<size_t>(n));
    const int32_t got = stream_.Read(out.data(), n);
    out.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return out;
  }

  std::string path_;
  int fd_ = -1;
  MFileStream stream_;
};

TEST_F(FileStreamTest, AttachTakesSizeAndFilePointer) {
  Prefill(Pattern(5000, 1));
  lseek(fd_, 1234, SEEK_SET);
  ASSERT_TRUE(stream_.Attach(fd_, true));
  EXPECT_EQ(stream_.Size(), 5000);
  EXPECT_EQ(stream_.Position(), 1234);
  const Bytes original = Pattern(5000, 1);
  EXPECT_EQ(ReadAt(1234, 4), Bytes(original.begin() + 1234, original.begin() + 1238));
  // A failed Attach also lets go of the earlier descriptor: the handle is -1 afterwards, not still
  // fd_.
  EXPECT_FALSE(stream_.Attach(-1, true));
  EXPECT_EQ(stream_.Handle(), -1);
}

TEST_F(FileStreamTest, RefusedRequests) {
  uint8_t b[4] = {};
  EXPECT_FALSE(stream_.Write(b, 4));  // no descriptor
  EXPECT_EQ(stream_.Read(b, 4), -1);
  EXPECT_EQ(stream_.Seek(0), -1);
  EXPECT_FALSE(stream_.Flush());

  Prefill(Bytes(10, 1));
  ASSERT_TRUE(stream_.Attach(fd_, true));
  EXPECT_FALSE(stream_.Write(b, 4));  // read-only
  // Attaching again without a Detach is allowed and switches the same descriptor from read-only to
  // writable.
  ASSERT_TRUE(stream_.Attach(fd_, false));
  EXPECT_FALSE(stream_.Write(nullptr, 4));
  EXPECT_FALSE(stream_.Write(b, 0));
  EXPECT_EQ(stream_.Read(nullptr, 4), -1);
  EXPECT_EQ(stream_.Read(b, -1), -1);
  // A length of zero is a valid read that delivers nothing, whereas a write of zero bytes is
  // refused.
  EXPECT_EQ(stream_.Read(b, 0), 0);
  EXPECT_EQ(stream_.Position(), 0);
}

TEST_F(FileStreamTest, ReadAtTheEndYieldsZero) {
  Prefill(Pattern(3000, 2));
  ASSERT_TRUE(stream_.Attach(fd_, true));
  uint8_t b[100];
  stream_.Seek(2950);
  // From 2950 only 50 of the 3000 bytes remain, so the request for 100 is cut short; the next one
  // gets 0, not -1, and the position stays at 3000.
  EXPECT_EQ(stream_.Read(b, 100), 50);
  EXPECT_EQ(stream_.Read(b, 100), 0);
  EXPECT_EQ(stream_.Position(), 3000);
}

TEST_F(FileStreamTest, SeekLimits) {
  Prefill(Bytes(3000, 3));
  ASSERT_TRUE(stream_.Attach(fd_, true));
  // Out-of-range targets are moved to the nearest valid position and that position is returned,
  // where the stream without a descriptor gave -1.
  EXPECT_EQ(stream_.Seek(-5), 0);
  EXPECT_EQ(stream_.Seek(10000), 3000);  // read-only: lands at the end
  EXPECT_EQ(stream_.Position(), 3000);

  // A writable stream may go past the end; writing there extends the file.
  ASSERT_TRUE(stream_.Attach(fd_, false));
  EXPECT_EQ(stream_.Seek(5000), 5000);
  // The seek alone does not change the size. The two bytes then go to 5000 and 5001, giving 5002,
  // and the gap from 3000 to 4999 reads as zeros.
  EXPECT_EQ(stream_.Size(), 3000);
  ASSERT_TRUE(stream_.Write("xy", 2));
  EXPECT_EQ(stream_.Size(), 5002);
  ASSERT_TRUE(stream_.Flush());
  const Bytes disk = OnDisk();
  ASSERT_EQ(disk.size(), 5002u);
  EXPECT_EQ(disk[2999], 3);
  EXPECT_EQ(disk[3000], 0);
  EXPECT_EQ(disk[5001], 'y');
}

TEST_F(FileStreamTest, FlushMakesWrittenBytesVisibleToAnotherDescriptor) {
  ASSERT_TRUE(stream_.Attach(fd_, false));
  const Bytes first = Pattern(400, 4);
  ASSERT_TRUE(stream_.Write(first.data(), 400));
  ASSERT_TRUE(stream_.Flush());
  EXPECT_EQ(OnDisk(), first);
  // Later bytes appended to the same window reach the file on the next flush too.
  const Bytes second = Pattern(100, 5);
  ASSERT_TRUE(stream_.Write(second.data(), 100));
  ASSERT_TRUE(stream_.Sync());
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(OnDisk(), both);
  EXPECT_FALSE(stream_.WriteFailed());
}

TEST_F(FileStreamTest, SeekingWhereItStandsKeepsTheBufferedBytes) {
  ASSERT_TRUE(stream_.Attach(fd_, false));
  const Bytes chunk = Pattern(40, 6);
  ASSERT_TRUE(stream_.Write(chunk.data(), 40));
  // A writer that seeks to its own position before each write stays buffered.
  EXPECT_EQ(stream_.Seek(40), 40);
  // The file began empty, so an empty result proves that the 40 bytes are still only in the
  // buffer.
  EXPECT_TRUE(OnDisk().empty());
  // Moving elsewhere writes the buffer out.
  EXPECT_EQ(stream_.Seek(0), 0);
  EXPECT_EQ(OnDisk(), chunk);
}

TEST_F(FileStreamTest, DetachWritesOutAndLeavesTheFilePointerAlone) {
  {
    MFileStream s;
    ASSERT_TRUE(s.Attach(fd_, false));
    ASSERT_TRUE(s.Write("abcdef", 6));
    s.Seek(2);
    ASSERT_TRUE(s.Write("XY", 2));
    s.Detach();
    EXPECT_EQ(s.Handle(), -1);
  }
  // The pointer is still 0 although the stream wrote 6 bytes and then 2. That the call works at
  // all shows that Detach leaves the descriptor open; closing it remains the owner's task.
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 0);
  // Writing in the middle replaces only the bytes it covers, so "ef" survives.
  const Bytes expected{'a', 'b', 'X', 'Y', 'e', 'f'};
  EXPECT_EQ(OnDisk(), expected);
}

TEST_F(FileStreamTest, DestructorWritesOutADirtyWindow) {
  {
    MFileStream s;
    ASSERT_TRUE(s.Attach(fd_, false));
    ASSERT_TRUE(s.Write("tail", 4));
  }
  // Read only after the inner block has ended, since the destructor is what writes the bytes here.
  EXPECT_EQ(OnDisk(), (Bytes{'t', 'a', 'i', 'l'}));
}

// Records of tens of bytes, as the record file writes them, across several windows.
TEST_F(FileStreamTest, SmallRecordsReadForwardAndBackwardEqualTheFile) {
  ASSERT_TRUE(stream_.Attach(fd_, false));
  const size_t kRecords = 90000;  // about 3.6 MiB
  std::vector<Bytes> records;
  std::mt19937 gen(7);
  for (size_t i = 0; i < kRecords; ++i) {
    // Lengths run from 20 to 60 bytes, so records do not line up with window borders and some of
    // them straddle one.
    records.push_back(Pattern(20 + gen() % 41, static_cast<uint32_t>(i)));
    ASSERT_TRUE(stream_.Write(records.back().data(), static_cast<uint32_t>(records.back().size())));
  }
  stream_.Detach();
  Bytes expected;
  std::vector<int64_t> offsets;
  for (const auto& r : records) {
    offsets.push_back(static_cast<int64_t>(expected.size()));
    expected.insert(expected.end(), r.begin(), r.end());
  }
  ASSERT_EQ(OnDisk(), expected);

  for (bool readOnly : {true, false}) {
    // Attach takes its starting position from the file pointer, so the forward pass needs it at
    // the first record.
    lseek(fd_, 0, SEEK_SET);
    ASSERT_TRUE(stream_.Attach(fd_, readOnly));
    ASSERT_EQ(stream_.Size(), static_cast<int64_t>(expected.size()));
    for (size_t i = 0; i < kRecords; ++i) {
      Bytes got(records[i].size());
      ASSERT_EQ(stream_.Read(got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(got.size()));
      ASSERT_EQ(got, records[i]) << "forward record " << i << (readOnly ? " read-only" : " writable");
    }
    // The index is unsigned, so it is tested before it is decremented: the body sees kRecords - 1
    // down to 0 and never a wrapped value.
    for (size_t i = kRecords; i-- > 0;) {
      ASSERT_EQ(ReadAt(offsets[i], static_cast<int32_t>(records[i].size())), records[i]) << "backward record " << i;
    }
  }
}

TEST_F(FileStreamTest, WritesOfAMebibyteAndMoreGoStraightToTheFile) {
  ASSERT_TRUE(stream_.Attach(fd_, false));
  const Bytes head = Pattern(100, 8), big = Pattern(kMiB + kMiB / 2, 9), tail = Pattern(10, 10);
  // These 100 bytes are still buffered when the big write arrives, so that write has to land
  // behind them and not at the start of the file.
  ASSERT_TRUE(stream_.Write(head.data(), 100));
  ASSERT_TRUE(stream_.Write(big.data(), static_cast<uint32_t>(big.size())));
  EXPECT_EQ(stream_.Position(), static_cast<int64_t>(100 + big.size()));
  ASSERT_TRUE(stream_.Write(tail.data(), 10));
  ASSERT_TRUE(stream_.Flush());
  Bytes expected = head;
  expected.insert(expected.end(), big.begin(), big.end());
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(OnDisk(), expected);
  EXPECT_EQ(stream_.Size(), static_cast<int64_t>(expected.size()));

  // A large read comes straight from the file as well.
  Bytes all(expected.size());
  stream_.Seek(0);
  EXPECT_EQ(stream_.Read(all.data(), static_cast<int32_t>(all.size())), static_cast<int32_t>(all.size()));
  EXPECT_EQ(all, expected);
}

TEST_F(FileStreamTest, LargeWriteOverABufferedWindowIsNotHiddenByIt) {
  Prefill(Pattern(3 * kMiB, 11));
  ASSERT_TRUE(stream_.Attach(fd_, false));
  ASSERT_EQ(ReadAt(kMiB, 16).size(), 16u);  // the window now covers bytes around 1 MiB
  const Bytes big = Pattern(kMiB, 12);
  const int64_t at = kMiB / 2 + 100;  // inside the window, so the seek keeps it
  ASSERT_EQ(stream_.Seek(at), at);
  ASSERT_TRUE(stream_.Write(big.data(), static_cast<uint32_t>(big.size())));
  // The big block starts at kMiB / 2 + 100, so file offset kMiB is its byte kMiB / 2 - 100. A
  // window left as it was would return the prefilled bytes instead.
  EXPECT_EQ(ReadAt(kMiB, 16), Bytes(big.begin() + (kMiB - at), big.begin() + (kMiB - at) + 16));
}

// The window reaches as far behind a small request as ahead of it, so stepping
// back needs no new read: a change made behind the stream's back within that
// reach stays unseen, one beyond it is seen.
TEST_F(FileStreamTest, SmallReadPlacesTheWindowAroundTheRequest) {
  const Bytes original = Pattern(4 * kMiB, 13);
  Prefill(original);
  ASSERT_TRUE(stream_.Attach(fd_, true));
  const int64_t at = 2 * kMiB;
  ASSERT_EQ(ReadAt(at, 40).size(), 40u);
  // Half a window lies on either side of the request. The first offset is 100 bytes short of that
  // reach, the second 200 bytes past it, more than the 40 requested bytes can shift the borders.
  const int64_t behind = at - kMiB / 2 + 100, ahead = at + kMiB / 2 + 200;
  Overwrite(behind, Bytes(8, 0xEE));
  Overwrite(ahead, Bytes(8, 0xEE));
  // This read has to come first: the one further ahead loads a new window, after which the change
  // behind would be seen.
  EXPECT_EQ(ReadAt(behind, 8), Bytes(original.begin() + behind, original.begin() + behind + 8));
  EXPECT_EQ(ReadAt(ahead, 8), Bytes(8, 0xEE));
}

TEST_F(FileStreamTest, SmallFileIsHeldWhole) {
  const Bytes original = Pattern(1000, 14);
  Prefill(original);
  ASSERT_TRUE(stream_.Attach(fd_, true));
  ASSERT_EQ(ReadAt(900, 10).size(), 10u);
  Overwrite(0, Bytes(10, 0xEE));
  EXPECT_EQ(ReadAt(0, 10), Bytes(original.begin(), original.begin() + 10));
}

// Random seeks, reads and writes of all sizes against a plain byte vector.
TEST_F(FileStreamTest, MixedOperationsMatchAPlainFile) {
  Prefill(Pattern(kMiB + 5000, 15));
  Bytes model = Pattern(kMiB + 5000, 15);
  ASSERT_TRUE(stream_.Attach(fd_, false));
  std::mt19937 gen(16);
  int64_t pos = 0;
  for (int step = 0; step < 2000; ++step) {
    const uint32_t op = gen() % 10;
    // About one request in 16 may be longer than a window and so takes the direct path; the others
    // are 1 to 200 bytes long and stay in the buffer's range.
    const uint32_t n = gen() % 16 == 0 ? gen() % (kMiB + kMiB / 4) : gen() % 200 + 1;
    if (op < 4) {
      // The large range can yield 0, which Write refuses, so one byte is written instead.
      const Bytes data = Pattern(n == 0 ? 1 : n, static_cast<uint32_t>(step));
      ASSERT_TRUE(stream_.Write(data.data(), static_cast<uint32_t>(data.size())));
      // Growing the model fills any gap after a seek past the end with zeros, just as the file
      // does.
      if (model.size() < pos + data.size()) model.resize(pos + data.size());
      std::copy(data.begin(), data.end(), model.begin() + pos);
      pos += static_cast<int64_t>(data.size());
    } else if (op == 7) {
      // A read at an offset of its own leaves the position alone.
      const int64_t at = static_cast<int64_t>(gen() % (model.size() + 100));
      Bytes got(n);
      const int32_t r = stream_.ReadAt(at, got.data(), static_cast<int32_t>(n));
      const int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(model.size()) - at);
      ASSERT_EQ(r, static_cast<int32_t>(std::min<int64_t>(n, avail))) << "step " << step;
      // The offset may lie up to 99 bytes past the end; limiting it keeps the iterator inside the
      // model, and r is 0 then.
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + r, model.begin() + std::min<int64_t>(at, model.size())))
          << "step " << step;
    } else if (op < 7) {
      Bytes got(n);
      const int32_t r = stream_.Read(got.data(), static_cast<int32_t>(n));
      const int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(model.size()) - pos);
      ASSERT_EQ(r, static_cast<int32_t>(std::min<int64_t>(n, avail))) << "step " << step;
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + r, model.begin() + pos)) << "step " << step;
      pos += r;
    } else {
      // Reaches past the end as well, which a writable stream accepts without growing; the size
      // check below confirms that.
      pos = static_cast<int64_t>(gen() % (model.size() + 100));
      ASSERT_EQ(stream_.Seek(pos), pos);
    }
    ASSERT_EQ(stream_.Position(), pos);
    ASSERT_EQ(stream_.Size(), static_cast<int64_t>(model.size()));
  }
  ASSERT_TRUE(stream_.Flush());
  EXPECT_EQ(OnDisk(), model);
}

TEST_F(FileStreamTest, TwoThreadsWritingNeverTearARecord) {
  ASSERT_TRUE(stream_.Attach(fd_, false));
  auto writer = [this](uint8_t tag) {
    const Bytes record(40, tag);
    for (int i = 0; i < 20000; ++i) stream_.Write(record.data(), 40);
  };
  std::thread a(writer, 0x11), b(writer, 0x22);
  a.join();
  b.join();
  ASSERT_TRUE(stream_.Flush());
  const Bytes all = OnDisk();
  ASSERT_EQ(all.size(), 2u * 20000 * 40);
  // The threads may take turns in any order, so only each 40-byte slot is checked for a single
  // tag. The total of 1,600,000 bytes shows that no record was lost or written over another.
  for (size_t i = 0; i < all.size(); i += 40)
    ASSERT_EQ(Bytes(all.begin() + i, all.begin() + i + 40), Bytes(40, all[i])) << "record at " << i;
}

TEST_F(FileStreamTest, WriteErrorsOfBufferedBytesAreRemembered) {
  // A descriptor opened for reading only cannot take the buffered bytes.
  const int readOnlyFd = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(readOnlyFd, 0);
  MFileStream s;
  ASSERT_TRUE(s.Attach(readOnlyFd, false));
  // Succeeds because the bytes only go to the buffer; the descriptor's refusal first shows at the
  // Flush.
  EXPECT_TRUE(s.Write("abc", 3));
  EXPECT_FALSE(s.Flush());
  EXPECT_TRUE(s.WriteFailed());
  s.Detach();
  close(readOnlyFd);
}

}  // namespace
