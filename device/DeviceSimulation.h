// The device session on a simulated sensor unit: the same owner of the
// transport, the acquisition, the record file and the recording workflow that
// the application runs, with its render (20 ms) and system (500 ms) ticks
// driven here. Headless runs and end-to-end tests use it.
//
// Simulated time (realtime false): every clock is one manual clock, and the
// calling thread steps the transport's exchange loop and the ticks in time
// order, so a run is deterministic and as fast as the machine allows.
// Real time: the transport's worker thread exchanges on the system clock, and
// Advance sleeps between the ticks on the calling thread (the GUI thread's
// part). One thread drives the object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Clock.h"
#include "device/DeviceSession.h"
#include "device/SimulatedSensor.h"

struct SimulationSettings {
  SimulatedSensorSettings sensor;
  bool realtime = false;
  LiveGraphs* graphs = nullptr;  // fed like the live monitor; may be null
};

class DeviceSimulation {
public:
  explicit DeviceSimulation(const SimulationSettings& settings);
  // As the session's end: the transport destroyed (its worker stopped), a
  // record still open closed with its properties.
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

  SimulatedSensor& Sensor() { return *sensor_; }
  // The link stays open for the simulation's whole life.
  MJvUSB& Transport() { return *session_.Transport(); }
  DeviceAcquisition& Acquisition() { return session_.Acquisition(); }
  RecordingWorkflow& Recording() { return session_.Recording(); }
  PGFiles& Record() { return session_.Record(); }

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
  DeviceSession session_;
  double nextRender_;
  double nextSystem_;
};
