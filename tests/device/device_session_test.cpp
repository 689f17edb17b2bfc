// The device session as its owners drive it: a manual clock, the transport
// stepped on the test's thread, the two ticks called when they are due.
#include "device/DeviceSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/Clock.h"
#include "device/LiveGraphs.h"
#include "device/SimulatedSensor.h"
#include "device/log_capture.h"
#include "support/TempDir.h"

namespace {

constexpr int kStepMs = 5;  // the worker loop's idle wait

struct GraphsSpy : LiveGraphs {
  void Attached() override { ++attached; }
  void RecordSamples(const double*, const double*, int count) override { recorded += count; }
  int attached = 0;
  long long recorded = 0;
};

class Session : public ::testing::Test {
protected:
  void SetUp() override {
    ResetLog();
    sensor = backend->AddSensor(SimulatedSensorSettings());
    session->SetTicked([this] { ++ticks; });
  }

  void Open() {
    UsbTransportOptions options;
    options.clock = &clock;
    options.startWorker = false;
    options.pause = [this](int ms) { clock.Advance(ms * 1000.0); };
    options.sleep = [this](int ms) { clock.Advance(ms * 1000.0); };
    session->OpenLink(backend, options, &graphs);
  }

  // What the worker does while the GUI thread waits.
  void Step(int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += kStepMs) {
      clock.Advance(kStepMs * 1000.0);
      if (MJvUSB* usb = session->Transport()) usb->Step();
    }
  }

  // The owner's timers on the manual clock.
  void Run(double seconds) {
    for (int ms = 0; ms < seconds * 1000.0; ms += kStepMs) {
      Step(kStepMs);
      elapsedMs += kStepMs;
      if (elapsedMs % DeviceSession::kRenderMs == 0) session->RenderTick();
      if (elapsedMs % DeviceSession::kSystemMs == 0) session->SystemTick();
    }
  }

  MManualClock clock{1000.0 * 1e6};
  std::int64_t wall = 1700000000;
  std::shared_ptr<SimulatedHidBackend> backend = std::make_shared<SimulatedHidBackend>(clock);
  std::shared_ptr<SimulatedSensor> sensor;
  GraphsSpy graphs;
  recfixture::TempDir dir;
  std::unique_ptr<DeviceSession> session = std::make_unique<DeviceSession>(clock, [this] { return wall; });
  long long elapsedMs = 0;
  int ticks = 0;
};

TEST_F(Session, WithoutALinkTheTicksDoNothingButAreHeard) {
  EXPECT_EQ(session->Transport(), nullptr);
  session->CloseLink([](int) { FAIL() << "no link to wait for"; });
  Run(1.0);
  EXPECT_EQ(ticks, 1000 / DeviceSession::kRenderMs + 1000 / DeviceSession::kSystemMs);
  EXPECT_EQ(session->Acquisition().SamplesDecoded(), 0);
  EXPECT_EQ(graphs.attached, 0);
  EXPECT_EQ(sensor->Executed(12), 0);
}

TEST_F(Session, TheLinkConnectsFeedsTheGraphsAndClosesWithTheStopCommand) {
  Open();
  ASSERT_NE(session->Transport(), nullptr);
  EXPECT_EQ(graphs.attached, 1);
  Run(3.0);
  ASSERT_TRUE(session->Transport()->IsConnected());
  EXPECT_GE(sensor->Executed(12), 1);
  EXPECT_GT(session->Acquisition().SamplesDecoded(), 200);

  int waited = 0;
  session->CloseLink([&](int ms) {
    waited += ms;
    Step(ms);  // the transport is still there to send command 10
  });
  EXPECT_EQ(waited, 200);
  EXPECT_EQ(sensor->Executed(10), 1);
  EXPECT_EQ(session->Transport(), nullptr);
  const long long decoded = session->Acquisition().SamplesDecoded();
  Run(1.0);
  EXPECT_EQ(session->Acquisition().SamplesDecoded(), decoded);
}

// "Новая", "Начать", "Пауза" twice and "Стоп" through the session's workflow:
// the acquisition writes into the one record object the session owns.
TEST_F(Session, RecordsPausesAndStopsIntoTheRecordItOwns) {
  Open();
  Run(2.0);
  const MString path = MString::FromUtf8(dir.File("s.pwv"));
  RecordingWorkflow& recording = session->Recording();
  EXPECT_EQ(&recording.Record(), &session->Record());
  ASSERT_TRUE(recording.NewFile(path));
  ASSERT_TRUE(recording.Start());
  EXPECT_TRUE(session->Record().IsWritable());
  Run(4.0);
  recording.Pause();
  const double paused = recording.RecordTime();
  EXPECT_GT(paused, 2.0);
  Run(2.0);
  EXPECT_EQ(recording.RecordTime(), paused);
  recording.Pause();
  Run(3.0);
  EXPECT_GT(recording.RecordTime(), paused + 1.0);
  recording.Stop();
  EXPECT_EQ(recording.State(), kRecordingIdle);
  EXPECT_FALSE(session->Record().IsOpen());

  const long long recorded = session->Acquisition().SamplesRecorded();
  EXPECT_EQ(static_cast<double>(recorded), std::round(recording.RecordTime() * 100.0));
  EXPECT_EQ(graphs.recorded, recorded);
  PGFiles file;
  ASSERT_TRUE(file.Open(path));
  double v[256], t[256];
  long long read = 0;
  for (int n; (n = file.ReadSamples(v, t, 256)) > 0;) read += n;
  EXPECT_EQ(read, recorded);
  EXPECT_EQ(file.Properties().Get(MString("RecordStartT")).ToInt64(), wall);
}

// The session goes with its link open and a recording under way, as at the
// end of the program: what was recorded is in the file, with its properties.
TEST_F(Session, ItsEndClosesARecordStillOpen) {
  Open();
  Run(2.0);
  const MString path = MString::FromUtf8(dir.File("end.pwv"));
  ASSERT_TRUE(session->Recording().NewFile(path));
  ASSERT_TRUE(session->Recording().Start());
  session->Record().Properties().Get(MString("PatName")) = MString(u"Орлова");
  Run(3.0);
  const long long recorded = session->Acquisition().SamplesRecorded();
  ASSERT_GT(recorded, 100);
  session.reset();

  EXPECT_EQ(sensor->Executed(10), 0);  // dropped, not disconnected
  PGFiles file;
  ASSERT_TRUE(file.Open(path));
  double v[256], t[256];
  long long read = 0;
  for (int n; (n = file.ReadSamples(v, t, 256)) > 0;) read += n;
  EXPECT_EQ(read, recorded);
  EXPECT_EQ(file.Properties().Get(MString("PatName")).Utf8(), "Орлова");
}

}  // namespace
