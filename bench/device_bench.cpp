// The device link's cost: one transport exchange, one render tick that
// processes a full samples message, and one second of the live stream end to
// end (simulated unit, transport, acquisition, recording). The goal is that
// acquiring and recording the live stream costs under 1 % of one core, that is
// under 10 ms per second of stream.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "core/Clock.h"
#include "core/EventLog.h"
#include "device/DeviceAcquisition.h"
#include "device/DeviceProtocol.h"
#include "device/DeviceSimulation.h"
#include "device/MJvUSB.h"
#include "device/UsbProtocol.h"

namespace {

// A unit that always answers with the same report.
class ReplayDevice : public HidDevice {
public:
  explicit ReplayDevice(std::vector<std::uint8_t> report) : HidDevice(Identity()), report_(std::move(report)) {}
  static HidDeviceInfo Identity() {
    HidDeviceInfo info;
    info.path = "bench";
    info.vendorId = kSensorVendorId;
    info.productId = kSensorProductId;
    info.manufacturer = kSensorManufacturer;
    info.product = kSensorProduct;
    return info;
  }
  int FeatureReportLength() override { return static_cast<int>(report_.size()); }
  bool GetFeature(std::uint8_t* buffer, int length) override {
    for (int i = 0; i < length; ++i) buffer[i] = report_[static_cast<size_t>(i)];
    return true;
  }
  bool SetFeature(const std::uint8_t*, int) override { return true; }
  bool IsGone() override { return false; }

private:
  std::vector<std::uint8_t> report_;
};

class ReplayBackend : public HidBackend {
public:
  explicit ReplayBackend(std::vector<std::uint8_t> report) : report_(std::move(report)) {}
  std::vector<HidDeviceInfo> Enumerate() override { return {ReplayDevice::Identity()}; }
  std::uint64_t ListStamp() override { return 1; }

protected:
  std::unique_ptr<HidDevice> OpenDevice(const HidDeviceInfo&, HidOpenError&) override {
    return std::make_unique<ReplayDevice>(report_);
  }

private:
  std::vector<std::uint8_t> report_;
};

// A 65-byte report holding one samples message as long as it fits: 59 samples.
std::vector<std::uint8_t> FullSamplesReport() {
  std::vector<std::uint8_t> data = {0x00, 0x02};
  for (int i = 0; i < 58; ++i) data.push_back(static_cast<std::uint8_t>((i % 7) - 3));
  std::vector<std::uint8_t> r(65, 0);
  r[1] = static_cast<std::uint8_t>(1 + 3 + data.size());
  r[2] = UsbChecksum(kMsgSamples, static_cast<std::uint8_t>(data.size()), data.data());
  r[3] = kMsgSamples;
  r[4] = static_cast<std::uint8_t>(data.size());
  for (size_t i = 0; i < data.size(); ++i) r[5 + i] = data[i];
  return r;
}

struct Link {
  MManualClock clock{1e9};
  std::unique_ptr<MJvUSB> usb;
  Link() {
    UsbTransportOptions o;
    o.clock = &clock;
    o.startWorker = false;
    o.pause = [](int) {};
    o.sleep = [](int) {};
    usb = std::make_unique<MJvUSB>(std::make_shared<ReplayBackend>(FullSamplesReport()), o);
    usb->Enumerate();
  }
  // One read tick: the report arrives and its message is queued.
  void Read() {
    clock.Advance(20000.0);  // skips the write turn
    usb->Step();
  }
};

void BM_TransportExchange(benchmark::State& state) {
  Link link;
  const UsbCmd* m = nullptr;
  for (auto _ : state) {
    link.usb->QueueCommand(kCmdSamples, 0, nullptr);
    link.clock.Advance(10000.0);
    link.usb->Step();  // alternately a read of a full report and a write of one command
    while ((m = link.usb->PeekReceived()) != nullptr) link.usb->RemoveReceived(m);
  }
}
BENCHMARK(BM_TransportExchange);

void BM_RenderTickFullSamplesMessage(benchmark::State& state) {
  Link link;
  DeviceAcquisition acquisition(link.clock);
  acquisition.Attach(link.usb.get(), nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    link.Read();
    acquisition.TakeRawSamples();
    state.ResumeTiming();
    acquisition.RenderTimerTick();
  }
  state.SetItemsProcessed(state.iterations() * 59);
}
BENCHMARK(BM_RenderTickFullSamplesMessage);

// One second of stream as the application runs it: 100 exchanges, 50 render
// ticks, 2 system ticks, recording into a record file. The simulated unit's
// own work (generating and packing the wave) is included, so this is an upper
// bound for the host's share.
void BM_LiveSecondRecording(benchmark::State& state) {
  char name[] = "/tmp/kavenor-bench-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  SimulationSettings settings;
  DeviceSimulation sim(settings);
  sim.Advance(2.0);
  sim.Recording().NewFile(MString::FromUtf8(name));
  sim.Recording().Start();
  sim.Advance(5.0);
  for (auto _ : state) sim.Advance(1.0);
  sim.Recording().Stop();
  std::remove(name);
  // Seconds of work per second of stream, in percent of one core.
  state.counters["core_percent"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveSecondRecording)->Unit(benchmark::kMillisecond);

}  // namespace
