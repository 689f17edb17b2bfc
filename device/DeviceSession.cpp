#include "device/DeviceSession.h"

#include "device/DeviceCommands.h"

DeviceSession::DeviceSession(MClock& clock, std::function<std::int64_t()> wallClock)
    : clock_(clock), record_(wallClock), recording_(record_, wallClock), acquisition_(clock) {
  acquisition_.SetRecording(&recording_);
}

DeviceSession::~DeviceSession() {
  DropLink();
  recording_.CloseRecord();
}

void DeviceSession::OpenLink(std::shared_ptr<HidBackend> backend, const UsbTransportOptions& options,
                             LiveGraphs* graphs) {
  DropLink();
  transport_ = std::make_unique<MJvUSB>(std::move(backend), options);
  acquisition_.Attach(transport_.get(), graphs);
}

void DeviceSession::CloseLink(const UsbWait& wait) {
  acquisition_.Detach();
  // Still reachable during the wait: a manual owner steps its exchange then.
  if (transport_) DisconnectDevice(*transport_, wait);
  DropLink();
}

// The acquisition lets go first: the transport's connection hook must not
// call into it while the transport goes.
void DeviceSession::DropLink() {
  acquisition_.Detach();
  transport_.reset();  // stops the worker thread
}

void DeviceSession::RenderTick() {
  acquisition_.RenderTimerTick();
  if (ticked_) ticked_();
}

void DeviceSession::SystemTick() {
  acquisition_.SystemTimerTick();
  if (ticked_) ticked_();
}
