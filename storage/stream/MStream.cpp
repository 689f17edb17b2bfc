#include "storage/stream/MStream.h"

#include "storage/stream/FileIo.h"
#include "storage/stream/LittleEndian.h"

#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr size_t kImageHeader = 8;   // mark and size
constexpr size_t kPackedHeader = 8;  // unpacked length and checksum
constexpr int64_t kLoadStep = 1 << 20;

// lzo_init() checks the library against its header; its result never changes.
bool LzoReady() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

uint32_t ByteSum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

// Reads until n bytes have arrived or the file ends: the count read, -1 on an error.
int64_t ReadUpTo(int fd, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(got);
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

MStream::~MStream() { std::free(data_); }

bool MStream::Write(const void* data, uint32_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return WriteLocked(data, length);
}

bool MStream::WriteLocked(const void* data, uint32_t length) {
  if (length > 0 && data == nullptr) return false;
  const int64_t end = position_ + static_cast<int64_t>(length);
  if (end > capacity_ && !Reserve(kGrowStep * (end / kGrowStep + 1))) {
    ClearLocked();
    return false;
  }
  if (length > 0) std::memcpy(data_ + position_, data, length);
  position_ = end;
  size_ = end;
  mark_ = kImagePlain;
  return true;
}

bool MStream::Reserve(int64_t capacity) {
  if (capacity <= capacity_) return true;
  if (static_cast<uint64_t>(capacity) > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()))
    return false;
  void* grown = std::realloc(data_, static_cast<size_t>(capacity));
  if (grown == nullptr) return false;
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

int64_t MStream::Seek(int64_t position) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (position < 0 || position > size_) return -1;
  position_ = position;
  return position_;
}

int64_t MStream::Position() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return position_;
}

int64_t MStream::Size() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return size_;
}

int32_t MStream::Read(void* buffer, int32_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (buffer == nullptr || length < 0) return -1;
  const int64_t count = std::min<int64_t>(length, size_ - position_);
  if (count <= 0) return 0;
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(count));
  position_ += count;
  return static_cast<int32_t>(count);
}

int32_t MStream::ReadAt(int64_t position, void* buffer, int32_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (buffer == nullptr || length < 0 || position < 0) return -1;
  const int64_t count = std::min<int64_t>(length, size_ - position);
  if (count <= 0) return 0;
  std::memcpy(buffer, data_ + position, static_cast<size_t>(count));
  return static_cast<int32_t>(count);
}

const uint8_t* MStream::Data() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return data_;
}

int32_t MStream::Mark() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return mark_;
}

void MStream::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ClearLocked();
}

void MStream::ClearLocked() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
  position_ = 0;
  size_ = 0;
  mark_ = kImagePlain;
}

// Replaces plain contents by unpacked length, checksum and LZO1X-1 data when
// that is shorter. False only when the compressor is unusable or the stream
// could not hold the packed form.
bool MStream::PackLocked() {
  if (!LzoReady()) return false;
  // The packed form records the length in 4 bytes and readers refuse more than
  // this, so larger contents stay plain.
  if (size_ > static_cast<int64_t>(kMaxUnpackedLength)) return true;
  const size_t length = static_cast<size_t>(size_);
  const size_t outCapacity = length + length / 16 + 67;
  std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[outCapacity]);
  std::unique_ptr<lzo_align_t[]> work(
      new (std::nothrow) lzo_align_t[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t)]);
  if (!out || !work) return true;  // no room to try: the contents stay plain
  lzo_uint packedLength = outCapacity;
  const int result = lzo1x_1_compress(data_, length, out.get(), &packedLength, work.get());
  if (result != LZO_E_OK || packedLength >= length) return true;

  uint8_t header[kPackedHeader];
  PutLE32(header, static_cast<uint32_t>(length));
  PutLE32(header + 4, ByteSum(out.get(), packedLength));
  position_ = 0;
  if (!WriteLocked(header, sizeof header) || !WriteLocked(out.get(), static_cast<uint32_t>(packedLength)))
    return false;
  mark_ = kImagePacked;
  return true;
}

bool MStream::SaveImage(int fd, bool allowPack) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd < 0) return false;
  if (allowPack && mark_ == kImagePlain && size_ >= kPackThreshold && !PackLocked()) return false;
  // The image records the size in 4 signed bytes.
  if (size_ > std::numeric_limits<int32_t>::max()) return false;
  uint8_t header[kImageHeader];
  PutLE32(header, static_cast<uint32_t>(mark_));
  PutLE32(header + 4, static_cast<uint32_t>(size_));
  if (!WriteAll(fd, header, sizeof header)) return false;
  return size_ == 0 || WriteAll(fd, data_, static_cast<size_t>(size_));
}

bool MStream::LoadImage(int fd, bool allowUnpack) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ClearLocked();
  if (fd < 0) return false;
  uint8_t header[kImageHeader];
  if (ReadUpTo(fd, header, sizeof header) != static_cast<int64_t>(sizeof header)) return false;
  const int32_t mark = static_cast<int32_t>(GetLE32(header));
  const int64_t size = static_cast<int32_t>(GetLE32(header + 4));
  if ((mark != kImagePlain && mark != kImagePacked) || size < 0) return false;

  // A damaged size must not commit memory that the file cannot back: a regular
  // file is checked against what remains of it, anything else is read in steps
  // and the buffer grows only as bytes arrive.
  struct stat st;
  bool sized = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
      if (size > static_cast<int64_t>(st.st_size) - static_cast<int64_t>(at)) return false;
      sized = true;
    }
  }
  if (sized && !Reserve(size)) return false;
  while (size_ < size) {
    const int64_t step = std::min(size - size_, kLoadStep);
    if (!Reserve(std::min(size, std::max(size_ + step, 2 * capacity_)))) {
      ClearLocked();
      return false;
    }
    const int64_t got = ReadUpTo(fd, data_ + size_, static_cast<size_t>(step));
    if (got > 0) size_ += got;
    if (got != step) {
      ClearLocked();
      return false;
    }
  }
  position_ = size_;
  mark_ = mark;

  if (allowUnpack && mark_ == kImagePacked && !UnpackLocked()) {
    ClearLocked();
    return false;
  }
  position_ = 0;
  return true;
}

bool MStream::UnpackLocked() {
  if (size_ < static_cast<int64_t>(kPackedHeader)) return false;
  const uint32_t length = GetLE32(data_);
  const uint32_t checksum = GetLE32(data_ + 4);
  const uint8_t* packed = data_ + kPackedHeader;
  const size_t packedLength = static_cast<size_t>(size_) - kPackedHeader;
  if (ByteSum(packed, packedLength) != checksum) return false;
  if (length == 0 || length > kMaxUnpackedLength) return false;
  // No LZO1X instruction yields more than 256 bytes per byte it occupies, so a
  // larger length cannot come out exactly and is refused before allocating it.
  if (static_cast<uint64_t>(length) > 256u * static_cast<uint64_t>(packedLength)) return false;
  if (!LzoReady()) return false;

  std::unique_ptr<uint8_t, FreeDeleter> out(static_cast<uint8_t*>(std::malloc(length)));
  if (!out) return false;
  lzo_uint outLength = length;
  const int result = lzo1x_decompress_safe(packed, packedLength, out.get(), &outLength, nullptr);
  if (result != LZO_E_OK || outLength != length) return false;

  std::free(data_);
  data_ = out.release();
  capacity_ = length;
  size_ = length;
  position_ = 0;
  mark_ = kImagePlain;
  return true;
}
