// The device session: the one owner of the device link and of what records
// from it. It owns the one record file object (shared by the viewers, the text
// export and the automation objects, which hold references to it), the
// recording workflow over it, the acquisition and, while the link is open, the
// transport `MJvUSB` with its worker. The windows and the headless runs are
// views of it: they read it, give it commands, and hear after each tick.
//
// Timers: the session has none. Its owner calls RenderTick every kRenderMs and
// SystemTick every kSystemMs (the application's QTimers, a simulation's
// manual clock); the clock given at construction paces the acquisition.
//
// Threads: GUI thread only; the transport's worker exchanges on its own
// thread (or, without a worker, when the owner steps it).
//
// Failures: nothing here fails on its own. A unit that cannot be opened or an
// exchange that fails goes to the event log (the transport); a recording that
// cannot start or stops on a failed write is told through the workflow's
// notify hook and kept as its Failure().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "device/DeviceAcquisition.h"
#include "device/MJvUSB.h"
#include "device/RecordingWorkflow.h"
#include "storage/PGFiles.h"

class LiveGraphs;
class MClock;

class DeviceSession {
public:
  static constexpr int kRenderMs = 20;
  static constexpr int kSystemMs = 500;

  // `clock` paces the acquisition and must outlive the session; `wallClock`
  // (seconds since 1970, null: the system's) dates the records.
  DeviceSession(MClock& clock, std::function<std::int64_t()> wallClock);
  // A link still open is dropped without "Отключить" (its worker stopped); a
  // record still open is closed with its properties.
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // The link's start: the transport over `backend`, attached to the
  // acquisition, so that every connected unit gets its start command; the
  // acquisition feeds `graphs` (may be null; must outlive the link). A link
  // already open is dropped first, as at destruction.
  void OpenLink(std::shared_ptr<HidBackend> backend, const UsbTransportOptions& options, LiveGraphs* graphs);
  // The link's end: the acquisition detached, "Отключить" (command 10 and
  // `wait`, null: sleep), the transport destroyed. Nothing when none is open.
  void CloseLink(const UsbWait& wait);

  // The timer handlers; each lets the observer know when it has run.
  void RenderTick();
  void SystemTick();
  // What runs after every tick (the device window's recording line); null: nothing.
  void SetTicked(std::function<void()> ticked) { ticked_ = std::move(ticked); }

  MClock& Clock() const { return clock_; }
  // Null while no link is open.
  MJvUSB* Transport() const { return transport_.get(); }
  DeviceAcquisition& Acquisition() { return acquisition_; }
  RecordingWorkflow& Recording() { return recording_; }
  PGFiles& Record() { return record_; }

private:
  void DropLink();

  MClock& clock_;
  PGFiles record_;
  RecordingWorkflow recording_;
  DeviceAcquisition acquisition_;
  std::unique_ptr<MJvUSB> transport_;
  std::function<void()> ticked_;
};
