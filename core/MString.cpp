#include "core/MString.h"

#include <iconv.h>
#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "storage/stream/MBaseStream.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "MString's binary form assumes a little-endian host"
#endif

namespace {

const char16_t kEmptyText[1] = {0};

// Largest byte count the binary form accepts on reading.
constexpr int32_t kMaxStoredBytes = 10000000;

bool IsUtf8CodePage(int codePage) { return codePage == kCodePageAnsi || codePage == kCodePageUtf8; }

std::string IconvName(int codePage) {
  switch (codePage) {
    case 866: return "CP866";
    case 1251: return "CP1251";
    case 20866: return "KOI8-R";
    default: break;
  }
  // The ISO part number is the distance from 28590, so 28595 gives ISO-8859-5.
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

char16_t LowerUnit(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Splits the code point into six-bit groups behind a lead byte that tells the length. U+20AC takes
// the three-byte branch and becomes E2 82 AC. Surrogate values must be filtered out by the caller,
// since this function would encode them like any other number.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// With `escaped`, a lone U+DC80..U+DCFF stands for the byte of its low half: the
// way a byte that was not UTF-8 came in (Utf8ToUtf16), so that such a name
// leaves as the bytes it came with.
std::string Utf16ToUtf8(const char16_t* text, int32_t length, bool escaped = false) {
  std::string out;
  out.reserve(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (escaped && c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c & 0xFF);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += '?';  // a lone surrogate has no UTF-8 form
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

// Without `escaped` a byte that is not part of a UTF-8 character becomes '?';
// with it, the lone surrogate U+DC00 + byte (0x80..0xFF), which no UTF-8 text
// decodes to, so the bytes come back unchanged (Utf16ToUtf8).
std::u16string Utf8ToUtf16(const char* text, bool escaped = false) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    unsigned char b = *p;
    int extra = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++p;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
      minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
      minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
      minimum = 0x10000;
    } else {
      out += escaped ? static_cast<char16_t>(0xDC00 + b) : u'?';
      ++p;
      continue;
    }
    int k = 1;
    for (; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (k <= extra || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += escaped ? static_cast<char16_t>(0xDC00 + b) : u'?';  // the lead byte fails; its continuation bytes fail one by one
      ++p;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    p += extra + 1;
  }
  return out;
}

// Runs iconv over the whole input; each input unit of `unitBytes` that fails is
// replaced by `bad` (given in the output encoding) and skipped.
bool IconvAll(iconv_t cd, const char* in, size_t inBytes, size_t unitBytes, const std::string& bad,
              std::string& out) {
  char* src = const_cast<char*>(in);
  size_t left = inBytes;
  char buffer[1024];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof(buffer);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    // Output is collected before the result is examined, because iconv may have converted a good
    // stretch ahead of the unit that stopped it. Appending later would lose that stretch or put it
    // after the replacement mark.
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    // The buffer was merely full. src and left have already advanced, so the next round continues
    // with an empty buffer.
    if (errno == E2BIG) continue;
    if (errno == EILSEQ || errno == EINVAL) {
      out += bad;
      // The clamp keeps left from wrapping below zero when fewer bytes remain than one unit.
      size_t skip = left < unitBytes ? left : unitBytes;
      src += skip;
      left -= skip;
      // Puts the descriptor back into its initial state, so the failed sequence does not influence
      // how the next unit is converted.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    // Any other error gives up. Both callers then throw away the partial output and fall back to
    // keeping ASCII only.
    return false;
  }
  char* dst = buffer;
  size_t room = sizeof(buffer);
  iconv(cd, nullptr, nullptr, &dst, &room);  // flush any shift state
  out.append(buffer, static_cast<size_t>(dst - buffer));
  return true;
}

std::string Utf16ToCodePage(const char16_t* text, int32_t length, int codePage) {
  if (IsUtf8CodePage(codePage)) return Utf16ToUtf8(text, length);
  std::string out;
  // Naming the byte order matters: the input is bare little-endian units with no byte order mark
  // to tell iconv how to read them.
  iconv_t cd = iconv_open(IconvName(codePage).c_str(), "UTF-16LE");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    bool ok = IconvAll(cd, reinterpret_cast<const char*>(text), static_cast<size_t>(length) * 2, 2, "?", out);
    iconv_close(cd);
    if (ok) return out;
    out.clear();
  }
  // Unknown code page: keep what every code page agrees on.
  for (int32_t i = 0; i < length; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

std::u16string CodePageToUtf16(const char* text, int codePage) {
  if (IsUtf8CodePage(codePage)) return Utf8ToUtf16(text);
  size_t bytes = std::strlen(text);
  std::u16string result;
  iconv_t cd = iconv_open("UTF-16LE", IconvName(codePage).c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    std::string out;
    // The mark is '?' as one UTF-16LE unit, so its length must be given; a constructor taking only
    // the pointer would stop at the 0 byte and leave half a unit, shifting everything after it.
    bool ok = IconvAll(cd, text, bytes, 1, std::string("?\0", 2), out);
    iconv_close(cd);
    if (ok) {
      result.resize(out.size() / 2);
      std::memcpy(&result[0], out.data(), result.size() * 2);
      return result;
    }
  }
  // Reached when iconv does not know the code page or gave up. Every byte from 0x80 up becomes one
  // '?', so the result has as many units as the input has bytes.
  for (size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    result += b < 0x80 ? static_cast<char16_t>(b) : u'?';
  }
  return result;
}

int32_t FindUnits(const char16_t* text, int32_t length, const char16_t* pattern, int32_t patternLength,
                  int32_t from) {
  // The length test also covers the null text_ of an empty string. An empty pattern is never
  // found, and neither is anything searched from the very end.
  if (length == 0 || pattern == nullptr || patternLength == 0 || from < 0 || from >= length) return -1;
  for (int32_t i = from; i + patternLength <= length; ++i) {
    // Comparing the first unit avoids a memcmp call at most positions where the pattern cannot
    // match. Only equality is asked for, so comparing bytes instead of units is enough.
    if (text[i] == pattern[0] && std::memcmp(text + i, pattern, static_cast<size_t>(patternLength) * 2) == 0)
      return i;
  }
  return -1;
}

int32_t UnitLength(const char16_t* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

locale_t ClassicLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

MString::MString(const char* ansi) { Assign(ansi, kCodePageAnsi); }

MString::MString(const char16_t* text) { SetUnits(text, UnitLength(text)); }

MString::MString(const MString& other) { SetUnits(other.text_, other.length_); }

MString::MString(MString&& other) noexcept
    : text_(other.text_), narrow_(other.narrow_), length_(other.length_), capacity_(other.capacity_) {
  // Emptying the source passes ownership on: its destructor then deletes null pointers, and it
  // remains usable as an empty string. The narrow copy moves along, so a pointer obtained from
  // Narrow() before the move now belongs to this object.
  other.text_ = nullptr;
  other.narrow_ = nullptr;
  other.length_ = 0;
  other.capacity_ = 0;
}

MString::~MString() {
  DropNarrow();
  delete[] text_;
}

MString& MString::operator=(const MString& other) {
  if (this != &other) SetUnits(other.text_, other.length_);
  return *this;
}

MString& MString::operator=(MString&& other) noexcept {
  // Without this test a self-move would delete the buffer and then null the only pointer to it,
  // losing the text.
  if (this != &other) {
    DropNarrow();
    delete[] text_;
    text_ = other.text_;
    narrow_ = other.narrow_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.text_ = nullptr;
    other.narrow_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

MString& MString::operator=(const char16_t* text) {
  Assign(text);
  return *this;
}

MString& MString::operator=(const char* ansi) {
  Assign(ansi, kCodePageAnsi);
  return *this;
}

void MString::Assign(const char16_t* text) {
  // Assigning the string's own Text() changes nothing and even keeps the narrow copy. A pointer
  // further into the own text is also allowed, because SetUnits copies before it deletes.
  if (text != nullptr && text == text_) return;
  SetUnits(text, UnitLength(text));
}

void MString::Assign(const char* text, int codePage) {
  if (text == nullptr || *text == 0) {
    SetUnits(nullptr, 0);
    return;
  }
  // Decoding into a separate buffer first lets `text` be this string's own Narrow() result, which
  // SetUnits frees only afterwards.
  std::u16string units = CodePageToUtf16(text, codePage);
  // A decoder may yield 0 units (e.g. a code page with a NUL mapping): the text
  // ends there, as everywhere else.
  SetUnits(units.c_str(), UnitLength(units.c_str()));
}

// The replacement buffer fits exactly, so capacity_ equals length_ and the next append has to
// reallocate. A null pointer or a count of zero or less leaves text_ null, the one representation
// of an empty string.
void MString::SetUnits(const char16_t* units, int32_t count) {
  DropNarrow();
  char16_t* fresh = nullptr;
  if (units != nullptr && count > 0) {
    fresh = new char16_t[static_cast<size_t>(count) + 1];
    std::memcpy(fresh, units, static_cast<size_t>(count) * 2);
    fresh[count] = 0;
  } else {
    count = 0;
  }
  delete[] text_;  // after copying: `units` may point into the old text
  text_ = fresh;
  length_ = count;
  capacity_ = count;
}

void MString::DropNarrow() const {
  delete[] narrow_;
  narrow_ = nullptr;
}

const char* MString::Narrow(int codePage) const {
  // The code page of the cached copy is not remembered, so each call converts again. A pointer
  // from an earlier call dies here, even if the code page is the same; copy the first result
  // before narrowing the same string twice.
  DropNarrow();
  if (length_ == 0) return "";
  std::string converted = Utf16ToCodePage(text_, length_, codePage);
  narrow_ = new char[converted.size() + 1];
  std::memcpy(narrow_, converted.c_str(), converted.size() + 1);
  return narrow_;
}

std::string MString::Utf8() const { return Utf16ToUtf8(Text(), length_, true); }

MString MString::FromUtf8(const std::string& utf8) {
  const std::u16string units = Utf8ToUtf16(utf8.c_str(), true);
  MString s;
  s.SetUnits(units.c_str(), static_cast<int32_t>(units.size()));
  return s;
}

const char16_t* MString::Text() const { return text_ != nullptr ? text_ : kEmptyText; }

MString operator+(const MString& a, const MString& b) {
  MString r(a);
  r.Append(b);
  return r;
}

MString operator+(const MString& a, const char16_t* b) {
  MString r(a);
  r.Append(b);
  return r;
}

MString operator+(const char16_t* a, const MString& b) {
  MString r(a);
  r.Append(b);
  return r;
}

MString& MString::Append(const MString& other) {
  AppendUnits(other.text_, other.length_);
  return *this;
}

MString& MString::Append(const char16_t* text) {
  AppendUnits(text, UnitLength(text));
  return *this;
}

MString& MString::Append(const char* ansi) {
  if (ansi == nullptr || *ansi == 0) return *this;
  // The bytes are decoded as a complete text of their own, so a UTF-8 character split across two
  // calls becomes '?' marks instead of being joined.
  MString decoded(ansi);
  AppendUnits(decoded.text_, decoded.length_);
  return *this;
}

MString& MString::Append(char16_t unit) {
  // A stored 0 would make length_ disagree with code that finds the end by the terminator, such as
  // UnitLength or Read.
  if (unit != 0) AppendUnits(&unit, 1);
  return *this;
}

void MString::AppendUnits(const char16_t* units, int32_t count) {
  if (units == nullptr || count <= 0) return;
  // Adding in 64 bits cannot overflow. A sum past the limit leaves the text as it was, and the
  // caller gets no signal beyond the unchanged length.
  int64_t total = static_cast<int64_t>(length_) + count;
  if (total >= INT32_MAX / 2) return;  // beyond what the binary form can hold
  DropNarrow();
  if (total > capacity_) {
    // Geometric growth keeps building a text unit by unit linear.
    int64_t want = int64_t{capacity_} * 2 > total ? int64_t{capacity_} * 2 : total;
    // Starting at 16 spares short texts several early reallocations: appending single units to an
    // empty string gives capacities 16, 32, 64 and so on.
    if (want < 16) want = 16;
    // Near the limit doubling gives way to the exact size. The total was checked above, so the
    // capacity still fits in 32 bits.
    if (want >= INT32_MAX / 2) want = total;
    char16_t* fresh = new char16_t[static_cast<size_t>(want) + 1];
    if (length_ > 0) std::memcpy(fresh, text_, static_cast<size_t>(length_) * 2);
    // `units` may point into the old text, which is still alive here.
    std::memcpy(fresh + length_, units, static_cast<size_t>(count) * 2);
    delete[] text_;
    text_ = fresh;
    capacity_ = static_cast<int32_t>(want);
  } else {
    // Any part of our own text lies before length_, so the ranges do not overlap.
    std::memcpy(text_ + length_, units, static_cast<size_t>(count) * 2);
  }
  length_ = static_cast<int32_t>(total);
  text_[length_] = 0;
}

MString MString::SubStr(int32_t start, int32_t count) const {
  MString r;
  if (start < 0 || count <= 0 || start >= length_) return r;
  // Comparing with the remaining length avoids computing start + count, which could overflow for a
  // caller passing INT32_MAX to mean "to the end".
  if (count > length_ - start) count = length_ - start;
  r.SetUnits(text_ + start, count);
  return r;
}

int32_t MString::Find(const MString& pattern, int32_t from) const {
  return FindUnits(text_, length_, pattern.text_, pattern.length_, from);
}

int32_t MString::Find(const char16_t* pattern, int32_t from) const {
  return FindUnits(text_, length_, pattern, UnitLength(pattern), from);
}

MString MString::Between(int32_t from, bool caseSensitive, const MString& begin, const MString& end) const {
  if (from < 0) from = 0;
  if (from > length_) from = length_;
  const MString* haystack = this;
  const MString* b = &begin;
  const MString* e = &end;
  MString lowHay, lowBegin, lowEnd;
  // Lowering changes no lengths, so positions found in the lowered copies are valid in the
  // original, from which the result is cut with its case intact. For "Key=Abc;" between "KEY=" and
  // ";" the search gives start 4 and stop 7, hence "Abc".
  if (!caseSensitive) {
    lowHay = Lowered();
    lowBegin = begin.Lowered();
    lowEnd = end.Lowered();
    haystack = &lowHay;
    b = &lowBegin;
    e = &lowEnd;
  }
  int32_t start = from;
  if (b->length_ > 0) {
    int32_t p = haystack->Find(*b, from);
    if (p < 0) return MString();
    start = p + b->length_;
  }
  // Without an end marker, or when it is not found, the result runs to the end of the text.
  int32_t stop = length_;
  if (e->length_ > 0) {
    int32_t q = haystack->Find(*e, start);
    if (q >= 0) stop = q;
  }
  return SubStr(start, stop - start);
}

int32_t MString::Replace(const MString& pattern, const MString& replacement, bool all) {
  if (pattern.length_ == 0 || length_ == 0) return 0;
  // The result is built apart and stored last, so `pattern` and `replacement` may be this very
  // string and the positions stay valid during the scan.
  std::u16string out;
  int32_t replaced = 0;
  int32_t pos = 0;
  while (pos < length_) {
    int32_t hit = Find(pattern, pos);
    if (hit < 0) break;
    out.append(text_ + pos, static_cast<size_t>(hit - pos));
    out.append(replacement.Text(), static_cast<size_t>(replacement.length_));
    // Resuming behind the match in the old text keeps inserted text from being searched, so a
    // replacement that contains the pattern cannot loop forever. Matches do not overlap either:
    // "aa" occurs once in "aaa", and the last "a" is copied as the tail.
    pos = hit + pattern.length_;
    ++replaced;
    if (!all) break;
  }
  if (replaced == 0) return 0;
  if (pos < length_) out.append(text_ + pos, static_cast<size_t>(length_ - pos));
  if (out.size() >= static_cast<size_t>(INT32_MAX)) return 0;
  SetUnits(out.data(), static_cast<int32_t>(out.size()));
  return replaced;
}

MString MString::Trim() const {
  auto trimmed = [](char16_t c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; };
  int32_t a = 0;
  int32_t b = length_;
  while (a < b && trimmed(text_[a])) ++a;
  while (b > a && trimmed(text_[b - 1])) --b;
  // If everything was trimmed, a equals b and the zero count makes SubStr return an empty string.
  return SubStr(a, b - a);
}

MString& MString::ToLower() {
  // The units are edited in place without going through SetUnits, so the narrow copy has to be
  // dropped here.
  DropNarrow();
  for (int32_t i = 0; i < length_; ++i) text_[i] = LowerUnit(text_[i]);
  return *this;
}

MString MString::Lowered() const {
  MString r(*this);
  r.ToLower();
  return r;
}

bool MString::Equals(const MString& other) const {
  // Testing for zero length keeps the null text_ of empty strings away from memcmp.
  return length_ == other.length_ &&
         (length_ == 0 || std::memcmp(text_, other.text_, static_cast<size_t>(length_) * 2) == 0);
}

// A null pointer counts as length 0 and therefore equals an empty string.
bool MString::Equals(const char16_t* other) const {
  int32_t n = UnitLength(other);
  return length_ == n && (n == 0 || std::memcmp(text_, other, static_cast<size_t>(n) * 2) == 0);
}

int MString::Compare(const MString& a, const MString& b) {
  if (a.length_ == 0 && b.length_ == 0) return 0;
  if (a.length_ == 0) return -1;
  if (b.length_ == 0) return 1;
  // From here the result is a difference, not just -1 or 1, so callers should look only at its
  // sign. Units fit in 16 bits and lengths are never negative, so neither subtraction can
  // overflow. A prefix sorts first: "ab" against "abcd" gives -2.
  int32_t n = a.length_ < b.length_ ? a.length_ : b.length_;
  for (int32_t i = 0; i < n; ++i)
    if (a.text_[i] != b.text_[i]) return static_cast<int>(a.text_[i]) - static_cast<int>(b.text_[i]);
  return a.length_ - b.length_;
}

int64_t MString::ToInt64() const {
  int32_t i = 0;
  while (i < length_ && !IsDecimalDigit(text_[i]) && text_[i] != u'+' && text_[i] != u'-') ++i;
  if (i >= length_) return 0;
  bool negative = false;
  if (text_[i] == u'+' || text_[i] == u'-') {
    negative = text_[i] == u'-';
    ++i;
    while (i < length_ && IsBlank(text_[i])) ++i;
    // Only the first sign is tried. "- 12" gives -12, but "a-b5" gives 0, because the search does
    // not go on to the later digit.
    if (i >= length_ || !IsDecimalDigit(text_[i])) return 0;
  }
  int base = 10;
  // The prefix is skipped and digits are read until one does not fit the base, so "0x1Fz" gives 31
  // and a bare "0x" gives 0.
  if (text_[i] == u'0' && i + 1 < length_ && (text_[i + 1] == u'x' || text_[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  uint64_t value = 0;  // unsigned: overflow wraps by design
  for (; i < length_; ++i) {
    int d = base == 16 ? HexValue(text_[i]) : (IsDecimalDigit(text_[i]) ? text_[i] - u'0' : -1);
    if (d < 0) break;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Negating while unsigned also covers the 64-bit minimum, whose magnitude does not fit in
  // int64_t.
  if (negative) value = 0 - value;
  return static_cast<int64_t>(value);
}

// Keeps the low 32 bits instead of saturating: 4294967297 becomes 1.
int32_t MString::ToInt() const { return static_cast<int32_t>(static_cast<uint32_t>(ToInt64())); }

double MString::ToDouble() const {
  if (length_ == 0) return 0.0;
  std::string ascii;
  ascii.reserve(static_cast<size_t>(length_));
  bool comma = false;
  for (int32_t i = 0; i < length_; ++i) {
    char16_t c = text_[i];
    if (c == u'x' || c == u'X') return static_cast<double>(ToInt64());
    // Only the first comma becomes a point. A second one stays and ends the number, so "1,5" gives
    // 1.5 and "1,234,5" gives 1.234.
    if (c == u',' && !comma) {
      comma = true;
      c = u'.';
    }
    // Anything beyond ASCII ends the conversion, as it cannot be part of a number.
    ascii += c < 0x80 ? static_cast<char>(c) : '\x7f';
  }
  locale_t c = ClassicLocale();
  if (c == static_cast<locale_t>(nullptr)) return 0.0;
  // The explicit locale keeps the point as separator whatever the process locale is. Unlike
  // ToInt64, strtod_l does not search for a number: "abc12" gives 0 here but 12 there.
  return strtod_l(ascii.c_str(), nullptr, c);
}

bool MString::IsInteger(bool allowHex) const {
  int32_t a = 0;
  int32_t b = length_;
  while (a < b && IsBlank(text_[a])) ++a;
  while (b > a && IsBlank(text_[b - 1])) --b;
  // Only spaces and tabs are ignored around the number, by moving the two indices and copying
  // nothing. What lies between them must fit completely, so "12 px" fails although ToInt64 would
  // read 12.
  if (a >= b) return false;
  int32_t i = a;
  bool hex = false;
  if (allowHex && b - i >= 2 && text_[i] == u'0' && (text_[i + 1] == u'x' || text_[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i < b && (text_[i] == u'+' || text_[i] == u'-')) ++i;
  bool decimal = false;
  for (; i < b; ++i) {
    if (IsDecimalDigit(text_[i])) {
      decimal = true;
    } else if (!(hex && HexValue(text_[i]) >= 0)) {
      return false;
    }
  }
  return decimal;
}

bool MString::IsNumber() const {
  int32_t a = 0;
  int32_t b = length_;
  while (a < b && IsBlank(text_[a])) ++a;
  while (b > a && IsBlank(text_[b - 1])) --b;
  if (a >= b) return false;
  // One pass counts the parts and refuses a misplaced one at once. '.' and ',' share a counter, so
  // "1.000,5" fails, while "-1,5e+3" passes with its second sign right after the exponent letter.
  int digits = 0;
  int separators = 0;
  int exponents = 0;
  for (int32_t i = a; i < b; ++i) {
    char16_t c = text_[i];
    if (IsDecimalDigit(c)) {
      ++digits;
    } else if (c == u'.' || c == u',') {
      if (++separators > 1) return false;
    } else if (c == u'e' || c == u'E') {
      if (i == a || ++exponents > 1) return false;
    } else if (c == u'+' || c == u'-') {
      if (i != a && text_[i - 1] != u'e' && text_[i - 1] != u'E') return false;
    } else {
      return false;
    }
  }
  return digits > 0;
}

MString MString::FromInt64(int64_t value) {
  char buffer[32];
  // The longest value has 20 characters, so 32 always suffice. to_chars writes no terminator,
  // hence the 0 stored below.
  auto r = std::to_chars(buffer, buffer + sizeof(buffer), value);
  *r.ptr = 0;
  return MString(buffer);
}

MString MString::FromDouble(double value) {
  // What gcvt(value, 5) prints, but always with a point whatever the locale.
  char buffer[64];
  // One byte is held back for the terminator. Five significant digits turn 3.14159265 into
  // "3.1416" and 1234567 into "1.2346e+06".
  auto r = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value, std::chars_format::general, 5);
  if (r.ec != std::errc()) return MString();
  *r.ptr = 0;
  return MString(buffer);
}

MString MString::FormatSeconds(double seconds) {
  // Also refuses NaN and durations too large for whole-hour arithmetic.
  if (!(seconds >= 0.0) || !(seconds < 9.0e15)) return MString();
  // Each step cuts off whole units and passes on the remainder. 3725.5 gives 1 hour and 125.5
  // left, then 2 minutes and 5.5 left, then 5 seconds and 500 ms. The milliseconds are truncated,
  // not rounded.
  auto hours = static_cast<int64_t>(seconds / 3600.0);
  double rest = seconds - static_cast<double>(hours) * 3600.0;
  auto minutes = static_cast<int>(rest / 60.0);
  rest -= minutes * 60.0;
  auto secs = static_cast<int>(rest);
  auto ms = static_cast<int>((rest - secs) * 1000.0);
  char buffer[64];
  std::string out;
  if (hours != 0) {
    std::snprintf(buffer, sizeof(buffer), "%02lld:", static_cast<long long>(hours));
    out += buffer;
  }
  // Zero minutes are still printed after hours, since 3605 seconds must read "01:00:05" and not
  // "01:05".
  if (minutes != 0 || hours != 0) {
    std::snprintf(buffer, sizeof(buffer), "%02d:", minutes);
    out += buffer;
  }
  std::snprintf(buffer, sizeof(buffer), "%02d", secs);
  out += buffer;
  if (ms != 0) {
    std::snprintf(buffer, sizeof(buffer), ",%03d", ms);
    out += buffer;
  }
  // The suffix marks a lone seconds field, which has no colon to show that it is a time.
  if (hours == 0 && minutes == 0) out += 's';
  return MString(out.c_str());
}

bool MString::Write(MBaseStream& stream) const {
  if (length_ == 0) {
    const uint8_t zero[4] = {0, 0, 0, 0};
    return stream.Write(zero, 4);
  }
  // Below this limit (length_ + 1) * 2 fits in int32_t. For "ab" the count is 6: two units plus
  // the terminator.
  if (length_ >= INT32_MAX / 2) return false;
  const int32_t bytes = (length_ + 1) * 2;
  if (!WriteInt32(stream, bytes)) return false;
  // text_ always carries its 0 terminator, which the form includes.
  return stream.Write(text_, static_cast<uint32_t>(bytes));
}

bool MString::Read(MBaseStream& stream) {
  SetUnits(nullptr, 0);
  int32_t bytes = 0;
  if (!ReadInt32(stream, &bytes)) return false;
  if (bytes < 0 || bytes >= kMaxStoredBytes) return false;
  if (bytes == 0) return true;
  // A damaged length that the stream cannot hold fails before 10 MB are
  // committed to it.
  const int64_t left = stream.Size() - stream.Position();
  if (left >= 0 && bytes > left) return false;
  std::u16string units(static_cast<size_t>(bytes + 1) / 2, u'\0');
  if (!ReadExact(stream, &units[0], bytes)) return false;
  // The text ends at the first 0 unit; an odd last byte is no unit.
  int32_t count = 0;
  while (count < bytes / 2 && units[static_cast<size_t>(count)] != 0) ++count;
  SetUnits(units.data(), count);
  return true;
}

bool operator==(const MString& a, const MString& b) { return a.Equals(b); }
bool operator==(const MString& a, const char16_t* b) { return a.Equals(b); }
bool operator!=(const MString& a, const MString& b) { return !a.Equals(b); }
bool operator!=(const MString& a, const char16_t* b) { return !a.Equals(b); }
