// The pending-sample store and its playback, driven by a manual clock.
#include "plot/G2dGraph.h"
#include "plot/PlotTestSupport.h"

#include "core/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr double kStart = 1e9;  // microseconds: a clock well past its epoch

double SampleTime(int i) { return 0.5 + 0.01 * i; }
double SampleValue(int i) { return 0.4 * std::sin(0.07 * i); }

// Page mode, 1000 pixels per second and 200 per unit, so that every sample has a
// pixel of its own and the fed points can be told apart.
class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGuiApp();
    channel_ = &graph_.AddChannel("");
    graph_.SetScrollMode(kG2dPage, 0);
    graph_.Layout(&target_, 96, 1, 1, target_.rect());
    graph_.SetSpan(2, 2);
  }

  void Queue(int first, int count, int channel = 0) {
    std::vector<double> times;
    std::vector<double> values;
    for (int i = first; i < first + count; ++i) {
      times.push_back(SampleTime(i));
      values.push_back(SampleValue(i));
    }
    graph_.QueueSamples(channel, times.data(), count, values.data());
  }

  G2dPoint Pixel(double t, double v) const {
    const int x = static_cast<int>(channel_->XScale() * t) % channel_->Width();
    const int y = static_cast<int>(channel_->Height() - (channel_->ZeroOffset() + channel_->YScale() * v));
    return {x, y, 0};
  }

  MManualClock clock_{kStart};
  QImage target_{2000, 400, QImage::Format_RGB32};
  G2dGraph graph_{clock_};
  G2dChannel* channel_ = nullptr;
};

TEST_F(Playback, TickBeforeAnythingIsQueuedDoesNotPaint) {
  target_.fill(QColor(255, 0, 255));
  clock_.Advance(20000);
  graph_.Tick();
  EXPECT_EQ(target_.pixel(10, 10), QColor(255, 0, 255).rgb());
  Queue(0, 5);
  graph_.Clear();
  graph_.Tick();
  EXPECT_EQ(target_.pixel(10, 10), QColor(255, 0, 255).rgb());
}

TEST_F(Playback, FirstTickShowsEverythingQueued) {
  Queue(0, 50);
  EXPECT_EQ(graph_.PendingCount(0), 50);
  EXPECT_EQ(graph_.Rate(), 1000000.0);
  EXPECT_EQ(graph_.PlaybackPosition(), SampleTime(49));
  clock_.Advance(20000);
  graph_.Tick();
  EXPECT_EQ(graph_.PendingCount(0), 0);
  const auto& points = channel_->Points();
  ASSERT_EQ(points.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    const G2dPoint p = Pixel(SampleTime(i), SampleValue(i));
    EXPECT_EQ(points[i].x, p.x);
    EXPECT_EQ(points[i].y, p.y);
  }
  EXPECT_NE(target_.pixel(10, 10), QColor(255, 0, 255).rgb());  // painted
}

// The source delivers 2 samples every 20 ms; the display ticks every 17 ms.
TEST_F(Playback, SteadyPaceFeedsEachSampleOncePlusOneInterpolatedPoint) {
  int queued = 0;
  int ticks = 0;
  for (int ms = 0; ms <= 1300; ++ms) {
    clock_.Set(kStart + ms * 1000.0);
    if (ms % 20 == 0) {
      Queue(queued, 2);
      queued += 2;
    }
    if (ms % 17 == 0 && ms > 0) {
      graph_.Tick();
      ++ticks;
      if (ms < 200) continue;  // the rate settles
      // The trace ends at the playback time: an interpolated point, or the sample
      // that lies exactly there.
      const double position = graph_.PlaybackPosition();
      EXPECT_EQ(channel_->Points().back().x, static_cast<int>(channel_->XScale() * position) % 2000)
          << "tick at " << ms << " ms";
    }
  }
  const double position = graph_.PlaybackPosition();
  const double newest = SampleTime(queued - 1);
  EXPECT_NEAR(graph_.Rate(), 0.001, 0.0001);  // X units per millisecond
  EXPECT_LE(newest - position, 0.3);
  EXPECT_GE(newest - position, 0.0);

  const auto& points = channel_->Points();
  for (size_t i = 1; i < points.size(); ++i) EXPECT_GT(points[i].x, points[i - 1].x) << "fed out of order";
  // Every sample before the playback time appears once; whatever lies between two
  // samples is one interpolated point on the line joining them.
  size_t at = 0;
  int interpolated = 0;
  int unseen = 0;
  for (int i = 0; SampleTime(i) < position; ++i) {
    const G2dPoint p = Pixel(SampleTime(i), SampleValue(i));
    int between = 0;
    while (at < points.size() && points[at].x < p.x) {
      if (i > 0) {
        const G2dPoint q = Pixel(SampleTime(i - 1), SampleValue(i - 1));
        const double line = q.y + double(p.y - q.y) * (points[at].x - q.x) / (p.x - q.x);
        EXPECT_NEAR(points[at].y, line, 2.0) << "between samples " << i - 1 << " and " << i;
      }
      ++between;
      ++at;
    }
    EXPECT_LE(between, 1) << "before sample " << i;
    interpolated += between;
    ASSERT_LT(at, points.size()) << "sample " << i << " missing";
    // An interpolated point on the sample's own pixel may stand for it.
    bool found = false;
    while (at < points.size() && points[at].x == p.x) {
      found = found || points[at].y == p.y;
      ++at;
    }
    if (!found) {
      // A sample that lies less than a pixel (by rounding) past the newest point
      // adds nothing to the curve.
      EXPECT_TRUE(at > 0 && points[at - 1].x == p.x - 1) << "sample " << i;
      ++unseen;
    }
  }
  EXPECT_LE(unseen, 5);
  EXPECT_GT(interpolated, ticks / 2);
}

TEST(PlaybackPages, PageModeStartsNewPagesWhileTicking) {
  EnsureGuiApp();
  MManualClock clock(kStart);
  QImage target(1920, 400, QImage::Format_RGB32);
  G2dGraph graph(clock);
  G2dChannel& channel = graph.AddChannel("");
  graph.SetScrollMode(kG2dPage, 0);
  graph.Layout(&target, 96, 1, 1, target.rect());
  graph.SetSpan(6, 2);
  double t = 0;
  for (int k = 0; k < 650; ++k) {  // 13 s: two page changes
    double times[2];
    double values[2];
    for (int i = 0; i < 2; ++i, t += 0.01) {
      times[i] = t;
      values[i] = std::sin(t);
    }
    graph.QueueSamples(0, times, 2, values);
    clock.Advance(20000);
    graph.Tick();
  }
  const auto& points = channel.Points();
  EXPECT_LT(points.size(), 300u);  // the third page's second, not 13 s of points
  for (size_t i = 1; i < points.size(); ++i) EXPECT_GE(points[i].x, 0);
  EXPECT_NEAR(channel.Grid().DrawnTo(), 18.0, 1e-9);
}

TEST_F(Playback, NewTimeBaseStartsAgain) {
  for (int k = 0; k < 20; ++k) {
    Queue(2 * k, 2);
    clock_.Advance(20000);
    graph_.Tick();
  }
  ASSERT_FALSE(channel_->Points().empty());
  clock_.Advance(100000);
  // A recording restarts its clock: times begin again below the previous ones.
  const double times[] = {0.1, 0.11, 0.12, 0.13};
  const double values[] = {0.1, 0.2, 0.3, 0.4};
  graph_.QueueSamples(0, times, 4, values);
  EXPECT_TRUE(channel_->Points().empty());
  EXPECT_EQ(graph_.PendingCount(0), 4);
  EXPECT_EQ(graph_.Rate(), 1000000.0);
  clock_.Advance(20000);
  graph_.Tick();
  EXPECT_EQ(channel_->Points().size(), 4u);
  EXPECT_EQ(graph_.PendingCount(0), 0);
}

TEST_F(Playback, EarlierBatchDropsThePendingSamplesOfItsChannel) {
  Queue(100, 5);
  Queue(90, 2);  // starts before the newest pending time
  EXPECT_EQ(graph_.PendingCount(0), 2);
}

TEST_F(Playback, BacklogBeyond5000EntriesIsDropped) {
  Queue(0, 5001);
  EXPECT_EQ(graph_.PendingCapacity(), 5101);
  Queue(5001, 3);
  EXPECT_EQ(graph_.PendingCount(0), 3);
  EXPECT_EQ(graph_.PendingCapacity(), 103);
}

TEST_F(Playback, BadBatchesAreIgnored) {
  const double times[] = {1.0};
  const double values[] = {0.5};
  graph_.QueueSamples(1, times, 1, values);
  graph_.QueueSamples(-1, times, 1, values);
  graph_.QueueSamples(0, times, 0, values);
  graph_.QueueSamples(0, nullptr, 1, values);
  graph_.QueueSamples(0, times, 1, nullptr);
  EXPECT_EQ(graph_.PendingCapacity(), 0);
}

TEST_F(Playback, ClearForgetsPendingSamplesAndRate) {
  Queue(0, 10);
  graph_.Clear();
  EXPECT_EQ(graph_.PendingCapacity(), 0);
  EXPECT_EQ(graph_.PendingCount(0), 0);
  EXPECT_EQ(graph_.Rate(), 0.0);
  clock_.Advance(20000);
  graph_.Tick();
  EXPECT_TRUE(channel_->Points().empty());
}

TEST(PlaybackChannels, RateIsEstimatedOnTheLastChannelsBatch) {
  EnsureGuiApp();
  MManualClock clock(kStart);
  QImage target(600, 400, QImage::Format_RGB32);
  G2dGraph graph(clock);
  G2dChannel& first = graph.AddChannel("");
  G2dChannel& second = graph.AddChannel("");
  graph.SetScrollMode(kG2dScroll, 10);
  graph.Layout(&target, 96, 1, 1, target.rect());
  graph.SetSpan(3, 2);
  const double times[] = {1.0, 1.01, 1.02};
  const double values[] = {0.1, 0.2, 0.3};
  graph.QueueSamples(0, times, 3, values);
  EXPECT_EQ(graph.Rate(), 0.0);
  graph.QueueSamples(1, times, 3, values);
  EXPECT_EQ(graph.Rate(), 1000000.0);
  clock.Advance(20000);
  graph.Tick();
  EXPECT_FALSE(first.Points().empty());
  EXPECT_FALSE(second.Points().empty());
}

// Samples queued from another thread while the owner ticks and paints.
TEST(PlaybackThreads, QueueingFromAnotherThreadWhileTicking) {
  EnsureGuiApp();
  MManualClock clock(kStart);
  QImage target(600, 200, QImage::Format_RGB32);
  G2dGraph graph(clock);
  G2dChannel& channel = graph.AddChannel("");
  graph.SetScrollMode(kG2dSweep, 10);
  graph.Layout(&target, 96, 1, 1, target.rect());
  graph.SetSpan(3, 2);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int k = 0; k < 2000; ++k) {
      const double times[] = {0.01 * 2 * k, 0.01 * (2 * k + 1)};
      const double values[] = {std::sin(0.1 * k), std::cos(0.1 * k)};
      graph.QueueSamples(0, times, 2, values);
      clock.Advance(20000);
      if (k % 16 == 0) std::this_thread::yield();
    }
    done = true;
  });
  int ticks = 0;
  while (!done || ticks < 10) {
    graph.Tick();
    ++ticks;
  }
  producer.join();
  graph.Tick();
  EXPECT_FALSE(channel.Points().empty());
  EXPECT_LE(graph.PendingCapacity(), 5100);
}

}  // namespace
