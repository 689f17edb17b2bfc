// Texts and vertical markers of a graph channel: plain records that the views
// fill in directly. The channel owns them; a marker's results (valueX, valueY,
// column) are written by every paint that draws it.
#pragma once

#include "core/MString.h"

#include <QColor>

// Placement bits of G2dText::align. For a fixed text (millimetres from the
// channel's edges) they say which edge x and y are measured from; for a text in
// data coordinates they say how the text sits on its point.
enum : int {
  kG2dAlignLeft = 0x01,     // fixed: x from the left edge (the default)
  kG2dAlignHCentre = 0x02,  // fixed: x from the centre; data: centred on the column
  kG2dAlignRight = 0x04,    // fixed: x from the right edge; data: ends at the column
  kG2dAlignTop = 0x08,      // fixed: y from the top edge (the default)
  kG2dAlignVCentre = 0x10,  // fixed: y from the middle; data: centred on the row
  kG2dAlignBottom = 0x20,   // fixed: y from the bottom edge; data: bottom on the row
};

// Font style bits of G2dText::fontStyle.
enum : int { kG2dBold = 0x01, kG2dItalic = 0x02, kG2dUnderline = 0x04, kG2dStrikeOut = 0x08 };

struct G2dText {
  MString text;
  double x = 0.0;  // millimetres when fixed, else an X data value
  double y = 0.0;  // millimetres when fixed, else a Y data value
  int align = 0;
  bool fixed = false;       // drawn on the overlay, positioned in millimetres
  bool autoRemove = false;  // deleted when a paint finds it outside the channel
  QColor colour = QColor(0, 0, 0);
  int fontSize = 8;  // points
  int fontStyle = 0;
};

struct G2dMarker {
  double position = 0.0;  // an X value, or a pixel column when pixelPositioned
  MString label;
  QColor colour = QColor(0, 0, 0);
  bool pixelPositioned = false;
  bool visible = true;
  float widthMm = 0.5f;

  // Results of the last paint that drew the marker.
  double valueX = 0.0;  // X value under a pixel-positioned marker
  double valueY = 0.0;  // Y value of the curve at the marker
  int column = 0;       // pixel column it was drawn at
};
