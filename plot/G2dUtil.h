// Small helpers shared by the plotting sources.
#pragma once

#include "core/MString.h"

#include <QImage>
#include <QString>

#include <cmath>

// A real to whole pixels by truncation toward zero. Out-of-range values are
// clamped and NaN gives 0, so that no conversion overflows whatever the data are.
inline long long G2dTrunc(double v) {
  if (!(v == v)) return 0;
  if (v > 1e12) return 1000000000000LL;
  if (v < -1e12) return -1000000000000LL;
  return static_cast<long long>(v);
}

// Truncation that first snaps a value within 1e-6 of a whole number to it: a page
// index computed as (k × span) / span, or a column count of a whole page, must not
// come out one short because of rounding.
inline long long G2dTruncSnap(double v) {
  const double r = std::nearbyint(v);
  if (std::fabs(v - r) < 1e-6) return G2dTrunc(r);
  return G2dTrunc(v);
}

// Stored pixel coordinates: anything beyond a million pixels is off every
// device, and the rasteriser stays within its fixed-point range.
inline int G2dClampInt(long long v) {
  if (v > 1000000LL) return 1000000;
  if (v < -1000000LL) return -1000000;
  return static_cast<int>(v);
}

inline QString G2dQString(const MString& text) {
  return QString::fromUtf16(text.Text(), text.Length());
}

// Fonts given in points are sized by the image's resolution.
inline void G2dSetImageDpi(QImage& image, int dpi) {
  const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
}
