// A whole device link over a simulated sensor unit, wired the way the
// application wires it: the transport with its worker loop, the acquisition
// with its render (20 ms) and system (500 ms) timers, the record file and the
// recording workflow. Headless runs and end-to-end tests use it.
//
// Simulated time (realtime false): every clock is one manual clock, and the
// calling thread steps the transport's exchange loop and the timers in time
// order, so a run is deterministic and as fast as the machine allows.
// Real time: the transport's worker thread exchanges on the system clock, and
// Advance sleeps between the timer ticks on the calling thread (the GUI
// thread's part). One thread drives the object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Clock.h"
#include "device/DeviceAcquisition.h"
#include "device/MJvUSB.h"
#include "device/RecordingWorkflow.h"
#include "device/SimulatedSensor.h"
#include "storage/PGFiles.h"

struct SimulationSettings {
  SimulatedSensorSettings sensor;
  bool realtime = false;
  LiveGraphs* graphs = nullptr;  // fed like the live monitor; may be null
};

class DeviceSimulation {
public:
  static constexpr int kRenderMs = 20;
  static constexpr int kSystemMs = 500;

  explicit DeviceSimulation(const SimulationSettings& settings);
  // Detaches the acquisition and destroys the transport (stopping its worker);
  // a record still open is closed with its properties.
  ~DeviceSimulation();
  DeviceSimulation(const DeviceSimulation&) = delete;
  DeviceSimulation& operator=(const DeviceSimulation&) = delete;

  // Runs the link for `seconds`.
  void Advance(double seconds);
  // Runs until `done` holds (checked after every timer tick) or `limit`
  // seconds have passed; yields whether `done` held.
  bool RunUntil(const std::function<bool()>& done, double limit);
  // Seconds since the simulation was made.
  double Elapsed() const;
  // Seconds since 1970 on the simulation's wall clock.
  std::int64_t WallTime() const;

  // "Отключить" as the application runs it: command 10, 200 ms for the worker
  // to send it, disconnect.
  void Disconnect();

  bool Realtime() const { return realtime_; }
  MClock& Clock() { return *clock_; }
  SimulatedHidBackend& Backend() { return *backend_; }
  SimulatedSensor& Sensor() { return *sensor_; }
  MJvUSB& Transport() { return *transport_; }
  DeviceAcquisition& Acquisition() { return acquisition_; }
  RecordingWorkflow& Recording() { return recording_; }
  PGFiles& Record() { return record_; }

private:
  void StepTransport(int milliseconds);
  void RunTimersDue();

  bool realtime_;
  MManualClock manualClock_;
  MClock* clock_;
  double startMicro_;
  std::int64_t startWall_;
  std::shared_ptr<SimulatedHidBackend> backend_;
  std::shared_ptr<SimulatedSensor> sensor_;
  PGFiles record_;
  RecordingWorkflow recording_;
  DeviceAcquisition acquisition_;
  std::unique_ptr<MJvUSB> transport_;
  double nextRender_;
  double nextSystem_;
};
