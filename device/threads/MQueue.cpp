#include "device/threads/MQueue.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// Blocks from malloc/realloc are aligned for any scalar type, which covers the
// 8-byte alignment that typed readers of the queue rely on.
constexpr int kMinimalBlock = 8;
}  // namespace

MQueue::MQueue() { buffer_ = static_cast<unsigned char*>(std::malloc(kMinimalBlock)); }

MQueue::~MQueue() { std::free(buffer_); }

bool MQueue::Reallocate(int newCapacity) {
  const size_t bytes = newCapacity > 0 ? static_cast<size_t>(newCapacity) : kMinimalBlock;
  void* grown = std::realloc(buffer_, bytes);
  if (grown == nullptr) return false;  // the old block and its bytes stay valid
  buffer_ = static_cast<unsigned char*>(grown);
  capacity_ = newCapacity;
  return true;
}

int MQueue::Push(const void* data, int length, bool atEnd) {
  if (data == nullptr || length < 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(guard_);
  const std::int64_t needed = static_cast<std::int64_t>(size_) + length;
  if (needed > maxSize_) return -1;
  if (capacity_ < needed) {
    // Always one step beyond what is needed, so steady small pushes do not
    // reallocate every time.
    const std::int64_t grown = (needed / growStep_ + 1) * growStep_;
    if (!Reallocate(static_cast<int>(grown))) return -1;
  }
  if (buffer_ == nullptr) return -1;
  if (atEnd) {
    std::memcpy(buffer_ + size_, data, static_cast<size_t>(length));
  } else {
    std::memmove(buffer_ + length, buffer_, static_cast<size_t>(size_));
    std::memcpy(buffer_, data, static_cast<size_t>(length));
  }
  size_ += length;
  return length;
}

int MQueue::Pop(void* dest, int length, bool fromFront) {
  if (length < 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(guard_);
  const int n = length < size_ ? length : size_;
  if (n > 0) {
    if (fromFront) {
      if (dest != nullptr) std::memcpy(dest, buffer_, static_cast<size_t>(n));
      std::memmove(buffer_, buffer_ + n, static_cast<size_t>(size_ - n));
    } else if (dest != nullptr) {
      std::memcpy(dest, buffer_ + (size_ - n), static_cast<size_t>(n));
    }
    size_ -= n;
  }
  // Give back one step per call; a failed shrink only keeps the larger block,
  // the bytes taken have been delivered, so the count is still reported.
  if (capacity_ - size_ > shrinkStep_) Reallocate(capacity_ - shrinkStep_);
  return n;
}

bool MQueue::Clear() {
  std::lock_guard<std::recursive_mutex> lock(guard_);
  size_ = 0;
  return Reallocate(growStep_);
}

void MQueue::SetMaxSize(int bytes) {
  std::lock_guard<std::recursive_mutex> lock(guard_);
  if (bytes > kMaxSizeCeiling) {
    maxSize_ = kMaxSizeCeiling;
  } else if (bytes < growStep_) {
    maxSize_ = 2 * growStep_;
  } else {
    maxSize_ = bytes;
  }
}

int MQueue::MaxSize() const {
  std::lock_guard<std::recursive_mutex> lock(guard_);
  return maxSize_;
}

int MQueue::Size() const {
  std::lock_guard<std::recursive_mutex> lock(guard_);
  return size_;
}

int MQueue::Capacity() const {
  std::lock_guard<std::recursive_mutex> lock(guard_);
  return capacity_;
}
