// Small helpers shared by the plotting sources.
#pragma once

#include "core/qt/QtText.h"
#include "plot/G2dGeometry.h"

#include <QImage>
#include <QString>

#include <cmath>

// Fonts given in points are sized by the image's resolution.
inline void G2dSetImageDpi(QImage& image, int dpi) {
  const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
}
