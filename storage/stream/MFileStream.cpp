#include "storage/stream/MStream.h"

#include "storage/stream/FileIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Reads until n bytes have arrived, the file ends or an error stops it.
int64_t PreadAll(int fd, uint8_t* p, int64_t n, int64_t offset) {
  int64_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, p + done, static_cast<size_t>(n - done), static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

}  // namespace

MFileStream::~MFileStream() { Detach(); }

bool MFileStream::Attach(int fd, bool readOnly) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Detach();
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  fd_ = fd;
  readOnly_ = readOnly;
  writeFailed_ = false;
  writeError_ = 0;
  lostFrom_ = -1;
  size_ = static_cast<int64_t>(st.st_size);
  position_ = static_cast<int64_t>(at);
  // A small file is held whole; anything larger is seen through a 1 MiB window.
  buffer_.assign(static_cast<size_t>(std::clamp<int64_t>(size_, 1, kWindowSize)), 0);
  DropWindowLocked(position_);
  return true;
}

void MFileStream::Detach() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0) return;
  if (!readOnly_) WriteOutLocked();
  fd_ = -1;
  readOnly_ = true;
  size_ = 0;
  position_ = 0;
  std::vector<uint8_t>().swap(buffer_);
  DropWindowLocked(0);
}

bool MFileStream::Flush() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0) return false;
  return WriteOutLocked();
}

bool MFileStream::Sync() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Flush()) return false;
  if (readOnly_) return true;
  if (writeFailed_) return false;
  if (::fsync(fd_) != 0) {
    // The system took every byte; whether they are on the disk it cannot say.
    FailLocked(errno, size_);
    return false;
  }
  return true;
}

void MFileStream::FailLocked(int errnoValue, int64_t lostFrom) {
  if (writeFailed_) return;
  writeFailed_ = true;
  writeError_ = errnoValue != 0 ? errnoValue : EIO;
  lostFrom_ = lostFrom;
}

void MFileStream::DropWindowLocked(int64_t at) {
  windowOffset_ = at;
  windowLength_ = 0;
  dirtyFrom_ = -1;
}

void MFileStream::GrowBufferLocked(int64_t capacity) {
  if (static_cast<int64_t>(buffer_.size()) < capacity) buffer_.resize(static_cast<size_t>(capacity));
}

// Only the bytes written since the window was last clean go out: the rest of the
// window already matches the file.
bool MFileStream::WriteOutLocked() {
  if (dirtyFrom_ < 0) return true;
  const int64_t from = dirtyFrom_;
  dirtyFrom_ = -1;
  const int64_t length = windowLength_ - from;
  if (length <= 0) return true;
  if (writeFailed_) return false;
  const int64_t written = WriteAllAt(fd_, buffer_.data() + from, length, windowOffset_ + from);
  if (written == length) return true;
  FailLocked(errno, windowOffset_ + from + written);
  return false;
}

bool MFileStream::Write(const void* data, uint32_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (readOnly_ || fd_ < 0 || data == nullptr || length == 0 || writeFailed_) return false;
  if (position_ > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(length)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const int64_t n = length;
  GrowBufferLocked(kWindowSize);
  const int64_t capacity = static_cast<int64_t>(buffer_.size());

  if (n >= capacity) {
    if (!WriteOutLocked()) return false;
    const int64_t written = WriteAllAt(fd_, bytes, n, position_);
    const int err = errno;
    // The window may cover bytes just replaced in the file.
    DropWindowLocked(position_ + written);
    position_ += written;
    size_ = std::max(size_, position_);
    if (written != n) {
      FailLocked(err, position_);
      return false;
    }
    return true;
  }

  int64_t at = position_ - windowOffset_;
  if (at < 0 || at > windowLength_ || at + n > capacity) {
    if (!WriteOutLocked()) return false;
    DropWindowLocked(position_);
    at = 0;
  }
  std::memcpy(buffer_.data() + at, bytes, static_cast<size_t>(n));
  // Seek and Read write out a dirty window first, so a dirty window always ends
  // at the position and nothing unwritten lies beyond the bytes just copied.
  windowLength_ = at + n;
  dirtyFrom_ = dirtyFrom_ < 0 ? at : std::min(dirtyFrom_, at);
  position_ += n;
  size_ = std::max(size_, position_);
  return true;
}

int64_t MFileStream::Seek(int64_t position) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0) return -1;
  if (position < 0) position = 0;
  if (readOnly_ && position > size_) position = size_;
  // Staying put moves no window: the buffered bytes can wait, so that writers
  // that seek before every small write keep their buffering.
  if (position == position_) return position_;
  WriteOutLocked();
  if (position < windowOffset_ || position > windowOffset_ + windowLength_) DropWindowLocked(position);
  position_ = position;
  return position_;
}

int64_t MFileStream::Position() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return position_;
}

int64_t MFileStream::Size() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return size_;
}

int32_t MFileStream::Read(void* buffer, int32_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (buffer == nullptr || length < 0 || fd_ < 0) return -1;
  if (length == 0) return 0;
  WriteOutLocked();
  if (position_ >= size_) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  const int64_t n = length;
  const int64_t capacity = static_cast<int64_t>(buffer_.size());

  if (n > capacity) {
    const int64_t got = PreadAll(fd_, out, n, position_);
    position_ += got;
    return static_cast<int32_t>(got);
  }

  const int64_t count = CopyThroughWindowLocked(position_, out, n);
  position_ += count;
  return static_cast<int32_t>(count);
}

int64_t MFileStream::CopyThroughWindowLocked(int64_t at, uint8_t* out, int64_t n) {
  const int64_t capacity = static_cast<int64_t>(buffer_.size());
  const int64_t wanted = std::min(at + n, size_);
  if (at < windowOffset_ || wanted > windowOffset_ + windowLength_) {
    int64_t from;
    if (capacity >= size_) {
      from = 0;
    } else if (n < capacity / 2) {
      // As much of the window behind the request as ahead of it: stepping
      // backwards through the file then refills once per half window.
      from = std::max<int64_t>(0, at + n - capacity / 2);
    } else {
      from = at;
    }
    windowOffset_ = from;
    windowLength_ = PreadAll(fd_, buffer_.data(), capacity, from);
  }
  const int64_t count = std::min(n, windowOffset_ + windowLength_ - at);
  if (count <= 0) return 0;
  std::memcpy(out, buffer_.data() + (at - windowOffset_), static_cast<size_t>(count));
  return count;
}

int32_t MFileStream::ReadAt(int64_t position, void* buffer, int32_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (buffer == nullptr || length < 0 || position < 0 || fd_ < 0) return -1;
  if (length == 0) return 0;
  WriteOutLocked();
  if (position >= size_) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (length > static_cast<int64_t>(buffer_.size())) return static_cast<int32_t>(PreadAll(fd_, out, length, position));
  return static_cast<int32_t>(CopyThroughWindowLocked(position, out, length));
}

int MFileStream::Handle() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return fd_;
}

bool MFileStream::ReadOnly() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return readOnly_;
}

bool MFileStream::WriteFailed() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return writeFailed_;
}

int MFileStream::WriteError() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return writeError_;
}

int64_t MFileStream::LostFrom() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return lostFrom_;
}
