// The transport to the sensor unit: finds the unit among the HID devices, checks
// it out and runs a worker thread that exchanges one feature report at least
// 10 ms apart, reads and writes alternating. Commands wait in the outgoing queue
// and are sent with every written report until the unit acknowledges them
// (message 2; message 3 asks for another round); messages read from the unit
// are checked and queued for the acquisition. Exchanges run only while credit
// is left: a tick costs one, a received message adds two, queuing a command
// resets it to two. Every exchange and its errors go to the event log.
//
// Threads: everything but the exchange belongs to the GUI thread (the device
// list events included). The guard covers both queues and every exchange; the
// GUI thread may peek the oldest message without it. The worker's state is
// shared with its thread, so a worker that has to be abandoned at destruction
// never touches freed memory. Without a worker (options.startWorker false) the
// owner drives the exchange with Step(), on the clock it passed in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MString.h"
#include "device/HidBackend.h"
#include "device/threads/ThreadManager.h"

class MClock;
struct UsbLink;

// One message slot, either direction. A fresh slot holds checksum 0, id 1,
// length 0, sent 1 and no data.
struct UsbCmd {
  std::uint8_t checksum = 0;
  std::uint8_t id = 1;
  std::uint8_t length = 0;
  std::uint8_t sent = 1;               // outgoing: put into a written report
  std::vector<std::uint8_t> data;      // `length` bytes owned by the slot
};

// The event-log line for a unit that could not be opened: what failed and what
// the user can do about it (the udev rule when access was refused).
MString OpenFailureText(const HidDeviceInfo& info, const HidOpenError& error);

// A wait of some milliseconds.
using UsbWait = std::function<void(int milliseconds)>;

struct UsbTransportOptions {
  MClock* clock = nullptr;  // paces the exchange; null: the system clock. Must outlive the worker.
  bool startWorker = true;  // false: nothing is exchanged unless the owner calls Step()
  UsbWait pause;            // the worker's waits (5 ms idle, 10 ms after a failed write); null: sleep
  UsbWait sleep;            // Disconnect's settling wait (100 ms, GUI thread); null: sleep
};

class MJvUSB {
public:
  static constexpr int kSlots = 1024;
  static constexpr int kTickMs = 10;
  static constexpr int kMaxAttempts = 100;

  explicit MJvUSB(std::shared_ptr<HidBackend> backend, const UsbTransportOptions& options = UsbTransportOptions());
  // Silences the device events, disconnects and stops the worker.
  ~MJvUSB();
  MJvUSB(const MJvUSB&) = delete;
  MJvUSB& operator=(const MJvUSB&) = delete;

  bool IsConnected() const;

  // Checks the current unit in and connects the last matching device found
  // (calling onConnected for each one checked out).
  void Enumerate();
  // Logs and checks the unit in when connected, then waits 100 ms.
  void Disconnect();
  // Called on the GUI thread whenever a unit has been checked out.
  void SetOnConnected(std::function<void()> onConnected);

  // Watches the device list (the hot-plug notification of this platform):
  // unplugged devices raise the unplug event, new ones the arrival event, which
  // connects a unit when none is connected. Cheap when nothing changed; the
  // owner calls it periodically on the GUI thread.
  void PollDevices();

  // Queues a command (a copy of `length` data bytes). False when the queue is
  // full or data is missing for a positive length. Either way credit becomes 2.
  bool QueueCommand(std::uint8_t id, std::uint8_t length, const std::uint8_t* data);
  // The oldest received message, or null. Valid until RemoveReceived.
  const UsbCmd* PeekReceived() const;
  // Removes a slot returned by PeekReceived; later messages move down.
  void RemoveReceived(const UsbCmd* slot);

  int IncomingCount() const;
  int OutgoingCount() const;
  int Credit() const;
  // Copies of the queued commands, oldest first (for inspection).
  std::vector<UsbCmd> OutgoingCommands() const;

  // One tick of the exchange loop when 10 ms have passed since the last one:
  // true when the tick ran. Only without a worker thread; false otherwise.
  bool Step();

private:
  void OnEnumerate(const HidDeviceInfo& info);
  void OnUnplug(const HidDeviceInfo& info);
  void OnArrival(const HidDeviceInfo& info);

  ThreadManager threads_;
  std::shared_ptr<UsbLink> link_;
  bool worker_ = false;
  UsbWait sleep_;
  std::function<void()> onConnected_;
  std::vector<HidDeviceInfo> known_;
  std::vector<std::string> openFailures_;  // units whose failed open is logged already
  std::uint64_t stamp_ = 0;
  bool haveStamp_ = false;
};
