/*
 * Drives the acquisition by hand over a fake USB backend and a manual clock, with the transport's
 * worker thread switched off. Messages reach it either straight through HandleMessage or as a
 * device report that passes through the backend, a transport step and the render timer. The
 * results are read from the transport's outgoing queue, the preview spy and the acquisition's own
 * getters. SetUp attaches first, and that queues the start command 12 with which the expected
 * queue contents begin.
 */
#include "device/DeviceAcquisition.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/Clock.h"
#include "device/DeviceCommands.h"
#include "device/DeviceProtocol.h"
#include "device/LiveGraphs.h"
#include "device/MJvUSB.h"
#include "device/fake_hid.h"
#include "device/log_capture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct PreviewSpy : LiveGraphs {
  void PreviewSample(double t, double raw) override {
    times.push_back(t);
    raws.push_back(raw);
  }
  void PreviewAmplifiers(const MString& text) override { amplifiers = text.Utf8(); }
  std::vector<double> times, raws;
  std::string amplifiers;
};

class Acquisition : public ::testing::Test {
protected:
  void SetUp() override {
    ResetLog();
    // Without the worker the transport moves only when a test calls into it, so queued commands
    // stay where QueuedIds can see them. The empty pause and sleep keep real waiting out of the
    // run.
    UsbTransportOptions o;
    o.clock = &clock;
    o.startWorker = false;
    o.pause = [](int) {};
    o.sleep = [](int) {};
    usb = std::make_unique<MJvUSB>(backend, o);
    acquisition.Attach(usb.get(), &spy);
  }
  void TearDown() override { acquisition.Detach(); }

  void Message(std::uint8_t id, Bytes data) {
    acquisition.HandleMessage(id, data.data(), static_cast<int>(data.size()));
  }
  std::vector<int> QueuedIds() {
    std::vector<int> ids;
    for (const UsbCmd& c : usb->OutgoingCommands()) ids.push_back(c.id);
    return ids;
  }

  // Counts microseconds: advancing by 501000 passes the 500 ms gate of the gain window. Declared
  // before the transport and the acquisition, which both refer to it, so it is destroyed after
  // them.
  MManualClock clock{1e9};
  std::shared_ptr<FakeHidBackend> backend = std::make_shared<FakeHidBackend>();
  std::unique_ptr<MJvUSB> usb;
  PreviewSpy spy;
  DeviceAcquisition acquisition{clock};
};

TEST_F(Acquisition, DecodesASamplesMessage) {
  // The first sample is 16 bits, low byte first: 0x0201 = 513. The bytes after it are signed
  // steps: 0x05 gives 518, 0xFB is -5 and gives 513 again.
  Message(6, {0x01, 0x02, 0x05, 0xFB});
  EXPECT_EQ(spy.raws, (std::vector<double>{513, 518, 513}));
  ASSERT_EQ(spy.times.size(), 3u);
  EXPECT_DOUBLE_EQ(spy.times[2], 0.03);
  EXPECT_DOUBLE_EQ(acquisition.LiveTime(), 0.03);
  EXPECT_EQ(acquisition.TakeRawSamples(), (std::vector<std::uint16_t>{513, 518, 513}));
  // The first sample is left out of the gain-control extremes.
  EXPECT_DOUBLE_EQ(acquisition.MinSample(), 0.001953125);
  EXPECT_DOUBLE_EQ(acquisition.MaxSample(), 0.01171875);
  EXPECT_EQ(acquisition.Filter().PendingCount(), 3);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"In ComID = 6", "In DLen  = 4"}));
}

TEST_F(Acquisition, IgnoresMessagesOfOtherShapes) {
  struct Case {
    std::uint8_t id;
    Bytes data;
  };
  // Message 6 needs at least two bytes, 5 exactly two and 7 exactly one; ids 4, 2 and 200 change
  // none of the values checked.
  const Case ignored[] = {{6, {0x01}}, {5, {0x9C}}, {5, {0x9C, 0x01, 0x00}}, {7, {}},
                          {7, {1, 2}}, {4, {1, 2}},  {2, {}},            {200, {1}}};
  for (const Case& c : ignored) Message(c.id, c.data);
  EXPECT_EQ(acquisition.LiveTime(), 0.0);
  EXPECT_EQ(acquisition.CarrierLevel(), 0);
  EXPECT_EQ(acquisition.HfAmp(), 0);
  EXPECT_EQ(LogCount("In ComID = 200"), 1);  // logged all the same
  Message(5, {0x9C, 0x01});
  Message(7, {120});
  EXPECT_EQ(acquisition.CarrierLevel(), 412);
  EXPECT_EQ(acquisition.HfAmp(), 120);
}

TEST_F(Acquisition, RenderTimerAsksForSamplesWhileFewCommandsWait) {
  EXPECT_EQ(QueuedIds(), std::vector<int>{12});  // attach queues the start command
  acquisition.RenderTimerTick();
  EXPECT_EQ(QueuedIds(), (std::vector<int>{12, 6}));
  // With two commands waiting the tick adds no further request, so requests do not pile up when
  // nothing is sent.
  acquisition.RenderTimerTick();
  EXPECT_EQ(QueuedIds(), (std::vector<int>{12, 6}));
}

TEST_F(Acquisition, RenderTimerDrainsTheIncomingQueue) {
  auto unit = backend->Add();
  usb->Enumerate();
  unit->toRead.push_back(DeviceReport({{5, {0x9C, 0x01}}, {6, {0x00, 0x02, 1, 1}}, {7, {99}}}));
  clock.Advance(10000);
  ASSERT_TRUE(usb->Step());
  ASSERT_EQ(usb->IncomingCount(), 3);
  acquisition.RenderTimerTick();
  EXPECT_EQ(usb->IncomingCount(), 0);
  EXPECT_EQ(acquisition.CarrierLevel(), 412);
  EXPECT_EQ(acquisition.HfAmp(), 99);
  EXPECT_EQ(spy.raws, (std::vector<double>{512, 513, 514}));
}

TEST_F(Acquisition, EveryConnectionStartsWithCommandTwelve) {
  backend->Add();
  usb->Enumerate();
  usb->Enumerate();
  // One from Attach in SetUp and one per Enumerate, even though the second call finds the same
  // unit.
  EXPECT_EQ(QueuedIds(), (std::vector<int>{12, 12, 12}));
}

TEST_F(Acquisition, SystemTimerCyclesOnlyWhileConnected) {
  // Seven idle ticks are not a multiple of the five-step cycle, so the command 5 right after the
  // connection shows that they leave no offset in it.
  for (int i = 0; i < 7; ++i) acquisition.SystemTimerTick();
  EXPECT_EQ(QueuedIds(), std::vector<int>{12});  // no unit: nothing

  backend->Add();
  acquisition.SystemTimerTick();  // the device watch connects the unit, then step 1
  EXPECT_TRUE(usb->IsConnected());
  EXPECT_EQ(QueuedIds(), (std::vector<int>{12, 12, 5}));
  acquisition.SystemTimerTick();
  acquisition.SystemTimerTick();  // step 3
  EXPECT_EQ(QueuedIds(), (std::vector<int>{12, 12, 5, 7}));
  acquisition.SystemTimerTick();
  acquisition.SystemTimerTick();  // step 5: gain control; 255 is outside 2 ... 254
  const std::vector<UsbCmd> queued = usb->OutgoingCommands();
  ASSERT_EQ(queued.size(), 5u);
  EXPECT_EQ(queued[4].id, 9);
  // The carrier level is still 0 and so out of range, which gives 254 whatever the span.
  EXPECT_EQ(queued[4].data, Bytes{254});
  EXPECT_EQ(acquisition.LfCode(), 254);
  EXPECT_EQ(acquisition.LfAmp(), 1);
  EXPECT_EQ(spy.amplifiers, "HFamp=0; LFamp=1; DC=0");
  acquisition.SystemTimerTick();  // the cycle starts over
  EXPECT_EQ(usb->OutgoingCommands().back().id, 5);
}

TEST_F(Acquisition, GainControlUsesTheSamplesOfItsWindow) {
  acquisition.GainControlStep();  // 255 -> 254; a new window starts now
  Message(5, {0x9C, 0x01});       // carrier 412
  // Gathered only from 500 ms after the step on.
  Message(6, {0x00, 0x02, 127, 127, 127, 127});
  // Still the untouched start value: the clock has not moved since the step, so the message came
  // before the window opened.
  EXPECT_EQ(acquisition.MinSample(), 1000000.0);
  clock.Advance(501000);
  // 256 (the first, not gathered), 383, 510, 637, 764, 768. The estimator has
  // no rate yet, which counts only at high gain.
  Message(6, {0x00, 0x01, 127, 127, 127, 127, 4});
  EXPECT_DOUBLE_EQ(acquisition.MinSample(), NormalisedSample(256 + 127));
  EXPECT_DOUBLE_EQ(acquisition.MaxSample(), NormalisedSample(768));
  // 249.52 becomes 249: the fraction is dropped, not rounded. The step then resets both extremes
  // for the next window.
  acquisition.GainControlStep();
  // span (768 - 383) / 512 = 0.751953125: 254 + (0.75195 - 1.2) * 10 -> 249
  EXPECT_EQ(acquisition.LfCode(), 249);
  EXPECT_EQ(usb->OutgoingCommands().back().data, Bytes{249});
  EXPECT_EQ(acquisition.MinSample(), 1000000.0);
  EXPECT_EQ(acquisition.MaxSample(), -1000000.0);
}

TEST_F(Acquisition, RawSamplesAreKeptUpToTheQueueLimit) {
  Bytes data = {0x00, 0x02};
  // Two bytes of first sample and 99 zero steps make 100 samples; 45 messages bring 4500, so 404
  // do not fit.
  data.resize(101, 0);  // 100 samples of 512
  for (int i = 0; i < 45; ++i) Message(6, data);
  const std::vector<std::uint16_t> raw = acquisition.TakeRawSamples();
  EXPECT_EQ(raw.size(), 4096u);  // 8192 bytes; the rest were dropped
  EXPECT_NEAR(acquisition.LiveTime(), 45.0, 1e-9);  // the rest went on through the filter
  EXPECT_TRUE(acquisition.TakeRawSamples().empty());
  // Taking the samples emptied the queue, so it accepts new ones; two bytes are a message of one
  // sample.
  Message(6, {0x01, 0x00});
  EXPECT_EQ(acquisition.TakeRawSamples(), std::vector<std::uint16_t>{1});
}

TEST_F(Acquisition, TheCleanedStreamFeedsTheHeartRate) {
  struct RateSpy : PreviewSpy {
    void PreviewHeartRate(int bpm) override { rates.push_back(bpm); }
    std::vector<int> rates;
  } rateSpy;
  acquisition.Attach(usb.get(), &rateSpy);
  // Twelve seconds of a 1.25 Hz wave (75 per minute), two samples every 20 ms.
  double phase = 0;
  for (int m = 0; m < 600; ++m) {
    int raw[2];
    for (int& r : raw) {
      // The steepest change is about 200 * 0.0785 = 16 per sample, so the difference between two
      // neighbours fits the signed step byte.
      r = 512 + static_cast<int>(std::lround(200 * std::sin(phase)));
      phase += 2 * 3.141592653589793 * 1.25 * 0.01;
    }
    Message(6, {static_cast<std::uint8_t>(raw[0] & 0xFF), static_cast<std::uint8_t>(raw[0] >> 8),
                static_cast<std::uint8_t>(static_cast<std::int8_t>(raw[1] - raw[0]))});
    clock.Advance(20000);
  }
  EXPECT_LT(acquisition.Filter().ReadyCount(), 5);  // taken in batches as they came
  EXPECT_NEAR(acquisition.HeartRate(), 75.0, 1.0);
  ASSERT_FALSE(rateSpy.rates.empty());
  EXPECT_NEAR(rateSpy.rates.back(), 75, 1);
  EXPECT_EQ(acquisition.SamplesRecorded(), 0);  // no recording workflow: nothing written
}

TEST_F(Acquisition, ConnectCommandReportsAMissingUnit) {
  EXPECT_FALSE(ConnectDevice(*usb));
  EXPECT_EQ(LogCount("Устройство не обнаружено!"), 1);
  backend->Add();
  EXPECT_TRUE(ConnectDevice(*usb));
  int waited = 0;
  // The wait goes through the callback, so the 200 ms are counted, not slept. Command 10 stays
  // last in the queue since no worker sends it.
  DisconnectDevice(*usb, [&](int ms) { waited += ms; });
  EXPECT_EQ(waited, 200);
  EXPECT_FALSE(usb->IsConnected());
  EXPECT_EQ(usb->OutgoingCommands().back().id, 10);
  DisconnectDevice(*usb, [&](int ms) { waited += ms; });  // not connected: nothing
  EXPECT_EQ(waited, 200);
}

}  // namespace
