#include "analysis/SignalQuality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analysis/PulseBeatDetector.h"
#include "support/LiveChain.h"

namespace {

constexpr double kMatchWindow = 0.15;  // Charlton et al. 2022

struct Found {
  std::vector<DetectedBeat> beats;
  std::vector<UnusableSpan> spans;
};

Found Detect(const std::vector<double>& times, const std::vector<double>& values, int batch = 4096) {
  PulseBeatDetector detector;
  for (size_t i = 0; i < times.size(); i += batch) {
    const int n = static_cast<int>(std::min<size_t>(batch, times.size() - i));
    detector.Feed(times.data() + i, values.data() + i, n);
  }
  detector.Finish();
  return Found{detector.Detected(), detector.Spans()};
}

bool InSpan(const std::vector<UnusableSpan>& spans, double t) {
  for (const UnusableSpan& s : spans)
    if (t >= s.from && t <= s.to) return true;
  return false;
}

const UnusableSpan* SpanAt(const std::vector<UnusableSpan>& spans, double t) {
  for (const UnusableSpan& s : spans)
    if (t >= s.from && t <= s.to) return &s;
  return nullptr;
}

// The wave with samples `from` ... `to` seconds replaced by a constant.
std::vector<double> Scanned(double seconds, double level, double from, double to, double wave = 0.2) {
  std::vector<double> v;
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
    const double t = i * 0.01;
    v.push_back(t >= from && t < to ? level : wave * std::sin(2 * 3.14159265358979 * 1.2 * t));
  }
  return v;
}

std::vector<UnusableSpan> Scan(const std::vector<double>& v, int pieces) {
  std::vector<double> t(v.size());
  for (size_t i = 0; i < t.size(); ++i) t[i] = i * 0.01;
  SignalQuality q;
  const int n = static_cast<int>(v.size());
  for (int k = 0; k < pieces; ++k) q.Scan(t.data(), v.data(), n * k / pieces, n * (k + 1) / pieces);
  q.FinishScan();
  return q.Spans();
}

// The limits of the flat and clipped stretches, in whole windows and in
// pieces (the detector scans window by window).
TEST(SignalQuality, FlatAndClippedStretchesByTheirLength) {
  struct Case {
    const char* name;
    double level, from, to;
    bool span;
    SpanReason reason;
  };
  const Case cases[] = {
      {"a flat line", 0.3, 2.0, 3.0, true, SpanReason::Flat},
      {"too short for a flat line", 0.3, 2.0, 2.35, false, SpanReason::Flat},
      {"the low limit", -1.0, 2.0, 2.6, true, SpanReason::Clipped},
      {"the high limit", 511.0 / 512, 2.0, 2.6, true, SpanReason::Clipped},
      // A top cut off for a moment leaves a beat's upstroke whole.
      {"a moment at the limit", -1.0, 2.0, 2.15, false, SpanReason::Clipped},
  };
  for (const Case& c : cases) {
    for (int pieces : {1, 7}) {
      SCOPED_TRACE(testing::Message() << c.name << " in " << pieces);
      const std::vector<UnusableSpan> spans = Scan(Scanned(6.0, c.level, c.from, c.to), pieces);
      if (!c.span) {
        EXPECT_TRUE(spans.empty());
        continue;
      }
      ASSERT_EQ(spans.size(), 1u);
      EXPECT_EQ(spans[0].reason, c.reason);
      EXPECT_LE(spans[0].from, c.from + SignalQuality::kBlockSeconds);
      EXPECT_GE(spans[0].to, c.to - SignalQuality::kBlockSeconds - 0.01);
      // Blocks begin where a piece does: the span may reach a block further.
      EXPECT_LT(spans[0].to - spans[0].from,
                c.to - c.from + 2 * SignalQuality::kClipMargin + 2 * SignalQuality::kBlockSeconds + 0.01);
    }
  }
  // Two flat stretches a few samples apart are one.
  std::vector<double> v = Scanned(6.0, 0.3, 1.0, 2.0);
  for (int i = 220; i < 300; ++i) v[i] = 0.3;
  const std::vector<UnusableSpan> spans = Scan(v, 1);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_LT(spans[0].from, 1.01);
  EXPECT_GT(spans[0].to, 2.9);
}

TEST(SignalQuality, QualityIsTheCorrelationWithTheTypicalBeat) {
  // Beats of one shape and height ratio do not matter; one beat upside down
  // and one of noise do.
  std::vector<double> v(2000, 0.0);
  std::vector<int> at;
  for (int b = 0; b < 10; ++b) {
    const int start = 100 + b * 150;
    at.push_back(start + 10);
    const double height = b == 3 ? -1.0 : 1.0 + 0.3 * (b % 3);
    for (int k = 0; k < 60; ++k) v[start + k] = height * std::exp(-0.5 * std::pow((k - 15) / 6.0, 2));
  }
  for (int k = 0; k < 60; ++k) v[100 + 7 * 150 + k] = std::sin(k * 2.7) * std::cos(k * 1.3);
  std::vector<double> weights(at.size(), 1.0), quality(at.size());
  SignalQuality q;
  q.Correlate(v.data(), static_cast<int>(v.size()), at.data(), weights.data(), static_cast<int>(at.size()),
              quality.data());
  for (size_t b = 0; b < at.size(); ++b) {
    SCOPED_TRACE(b);
    if (b == 3) {
      EXPECT_EQ(quality[b], 0.0);
    } else if (b == 7) {
      EXPECT_LT(quality[b], SignalQuality::kMinCorrelation);
    } else {
      EXPECT_GT(quality[b], 0.95);
    }
  }
}

// Faults inserted into a generated recording before the live filter, as the
// sensor would deliver them.
TEST(SignalQuality, FaultsOfTheSensorBecomeSpansThatHoldNoBeat) {
  struct Case {
    const char* name;
    PulseDropout fault;
    SpanReason reason;
  };
  const Case cases[] = {
      {"a flat line", {50.0, 6.0, PulseDropout::kFlat, 0.1}, SpanReason::Flat},
      {"the low limit", {50.0, 5.0, PulseDropout::kFlat, -1.0}, SpanReason::Clipped},
      {"the high limit", {50.0, 5.0, PulseDropout::kFlat, 511.0 / 512}, SpanReason::Clipped},
      {"the finger off the sensor", {50.0, 10.0, PulseDropout::kLost, 0.0}, SpanReason::Dropout},
      {"movement", {50.0, 8.0, PulseDropout::kNoise, 0.8}, SpanReason::Motion},
  };
  for (const Case& c : cases) {
    for (const livechain::Shape& shape : {livechain::kShapes[0], livechain::kShapes[2]}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << shape.name);
      PulseWaveSettings s = livechain::Shaped(shape, 70, 7);
      s.dropouts.push_back(c.fault);
      const livechain::Run run = livechain::Measure(s, 120.0);
      const Found found = Detect(run.times, run.values);
      const double from = c.fault.start, to = c.fault.start + c.fault.duration;
      const UnusableSpan* middle = SpanAt(found.spans, 0.5 * (from + to));
      ASSERT_NE(middle, nullptr);
      EXPECT_EQ(middle->reason, c.reason);
      // The fault is covered but for its edges, and not much more is lost.
      for (double t = from + 0.5; t < to - 0.5; t += 0.1) EXPECT_TRUE(InSpan(found.spans, t)) << t;
      double lost = 0;
      for (const UnusableSpan& span : found.spans) lost += span.to - span.from;
      EXPECT_LT(lost, c.fault.duration + 4.0);
      // Every usable beat is a true beat, and every true beat away from the
      // fault is found and usable.
      for (const DetectedBeat& b : found.beats) {
        if (InSpan(found.spans, b.time) || b.time < 1.5) continue;
        bool match = false;
        for (const PulseBeat& p : run.beats) match = match || std::fabs(p.peak - b.time) < kMatchWindow;
        EXPECT_TRUE(match) << "a beat at " << b.time;
      }
      for (const PulseBeat& p : run.beats) {
        if (p.peak < 1.5 || p.peak > run.times.back() - 1.0 || (p.peak > from - 2.0 && p.peak < to + 2.0)) continue;
        bool match = false;
        for (const DetectedBeat& b : found.beats)
          match = match || (std::fabs(p.peak - b.time) < kMatchWindow && !InSpan(found.spans, b.time));
        EXPECT_TRUE(match) << "missed the beat at " << p.peak;
      }
    }
  }
}

TEST(SignalQuality, NoNanOnAnyInput) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double (*value)(int i);
  };
  const Case cases[] = {
      {"not a number", [](int) { return std::numeric_limits<double>::quiet_NaN(); }},
      {"infinities", [](int i) { return i % 2 ? std::numeric_limits<double>::infinity() : -1.0; }},
      {"huge", [](int i) { return (i % 3 - 1) * 1e300; }},
      {"tiny", [](int i) { return (i % 5) * 1e-310; }},
      {"the limits in turn", [](int i) { return i % 2 ? -1.0 : 511.0 / 512; }},
      {"steps", [](int i) { return (i / 37) % 2 ? 0.9 : -0.9; }},
      {"noise", [](int i) { return std::sin(i * 12.9898) * 0.9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> t, v;
    for (int i = 0; i < 30000; ++i) t.push_back(i * 0.01), v.push_back(c.value(i));
    // Times that are not finite, now and then, and at the very start.
    for (int i = 0; i < 30000; i += 997) t[i] = i % 2 ? nan : inf;
    for (int batch : {30000, 13}) {
      const Found found = Detect(t, v, batch);
      for (const DetectedBeat& b : found.beats) {
        EXPECT_TRUE(std::isfinite(b.time) && std::isfinite(b.fiducialTime));
        EXPECT_GE(b.quality, 0.0);
        EXPECT_LE(b.quality, 1.0);
        EXPECT_LE(b.fiducialTime, b.time + 0.01);
      }
      double end = -1e9;
      for (const UnusableSpan& s : found.spans) {
        EXPECT_TRUE(std::isfinite(s.from) && std::isfinite(s.to));
        EXPECT_LE(s.from, s.to);
        EXPECT_GT(s.from, end);  // in order, not overlapping
        end = s.to;
      }
    }
  }
}

}  // namespace
