// MString: the program's text type. UTF-16 code units (no surrogate handling),
// deep copies, ordinal comparison only. Failures never throw: searches yield -1,
// conversions 0 or an empty string, tests false. Not thread-safe; Narrow() keeps
// its result inside the object until the next change, so even a const string
// must not be narrowed from two threads at once.
#pragma once

#include <cstdint>
#include <string>

class MBaseStream;

// Code pages for narrow text. The ANSI code page is UTF-8 on this platform;
// other numbers are converted through iconv (1251 -> CP1251, 866 -> CP866,
// 20866 -> KOI8-R, 28591..28599 -> ISO-8859-n, any other n -> CPn).
constexpr int kCodePageAnsi = 0;
constexpr int kCodePageUtf8 = 65001;

class MString {
 public:
  MString() = default;
  MString(const char* ansi);       // NOLINT: implicit by design, like a literal
  MString(const char16_t* text);   // NOLINT: copied up to its 0 terminator
  MString(const MString& other);
  MString(MString&& other) noexcept;
  ~MString();

  MString& operator=(const MString& other);
  MString& operator=(MString&& other) noexcept;
  MString& operator=(const char16_t* text);
  MString& operator=(const char* ansi);

  // Replaces the text by `text` (null = empty) decoded from `codePage`; bytes
  // that do not decode become '?'.
  void Assign(const char* text, int codePage);
  void Assign(const char16_t* text);

  // The text in `codePage`, kept until the next change of the string; units that
  // cannot be converted become '?'. Never null ("" when empty).
  const char* Narrow(int codePage = kCodePageAnsi) const;
  // UTF-8 copy for the POSIX layer (paths, sockets); nothing is kept. File
  // names are bytes that need not be UTF-8: FromUtf8 keeps each byte that is
  // not part of a UTF-8 character as the lone surrogate U+DC00 + byte, and
  // Utf8 gives those back as the bytes, so every name makes the round trip
  // unchanged. Other lone surrogates become '?'.
  std::string Utf8() const;
  static MString FromUtf8(const std::string& utf8);

  // Never null: a shared empty text when the string is empty.
  const char16_t* Text() const;
  int32_t Length() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  // The unit at i, or 0 outside the text.
  char16_t At(int32_t i) const { return (i >= 0 && i < length_) ? text_[i] : u'\0'; }

  friend MString operator+(const MString& a, const MString& b);
  friend MString operator+(const MString& a, const char16_t* b);
  friend MString operator+(const char16_t* a, const MString& b);

  MString& operator+=(const MString& other) { return Append(other); }
  MString& operator+=(const char16_t* text) { return Append(text); }
  MString& operator+=(const char* ansi) { return Append(ansi); }
  MString& operator+=(char16_t unit) { return Append(unit); }
  MString& Append(const MString& other);
  MString& Append(const char16_t* text);  // null or empty: nothing happens
  MString& Append(const char* ansi);
  MString& Append(char16_t unit);         // a 0 unit is ignored

  // Units from `start`, `count` clipped to the end; empty unless start >= 0,
  // count > 0 and start < Length().
  MString SubStr(int32_t start, int32_t count) const;
  // First occurrence of `pattern` at or after `from`, or -1.
  int32_t Find(const MString& pattern, int32_t from = 0) const;
  int32_t Find(const char16_t* pattern, int32_t from = 0) const;
  // The text after the first `begin` (if not empty) up to the next `end` (if not
  // empty and found), searching the tail that starts at `from`. A missing `begin`
  // yields empty. Case-insensitive search lowers ASCII letters only.
  MString Between(int32_t from, bool caseSensitive, const MString& begin, const MString& end) const;
  // Replaces the first (or every) occurrence, scanning left to right and resuming
  // after each replacement. Yields the number of replacements.
  int32_t Replace(const MString& pattern, const MString& replacement, bool all);
  // A copy without leading and trailing units 0, 9, 10, 13 and 32.
  MString Trim() const;
  // A..Z to a..z in place; every other unit stays.
  MString& ToLower();
  MString Lowered() const;

  bool Equals(const MString& other) const;
  bool Equals(const char16_t* other) const;
  // Ordinal: 0 when both are empty, -1 / 1 when only a / b is empty, else the
  // difference of the first differing units or of the lengths.
  static int Compare(const MString& a, const MString& b);

  // The first number in the text (decimal or 0x hex, optional sign); 0 when none.
  int64_t ToInt64() const;
  int32_t ToInt() const;
  // Decimal conversion in the C locale with ',' accepted as the separator; text
  // with an 'x' goes through ToInt64.
  double ToDouble() const;
  bool IsInteger(bool allowHex) const;
  bool IsNumber() const;

  static MString FromInt64(int64_t value);
  // 5 significant digits, point separator, exponent form when %g chooses it.
  static MString FromDouble(double value);
  // Clock text of a duration: "01:02:05,500", "01:05", "05,250s", "00s";
  // empty for a negative value.
  static MString FormatSeconds(double seconds);

  // Binary form: int32 byte count B (0 when empty, else (Length()+1)*2), then the
  // UTF-16LE units and a 0 unit. Read fails (string left empty) on a short read
  // or B outside 0..9,999,999.
  bool Write(MBaseStream& stream) const;
  bool Read(MBaseStream& stream);

 private:
  // Takes `units` (count units, not necessarily terminated) as the new text.
  void SetUnits(const char16_t* units, int32_t count);
  void AppendUnits(const char16_t* units, int32_t count);
  void DropNarrow() const;

  char16_t* text_ = nullptr;
  mutable char* narrow_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;  // units the text buffer holds, without the terminator
};

bool operator==(const MString& a, const MString& b);
bool operator==(const MString& a, const char16_t* b);
bool operator!=(const MString& a, const MString& b);
bool operator!=(const MString& a, const char16_t* b);
