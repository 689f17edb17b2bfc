// Byte streams over memory (MStream) and over an open file descriptor (MFileStream).
// MStream owns its bytes and can store itself in a file as an image, LZO1X-packed
// when that pays. MFileStream buffers a window of up to 1 MiB of a descriptor the
// caller opens and closes. Each stream holds its own recursive lock during every
// operation; nothing throws.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "storage/stream/MBaseStream.h"

// Growable memory stream. A write at the position cuts off whatever followed it.
// A stream that cannot grow is emptied and the write yields false.
class MStream : public MBaseStream {
 public:
  static constexpr int32_t kImagePlain = 4321;
  static constexpr int32_t kImagePacked = 1234;
  static constexpr int64_t kGrowStep = 4096;
  // Images smaller than this are never packed.
  static constexpr int64_t kPackThreshold = 200;
  // Largest unpacked length an image may declare.
  static constexpr uint32_t kMaxUnpackedLength = 2000000000u;

  MStream() = default;
  ~MStream() override;
  MStream(const MStream&) = delete;
  MStream& operator=(const MStream&) = delete;

  bool Write(const void* data, uint32_t length) override;
  // Accepts 0 up to Size(); anything else yields -1 and leaves the position.
  int64_t Seek(int64_t position) override;
  int64_t Position() override;
  int64_t Size() override;
  int32_t Read(void* buffer, int32_t length) override;
  // Leaves the position where it was.
  int32_t ReadAt(int64_t position, void* buffer, int32_t length) override;

  // The stream's bytes (null while nothing was ever written); valid until the next write.
  const uint8_t* Data() const;
  // kImagePlain for plain contents, kImagePacked after packing or loading packed.
  int32_t Mark() const;
  // Empties the stream and releases its memory; the mark becomes kImagePlain.
  void Clear();

  // Writes the image (mark, size, data) at the descriptor's file pointer. With
  // allowPack, plain contents of 200 bytes or more are first replaced by their
  // packed form when that is shorter, and the stream keeps that form.
  // True only when every byte was written.
  bool SaveImage(int fd, bool allowPack);
  // Reads an image from the descriptor's file pointer into the stream; with
  // allowUnpack a packed image is checked and unpacked. On success the position is
  // 0; on any failure the stream is left empty. Declared sizes are checked
  // against the bytes that actually arrive before memory is committed to them.
  bool LoadImage(int fd, bool allowUnpack);

 private:
  bool WriteLocked(const void* data, uint32_t length);
  bool Reserve(int64_t capacity);
  void ClearLocked();
  bool PackLocked();
  bool UnpackLocked();

  mutable std::recursive_mutex lock_;
  uint8_t* data_ = nullptr;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int32_t mark_ = kImagePlain;
};

// Buffered stream over a file descriptor that it does not own. Bytes written are
// held in a window of up to 1 MiB and reach the file when the window moves, on
// Seek, Read, Flush, Sync and Detach. The stream reads and writes at explicit
// offsets and never moves the descriptor's file pointer. Operating-system errors while writing out
// buffered bytes are not reported by Write; Flush and Sync report them, and
// WriteFailed() remembers that one happened since Attach.
class MFileStream : public MBaseStream {
 public:
  static constexpr int64_t kWindowSize = 1048576;

  MFileStream() = default;
  // Writes out a dirty window; the descriptor stays open.
  ~MFileStream() override;
  MFileStream(const MFileStream&) = delete;
  MFileStream& operator=(const MFileStream&) = delete;

  // Detaches any previous descriptor, takes the file's size and starts at the
  // descriptor's file pointer. False (and detached) for a descriptor that cannot
  // be sized or positioned.
  bool Attach(int fd, bool readOnly);
  // Writes out a dirty window and forgets the descriptor. The caller closes it.
  void Detach();
  // Writes out a dirty window now, so what was written has reached the operating
  // system. False when there is no descriptor or that write failed.
  bool Flush();
  // Flush, then fsync the file.
  bool Sync();

  // Refused when read-only, detached, data is null or length is 0, and after
  // any failed write-out or sync: bytes written after lost ones would land
  // beyond a gap of zeros.
  bool Write(const void* data, uint32_t length) override;
  // Negative positions become 0; a read-only stream clamps to the file size.
  // -1 when detached.
  int64_t Seek(int64_t position) override;
  int64_t Position() override;
  // The file size as known to the stream (including buffered bytes).
  int64_t Size() override;
  int32_t Read(void* buffer, int32_t length) override;
  // Leaves the position where it was; moves the window like Read.
  int32_t ReadAt(int64_t position, void* buffer, int32_t length) override;

  int Handle() const;
  bool ReadOnly() const;
  bool WriteFailed() const;
  // After a failure: the errno of the first failed write-out or sync (0 while
  // none failed), and the file offset of the first byte the system did not
  // take: where a write-out stopped, the size for a failed sync (-1 while none
  // failed). Cleared by Attach.
  int WriteError() const;
  int64_t LostFrom() const;

 private:
  bool WriteOutLocked();
  void GrowBufferLocked(int64_t capacity);
  void DropWindowLocked(int64_t at);
  void FailLocked(int errnoValue, int64_t lostFrom);
  // Copies up to n bytes at `at` (below the size, n at most the capacity)
  // through the window, refilling it when the bytes are not all in it.
  int64_t CopyThroughWindowLocked(int64_t at, uint8_t* out, int64_t n);

  mutable std::recursive_mutex lock_;
  int fd_ = -1;
  bool readOnly_ = true;
  bool writeFailed_ = false;
  int writeError_ = 0;
  int64_t lostFrom_ = -1;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::vector<uint8_t> buffer_;   // its size() is the window's capacity
  int64_t windowOffset_ = 0;      // file offset of buffer_[0]
  int64_t windowLength_ = 0;      // valid bytes in the window
  int64_t dirtyFrom_ = -1;        // first unwritten byte in the window, -1 when clean
};
