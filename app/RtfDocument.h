// A reader for the rich-text subset of Kavenor's help files: paragraphs with
// alignment, indents and spacing; runs with bold, italic, underline, size and
// colour; \uN characters with their fallbacks, \'hh bytes in code page 1251
// (with \ansicpg1251) or 1252, line breaks, tabs and the common typographic
// symbols. Font tables, style sheets, pictures and other destinations are
// skipped. Pure: bytes in, document out; the output is untouched on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MString.h"

struct RtfColour {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool automatic = true;  // the colour table's empty entry: the default text colour
};

struct RtfRun {
  MString text;  // "\n" for a line break within the paragraph
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 24;  // \fsN
  RtfColour colour;
};

enum class RtfAlign { kLeft, kCentre, kRight, kJustify };

struct RtfParagraph {
  RtfAlign align = RtfAlign::kLeft;
  int leftIndent = 0;   // twips
  int firstIndent = 0;  // twips, relative to the left indent
  int spaceBefore = 0;  // twips
  int spaceAfter = 0;   // twips
  std::vector<RtfRun> runs;
};

struct RtfDocument {
  std::vector<RtfParagraph> paragraphs;
};

// False (document untouched) when the bytes do not begin with "{\rtf" (after
// blanks) or nest groups deeper than 64 levels.
bool ParseRtf(const char* data, std::size_t size, RtfDocument* out);
