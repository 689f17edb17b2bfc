#include "plot/G2dGeometry.h"

double G2dSpan(int width, double xScale) {
  const double span = xScale != 0 ? width / xScale : 0.0;
  if (span == 0 || !std::isfinite(span)) return 1.0;
  return span;
}

G2dBatchPlan G2dPlanBatch(const G2dFrame& frame, double origin, double first, double last) {
  G2dBatchPlan plan;
  plan.origin = origin;
  plan.originAfter = origin;
  if (!(frame.xScale > 0) || frame.width <= 0) return plan;
  const int mode = G2dCurveMode(frame.mode);
  const double xScale = frame.xScale;
  const long long width = frame.width;
  const long long w = width - frame.gap;
  long long f = G2dTrunc((last - origin) * xScale);
  if (mode == kG2dScroll) {
    // Data that went back, or ran more than a screen ahead, start the screen over.
    if (f < 0) {
      plan.origin = first;
      f = 0;
    } else if (f > w) {
      plan.origin = first;
      plan.penUp = true;
      f = w;
    }
  }
  if (f == 0) {
    plan.originAfter = plan.origin;
    return plan;
  }
  plan.adds = true;

  if (mode == kG2dPage) {
    const double pagesPerUnit = xScale / width;
    // The batch's page comes from the very column its last point gets, so that a
    // point and its page never disagree; the origin is a page start or a pixel
    // step from one, and must not fall a page short through rounding.
    const long long h = G2dTrunc(xScale * last) / width;
    const long long l = G2dTruncSnap(plan.origin * pagesPerUnit);
    if (h - l >= 1) {
      plan.origin = h / pagesPerUnit;
      plan.trim = G2dTrim::kShift;
      plan.amount = (h - l) * width;
    } else if (h - l < 0) {
      plan.trim = G2dTrim::kClear;
    }
  } else if (mode == kG2dScroll) {
    if (f == w) {
      plan.trim = G2dTrim::kClear;
    } else {
      plan.trim = G2dTrim::kShift;
      plan.amount = f;
    }
  } else {
    // The old trace goes just ahead of the pen.
    plan.trim = G2dTrim::kEraseAhead;
    plan.amount = (G2dTrunc(last * xScale) + frame.gap) % width;
  }

  plan.advance = G2dTrunc((last - plan.origin) * xScale);
  plan.originAfter = plan.origin + plan.advance / xScale;
  return plan;
}

double G2dZeroOffset(int align, int height, double originValue, double yScale) {
  double base = 0.0;
  if (align & kG2dZeroMiddle) {
    base = height / 2;  // whole rows: the zero row's label reads 0
  } else if (align & kG2dZeroTop) {
    base = height;
  }
  return base + originValue * yScale;
}

double G2dHorizontalPhase(double zeroOffset, double pxPerCm) {
  // Signed, so that the major lines pass through the zero row also when the zero
  // lies below the channel.
  return pxPerCm > 0 ? std::round(zeroOffset / pxPerCm) * pxPerCm - zeroOffset : 0.0;
}

namespace {

// The accumulators start within one step of their threshold: the lines keep
// their alignment with the zero row, a negative phase does not drop the lowest
// major line, and a phase of several minor steps does not fire a burst of minor
// lines at the bottom edge.
double StartWithinStep(double phase, double step) {
  double start = std::fmod(phase, step);
  if (start < 0) start += step;
  return start;
}

}  // namespace

std::vector<std::pair<int, bool>> G2dGridRows(int height, double phase, double pxPerMm, double pxPerCm) {
  std::vector<std::pair<int, bool>> rows;
  if (!(pxPerCm > 0) || !(pxPerMm > 0)) return rows;
  const double minorStep = 2.0 * pxPerMm;
  double minor = StartWithinStep(phase, minorStep);
  double major = StartWithinStep(phase, pxPerCm);
  for (int d = 0; d < height; ++d) {
    bool isMinor = false;
    bool isMajor = false;
    if (minor >= minorStep) {
      minor -= minorStep;
      isMinor = true;
    }
    minor += 1.0;
    if (major >= pxPerCm) {
      major -= pxPerCm;
      isMajor = true;
    }
    major += 1.0;
    if (isMajor || isMinor) rows.emplace_back(height - d, isMajor);
  }
  return rows;
}

G2dStripPlan G2dPlanStrip(const G2dFrame& frame, double drawnTo, double target) {
  G2dStripPlan plan;
  plan.from = drawnTo;
  plan.target = target;
  if (!(frame.xScale > 0) || frame.width <= 0) return plan;
  const int mode = G2dCurveMode(frame.mode);
  const double span = frame.span;
  const double xScale = frame.xScale;
  const long long width = frame.width;
  if (mode == kG2dPage) {
    // A page's grid is drawn whole as soon as the page starts.
    const long long page = G2dTrunc(target / span);
    target = (page + 1) * span;
    if (target - drawnTo > span) drawnTo = page * span;
  } else if (mode == kG2dSweep) {
    const long long page = G2dTrunc(target / span);
    if (target - drawnTo > span) {
      drawnTo = page * span;
      target = (page + 1) * span;
    }
  } else if (target + span < drawnTo) {
    drawnTo = target;  // the data went back
  }

  const long long d = G2dTruncSnap(drawnTo / span);
  long long n = G2dTruncSnap((target - drawnTo) * xScale);
  if (n > width) {
    drawnTo = target - width / xScale;
    n = width;
  }
  plan.from = drawnTo;
  plan.target = target;
  if (n <= 0) return plan;
  plan.columns = n;
  if (mode == kG2dScroll) {
    plan.first = width - n;  // the existing grid moves left; the new columns follow it
  } else if (mode == kG2dPage) {
    plan.first = G2dTruncSnap(drawnTo * xScale - static_cast<double>(d) * width);
  } else {
    plan.first = G2dTrunc(drawnTo * xScale - static_cast<double>(d) * width + 0.5);
  }
  return plan;
}

void G2dGridColumns(long long first, long long last, double pxPerMm, double pxPerCm,
                    double* minorAcc, double* majorAcc, std::vector<long long>* majors,
                    std::vector<long long>* minors) {
  for (long long c = first; c < last; ++c) {
    bool minor = false;
    bool major = false;
    if (*minorAcc >= pxPerMm) {
      *minorAcc -= pxPerMm;
      minor = true;
    }
    *minorAcc += 0.5;
    if (*majorAcc >= pxPerCm) {
      *majorAcc -= pxPerCm;
      major = true;
    }
    *majorAcc += 1.0;
    if (major) {
      majors->push_back(c);
    } else if (minor) {
      minors->push_back(c);
    }
  }
}

std::vector<long long> G2dStripShifts(const G2dFrame& frame, long long first, long long last) {
  if (G2dCurveMode(frame.mode) != kG2dSweep || frame.width <= 0) return {0};
  const long long width = frame.width;
  std::vector<long long> shifts;
  long long k = first >= 0 ? first / width : -((-first + width - 1) / width);
  for (; k * width < last; ++k) shifts.push_back(k * width);
  return shifts;
}

bool G2dGridColumn(const G2dFrame& frame, double drawnTo, double x, long long* column) {
  const int mode = G2dCurveMode(frame.mode);
  const double xScale = frame.xScale;
  const long long width = frame.width;
  if (mode == kG2dScroll) {
    *column = G2dTrunc(width - (drawnTo - x) * xScale);
    return true;
  }
  const double span = frame.span;
  const long long page = G2dTrunc(drawnTo / span - 0.00001);
  long long c = G2dTrunc((x - page * span) * xScale);
  if (mode == kG2dSweep && c > -width && c < 0) {
    c += width;
    // Already swept over by the current page.
    if (width > 0 && c < G2dTrunc(drawnTo * xScale) % width) return false;
  }
  *column = c;
  return true;
}
