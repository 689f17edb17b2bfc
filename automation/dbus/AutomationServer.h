// The automation objects on the D-Bus session bus: service org.quorin.Kavenor,
// /CoDevice (org.quorin.Kavenor.ICoDevice) and /CoRecord
// (org.quorin.Kavenor.ICoRecord), described by automation/kavenor-automation.xml.
// A call runs on the GUI thread, between the program's own events; a failing
// result becomes a D-Bus error named after it (org.quorin.Kavenor.Error.Fail,
// ..., org.quorin.Kavenor.Error.Recording with the reason as its text), arguments of the wrong type get org.freedesktop.DBus.Error.InvalidArgs
// and a caller of another user org.freedesktop.DBus.Error.AccessDenied.
// One program per session owns the service name; another one still runs, with
// its objects but without the name. GUI thread only; needs a QCoreApplication.
#pragma once

#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QString>

#include "automation/HResult.h"
#include "automation/TCoDeviceImpl.h"
#include "automation/TCoRecordImpl.h"

class PGFiles;
class CoBusObject;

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
  std::optional<QDBusConnection> bus_;
  bool registered_ = false;
  bool ownsName_ = false;
};
