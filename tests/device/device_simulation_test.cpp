// End to end over the simulated sensor unit, on simulated time: the transport,
// the acquisition with its timers, the gain control, the recording workflow and
// the record file, wired as the application wires them.
#include "device/DeviceSimulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "device/LiveGraphs.h"
#include "device/log_capture.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace {

// A record's path in a folder of its own, removed with it.
struct TempRecord {
  recfixture::TempDir dir;
  MString Path() const { return MString::FromUtf8(dir.File("record.pwv")); }
};

// start and end begin at -1, so a value that was not filled in can't pass for a record starting at
// 0.
struct RecordContent {
  std::vector<double> values, times, rates, rateTimes;
  double start = -1, end = -1;
  MString startProperty;
};

RecordContent ReadRecord(const MString& path) {
  RecordContent c;
  PGFiles file;
  EXPECT_TRUE(file.Open(path));
  c.start = file.StartTime();
  c.end = file.EndTime();
  c.startProperty = file.Properties().Get(MString("RecordStartT"));
  double v[256], t[256];
  for (int n; (n = file.ReadSamples(v, t, 256)) > 0;) {
    c.values.insert(c.values.end(), v, v + n);
    c.times.insert(c.times.end(), t, t + n);
  }
  // The samples were read up to the end, so the position goes back to 0 before the rates are read.
  file.SeekTime(0);
  for (int n; (n = file.ReadHeartRates(v, t, 256)) > 0;) {
    c.rates.insert(c.rates.end(), v, v + n);
    c.rateTimes.insert(c.rateTimes.end(), t, t + n);
  }
  return c;
}

// What the live monitor would be given.
struct GraphsSpy : LiveGraphs {
  void Attached() override { ++attached; }
  void PreviewSample(double, double raw) override {
    ++preview;
    lowRaw = std::min(lowRaw, raw);
    highRaw = std::max(highRaw, raw);
  }
  void PreviewHeartRate(int bpm) override { lastRate = bpm; ++rateTexts; }
  void PreviewAmplifiers(const MString& text) override { amplifiers = text.Utf8(); }
  // A clear empties the list, so recordTimes holds what the record view would show now, while
  // clears counts how often it started over.
  void RecordClear() override { ++clears; recordTimes.clear(); }
  void RecordSamples(const double* times, const double*, int count) override {
    recordTimes.insert(recordTimes.end(), times, times + count);
  }
  void Draw() override { ++draws; }
  int attached = 0, preview = 0, rateTexts = 0, lastRate = 0, clears = 0, draws = 0;
  double lowRaw = 1e9, highRaw = -1e9;
  std::string amplifiers;
  std::vector<double> recordTimes;
};

class DeviceLink : public ::testing::Test {
protected:
  void SetUp() override { ResetLog(); }
  // The simulation gets a pointer to the fixture's graphs, which outlive it because each test
  // keeps the simulation as a local. Rate and seed set the generated signal.
  std::unique_ptr<DeviceSimulation> Make(double rate = 70.0, std::uint64_t seed = 1) {
    SimulationSettings s;
    s.sensor.heartRate = rate;
    s.sensor.seed = seed;
    s.graphs = &graphs;
    return std::make_unique<DeviceSimulation>(s);
  }
  GraphsSpy graphs;
};

TEST_F(DeviceLink, ConnectsByItselfAndSamplesFlow) {
  auto sim = Make();
  EXPECT_EQ(graphs.attached, 1);
  // The test makes no connect call: the device watch on the system timer finds the unit within a
  // simulated second.
  ASSERT_TRUE(sim->RunUntil([&] { return sim->Transport().IsConnected(); }, 1.0));
  EXPECT_EQ(LogCount("DeviceArrival Tessaron"), 1);
  EXPECT_EQ(LogCount("Enumerate have found Tessaron"), 1);
  const double connected = sim->Elapsed();
  sim->Advance(10.0);
  EXPECT_GE(sim->Sensor().Executed(12), 1);
  DeviceAcquisition& a = sim->Acquisition();
  // 100 samples a second from the connection on, less what is still in flight.
  EXPECT_NEAR(static_cast<double>(a.SamplesDecoded()), (sim->Elapsed() - connected) * 100.0, 10.0);
  EXPECT_NEAR(a.LiveTime(), a.SamplesDecoded() * 0.01, 1e-6);
  EXPECT_EQ(graphs.preview, a.SamplesDecoded());
  EXPECT_GE(graphs.lowRaw, 0);
  EXPECT_LE(graphs.highRaw, 1023);
  // One draw per 20 ms gives 500 in 10 s, with two allowed for the edges.
  EXPECT_GE(graphs.draws, 10.0 / 0.02 - 2);
  EXPECT_EQ(a.CarrierLevel(), 400);
  EXPECT_EQ(a.HfAmp(), 120);
  // About 1000 samples, well below the 4096 at which the raw queue starts to drop.
  EXPECT_EQ(a.TakeRawSamples().size(), static_cast<size_t>(a.SamplesDecoded()));
  EXPECT_TRUE(a.TakeRawSamples().size() <= 3u);  // only what arrived in between
  EXPECT_GT(LogCount("In ComID = 6"), 100);
}

TEST_F(DeviceLink, TheGainSettlesAndTheHeartRateFollows) {
  struct Case {
    double rate;
    std::uint64_t seed;
  };
  for (const Case& c : {Case{70, 1}, Case{55, 7}, Case{110, 3}}) {
    auto sim = Make(c.rate, c.seed);
    // Checks fall between gain-control steps, which come on whole half seconds.
    sim->Advance(90.2);
    DeviceAcquisition& a = sim->Acquisition();
    std::vector<int> codes;
    // Taken after the settling time, so clipping at the start is not held against the control.
    const int clipped = sim->Sensor().ClippedSamples();
    // Throws away what the first 90 s left in the queue, so that the first span covers just the
    // 2.5 s that follow.
    a.TakeRawSamples();
    double spans = 0;
    for (int step = 0; step < 12; ++step) {  // 30 s more
      // 2.5 s is one full cycle of five half-second ticks, so each round sees one gain-control
      // step and about 250 samples.
      sim->Advance(2.5);
      codes.push_back(a.LfCode());
      // The checks come at least 0.2 s after a gain-control step, by which time the new code has
      // reached the unit.
      EXPECT_EQ(sim->Sensor().LfCode(), a.LfCode()) << c.rate;
      const std::vector<std::uint16_t> raw = a.TakeRawSamples();
      const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end());
      // The same scale as in the gain control: 1.2 is about 614 raw counts from lowest to highest.
      spans += (*hi - *lo) / 512.0;
    }
    // The control drives the peak-to-peak span towards 1.2.
    EXPECT_NEAR(spans / 12, 1.2, 0.2) << c.rate;
    const auto [low, high] = std::minmax_element(codes.begin(), codes.end());
    EXPECT_LE(*high - *low, 4) << c.rate;
    EXPECT_EQ(sim->Sensor().ClippedSamples(), clipped) << c.rate;
    EXPECT_EQ(a.LfAmp(), 255 - a.LfCode());
    EXPECT_NEAR(a.HeartRate(), sim->Sensor().GeneratedRate(), 0.08 * c.rate) << c.rate;
    EXPECT_NEAR(graphs.lastRate, a.HeartRate(), 1.0);
  }
  // rfind with position 0 can match only at the beginning, so this is a prefix test; the LF value
  // is left open.
  EXPECT_EQ(graphs.amplifiers.rfind("HFamp=120; LFamp=", 0), 0u) << graphs.amplifiers;
}

TEST_F(DeviceLink, AnOverdrivenUnitIsBroughtBackIntoRange) {
  SimulationSettings s;
  s.sensor.initialLfCode = 10;  // far too much gain: the signal clips
  DeviceSimulation sim(s);
  sim.Advance(60.0);
  // An unchanged count 30 s later shows that the clipping ended within the first minute.
  const int clipped = sim.Sensor().ClippedSamples();
  EXPECT_GT(clipped, 0);
  sim.Advance(30.0);
  EXPECT_EQ(sim.Sensor().ClippedSamples(), clipped);
  EXPECT_GT(sim.Acquisition().LfCode(), 100);
}

TEST_F(DeviceLink, TheCarrierOutOfRangeSetsTheLeastGain) {
  auto sim = Make();
  sim->Advance(30.0);
  sim->Sensor().SetCarrierLevel(520);
  // More than two whole cycles: the level is asked for at step 1 and used at step 5, so a single
  // cycle could end before the new value counts.
  sim->Advance(6.0);
  EXPECT_EQ(sim->Acquisition().CarrierLevel(), 520);
  EXPECT_EQ(sim->Acquisition().LfCode(), 254);
  EXPECT_EQ(sim->Sensor().LfCode(), 254);
}

TEST_F(DeviceLink, DamagedMessagesAreDroppedAndLogged) {
  auto sim = Make();
  sim->Advance(5.0);
  ResetLog();
  sim->Sensor().CorruptNextMessages(6);
  const long long before = sim->Acquisition().SamplesDecoded();
  sim->Advance(0.5);
  EXPECT_EQ(LogCount("Device->Host CRC Error"), 6);
  EXPECT_EQ(sim->Sensor().CorruptedMessages(), 6);
  // With the half second above this makes 2.5 s, or 250 samples; the tolerance of 20 covers the
  // six lost messages.
  sim->Advance(2.0);
  // The link goes on; what the damaged messages carried is lost, nothing else.
  EXPECT_NEAR(static_cast<double>(sim->Acquisition().SamplesDecoded() - before), 250.0, 20.0);
  EXPECT_GT(LogCount("Device->Host OK"), 100);
}

TEST_F(DeviceLink, FailingReportsAreRetriedAndLogged) {
  auto sim = Make();
  sim->Advance(3.0);
  ResetLog();
  sim->Sensor().FailNextReads(150);
  sim->Sensor().FailNextWrites(30);
  sim->Advance(1.0);
  // The 150 failed reads give one line, not one per failure; the 30 failed writes give none.
  EXPECT_EQ(LogCount("Fatal Error occured while requesting data from the device!"), 1);
  EXPECT_EQ(LogCount("Fatal Error occured while sending data to the device!"), 0);
  // Counted from after the failures: more than 150 of the 200 samples due in 2 s show that the
  // link works again.
  const long long before = sim->Acquisition().SamplesDecoded();
  sim->Advance(2.0);
  EXPECT_GT(sim->Acquisition().SamplesDecoded() - before, 150);
}

TEST_F(DeviceLink, RecordsWithStatusEntriesAndProperties) {
  TempRecord file;
  auto sim = Make();
  ASSERT_TRUE(sim->RunUntil([&] { return sim->Transport().IsConnected(); }, 1.0));
  RecordingWorkflow& rec = sim->Recording();
  ASSERT_TRUE(rec.NewFile(file.Path()));
  EXPECT_FALSE(rec.StartNeedsConfirmation());
  // Simulated time stands still between this line and Start, so the start property can be compared
  // for equality.
  const std::int64_t started = sim->WallTime();
  rec.Start();
  ASSERT_TRUE(sim->RunUntil([&] { return rec.RecordTime() >= 20.0; }, 30.0));
  const double recorded = rec.RecordTime();
  EXPECT_EQ(graphs.clears, 1);
  // False for the new file, true once something has been recorded into it.
  EXPECT_TRUE(rec.StartNeedsConfirmation());
  rec.Stop();
  EXPECT_EQ(rec.State(), kRecordingIdle);
  EXPECT_TRUE(rec.CurrentPath().Equals(file.Path()));

  const RecordContent c = ReadRecord(file.Path());
  // The record clock advances 0.01 s per sample, so 20 s must be 2000 stored values; the rounding
  // only removes the floating-point remainder.
  ASSERT_EQ(static_cast<double>(c.values.size()), std::round(recorded * 100.0));
  EXPECT_EQ(c.start, 0.0);
  // The end comes from the last mark, which can lie about 3 s behind the 20 s recorded, so 15
  // leaves room.
  EXPECT_GE(c.end, 15.0);  // a time mark every 3 s of wall time
  EXPECT_EQ(c.startProperty.ToInt64(), started);
  for (size_t i = 0; i < c.values.size(); ++i) {
    ASSERT_NEAR(c.times[i], i * 0.01, 1e-6);
    ASSERT_LT(std::fabs(c.values[i]), 1.0);
  }
  EXPECT_EQ(graphs.recordTimes.size(), c.values.size());
  // A status entry with a batch when 200 ms have passed: the filter hands out
  // its samples about once a second.
  EXPECT_GE(static_cast<double>(c.rates.size()), recorded * 0.8);
  EXPECT_LE(static_cast<double>(c.rates.size()), recorded * 5.0);
  for (size_t i = 1; i < c.rateTimes.size(); ++i) EXPECT_GT(c.rateTimes[i], c.rateTimes[i - 1]);
  EXPECT_NEAR(c.rates.back(), 70.0, 7.0);
}

// A disk that fills during the recording: the first failed write stops it,
// what reached the file reads back whole, and the user is told how much that
// is, in the event log too.
TEST_F(DeviceLink, AFullDiskStopsTheRecordingAndSaysHowMuchIsKept) {
  TempRecord file;
  auto sim = Make();
  ASSERT_TRUE(sim->RunUntil([&] { return sim->Transport().IsConnected(); }, 1.0));
  RecordingWorkflow& rec = sim->Recording();
  std::vector<std::string> told;
  rec.SetNotify([&told](const MString& text) { told.push_back(text.Utf8()); });
  ASSERT_TRUE(rec.NewFile(file.Path()));
  ASSERT_TRUE(rec.Start());
  rec.Record().Properties().Get(MString("PatName")) = MString(u"Смирнова");
  ASSERT_TRUE(rec.Record().SaveProperties());
  {
    FileSizeLimit limit(12000);  // about 40 s of record
    ASSERT_TRUE(limit.Ok());
    ASSERT_TRUE(sim->RunUntil([&] { return !rec.IsRecording(); }, 300.0));
    // Checked at once: the device link's lines soon push it out of the bounded log.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(LogCount(told[0]), 1);
    const long long recorded = sim->Acquisition().SamplesRecorded();
    sim->Advance(5.0);  // the link goes on; nothing more is written
    EXPECT_EQ(sim->Acquisition().SamplesRecorded(), recorded);
  }
  EXPECT_EQ(rec.State(), kRecordingIdle);
  EXPECT_FALSE(rec.Record().IsOpen());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], rec.Failure().Utf8());

  const RecordContent c = ReadRecord(file.Path());
  ASSERT_GT(c.values.size(), 2000u);
  for (size_t i = 0; i < c.values.size(); ++i) ASSERT_NEAR(c.times[i], i * 0.01, 1e-6);
  const long long kept = static_cast<long long>(c.values.size()) / 100;
  char expected[256];
  std::snprintf(expected, sizeof expected, "Запись остановлена: превышен допустимый размер файла. Сохранено 00:%02lld:%02lld.",
                kept / 60, kept % 60);
  EXPECT_EQ(told[0], expected);
  EXPECT_FALSE(c.startProperty.IsEmpty());
  PGFiles again;
  ASSERT_TRUE(again.Open(file.Path()));
  EXPECT_EQ(again.Properties().Get(MString("PatName")).Utf8(), "Смирнова");
  again.CloseWithoutSaving();
}

TEST_F(DeviceLink, AnUnplugInTheMiddleOfARecordingLeavesAValidRecord) {
  TempRecord file;
  auto sim = Make();
  ASSERT_TRUE(sim->RunUntil([&] { return sim->Transport().IsConnected(); }, 1.0));
  RecordingWorkflow& rec = sim->Recording();
  ASSERT_TRUE(rec.NewFile(file.Path()));
  rec.Start();
  sim->Advance(10.0);
  sim->Sensor().Unplug();
  sim->Advance(3.0);
  EXPECT_FALSE(sim->Transport().IsConnected());
  EXPECT_EQ(LogCount("DeviceUnplug Tessaron"), 1);
  EXPECT_EQ(rec.State(), kRecordingActive);  // the state stays
  // Read once the unplug has been noticed, so samples that were still on their way are already
  // counted.
  const double atUnplug = rec.RecordTime();
  sim->Advance(3.0);
  EXPECT_EQ(rec.RecordTime(), atUnplug);  // nothing arrives, nothing is written

  sim->Sensor().Replug();
  ASSERT_TRUE(sim->RunUntil([&] { return sim->Transport().IsConnected(); }, 1.0));
  sim->Advance(10.0);
  EXPECT_GT(rec.RecordTime(), atUnplug + 8.0);
  rec.Stop();

  const RecordContent c = ReadRecord(file.Path());
  ASSERT_EQ(static_cast<double>(c.values.size()), std::round(rec.RecordTime() * 100.0));
  // Sample times follow the sample count, not the wall clock, so the 6 s without a unit leave no
  // gap in them.
  for (size_t i = 0; i < c.values.size(); ++i) ASSERT_NEAR(c.times[i], i * 0.01, 1e-6);
  EXPECT_FALSE(c.startProperty.IsEmpty());
}

TEST_F(DeviceLink, APauseHoldsTheRecordClockAndResumesWithoutAGap) {
  TempRecord file;
  auto sim = Make();
  ASSERT_TRUE(sim->RunUntil([&] { return sim->Transport().IsConnected(); }, 1.0));
  RecordingWorkflow& rec = sim->Recording();
  ASSERT_TRUE(rec.NewFile(file.Path()));
  rec.Start();
  sim->Advance(5.0);
  // Pause is a toggle: the second call below resumes.
  rec.Pause();
  const double paused = rec.RecordTime();
  const size_t shown = graphs.recordTimes.size();
  sim->Advance(4.0);
  EXPECT_EQ(rec.RecordTime(), paused);
  EXPECT_EQ(graphs.recordTimes.size(), shown);
  rec.Pause();
  sim->Advance(5.0);
  // 5 s more, with 2 s allowed because the filter hands out its samples in batches about once a
  // second.
  EXPECT_GT(rec.RecordTime(), paused + 3.0);
  EXPECT_EQ(graphs.clears, 1);  // the record view goes on, it does not start over
  rec.Stop();
  const RecordContent c = ReadRecord(file.Path());
  ASSERT_EQ(static_cast<double>(c.values.size()), std::round(rec.RecordTime() * 100.0));
  for (size_t i = 0; i < c.values.size(); ++i) ASSERT_NEAR(c.times[i], i * 0.01, 1e-6);
}

TEST_F(DeviceLink, DisconnectSendsTheStopCommandFirst) {
  auto sim = Make();
  sim->Advance(2.0);
  ResetLog();
  sim->Disconnect();
  EXPECT_FALSE(sim->Transport().IsConnected());
  // Counted at the unit itself, so the command was not just queued but carried out before the link
  // closed.
  EXPECT_EQ(sim->Sensor().Executed(10), 1);
  EXPECT_EQ(LogCount("Device Tessaron disconnected"), 1);
}

TEST_F(DeviceLink, AProductStringDifferingInCaseIsNotTaken) {
  SimulationSettings s;
  s.sensor.product = u"TESSARON";
  DeviceSimulation sim(s);
  sim.Advance(3.0);
  EXPECT_FALSE(sim.Transport().IsConnected());
  // The arrival is logged although the unit is refused: the product string has to match exactly,
  // case included.
  EXPECT_EQ(LogCount("DeviceArrival TESSARON"), 1);
  EXPECT_EQ(sim.Acquisition().SamplesDecoded(), 0);
}

}  // namespace
