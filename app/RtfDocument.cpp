/*
 * Reads RTF bytes in one forward pass into paragraphs of runs, each run being text with a single
 * format. Run splits the input into braces, control words and text bytes; control words go through
 * ControlWord to Word, and characters reach Unit directly or by way of Byte. An opening brace
 * saves state_ and a closing one restores it, so formats and destinations end with their group.
 * Text gathers in run_, FlushRun closes it into paragraph_, and EndParagraph moves that into doc_.
 */
#include "app/RtfDocument.h"

#include <cstring>
#include <string>

namespace {

// Groups may nest 64 deep; a 65th open brace makes the whole parse fail.
constexpr int kMaxDepth = 64;

// Windows-1251, bytes 0x80 ... 0xFF.
const char16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

enum class Dest { kText, kSkip, kColours };

// These defaults are also what \plain restores; 24 half-points are 12 points.
struct CharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 24;
  int colour = 0;
};

struct ParaFormat {
  RtfAlign align = RtfAlign::kLeft;
  int leftIndent = 0;
  int firstIndent = 0;
  int spaceBefore = 0;
  int spaceAfter = 0;
};

struct State {
  CharFormat chars;
  ParaFormat para;
  Dest dest = Dest::kText;
  int unicodeSkip = 1;  // \ucN
};

bool IsSkippedDestination(const std::string& word) {
  static const char* const kWords[] = {"fonttbl", "stylesheet", "info",     "pict",    "header",
                                        "footer",  "headerl",    "headerr",  "footerl", "footerr",
                                        "object",  "listtable",  "listoverridetable", "generator",
                                        "themedata", "colorschememapping", "datastore", "latentstyles",
                                        "rsidtbl", "xmlnstbl",   "mmathPr",  "filetbl", "revtbl"};
  for (const char* w : kWords) {
    if (word == w) return true;
  }
  return false;
}

class Parser {
public:
  Parser(const char* data, std::size_t size) : p_(data), end_(data + size) {}

  bool Run(RtfDocument* out) {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
    // The header is checked but not consumed: the loop reads its brace as the first group, and rtf
    // passes through Word as an unknown word.
    if (end_ - p_ < 5 || std::memcmp(p_, "{\\rtf", 5) != 0) return false;
    while (p_ < end_) {
      const char c = *p_++;
      if (c == '{') {
        if (static_cast<int>(stack_.size()) >= kMaxDepth) return false;
        stack_.push_back(state_);
        groupStart_ = true;
        continue;
      }
      if (c == '}') {
        if (stack_.empty()) break;  // the document's closing brace; trailing bytes are ignored
        // Close the run before the outer format returns: {\b a}b must give a bold run a and a
        // plain run b, not one bold run.
        FlushRun();
        state_ = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) break;
        groupStart_ = false;
        continue;
      }
      const bool wasGroupStart = groupStart_;
      groupStart_ = false;
      if (c == '\\') {
        ControlWord(wasGroupStart);
        continue;
      }
      if (c == '\r' || c == '\n') continue;
      if (state_.dest == Dest::kColours) {
        if (c == ';') EndColour();
        continue;
      }
      Byte(static_cast<unsigned char>(c));
    }
    FlushRun();
    // Text after the last \par still becomes a paragraph, while a document that ends on \par gets
    // no extra empty one.
    if (!paragraph_.runs.empty()) EndParagraph();
    *out = std::move(doc_);
    return true;
  }

private:
  // Reads letters, an optional signed number and one delimiting space. From \fs28 Hi it takes the
  // word fs and the parameter 28 and swallows the space, so the text starts at H.
  void ControlWord(bool atGroupStart) {
    if (p_ >= end_) return;
    const char c = *p_;
    if (!IsLetter(c)) {
      ++p_;
      ControlSymbol(c);
      return;
    }
    std::string word;
    while (p_ < end_ && IsLetter(*p_) && word.size() < 32) word += *p_++;
    bool hasParam = false;
    long param = 0;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    int digits = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      if (digits < 10) param = param * 10 + (*p_ - '0');
      ++digits;
      ++p_;
      hasParam = true;
    }
    if (negative) param = -param;
    if (p_ < end_ && *p_ == ' ') ++p_;
    Word(word, hasParam, static_cast<int>(param), atGroupStart);
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  void ControlSymbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Byte(static_cast<unsigned char>(c));
        break;
      case '~':
        Unit(0x00A0);
        break;
      case '_':
        Unit(0x2011);
        break;
      case '-':  // optional hyphen
        break;
      case '*':
        // Return without reaching the reset below, so the flag lasts until the next control word,
        // which names the destination.
        ignorableNext_ = true;
        return;
      case '\'': {
        int value = 0;
        int n = 0;
        // Two hex digits are needed; with fewer, nothing is added to the text. Under code page
        // 1251, \'cf is 207, and 207 - 128 = 79 picks U+041F from the table.
        while (n < 2 && p_ < end_ && HexValue(*p_) >= 0) {
          value = value * 16 + HexValue(*p_);
          ++p_;
          ++n;
        }
        if (n == 2) Byte(static_cast<unsigned char>(value));
        break;
      }
      case '\r':
      case '\n':  // "\" at a line end is \par
        Word("par", false, 0, false);
        break;
      default:
        break;
    }
    ignorableNext_ = false;
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Destinations are settled first, then the colour table and skipping, and only then text and
  // formats. colortbl is tested before the \* rule, so a colour table marked with \* is still
  // read; another word after \* makes its group skipped.
  void Word(const std::string& w, bool hasParam, int param, bool atGroupStart) {
    const bool ignorable = ignorableNext_;
    ignorableNext_ = false;
    if (atGroupStart || ignorable) {
      if (w == "colortbl") {
        state_.dest = Dest::kColours;
        return;
      }
      if (ignorable || IsSkippedDestination(w)) {
        state_.dest = Dest::kSkip;
        return;
      }
    }
    if (state_.dest == Dest::kColours) {
      RtfColour& c = pendingColour_;
      int* channel = w == "red" ? &c.red : w == "green" ? &c.green : w == "blue" ? &c.blue : nullptr;
      if (channel != nullptr) {
        *channel = param & 0xFF;
        c.automatic = false;
      }
      return;
    }
    if (state_.dest == Dest::kSkip) return;
    // A switch word without a number turns on: \b and \b1 set bold, \b0 clears it.
    const bool on = !hasParam || param != 0;
    if (w == "ansicpg") {
      cyrillic_ = param == 1251;
    } else if (w == "par") {
      FlushRun();
      EndParagraph();
    } else if (w == "line") {
      Unit(u'\n');
    } else if (w == "tab") {
      Unit(u'\t');
    } else if (w == "u") {
      Unit(static_cast<char16_t>(param < 0 ? param + 65536 : param));
      skip_ = state_.unicodeSkip;  // the fallback characters that follow
    } else if (w == "uc") {
      state_.unicodeSkip = param < 0 ? 0 : (param > 8 ? 8 : param);
    } else if (w == "b") {
      SetChars([&](CharFormat& f) { f.bold = on; });
    } else if (w == "i") {
      SetChars([&](CharFormat& f) { f.italic = on; });
    } else if (w == "ul") {
      SetChars([&](CharFormat& f) { f.underline = on; });
    } else if (w == "ulnone") {
      SetChars([&](CharFormat& f) { f.underline = false; });
    } else if (w == "fs") {
      SetChars([&](CharFormat& f) { f.halfPoints = (hasParam && param >= 2 && param <= 400) ? param : 24; });
    } else if (w == "cf") {
      SetChars([&](CharFormat& f) { f.colour = param; });
    } else if (w == "plain") {
      SetChars([&](CharFormat& f) { f = CharFormat(); });
    } else if (w == "pard") {
      state_.para = ParaFormat();
    } else if (w == "ql") {
      state_.para.align = RtfAlign::kLeft;
    } else if (w == "qc") {
      state_.para.align = RtfAlign::kCentre;
    } else if (w == "qr") {
      state_.para.align = RtfAlign::kRight;
    } else if (w == "qj") {
      state_.para.align = RtfAlign::kJustify;
    } else if (w == "li") {
      state_.para.leftIndent = param;
    } else if (w == "fi") {
      state_.para.firstIndent = param;
    } else if (w == "sb") {
      state_.para.spaceBefore = param;
    } else if (w == "sa") {
      state_.para.spaceAfter = param;
    } else if (w == "emdash") {
      Unit(0x2014);
    } else if (w == "endash") {
      Unit(0x2013);
    } else if (w == "bullet") {
      Unit(0x2022);
    } else if (w == "lquote") {
      Unit(0x2018);
    } else if (w == "rquote") {
      Unit(0x2019);
    } else if (w == "ldblquote") {
      Unit(0x201C);
    } else if (w == "rdblquote") {
      Unit(0x201D);
    }
  }

  template <typename F>
  void SetChars(F change) {
    // Change a copy and compare, so that a repeated \b inside bold text does not split the run.
    CharFormat next = state_.chars;
    change(next);
    if (next.bold != state_.chars.bold || next.italic != state_.chars.italic ||
        next.underline != state_.chars.underline || next.halfPoints != state_.chars.halfPoints ||
        next.colour != state_.chars.colour) {
      FlushRun();
    }
    state_.chars = next;
  }

  // The position in colours_ is the number \cf uses, so an entry without channels is stored too.
  // For ;\red255\green0\blue0; entry 0 keeps the defaults and entry 1 is red.
  void EndColour() {
    colours_.push_back(pendingColour_);
    pendingColour_ = RtfColour();
  }

  // A text byte, literal or \'hh.
  void Byte(unsigned char b) {
    if (state_.dest != Dest::kText) return;
    if (skip_ > 0) {  // the fallback of the preceding \uN
      --skip_;
      return;
    }
    if (b < 0x80) {
      Unit(static_cast<char16_t>(b), false);
      return;
    }
    Unit(cyrillic_ ? kCp1251[b - 0x80] : static_cast<char16_t>(b), false);
  }

  // A unit from a control word ends a pending fallback, hence the reset. The run takes its format
  // from its first character, so later changes to state_ can't alter it.
  void Unit(char16_t u, bool resetSkip = true) {
    if (resetSkip) skip_ = 0;
    if (state_.dest != Dest::kText) return;
    if (run_.text.IsEmpty()) runFormat_ = state_.chars;
    run_.text.Append(u);
  }

  // Does nothing on an empty run, so callers need not check. The colour number is looked up only
  // here, so the table must precede the text; 0 or a number beyond the table leaves the run's
  // default colour.
  void FlushRun() {
    if (run_.text.IsEmpty()) return;
    RtfRun r;
    r.text = run_.text;
    r.bold = runFormat_.bold;
    r.italic = runFormat_.italic;
    r.underline = runFormat_.underline;
    r.halfPoints = runFormat_.halfPoints;
    if (runFormat_.colour > 0 && runFormat_.colour < static_cast<int>(colours_.size())) {
      r.colour = colours_[static_cast<size_t>(runFormat_.colour)];
    }
    paragraph_.runs.push_back(std::move(r));
    run_.text = MString();
  }

  // A \par with no text before it still adds a paragraph, which keeps blank lines. The format in
  // state_ is not cleared, so it carries over to the next paragraph until \pard.
  void EndParagraph() {
    // A paragraph takes the paragraph format in force at its \par.
    const ParaFormat& f = state_.para;
    paragraph_.align = f.align;
    paragraph_.leftIndent = f.leftIndent;
    paragraph_.firstIndent = f.firstIndent;
    paragraph_.spaceBefore = f.spaceBefore;
    paragraph_.spaceAfter = f.spaceAfter;
    doc_.paragraphs.push_back(std::move(paragraph_));
    paragraph_ = RtfParagraph();
  }

  const char* p_;
  const char* end_;
  State state_;
  std::vector<State> stack_;
  bool groupStart_ = false;
  bool ignorableNext_ = false;
  bool cyrillic_ = false;
  // Fallback bytes still to drop. It sits outside State, so a brace neither saves nor clears it.
  int skip_ = 0;
  std::vector<RtfColour> colours_;
  RtfColour pendingColour_;
  RtfRun run_;
  CharFormat runFormat_;
  RtfParagraph paragraph_;
  RtfDocument doc_;
};

}  // namespace

// The data needs no terminator, since reading stops at size. On failure out is left untouched,
// because the result is built in a local document first.
bool ParseRtf(const char* data, std::size_t size, RtfDocument* out) {
  if (data == nullptr || out == nullptr) return false;
  Parser parser(data, size);
  RtfDocument doc;
  if (!parser.Run(&doc)) return false;
  *out = std::move(doc);
  return true;
}
