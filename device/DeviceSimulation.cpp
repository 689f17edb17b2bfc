#include "device/DeviceSimulation.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "device/DeviceCommands.h"

namespace {

// The simulated clock starts well away from 0, as a system tick count would.
constexpr double kManualStart = 1000.0 * 1e6;
constexpr int kStepMs = 5;  // the worker loop's idle wait

}  // namespace

DeviceSimulation::DeviceSimulation(const SimulationSettings& settings)
    : realtime_(settings.realtime), manualClock_(kManualStart),
      clock_(settings.realtime ? &SystemClock() : static_cast<MClock*>(&manualClock_)),
      startMicro_(clock_->Micro()), startWall_(static_cast<std::int64_t>(std::time(nullptr))),
      backend_(std::make_shared<SimulatedHidBackend>(*clock_)), record_([this] { return WallTime(); }),
      recording_(record_, [this] { return WallTime(); }), acquisition_(*clock_) {
  sensor_ = backend_->AddSensor(settings.sensor);
  UsbTransportOptions options;
  options.clock = clock_;
  options.startWorker = realtime_;
  if (!realtime_) {
    options.pause = [this](int ms) { manualClock_.Advance(ms * 1000.0); };
    options.sleep = [this](int ms) { manualClock_.Advance(ms * 1000.0); };
  }
  transport_ = std::make_unique<MJvUSB>(backend_, options);
  acquisition_.SetRecording(&recording_);
  acquisition_.Attach(transport_.get(), settings.graphs);
  const double now = clock_->Micro();
  nextRender_ = now + kRenderMs * 1000.0;
  nextSystem_ = now + kSystemMs * 1000.0;
}

DeviceSimulation::~DeviceSimulation() {
  acquisition_.Detach();
  transport_.reset();
  recording_.CloseRecord();
}

double DeviceSimulation::Elapsed() const { return (clock_->Micro() - startMicro_) / 1e6; }

std::int64_t DeviceSimulation::WallTime() const {
  if (realtime_) return static_cast<std::int64_t>(std::time(nullptr));
  return startWall_ + static_cast<std::int64_t>(Elapsed());
}

// Only the worker's part runs: the GUI thread is the one waiting.
void DeviceSimulation::StepTransport(int milliseconds) {
  if (realtime_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  for (int waited = 0; waited < milliseconds; waited += kStepMs) {
    manualClock_.Advance(kStepMs * 1000.0);
    transport_->Step();
  }
}

void DeviceSimulation::RunTimersDue() {
  const double now = clock_->Micro();
  // Whichever timer is due first fires first; a late timer fires once, as a
  // message loop coalesces timer messages.
  while (now >= nextRender_ || now >= nextSystem_) {
    if (nextRender_ <= nextSystem_) {
      acquisition_.RenderTimerTick();
      nextRender_ += kRenderMs * 1000.0;
      if (nextRender_ <= now) nextRender_ = now + kRenderMs * 1000.0;
    } else {
      acquisition_.SystemTimerTick();
      nextSystem_ += kSystemMs * 1000.0;
      if (nextSystem_ <= now) nextSystem_ = now + kSystemMs * 1000.0;
    }
  }
}

bool DeviceSimulation::RunUntil(const std::function<bool()>& done, double limit) {
  const double end = clock_->Micro() + limit * 1e6;
  for (;;) {
    if (done && done()) return true;
    if (clock_->Micro() >= end) return false;
    if (realtime_) {
      const double next = std::min(std::min(nextRender_, nextSystem_), end);
      const double wait = next - clock_->Micro();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(wait)));
    } else {
      manualClock_.Advance(kStepMs * 1000.0);
      transport_->Step();
    }
    RunTimersDue();
  }
}

void DeviceSimulation::Advance(double seconds) { RunUntil(nullptr, seconds); }

void DeviceSimulation::Disconnect() {
  DisconnectDevice(*transport_, [this](int ms) { StepTransport(ms); });
}
