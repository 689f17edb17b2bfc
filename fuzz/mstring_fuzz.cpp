// MString's binary reader over arbitrary bytes; whatever it accepts must survive
// a write and a second read unchanged, and the text conversions must not fault.
// The same bytes taken as a file name come back from MString unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/MString.h"
#include "storage/stream/MStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::string bytes(text, size > 0 ? strnlen(text, size) : 0);
  if (MString::FromUtf8(bytes).Utf8() != bytes) std::abort();

  MStream in;
  if (size > 0 && !in.Write(data, static_cast<uint32_t>(size))) return 0;
  in.Seek(0);
  MString s(u"previous");
  if (!s.Read(in)) {
    if (s.Length() != 0) std::abort();
    return 0;
  }
  MStream out;
  if (!s.Write(out)) std::abort();
  out.Seek(0);
  MString again;
  if (!again.Read(out) || !again.Equals(s) || out.Position() != out.Size()) std::abort();

  (void)s.ToInt64();
  (void)s.ToDouble();
  (void)s.IsInteger(true);
  (void)s.IsNumber();
  (void)s.Narrow(1251);
  MString utf8 = MString::FromUtf8(s.Utf8());
  (void)utf8.Narrow();
  MString half = s.SubStr(0, s.Length() / 2);
  (void)s.Between(1, false, half.SubStr(0, 2), half.SubStr(2, 1));
  (void)s.Trim();
  MString replaced(s);
  replaced.Replace(half.SubStr(0, 1), u"xy", true);
  return 0;
}
