// Tagged values and trees of them: MBlob (an owned byte block), MVariant (empty,
// integer, real, text, byte block or compact integer) and MVarArray (a tree node
// with a key, a value and owned children). All three have little-endian binary
// forms read and written through MBaseStream. Nothing throws; failures are false
// results. Not thread-safe.
#pragma once

#include <cstdint>

#include "core/MCompactInt.h"
#include "core/MString.h"
#include "core/ObjectFactoryT.h"

class MBaseStream;

// A byte buffer with a capacity and a size in use; absent (null) until first
// allocated. Copies copy the bytes.
class MBlob {
 public:
  static constexpr int64_t kMaxSize = 1000000000;

  MBlob() = default;
  MBlob(const MBlob& other);
  MBlob& operator=(const MBlob& other);
  ~MBlob();

  // 0 to kMaxSize bytes, anything else fails. Reallocates (0 frees the buffer)
  // and cuts the size down to the new capacity; false when memory runs out.
  bool SetCapacity(int64_t capacity);
  // Within the capacity only.
  bool SetSize(int32_t size);
  // Replaces the contents by `size` bytes from `data` (growing the capacity).
  bool Assign(const void* data, int32_t size);

  int32_t Capacity() const { return capacity_; }
  int32_t Size() const { return size_; }
  bool IsNull() const { return data_ == nullptr; }
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }

  // Same size and the same bytes; two absent blobs are equal.
  bool Equals(const MBlob& other) const;

  // Form: int32 size N (0 when absent), then N bytes. Read accepts N of 0 to
  // kMaxSize and fails unless every byte arrives; on failure the blob is unchanged.
  bool Write(MBaseStream& stream) const;
  bool Read(MBaseStream& stream);

  void Swap(MBlob& other);

 private:
  uint8_t* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t size_ = 0;
};

// A tagged value. Copy construction copies exactly (tag and payload); copy
// assignment follows the assignment rule: a real, text or compact integer is
// stored as its effective type (the text "42" becomes the integer 42, the real
// 2.0 the integer 2), anything else keeps its tag. A variant without a payload
// counts as empty, whatever its tag.
class MVariant {
 public:
  enum Tag : int32_t { kEmpty = 0, kInt = 1, kReal = 2, kText = 3, kBlob = 4, kCompact = 5 };

  MVariant() = default;
  MVariant(int32_t value);         // NOLINT: implicit, a variant stands for its value
  MVariant(double value);          // NOLINT
  MVariant(const MString& text);   // NOLINT
  MVariant(const char16_t* text);  // NOLINT: null is the empty text
  explicit MVariant(const MBlob& blob);
  explicit MVariant(const MCompactInt& value);
  MVariant(const MVariant& other);
  MVariant(MVariant&& other) noexcept;
  MVariant& operator=(const MVariant& other);
  ~MVariant();

  // The stored tag (a tag read from a file may lie outside 0..5).
  int32_t Type() const { return tag_; }
  bool HasPayload() const { return has_; }
  bool IsEmpty() const { return !has_; }

  int32_t EffectiveType() const;
  int32_t ToInt() const;
  double ToDouble() const;
  MCompactInt ToCompactInt() const;
  MString ToString() const;

  void SetInt(int32_t value);
  void SetDouble(double value);
  void SetText(const MString& text);
  void SetBlob(const MBlob& blob);
  void SetCompactInt(const MCompactInt& value);
  void Clear();

  // The payload of that type, or null.
  const MString* Text() const { return has_ && tag_ == kText ? u_.text : nullptr; }
  const MBlob* Blob() const { return has_ && tag_ == kBlob ? u_.blob : nullptr; }
  MBlob* Blob() { return has_ && tag_ == kBlob ? u_.blob : nullptr; }
  const MCompactInt* CompactInt() const { return has_ && tag_ == kCompact ? u_.compact : nullptr; }

  bool Equals(const MVariant& other) const;
  bool LessOrEqual(const MVariant& other) const;
  bool GreaterOrEqual(const MVariant& other) const;

  // Form: int32 tag (0 without payload), then the payload of that tag. A tag
  // outside 1..5 reads as a variant without payload. On failure the variant is
  // unchanged.
  bool Write(MBaseStream& stream) const;
  bool Read(MBaseStream& stream);

  void Swap(MVariant& other) noexcept;

 private:
  enum class Relation { kEqual, kLessOrEqual, kGreaterOrEqual };
  bool Relate(const MVariant& other, Relation relation) const;
  // The tag that counts in comparisons and conversions: 0 without payload.
  int32_t Kind() const { return has_ ? tag_ : kEmpty; }

  int32_t tag_ = kEmpty;
  bool has_ = false;
  union Payload {
    int32_t integer;
    double real;
    MString* text;
    MBlob* blob;
    MCompactInt* compact;
  } u_{};
};

// One node of a tree: value, key and owned children, in that order in memory.
class MVarArray {
 public:
  // Child counts read outside 0..kMaxChildren are taken as 0.
  static constexpr int32_t kMaxChildren = 100000;
  // Nodes nested deeper than this are refused on reading, so that a damaged or
  // hostile file cannot exhaust the stack.
  static constexpr int kMaxDepth = 256;

  MVarArray() = default;
  MVarArray(const MVarArray&) = delete;
  MVarArray& operator=(const MVarArray&) = delete;

  MVariant& Value() { return value_; }
  const MVariant& Value() const { return value_; }
  MVariant& Key() { return key_; }
  const MVariant& Key() const { return key_; }

  int32_t Count() const { return children_.Count(); }
  MVarArray* At(int32_t i) const { return children_.At(i); }
  MVarArray* operator[](int32_t i) const { return children_.At(i); }
  ObjectFactoryT<MVarArray>& Children() { return children_; }

  // The first child whose key Equals `key`; when there is none, a child is
  // appended with its key assigned from `key` and an empty value. Null only when
  // memory runs out.
  MVarArray* Child(const MVariant& key);
  int32_t IndexOf(const MVariant& key) const;
  bool HasChild(const MVariant& key) const { return IndexOf(key) >= 0; }
  // Removes the first child with an equal key; false when there is none.
  bool RemoveChild(const MVariant& key);
  // New children have an empty key and value.
  bool Resize(int32_t n) { return children_.Resize(n); }
  void Clear() { children_.Clear(); }

  // Deep copy through the assignment rule: value and children; the keys of the
  // children are copied, this node keeps its own key. `other` may be a node of
  // this very tree.
  void CopyFrom(const MVarArray& other);

  // Form: int32 child count C, key, value, then C nodes in this form. Reading
  // stops at the first failure and reports it; what was read so far stays, and
  // the children after the failure are absent.
  bool Write(MBaseStream& stream) const;
  bool Read(MBaseStream& stream);

 private:
  bool ReadNode(MBaseStream& stream, int depth);
  void CopyChildrenFrom(const MVarArray& other, ObjectFactoryT<MVarArray>& out) const;

  MVariant value_;
  MVariant key_;
  ObjectFactoryT<MVarArray> children_;
};
