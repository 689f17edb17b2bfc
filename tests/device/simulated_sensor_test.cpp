/*
 * These tests talk to the simulated sensor as a host would, packing commands into 65-byte reports
 * and parsing the reports that come back. Time comes from a manual clock, so samples appear only
 * as a test advances it. The usual round is to advance the clock, send a command report, then read
 * the answers. The last test works one level higher, on the backend that lists, opens, unplugs and
 * replugs sensors.
 */
#include "device/SimulatedSensor.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/Clock.h"
#include "device/DeviceProtocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The host side of the wire, by hand.
class SensorWire : public ::testing::Test {
protected:
  // A repeatEvery of 0 turns off the periodic repeat requests, so each report that arrives intact
  // is carried out and the answers can be foretold.
  SimulatedSensorSettings Settings() {
    SimulatedSensorSettings s;
    s.repeatEvery = 0;
    return s;
  }
  void Make(const SimulatedSensorSettings& s) { sensor = std::make_unique<SimulatedSensor>(s, clock, "sim:0"); }

  bool Send(std::initializer_list<std::pair<std::uint8_t, Bytes>> commands) {
    std::vector<UsbOutgoing> out;
    // The outgoing entries get pointers to the commands' bytes, so the loop must take each command
    // by reference. A copy would be gone before PackHostReport reads it.
    for (const auto& c : commands) {
      out.push_back({UsbChecksum(c.first, static_cast<std::uint8_t>(c.second.size()), c.second.data()), c.first,
                     static_cast<std::uint8_t>(c.second.size()), c.second.data()});
    }
    Bytes report(65);
    PackHostReport(out.data(), static_cast<int>(out.size()), report.data(), 65);
    return sensor->ReceiveReport(report.data(), 65);
  }

  // The next report's messages as (id, data, checksum ok).
  struct Msg {
    int id;
    Bytes data;
    bool ok;
  };
  std::vector<Msg> Read() {
    // The 0xEE filling makes sure that bytes which look right were written by the sensor and are
    // not leftovers of a zeroed buffer.
    Bytes report(65, 0xEE);
    EXPECT_TRUE(sensor->SendReport(report.data(), 65));
    UsbDeviceReport parsed;
    EXPECT_TRUE(ParseDeviceReport(report.data(), 65, &parsed));
    std::vector<Msg> msgs;
    for (int i = 0; i < parsed.count; ++i) {
      const UsbReportMessage& m = parsed.messages[i];
      // The parsed message gives only an offset and a length within the report, so the bytes are
      // copied out before the local report goes.
      msgs.push_back({m.id, Bytes(report.begin() + m.offset, report.begin() + m.offset + m.length), m.checksumOk});
    }
    return msgs;
  }

  // Fetches every sample sent in answer to command 6 over `ms` milliseconds.
  std::vector<int> Samples(int ms) {
    std::vector<int> raw;
    // At 100 samples per second, each step of 20 ms brings about two new ones.
    for (int t = 0; t < ms; t += 20) {
      clock.Advance(20000.0);
      Send({{kCmdSamples, {}}});
      for (const Msg& m : Read()) {
        if (m.id != kMsgSamples) continue;
        DecodedSamples d;
        EXPECT_TRUE(DecodeSamplesMessage(m.data.data(), static_cast<int>(m.data.size()), &d));
        raw.insert(raw.end(), d.raw, d.raw + d.count);
      }
    }
    return raw;
  }

  // The clock counts microseconds: it starts at 5 s, and Advance(20000.0) is 20 ms. It is declared
  // before the sensor that uses it, and so is destroyed after it.
  MManualClock clock{5e6};
  std::unique_ptr<SimulatedSensor> sensor;
};

TEST_F(SensorWire, AcknowledgesAndAnswersTheCarrierQueries) {
  Make(Settings());
  EXPECT_TRUE(Read().empty());  // nothing asked, nothing said
  ASSERT_TRUE(Send({{kCmdCarrierLevel, {}}, {kCmdCarrierAmp, {}}}));
  const auto msgs = Read();
  // One acknowledgement for the whole report comes first, then one answer per command in the order
  // sent.
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].id, kMsgAck);
  EXPECT_EQ(msgs[1].id, kMsgCarrierLevel);
  // The level is sent low byte first: 400 is 0x190, so the bytes are 0x90 and 0x01.
  EXPECT_EQ(msgs[1].data, (Bytes{400 & 0xFF, 400 >> 8}));
  EXPECT_EQ(msgs[2].id, kMsgCarrierAmp);
  EXPECT_EQ(msgs[2].data, Bytes{120});
  for (const Msg& m : msgs) EXPECT_TRUE(m.ok);
  EXPECT_TRUE(Read().empty());
}

TEST_F(SensorWire, DeliversAHundredSamplesASecondAroundMidScale) {
  Make(Settings());
  const std::vector<int> raw = Samples(10000);
  EXPECT_NEAR(static_cast<double>(raw.size()), 1000.0, 3.0);
  // The limits start at the wrong ends of the 10-bit range, so the first sample replaces both.
  int lo = 1023, hi = 0;
  double sum = 0;
  for (int v : raw) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
  }
  EXPECT_NEAR(sum / static_cast<double>(raw.size()), 512.0, 60.0);
  EXPECT_GT(hi - lo, 200);  // code 128: gain about 2
  EXPECT_GT(lo, 0);
  EXPECT_LT(hi, 1023);
  EXPECT_EQ(sensor->SamplesSent(), static_cast<long long>(raw.size()));
}

TEST_F(SensorWire, TheAmplifierCodeSetsTheGainAndTooMuchClips) {
  Make(Settings());
  // Returns the lowest and highest raw value under an amplifier code. The Read takes the
  // acknowledgement, and the first 2 s of samples are dropped because they may still show the
  // previous gain.
  auto span = [&](int code) {
    const std::uint8_t c = static_cast<std::uint8_t>(code);
    Send({{kCmdSetLfCode, {c}}});
    Read();
    Samples(2000);  // let the new gain through
    const std::vector<int> raw = Samples(5000);
    const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end());
    return std::make_pair(*lo, *hi);
  };
  // A higher code means a lower gain: 250 leaves a swing of under 40 steps, while 5 drives the
  // wave into both ends of the range, 0 and 1023.
  const auto low = span(250);
  EXPECT_LT(low.second - low.first, 40);
  EXPECT_EQ(sensor->LfCode(), 250);
  const auto high = span(5);
  EXPECT_EQ(high.first, 0);
  EXPECT_EQ(high.second, 1023);
  EXPECT_GT(sensor->ClippedSamples(), 0);
}

TEST_F(SensorWire, StepsThatDoNotFitInAByteStartANewMessage) {
  SimulatedSensorSettings s = Settings();
  s.initialLfCode = 0;  // steep upstrokes
  Make(s);
  std::vector<int> direct;
  int messages = 0;
  for (int t = 0; t < 5000; t += 20) {
    clock.Advance(20000.0);
    Send({{kCmdSamples, {}}});
    for (const Msg& m : Read()) {
      if (m.id != kMsgSamples) continue;
      ++messages;
      DecodedSamples d;
      ASSERT_TRUE(DecodeSamplesMessage(m.data.data(), static_cast<int>(m.data.size()), &d));
      for (int i = 0; i < d.count; ++i) {
        ASSERT_GE(d.raw[i], 0);
        ASSERT_LE(d.raw[i], 1023);
      }
      direct.insert(direct.end(), d.raw, d.raw + d.count);
    }
  }
  // 5000 ms in steps of 20 ms make 250 requests, so a count above 250 means that some requests
  // were answered with more than one samples message.
  EXPECT_GT(messages, 250);  // more messages than requests: big steps split them
  EXPECT_NEAR(static_cast<double>(direct.size()), 500.0, 3.0);
}

TEST_F(SensorWire, RepeatRequestsWithholdTheCommands) {
  SimulatedSensorSettings s = Settings();
  s.repeatEvery = 2;
  Make(s);
  Send({{kCmdCarrierLevel, {}}});
  EXPECT_EQ(Read()[0].id, kMsgAck);
  Send({{kCmdCarrierAmp, {}}});  // the second report: repeat, not executed
  const auto msgs = Read();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].id, kMsgRepeat);
  EXPECT_EQ(sensor->Executed(kCmdCarrierAmp), 0);
  EXPECT_EQ(sensor->RepeatRequests(), 1);
}

TEST_F(SensorWire, AHostMessageWithAWrongChecksumIsRefused) {
  Make(Settings());
  // Written by hand because Send computes a matching checksum for each message.
  Bytes report = {0x00, 0x04, 0x06, 0x05, 0x00};  // checksum should be 5
  report.resize(65, 0x04);
  // Receiving still succeeds, since the transfer itself worked. The refusal arrives in the next
  // report as a repeat request.
  ASSERT_TRUE(sensor->ReceiveReport(report.data(), 65));
  const auto msgs = Read();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].id, kMsgRepeat);
  EXPECT_EQ(sensor->Executed(kCmdCarrierLevel), 0);
}

TEST_F(SensorWire, InjectedFaults) {
  Make(Settings());
  sensor->FailNextReads(2);
  sensor->FailNextWrites(1);
  Bytes report(65);
  EXPECT_FALSE(sensor->SendReport(report.data(), 65));
  EXPECT_FALSE(sensor->SendReport(report.data(), 65));
  EXPECT_TRUE(sensor->SendReport(report.data(), 65));
  EXPECT_FALSE(Send({{kCmdCarrierLevel, {}}}));
  EXPECT_TRUE(Send({{kCmdCarrierLevel, {}}}));
  sensor->CorruptNextMessages(1);
  const auto msgs = Read();
  // Two messages are the acknowledgement and one carrier level. The command was sent twice, so
  // this also shows that the failed write carried nothing out. The one corruption hits the first
  // message only.
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_FALSE(msgs[0].ok);
  EXPECT_TRUE(msgs[1].ok);
  EXPECT_EQ(sensor->CorruptedMessages(), 1);
}

TEST_F(SensorWire, StartCommandDropsOldSamples) {
  Make(Settings());
  // Three seconds pass without a fetch, time enough for about 300 samples. The start command comes
  // before the samples command in the same report, so that backlog is gone when samples are asked
  // for, and the 20 ms that follow allow at most two.
  clock.Advance(3e6);
  Send({{kCmdStart, {}}, {kCmdSamples, {}}});
  clock.Advance(20000.0);
  int count = 0;
  for (const Msg& m : Read()) {
    // A samples message of n bytes is taken as n - 1 samples, so 3 bytes count as 2.
    if (m.id == kMsgSamples) count += static_cast<int>(m.data.size()) - 1;
  }
  EXPECT_LE(count, 2);
}

TEST(SimulatedBackend, PlugsUnplugsAndKeepsOldHandlesGone) {
  MManualClock clock;
  SimulatedHidBackend backend(clock);
  SimulatedSensorSettings other;
  other.product = u"TESSARON";
  auto unit = backend.AddSensor(SimulatedSensorSettings());
  backend.AddSensor(other);
  auto list = backend.Enumerate();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "sim:0");
  EXPECT_TRUE(list[0].product.Equals(u"Tessaron"));
  EXPECT_TRUE(list[1].product.Equals(u"TESSARON"));

  auto device = backend.Open(list[0]);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->FeatureReportLength(), 65);
  // The stamp changes with the list, so a host can notice a change without comparing the entries.
  const std::uint64_t stamp = backend.ListStamp();
  unit->Unplug();
  EXPECT_NE(backend.ListStamp(), stamp);
  EXPECT_TRUE(device->IsGone());
  Bytes report(65);
  EXPECT_FALSE(device->GetFeature(report.data(), 65));
  EXPECT_EQ(backend.Enumerate().size(), 1u);
  // The entry comes from the list made before unplugging, so opening it must fail while the unit
  // is out.
  EXPECT_EQ(backend.Open(list[0]), nullptr);
  unit->Replug();
  // Plugging the unit in again does not revive the old handle. The host has to open the device
  // again, which works with the old list entry.
  EXPECT_TRUE(device->IsGone());
  auto again = backend.Open(list[0]);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->IsGone());
  EXPECT_TRUE(again->GetFeature(report.data(), 65));
}

}  // namespace
