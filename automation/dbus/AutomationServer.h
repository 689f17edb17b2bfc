// The automation objects on the D-Bus session bus: service org.quorin.Kavenor,
// /CoDevice (org.quorin.Kavenor.ICoDevice) and /CoRecord
// (org.quorin.Kavenor.ICoRecord), described by automation/kavenor-automation.xml.
// A call runs on the GUI thread, between the program's own events; a failing
// result becomes a D-Bus error named after it (org.quorin.Kavenor.Error.Fail,
// ..., org.quorin.Kavenor.Error.Recording with the reason as its text), arguments of the wrong type get org.freedesktop.DBus.Error.InvalidArgs
// and a caller of another user org.freedesktop.DBus.Error.AccessDenied.
// One program per session owns the service name; a second start hands its
// record to it over /Instance (org.quorin.Kavenor.IInstance, HandOverToRunning)
// and ends. A program that still starts beside it (both started at once, or
// a running one without /Instance) runs with its objects but without the
// name. GUI thread only; needs a QCoreApplication.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QString>

#include "automation/HResult.h"
#include "automation/TCoDeviceImpl.h"
#include "automation/TCoRecordImpl.h"

class PGFiles;
class CoBusObject;

// What came of handing a start's record to the program already running.
enum class HandOver {
  kNoneRunning,  // nobody owns the name (or there is no bus): start
  kHandedOver,   // the running program shows the record (or came to the front)
  kNotOpened,    // it runs, but the file did not open as a record
  kRefused,      // it runs and refused (a recording goes on); the reason given
  kFailed,       // it did not answer as expected: start beside it
};

// The running program's side of a hand-over; null hooks do nothing.
struct InstanceHooks {
  // The record opened (as OpenFile does): show it in the viewer, to the front.
  std::function<void(const MString& path)> shown;
  // OpenFile refused it for `reason`: tell the user at the running window.
  std::function<void(const MString& path, const MString& reason)> refused;
  // A second start without a record: bring the window to the front.
  std::function<void()> activate;
};

enum class AutomationStart {
  kServing,    // objects registered, service name owned
  kNameTaken,  // objects registered; another program owns the name
  kNoBus,      // no session bus: nothing published
};

class AutomationServer {
public:
  static constexpr const char* kService = "org.quorin.Kavenor";
  static constexpr const char* kDevicePath = "/CoDevice";
  static constexpr const char* kRecordPath = "/CoRecord";
  static constexpr const char* kDeviceInterface = "org.quorin.Kavenor.ICoDevice";
  static constexpr const char* kRecordInterface = "org.quorin.Kavenor.ICoRecord";
  static constexpr const char* kInstancePath = "/Instance";
  static constexpr const char* kInstanceInterface = "org.quorin.Kavenor.IInstance";
  // How long a second start waits for the running program's answer.
  static constexpr int kHandOverTimeoutMs = 10000;

  // `record` (the program's one record object) and the link's acquisition
  // must outlive the server.
  AutomationServer(CoDeviceLink device, PGFiles& record);
  // Withdraws the objects and gives the name back.
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Publishes both objects on `bus`, then asks for the service name (without
  // queueing for it). Logs what came of it. Once only.
  AutomationStart Start(const QDBusConnection& bus);

  void SetInstanceHooks(InstanceHooks hooks) { instance_ = std::move(hooks); }

  // The second start's side: when another program owns the service name on
  // `bus`, asks it to show `path` (an absolute record path; empty: only to
  // come to the front). `message` gets the reason of a refusal or a failure.
  static HandOver HandOverToRunning(const QDBusConnection& bus, const QString& path, QString* message);

  TCoDeviceImpl& Device() { return device_; }
  TCoRecordImpl& Record() { return record_; }

  // The D-Bus error name of a failing result: org.quorin.Kavenor.Error.Fail, ...
  static QString ErrorName(HRESULT result);
  // The introspection data of one interface, annotations included; empty for
  // an unknown name.
  static QString InterfaceXml(const QString& interfaceName);

private:
  TCoDeviceImpl device_;
  TCoRecordImpl record_;
  std::unique_ptr<CoBusObject> deviceObject_;
  std::unique_ptr<CoBusObject> recordObject_;
  std::unique_ptr<CoBusObject> instanceObject_;
  InstanceHooks instance_;
  std::optional<QDBusConnection> bus_;
  bool registered_ = false;
  bool ownsName_ = false;
};
