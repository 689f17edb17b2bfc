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
    : realtime_(settings.realtime),
      manualClock_(kManualStart),
      clock_(settings.realtime ? &SystemClock() : static_cast<MClock*>(&manualClock_)),
      startMicro_(clock_->Micro()),
      startWall_(static_cast<std::int64_t>(std::time(nullptr))),
      backend_(std::make_shared<SimulatedHidBackend>(*clock_)),
      session_(*clock_, [this] { return WallTime(); }) {
  sensor_ = backend_->AddSensor(settings.sensor);
  UsbTransportOptions options;
  options.clock = clock_;
  options.startWorker = realtime_;
  if (!realtime_) {
    options.pause = [this](int ms) { manualClock_.Advance(ms * 1000.0); };
    options.sleep = [this](int ms) { manualClock_.Advance(ms * 1000.0); };
  }
  session_.OpenLink(backend_, options, settings.graphs);
  const double now = clock_->Micro();
  nextRender_ = now + DeviceSession::kRenderMs * 1000.0;
  nextSystem_ = now + DeviceSession::kSystemMs * 1000.0;
}

DeviceSimulation::~DeviceSimulation() = default;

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
    Transport().Step();
  }
}

void DeviceSimulation::RunTimersDue() {
  const double now = clock_->Micro();
  // Whichever timer is due first fires first; a late timer fires once, as a
  // message loop coalesces timer messages.
  while (now >= nextRender_ || now >= nextSystem_) {
    if (nextRender_ <= nextSystem_) {
      session_.RenderTick();
      nextRender_ += DeviceSession::kRenderMs * 1000.0;
      if (nextRender_ <= now) nextRender_ = now + DeviceSession::kRenderMs * 1000.0;
    } else {
      session_.SystemTick();
      nextSystem_ += DeviceSession::kSystemMs * 1000.0;
      if (nextSystem_ <= now) nextSystem_ = now + DeviceSession::kSystemMs * 1000.0;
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
      Transport().Step();
    }
    RunTimersDue();
  }
}

void DeviceSimulation::Advance(double seconds) { RunUntil(nullptr, seconds); }

void DeviceSimulation::Disconnect() {
  DisconnectDevice(Transport(), [this](int ms) { StepTransport(ms); });
}
