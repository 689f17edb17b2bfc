// The update notifier's parsers over arbitrary text: the update list with its
// "Kavenor;build;link;" entry, the web-link test that guards the URL opener,
// the URL split of the HTTP client and its header lookup and request head.
// The input is UTF-8 text (bytes that are not become U+FFFD); its first byte
// picks the build number the list is compared with.
#include <cstdint>
#include <string>
#include <vector>

#include "core/MString.h"
#include "fuzz/FuzzSupport.h"
#include "net/HttpUpdate.h"
#include "net/MHTTP.h"

namespace {

using fuzzsupport::Check;

bool HasBlankOrControl(const MString& text) {
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (text.At(i) <= u' ' || text.At(i) == 0x7F) return true;
  }
  return false;
}

bool StartsWithLower(const MString& text, const char16_t* prefix) { return text.Lowered().Find(prefix) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int build = static_cast<int>(data[0]) * 3 - 200;
  const MString text = MString::FromUtf8(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  UpdateOffer offer;
  offer.versionText = u"untouched";
  if (FindUpdateEntry(text, u"Kavenor", build, &offer)) {
    Check(offer.entryFound && text.Find(u"Error") < 0 && text.Find(u"Kavenor;") >= 0);
    Check(offer.newer == (build < offer.version));
    Check(offer.versionText.Find(u";") < 0 && offer.link.Find(u";") < 0);
  } else {
    Check(!offer.entryFound && offer.versionText == MString(u"untouched"));
  }

  // Only a web link with a host may reach the desktop's opener.
  for (const MString& link : {text, offer.link}) {
    if (!IsWebLink(link)) continue;
    Check(!HasBlankOrControl(link));
    Check(StartsWithLower(link, u"http://") || StartsWithLower(link, u"https://"));
  }

  MString host(u"h"), port(u"p"), path(u"q");
  if (MHTTP::SplitUrl(text, &host, &port, &path)) {
    Check(!host.IsEmpty() && !HasBlankOrControl(host) && host.Find(u"/") < 0 && host.Find(u":") < 0);
    const int32_t number = port.ToInt();
    Check(number >= 1 && number <= 65535 && port.Length() <= 5);
    Check(path.At(0) == u'/' && !HasBlankOrControl(path));
    // The request head holds exactly the lines it should: nothing the URL
    // carried breaks a line.
    MHTTP client;
    const std::string head = client.BuildRequest(path, host);
    Check(head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
    size_t lines = 0;
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) ++lines;
    Check(lines == 9);
    for (size_t i = 0; i < head.size(); ++i) {
      if (head[i] == '\n') Check(i > 0 && head[i - 1] == '\r');
      if (head[i] == '\r') Check(i + 1 < head.size() && head[i + 1] == '\n');
    }
  } else {
    Check(host == MString(u"h") && port == MString(u"p") && path == MString(u"q"));
  }

  // The text's lines as a response head.
  std::vector<MString> headers;
  int32_t from = 0;
  for (;;) {
    const int32_t end = text.Find(u"\r\n", from);
    headers.push_back(text.SubStr(from, (end < 0 ? text.Length() : end) - from));
    if (end < 0 || headers.size() >= 64) break;
    from = end + 2;
  }
  for (const char16_t* name : {u"Content-Length", u"Transfer-Encoding", u"content-length", u""}) {
    const MString value = MHTTP::GetHeader(headers, name);
    Check(value.Length() <= text.Length());
  }
  return 0;
}
