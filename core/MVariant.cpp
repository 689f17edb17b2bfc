/*
 * Implements copying, conversion, comparison and binary reading and writing for byte blocks,
 * tagged values and trees of values. A variant's tag and payload flag together decide how its
 * union is read, so the setters, Clear and Swap change them as a unit. Conversions and comparisons
 * go through Kind, which treats a variant without payload as empty, and then through
 * EffectiveType, which narrows values that are really numbers. Assignment applies that narrowing,
 * while copy construction and reading keep the stored type. The tree nodes build on both: lookup
 * uses variant equality, and keys and values are copied by variant assignment. Blob and variant
 * reads, like variant assignment, build a new object aside and swap it in once it is complete.
 */
#include "core/MVariant.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "storage/stream/MBaseStream.h"

namespace {

// Truncation toward zero; values beyond the range saturate and NaN becomes 0,
// where a plain cast would be undefined.
int32_t TruncToInt32(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  // Values strictly between -2147483649 and -2147483648 still pass to the cast: -2147483648.5
  // truncates to -2147483648, which fits.
  if (d <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

int64_t TruncToInt64(double d) {
  if (std::isnan(d)) return 0;
  // The upper bound is 2^63 itself, because the largest int64 has no exact double. The lower
  // bound, -2^63, is exact and fits, so the next test is strict.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// Magnitude bytes without high zero bytes.
int SignificantBytes(const MCompactInt& c) {
  // The magnitude is stored low byte first, so trimming runs from the end. A value of zero gives
  // 0.
  int n = c.MagnitudeSize();
  while (n > 0 && c.Magnitude()[n - 1] == 0) --n;
  return n;
}

template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------- MBlob

MBlob::MBlob(const MBlob& other) { *this = other; }

// Takes over the capacity as well as the bytes, so the copy has the same room to grow. An absent
// source makes this blob absent. If the reallocation fails, the old contents stay.
MBlob& MBlob::operator=(const MBlob& other) {
  if (this == &other) return *this;
  if (other.data_ == nullptr) {
    SetCapacity(0);
    return *this;
  }
  if (capacity_ != other.capacity_ && !SetCapacity(other.capacity_)) return *this;
  std::memcpy(data_, other.data_, static_cast<size_t>(other.size_));
  size_ = other.size_;
  return *this;
}

MBlob::~MBlob() { std::free(data_); }

// Bytes up to the smaller of the old and new capacity survive; bytes gained by growing are
// uninitialized. The upper limit also keeps the cast to int32_t below in range.
bool MBlob::SetCapacity(int64_t capacity) {
  if (capacity < 0 || capacity > kMaxSize) return false;
  // Zero is handled apart because realloc with size 0 does not behave the same everywhere.
  if (capacity == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    return true;
  }
  // The result goes to a separate pointer: on failure the old block is still valid and must stay
  // reachable through data_.
  void* grown = std::realloc(data_, static_cast<size_t>(capacity));
  if (grown == nullptr) return false;
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = static_cast<int32_t>(capacity);
  if (size_ > capacity_) size_ = capacity_;
  return true;
}

// Moves the end mark and touches no bytes, so enlarging the size exposes whatever the buffer holds
// there.
bool MBlob::SetSize(int32_t size) {
  if (size < 0 || size > capacity_) return false;
  size_ = size;
  return true;
}

bool MBlob::Assign(const void* data, int32_t size) {
  if (size < 0 || size > kMaxSize || (size > 0 && data == nullptr)) return false;
  // The buffer grows when needed but is not shrunk, so repeated assignments of smaller data reuse
  // the same block.
  if (size > capacity_ && !SetCapacity(size)) return false;
  // memmove allows `data` to overlap this blob's own buffer.
  if (size > 0) std::memmove(data_, data, static_cast<size_t>(size));
  size_ = size;
  return true;
}

bool MBlob::Equals(const MBlob& other) const {
  if (size_ != other.size_) return false;
  // The size test comes first because an empty blob may have a null pointer, which memcmp must not
  // receive. Capacity plays no part in equality.
  return size_ == 0 || std::memcmp(data_, other.data_, static_cast<size_t>(size_)) == 0;
}

// An allocated but empty blob is written just like an absent one, so it reads back as absent.
bool MBlob::Write(MBaseStream& stream) const {
  const int32_t n = data_ == nullptr ? 0 : size_;
  if (!WriteInt32(stream, n)) return false;
  return n == 0 || stream.Write(data_, static_cast<uint32_t>(n));
}

bool MBlob::Read(MBaseStream& stream) {
  int32_t n = 0;
  if (!ReadInt32(stream, &n) || n < 0 || n > kMaxSize) return false;
  MBlob fresh;
  if (n > 0) {
    // Memory follows the bytes that actually arrive, so a damaged size cannot
    // commit a gigabyte up front.
    constexpr int32_t kStep = 1 << 20;
    int32_t done = 0;
    // For n = 2500000 the parts are 1048576, 1048576 and 402848 bytes, and the capacity grows to
    // 1048576, 2097152 and 2500000.
    while (done < n) {
      const int32_t part = n - done < kStep ? n - done : kStep;
      if (!fresh.SetCapacity(static_cast<int64_t>(done) + part)) return false;
      if (!ReadExact(stream, fresh.data_ + done, part)) return false;
      done += part;
      fresh.size_ = done;
    }
  }
  // The old buffer passes to `fresh` and is freed with it. Earlier returns leave this blob
  // untouched.
  Swap(fresh);
  return true;
}

void MBlob::Swap(MBlob& other) {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(size_, other.size_);
}

// ---------------------------------------------------------------- MVariant

MVariant::MVariant(int32_t value) { SetInt(value); }
MVariant::MVariant(double value) { SetDouble(value); }
MVariant::MVariant(const MString& text) { SetText(text); }
MVariant::MVariant(const char16_t* text) { SetText(MString(text)); }
MVariant::MVariant(const MBlob& blob) { SetBlob(blob); }
MVariant::MVariant(const MCompactInt& value) { SetCompactInt(value); }

// Goes through the setters and not through operator=, so the text "42" stays a text here. Without
// a payload just the tag is taken over.
MVariant::MVariant(const MVariant& other) : tag_(other.tag_) {
  if (!other.has_) return;
  switch (other.tag_) {
    case kInt: u_.integer = other.u_.integer; has_ = true; break;
    case kReal: u_.real = other.u_.real; has_ = true; break;
    case kText: SetText(*other.u_.text); break;
    case kBlob: SetBlob(*other.u_.blob); break;
    case kCompact: SetCompactInt(*other.u_.compact); break;
    default: break;
  }
}

// This variant starts out empty, so the swap leaves the source empty.
MVariant::MVariant(MVariant&& other) noexcept { Swap(other); }

MVariant::~MVariant() { Clear(); }

void MVariant::Clear() {
  // The union holds a live pointer only while has_ is set and the tag names a heap type; both must
  // be checked before deleting.
  if (has_) {
    switch (tag_) {
      case kText: delete u_.text; break;
      case kBlob: delete u_.blob; break;
      case kCompact: delete u_.compact; break;
      default: break;
    }
  }
  tag_ = kEmpty;
  has_ = false;
  u_.compact = nullptr;
}

void MVariant::Swap(MVariant& other) noexcept {
  std::swap(tag_, other.tag_);
  std::swap(has_, other.has_);
  std::swap(u_, other.u_);
}

void MVariant::SetInt(int32_t value) {
  Clear();
  tag_ = kInt;
  u_.integer = value;
  has_ = true;
}

void MVariant::SetDouble(double value) {
  Clear();
  tag_ = kReal;
  u_.real = value;
  has_ = true;
}

void MVariant::SetText(const MString& text) {
  // The copy is made before Clear because `text` may be this variant's own payload. When memory
  // runs out the tag stays kText without payload, so the variant counts as empty. SetBlob and
  // SetCompactInt work the same way.
  auto* copy = new (std::nothrow) MString(text);
  Clear();
  tag_ = kText;
  u_.text = copy;
  has_ = copy != nullptr;
}

void MVariant::SetBlob(const MBlob& blob) {
  auto* copy = new (std::nothrow) MBlob(blob);
  Clear();
  tag_ = kBlob;
  u_.blob = copy;
  has_ = copy != nullptr;
}

void MVariant::SetCompactInt(const MCompactInt& value) {
  auto* copy = new (std::nothrow) MCompactInt(value);
  Clear();
  tag_ = kCompact;
  u_.compact = copy;
  has_ = copy != nullptr;
}

int32_t MVariant::EffectiveType() const {
  switch (Kind()) {
    case kReal: {
      const double d = u_.real;
      // NaN fails the equality and the infinities fail the range test, so they stay real.
      // 3000000000.0 is whole but beyond int32, so it stays real too.
      return (std::trunc(d) == d && d >= -2147483648.0 && d <= 2147483647.0) ? kInt : kReal;
    }
    case kText:
      if (u_.text->IsInteger(true)) return kInt;
      return u_.text->IsNumber() ? kReal : kText;
    case kCompact: {
      const int n = SignificantBytes(*u_.compact);
      // The type is chosen by byte count, not by value: 16777215 takes three bytes and becomes an
      // integer, while 2000000000 takes four and becomes a real although it would fit an int32.
      return n < 4 ? kInt : (n < 8 ? kReal : kCompact);
    }
    default:
      return Kind();
  }
}

int32_t MVariant::ToInt() const {
  switch (Kind()) {
    case kInt: return u_.integer;
    case kReal: return TruncToInt32(u_.real);
    case kText: return u_.text->ToInt();
    case kCompact: return u_.compact->ToInt();
    default: return 0;
  }
}

double MVariant::ToDouble() const {
  switch (Kind()) {
    case kInt: return u_.integer;
    case kReal: return u_.real;
    case kText: return u_.text->ToDouble();
    case kCompact: return static_cast<double>(u_.compact->ToInt64());
    default: return 0.0;
  }
}

MCompactInt MVariant::ToCompactInt() const {
  switch (Kind()) {
    case kInt: return MCompactInt(u_.integer);
    case kCompact: return *u_.compact;
    case kReal: return MCompactInt(TruncToInt64(u_.real));
    // Text passes through a double, so a fraction is cut off and digits beyond a double's
    // precision are lost.
    case kText: return MCompactInt(TruncToInt64(u_.text->ToDouble()));
    default: return MCompactInt();
  }
}

MString MVariant::ToString() const {
  switch (Kind()) {
    case kText: return *u_.text;
    case kInt: return MString::FromInt64(u_.integer);
    case kReal: return MString::FromDouble(u_.real);
    case kBlob: return MString("BLOB");
    case kCompact: {
      const MCompactInt& c = *u_.compact;
      // Hexadecimal, high byte first, with two digits for each significant byte: 10 gives "0x0A"
      // and -256 gives "-0x0100". Zero is written "0x0" without a sign.
      const int n = SignificantBytes(c);
      std::string out = c.Negative() && n > 0 ? "-0x" : "0x";
      if (n == 0) return MString((out + "0").c_str());
      static const char kHex[] = "0123456789ABCDEF";
      for (int i = n - 1; i >= 0; --i) {
        out += kHex[c.Magnitude()[i] >> 4];
        out += kHex[c.Magnitude()[i] & 15];
      }
      return MString(out.c_str());
    }
    default:
      return MString();
  }
}

MVariant& MVariant::operator=(const MVariant& other) {
  if (this == &other) return *this;
  const int32_t kind = other.Kind();
  // Narrowing applies only to a payload that can be a number: the real 2.5 stays real and 2.0
  // becomes an integer. Otherwise the stored tag is used, which preserves an unknown tag read from
  // a stream.
  const int32_t tag = (kind == kReal || kind == kText || kind == kCompact) ? other.EffectiveType() : other.tag_;
  // Built aside first: `other` may be a payload this variant is about to free.
  MVariant made;
  switch (tag) {
    case kInt: made.SetInt(other.ToInt()); break;
    case kReal: made.SetDouble(other.ToDouble()); break;
    case kText: made.SetText(other.ToString()); break;
    case kCompact: made.SetCompactInt(other.ToCompactInt()); break;
    case kBlob:
      if (kind == kBlob) {
        made.SetBlob(*other.u_.blob);
      } else {
        made.tag_ = kBlob;
      }
      break;
    default: made.tag_ = tag; break;
  }
  // The old payload moves into `made` and is freed on return, after the last use of `other`.
  Swap(made);
  return *this;
}

// Values of the same kind are compared as stored, so two texts compare as texts even when both
// hold numbers. For different kinds, the higher effective tag decides the common form.
bool MVariant::Relate(const MVariant& other, Relation relation) const {
  auto verdict = [relation](int order) {
    switch (relation) {
      case Relation::kEqual: return order == 0;
      case Relation::kLessOrEqual: return order <= 0;
      default: return order >= 0;
    }
  };
  auto numeric = [relation](double a, double b) {
    // Written out so that NaN relates to nothing.
    switch (relation) {
      case Relation::kEqual: return a == b;
      case Relation::kLessOrEqual: return a <= b;
      default: return a >= b;
    }
  };
  const int32_t a = Kind();
  const int32_t b = other.Kind();
  if (a == b) {
    switch (a) {
      // Two empty variants satisfy all three relations.
      case kEmpty: return true;
      case kInt: return verdict(Order(u_.integer, other.u_.integer));
      case kReal: return numeric(u_.real, other.u_.real);
      case kText:
        if (relation == Relation::kEqual) return u_.text->Equals(*other.u_.text);
        return verdict(MString::Compare(*u_.text, *other.u_.text));
      case kCompact: return verdict(MCompactInt::Compare(*u_.compact, *other.u_.compact));
      // Blobs have no order, so only the equality test can succeed.
      case kBlob: return relation == Relation::kEqual && u_.blob->Equals(*other.u_.blob);
      default: return false;
    }
  }
  const int32_t ea = EffectiveType();
  const int32_t eb = other.EffectiveType();
  // The text "5" against the integer 5 compares as integers, and "abc" against 5 compares as
  // texts. An empty variant converts to 0 or to the empty text, so it equals the integer 0.
  switch (ea > eb ? ea : eb) {
    case kInt: return verdict(Order(ToInt(), other.ToInt()));
    case kReal: return numeric(ToDouble(), other.ToDouble());
    case kText: {
      const MString x = ToString();
      const MString y = other.ToString();
      if (relation == Relation::kEqual) return x.Equals(y);
      return verdict(MString::Compare(x, y));
    }
    case kCompact: return verdict(MCompactInt::Compare(ToCompactInt(), other.ToCompactInt()));
    default: return false;
  }
}

bool MVariant::Equals(const MVariant& other) const { return Relate(other, Relation::kEqual); }
bool MVariant::LessOrEqual(const MVariant& other) const { return Relate(other, Relation::kLessOrEqual); }
bool MVariant::GreaterOrEqual(const MVariant& other) const { return Relate(other, Relation::kGreaterOrEqual); }

bool MVariant::Write(MBaseStream& stream) const {
  const int32_t kind = Kind();
  if (!WriteInt32(stream, kind)) return false;
  switch (kind) {
    case kInt: return WriteInt32(stream, u_.integer);
    case kReal: {
      uint8_t b[8];
      std::memcpy(b, &u_.real, 8);  // little-endian host, like the form
      return stream.Write(b, 8);
    }
    case kText: return u_.text->Write(stream);
    case kBlob: return u_.blob->Write(stream);
    case kCompact: {
      MCompactInt copy(*u_.compact);
      return copy.Write(stream) > 0;
    }
    default: return true;
  }
}

bool MVariant::Read(MBaseStream& stream) {
  int32_t tag = 0;
  if (!ReadInt32(stream, &tag)) return false;
  // Filled through the setters, so a stored text "42" comes back as a text. A failed read returns
  // before the swap.
  MVariant made;
  switch (tag) {
    case kInt: {
      int32_t v = 0;
      if (!ReadInt32(stream, &v)) return false;
      made.SetInt(v);
      break;
    }
    case kReal: {
      uint8_t b[8];
      if (!ReadExact(stream, b, 8)) return false;
      double d = 0;
      std::memcpy(&d, b, 8);
      made.SetDouble(d);
      break;
    }
    case kText: {
      MString text;
      if (!text.Read(stream)) return false;
      made.SetText(text);
      break;
    }
    case kBlob: {
      MBlob blob;
      if (!blob.Read(stream)) return false;
      made.SetBlob(blob);
      break;
    }
    case kCompact: {
      MCompactInt c;
      if (c.Read(stream) <= 0) return false;
      made.SetCompactInt(c);
      break;
    }
    default:
      // The unknown tag stays visible through Type(), but Write stores 0 for such a variant.
      made.tag_ = tag;
      break;
  }
  Swap(made);
  return true;
}

// ---------------------------------------------------------------- MVarArray

MVarArray* MVarArray::Child(const MVariant& key) {
  const int32_t i = IndexOf(key);
  if (i >= 0) return children_.At(i);
  auto* child = new (std::nothrow) MVarArray();
  if (child == nullptr) return nullptr;
  // Assignment narrows the key: the text "42" is stored as the integer 42. Lookup by that text
  // still succeeds because Relate compares effective types. A NaN key does not match the child
  // made for it.
  child->key_ = key;
  // Add takes ownership and deletes the child on failure, so `child` must not be used or freed
  // after this call.
  const int32_t at = children_.Add(child);
  return at < 0 ? nullptr : children_.At(at);
}

// A linear search in child order; with equal keys the lowest index wins.
int32_t MVarArray::IndexOf(const MVariant& key) const {
  for (int32_t i = 0; i < children_.Count(); ++i)
    if (children_.At(i)->key_.Equals(key)) return i;
  return -1;
}

bool MVarArray::RemoveChild(const MVariant& key) {
  const int32_t i = IndexOf(key);
  if (i < 0) return false;
  // Deletes the child together with its whole subtree; later children move down one index.
  children_.Delete(i);
  return true;
}

// Recursively builds copies into `out` and leaves this node alone, which lets CopyFrom finish the
// copy before replacing anything.
void MVarArray::CopyChildrenFrom(const MVarArray& other, ObjectFactoryT<MVarArray>& out) const {
  for (int32_t i = 0; i < other.children_.Count(); ++i) {
    const MVarArray* source = other.children_.At(i);
    auto* copy = new (std::nothrow) MVarArray();
    if (copy == nullptr) return;
    copy->key_ = source->key_;
    copy->value_ = source->value_;
    CopyChildrenFrom(*source, copy->children_);
    if (out.Add(copy) < 0) return;
  }
}

void MVarArray::CopyFrom(const MVarArray& other) {
  if (this == &other) return;
  // The copy is made before anything here changes, since `other` may live
  // among this node's own descendants.
  ObjectFactoryT<MVarArray> copies;
  CopyChildrenFrom(other, copies);
  // Must come before the children are replaced: the move assignment deletes the old children, and
  // `other` may be one of them.
  value_ = other.value_;
  children_ = std::move(copies);
}

// Nodes are written depth first, and the order of count, key and value must match ReadNode. A leaf
// with empty key and value takes 12 bytes, three int32 zeros.
bool MVarArray::Write(MBaseStream& stream) const {
  if (!WriteInt32(stream, children_.Count())) return false;
  if (!key_.Write(stream) || !value_.Write(stream)) return false;
  for (int32_t i = 0; i < children_.Count(); ++i)
    if (!children_.At(i)->Write(stream)) return false;
  return true;
}

// The root counts as depth 1, so a tree of kMaxDepth levels is still accepted.
bool MVarArray::Read(MBaseStream& stream) { return ReadNode(stream, 1); }

bool MVarArray::ReadNode(MBaseStream& stream, int depth) {
  if (depth > kMaxDepth) return false;
  int32_t count = 0;
  if (!ReadInt32(stream, &count)) return false;
  if (count < 0 || count > kMaxChildren) count = 0;
  if (!key_.Read(stream) || !value_.Read(stream)) return false;
  // The old children go only after the key and value have been read; a failure before this point
  // leaves them in place.
  children_.Clear();
  // Children are added as they are read rather than all at once: a damaged count
  // must not allocate a hundred thousand nodes for bytes that never arrive.
  for (int32_t i = 0; i < count; ++i) {
    auto* child = new (std::nothrow) MVarArray();
    // The child joins the tree before it is read, so a failure further down leaves it owned here
    // with whatever it had read. If Add fails, it has already deleted the child.
    if (child == nullptr || children_.Add(child) < 0) return false;
    if (!child->ReadNode(stream, depth + 1)) return false;
  }
  return true;
}
