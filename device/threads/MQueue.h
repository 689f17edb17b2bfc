// A thread-safe double-ended byte queue in one contiguous buffer, grown and shrunk
// in 4096-byte steps and bounded by a size limit (20,000,000 bytes unless set).
// Every operation takes the queue's recursive guard; a consumer that reads Data()
// and Size() as a pair holds the guard itself (Enter ... Leave). Failures return -1
// or false and leave the held bytes as they were.
#pragma once

#include <mutex>

class MQueue {
public:
  static constexpr int kStep = 4096;
  static constexpr int kDefaultMaxSize = 20000000;
  static constexpr int kMaxSizeCeiling = 100000000;

  MQueue();
  ~MQueue();
  MQueue(const MQueue&) = delete;
  MQueue& operator=(const MQueue&) = delete;

  // Appends (atEnd) or prepends length bytes. Returns length, or -1 when data is
  // null, length is negative, the result would exceed MaxSize() or the buffer
  // cannot grow.
  int Push(const void* data, int length, bool atEnd = true);
  // Takes min(length, Size()) bytes from the front or the back, copying them to
  // dest when it is not null. Returns the count taken, -1 for a negative length.
  int Pop(void* dest, int length, bool fromFront = true);
  // Empties the queue and resets the buffer to one step; false when that fails
  // (the queue is empty either way).
  bool Clear();
  // Above 100,000,000 the limit becomes 100,000,000; below one step, two steps.
  void SetMaxSize(int bytes);
  int MaxSize() const;

  int Size() const;
  int Capacity() const;
  // The front byte; valid until the next change, so read it under Enter/Leave.
  const unsigned char* Data() const { return buffer_; }
  unsigned char* Data() { return buffer_; }

  void Enter() { guard_.lock(); }
  void Leave() { guard_.unlock(); }

private:
  bool Reallocate(int newCapacity);

  mutable std::recursive_mutex guard_;
  unsigned char* buffer_ = nullptr;
  int capacity_ = 0;
  int growStep_ = kStep;
  int shrinkStep_ = kStep;
  int maxSize_ = kDefaultMaxSize;
  int size_ = 0;
};

// The byte queue seen as a queue of T values (P is T's pointer type). It adds no
// behaviour: sizes and lengths stay in bytes.
template <typename T, typename P = T*>
class MQueueT : public MQueue {
public:
  using Item = T;
  using Pointer = P;

  Pointer Items() { return reinterpret_cast<Pointer>(Data()); }
  int ItemCount() const { return Size() / static_cast<int>(sizeof(T)); }
};
