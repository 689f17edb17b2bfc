// The help files' rich-text reader over arbitrary bytes: it either refuses the
// bytes and leaves the document as it was, or gives the same document every
// time, with blanks before "{\rtf" changing nothing, and only values its
// header allows (sizes 2 ... 400 half-points, colour channels 0 ... 255, no
// empty run). Every run's text converts to UTF-8 as the window's does.
#include <cstdint>
#include <string>

#include "app/RtfDocument.h"
#include "fuzz/FuzzSupport.h"

namespace {

using fuzzsupport::Check;

bool SameDocument(const RtfDocument& a, const RtfDocument& b) {
  if (a.paragraphs.size() != b.paragraphs.size()) return false;
  for (size_t i = 0; i < a.paragraphs.size(); ++i) {
    const RtfParagraph& p = a.paragraphs[i];
    const RtfParagraph& q = b.paragraphs[i];
    if (p.align != q.align || p.leftIndent != q.leftIndent || p.firstIndent != q.firstIndent ||
        p.spaceBefore != q.spaceBefore || p.spaceAfter != q.spaceAfter || p.runs.size() != q.runs.size())
      return false;
    for (size_t j = 0; j < p.runs.size(); ++j) {
      const RtfRun& r = p.runs[j];
      const RtfRun& s = q.runs[j];
      if (!(r.text == s.text) || r.bold != s.bold || r.italic != s.italic || r.underline != s.underline ||
          r.halfPoints != s.halfPoints || r.colour.red != s.colour.red || r.colour.green != s.colour.green ||
          r.colour.blue != s.colour.blue || r.colour.automatic != s.colour.automatic)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  RtfDocument doc;
  doc.paragraphs.resize(1);
  doc.paragraphs[0].leftIndent = 12345;
  const RtfDocument before = doc;
  if (!ParseRtf(text, size, &doc)) {
    Check(SameDocument(doc, before));
    return 0;
  }
  for (const RtfParagraph& p : doc.paragraphs) {
    for (const RtfRun& r : p.runs) {
      Check(!r.text.IsEmpty());
      Check(r.halfPoints >= 2 && r.halfPoints <= 400);
      Check(r.colour.red >= 0 && r.colour.red <= 255 && r.colour.green >= 0 && r.colour.green <= 255 &&
            r.colour.blue >= 0 && r.colour.blue <= 255);
      (void)r.text.Utf8();
    }
  }
  RtfDocument again;
  Check(ParseRtf(text, size, &again) && SameDocument(doc, again));
  const std::string padded = " \r\n\t" + std::string(text, size);
  RtfDocument blanks;
  Check(ParseRtf(padded.data(), padded.size(), &blanks) && SameDocument(doc, blanks));
  return 0;
}
