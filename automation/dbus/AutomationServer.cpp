#include "automation/dbus/AutomationServer.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QList>
#include <QMetaObject>
#include <QThread>
#include <QVariant>

#include "AutomationXml.h"
#include "automation/CoArguments.h"
#include "core/EventLog.h"
#include "core/qt/QtText.h"

namespace {

// A 32-bit real as a D-Bus double that prints as the real does (1.23, not
// 1.2300000190734863): its shortest decimal form, read back as a double.
// Read back with from_chars, as it was written: strtod follows the program's
// locale, and under a decimal comma (ru_RU) it would stop at the point.
double WireReal(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value);
  if (end.ec != std::errc()) return static_cast<double>(value);
  double wide = 0.0;
  if (std::from_chars(text, end.ptr, wide).ec != std::errc()) return static_cast<double>(value);
  return wide;
}

QVariant WireArray(const std::vector<std::int32_t>& values) {
  QList<int> list(values.begin(), values.end());
  return QVariant::fromValue(list);
}

QString ErrorText(HRESULT result) {
  return QStringLiteral("HRESULT 0x%1").arg(static_cast<std::uint32_t>(result), 8, 16, QLatin1Char('0'));
}

}  // namespace

// One automation object on the bus: checks each call's interface, signature
// and caller, runs it on the GUI thread and answers with the result or the
// error of its HRESULT.
class CoBusObject : public QDBusVirtualObject {
public:
  using In = QList<QVariant>;
  using Out = QList<QVariant>;
  struct Method {
    QString signature;  // of the arguments
    std::function<HRESULT(const In&, Out*)> run;
  };

  // `errorText` gives the text of a failing result that has one of its own
  // (empty: the result's number).
  CoBusObject(QString interfaceName, std::map<QString, Method> methods,
              std::function<QString(HRESULT)> errorText = nullptr)
      : interface_(std::move(interfaceName)), methods_(std::move(methods)), errorText_(std::move(errorText)) {}

  QString introspect(const QString&) const override { return AutomationServer::InterfaceXml(interface_); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString iface = message.interface();
    // The interfaces have no properties; generic bus browsers ask for them all.
    if (iface == QLatin1String("org.freedesktop.DBus.Properties") && message.member() == QLatin1String("GetAll") &&
        message.arguments().value(0).toString() == interface_) {
      connection.send(message.createReply(QVariant::fromValue(QVariantMap())));
      return true;
    }
    // Introspection, other property calls and the like are the bus library's.
    if (!iface.isEmpty() && iface != interface_) return false;
    if (iface.isEmpty() && methods_.find(message.member()) == methods_.end()) return false;
    if (QThread::currentThread() == thread()) {
      Dispatch(message, connection);
    } else {
      QMetaObject::invokeMethod(
          this, [this, message, connection] { Dispatch(message, connection); }, Qt::QueuedConnection);
    }
    return true;
  }

private:
  static constexpr size_t kTrustedNames = 256;

  // The session bus admits the user's own programs; a bus that lets others in
  // still does not let them drive the sensor or open files.
  bool CallerTrusted(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString sender = message.service();
    const auto known = trusted_.find(sender);
    if (known != trusted_.end()) return known->second;
    bool trusted = false;
    if (QDBusConnectionInterface* bus = connection.interface()) {
      const QDBusReply<uint> uid = bus->serviceUid(sender);
      trusted = uid.isValid() && uid.value() == static_cast<uint>(::getuid());
    }
    // Unique names are never reused on a bus; the memory of them stays small
    // however many short-lived clients come and go.
    if (sender.startsWith(QLatin1Char(':'))) {
      if (trusted_.size() >= kTrustedNames) trusted_.clear();
      trusted_[sender] = trusted;
    }
    return trusted;
  }

  void Dispatch(const QDBusMessage& message, QDBusConnection connection) {
    const auto method = methods_.find(message.member());
    if (method == methods_.end()) {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                QStringLiteral("No method %1 in %2").arg(message.member(), interface_)));
      return;
    }
    if (message.signature() != method->second.signature) {
      connection.send(message.createErrorReply(
          QDBusError::InvalidArgs, QStringLiteral("%1 takes arguments \"%2\", not \"%3\"")
                                       .arg(message.member(), method->second.signature, message.signature())));
      return;
    }
    if (!CallerTrusted(message, connection)) {
      connection.send(message.createErrorReply(QDBusError::AccessDenied,
                                                QStringLiteral("Kavenor serves only its own user's programs")));
      return;
    }
    Out out;
    const HRESULT result = method->second.run(message.arguments(), &out);
    if (Succeeded(result)) {
      connection.send(message.createReply(out));
      return;
    }
    QString text = errorText_ ? errorText_(result) : QString();
    if (text.isEmpty()) text = ErrorText(result);
    connection.send(message.createErrorReply(AutomationServer::ErrorName(result), text));
  }

  QString interface_;
  std::map<QString, Method> methods_;
  std::function<QString(HRESULT)> errorText_;
  std::map<QString, bool> trusted_;
};

namespace {

using Method = CoBusObject::Method;
using In = CoBusObject::In;
using Out = CoBusObject::Out;

// Methods without arguments whose one out value comes from `get`.
template <typename Object, typename T>
Method IntGetter(Object& object, HRESULT (Object::*get)(T*)) {
  return {QString(), [&object, get](const In&, Out* out) {
            T value{};
            const HRESULT result = (object.*get)(&value);
            if (Succeeded(result)) out->append(QVariant::fromValue(static_cast<int>(value)));
            return result;
          }};
}

template <typename Object>
Method RealGetter(Object& object, HRESULT (Object::*get)(float*)) {
  return {QString(), [&object, get](const In&, Out* out) {
            float value = 0.0f;
            const HRESULT result = (object.*get)(&value);
            if (Succeeded(result)) out->append(QVariant::fromValue(WireReal(value)));
            return result;
          }};
}

std::map<QString, Method> DeviceMethods(TCoDeviceImpl& d) {
  std::map<QString, Method> m;
  m[QStringLiteral("IsConnected")] = IntGetter(d, &TCoDeviceImpl::IsConnected);
  m[QStringLiteral("Connect")] = IntGetter(d, &TCoDeviceImpl::Connect);
  m[QStringLiteral("Disconnect")] = {QString(), [&d](const In&, Out*) { return d.Disconnect(); }};
  m[QStringLiteral("GetRawData")] = {QString(), [&d](const In&, Out* out) {
                                       std::vector<std::int32_t> data;
                                       const HRESULT result = d.GetRawData(&data);
                                       if (Succeeded(result)) out->append(WireArray(data));
                                       return result;
                                     }};
  m[QStringLiteral("GetHeartRate")] = RealGetter(d, &TCoDeviceImpl::GetHeartRate);
  m[QStringLiteral("GetDcOffset")] = IntGetter(d, &TCoDeviceImpl::GetDcOffset);
  m[QStringLiteral("GetHfAmp")] = IntGetter(d, &TCoDeviceImpl::GetHfAmp);
  m[QStringLiteral("GetLfAmp")] = IntGetter(d, &TCoDeviceImpl::GetLfAmp);
  return m;
}

// A client's record name, the first argument, as the record object takes it;
// false for one it refuses.
bool RecordName(const In& in, MString* name) {
  const QString text = in.value(0).toString();
  return coarguments::DecodeRecordName(reinterpret_cast<const char16_t*>(text.utf16()),
                                       static_cast<std::size_t>(text.size()), name);
}

std::map<QString, Method> RecordMethods(TCoRecordImpl& r) {
  std::map<QString, Method> m;
  m[QStringLiteral("OpenFile")] = {QStringLiteral("s"), [&r](const In& in, Out* out) {
                                     MString name;
                                     if (!RecordName(in, &name)) return E_INVALIDARG;
                                     std::int32_t ok = 0;
                                     const HRESULT result = r.OpenFile(name, &ok);
                                     if (Succeeded(result)) out->append(QVariant::fromValue(static_cast<int>(ok)));
                                     return result;
                                   }};
  m[QStringLiteral("GetLength")] = RealGetter(r, &TCoRecordImpl::GetLength);
  m[QStringLiteral("GoToPos")] = {QStringLiteral("d"), [&r](const In& in, Out* out) {
                                    float wanted = 0.0f;
                                    if (!coarguments::DecodePosition(in.value(0).toDouble(), &wanted)) return E_INVALIDARG;
                                    float reached = 0.0f;
                                    const HRESULT result = r.GoToPos(wanted, &reached);
                                    if (Succeeded(result)) out->append(QVariant::fromValue(WireReal(reached)));
                                    return result;
                                  }};
  m[QStringLiteral("GetPos")] = RealGetter(r, &TCoRecordImpl::GetPos);
  m[QStringLiteral("ReadSamples")] = {QStringLiteral("i"), [&r](const In& in, Out* out) {
                                        std::vector<std::int32_t> data;
                                        const HRESULT result = r.ReadSamples(in.value(0).toInt(), &data);
                                        if (Succeeded(result)) out->append(WireArray(data));
                                        return result;
                                      }};
  m[QStringLiteral("GetHeartRate")] = RealGetter(r, &TCoRecordImpl::GetHeartRate);
  return m;
}

}  // namespace

AutomationServer::AutomationServer(CoDeviceLink device, PGFiles& record)
    : device_(std::move(device)), record_(record) {
  deviceObject_ = std::make_unique<CoBusObject>(
      QString::fromLatin1(kDeviceInterface), DeviceMethods(device_), [this](HRESULT result) {
        return result == DISP_E_EXCEPTION ? QString::fromStdString(device_.ErrorDescription()) : QString();
      });
  recordObject_ = std::make_unique<CoBusObject>(
      QString::fromLatin1(kRecordInterface), RecordMethods(record_), [this](HRESULT result) {
        return result == KAVENOR_E_RECORDING ? ToQString(record_.ErrorDescription()) : QString();
      });
  // A second start's record is opened exactly as a client's, refusals
  // included, and then shown to the user.
  std::map<QString, Method> instance;
  instance[QStringLiteral("ShowRecord")] = {
      QStringLiteral("s"), [this](const In& in, Out* out) {
        MString name;
        if (!RecordName(in, &name)) return E_INVALIDARG;
        std::int32_t ok = 0;
        const HRESULT result = record_.OpenFile(name, &ok);
        if (result == KAVENOR_E_RECORDING && instance_.refused) instance_.refused(name, record_.ErrorDescription());
        if (Succeeded(result)) {
          if (ok != 0 && instance_.shown) instance_.shown(name);
          out->append(QVariant::fromValue(static_cast<int>(ok)));
        }
        return result;
      }};
  instance[QStringLiteral("Activate")] = {QString(), [this](const In&, Out*) {
                                            if (instance_.activate) instance_.activate();
                                            return S_OK;
                                          }};
  instanceObject_ = std::make_unique<CoBusObject>(
      QString::fromLatin1(kInstanceInterface), std::move(instance), [this](HRESULT result) {
        return result == KAVENOR_E_RECORDING ? ToQString(record_.ErrorDescription()) : QString();
      });
}

HandOver AutomationServer::HandOverToRunning(const QDBusConnection& bus, const QString& path, QString* message) {
  if (!bus.isConnected() || bus.interface() == nullptr) return HandOver::kNoneRunning;
  const QString service = QString::fromLatin1(kService);
  // A registered name only: asking an activatable one would start a program.
  const QDBusReply<bool> running = bus.interface()->isServiceRegistered(service);
  if (!running.isValid() || !running.value()) return HandOver::kNoneRunning;
  QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(kInstancePath),
                                                     QString::fromLatin1(kInstanceInterface),
                                                     path.isEmpty() ? QStringLiteral("Activate")
                                                                    : QStringLiteral("ShowRecord"));
  if (!path.isEmpty()) call << path;
  // No activation: the name may have gone since it was asked about.
  call.setAutoStartService(false);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    if (message != nullptr) *message = reply.errorMessage();
    if (reply.errorName() == ErrorName(KAVENOR_E_RECORDING)) return HandOver::kRefused;
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
      return HandOver::kNoneRunning;
    }
    return HandOver::kFailed;
  }
  if (reply.type() != QDBusMessage::ReplyMessage) return HandOver::kFailed;
  if (path.isEmpty()) return HandOver::kHandedOver;
  const QList<QVariant> values = reply.arguments();
  if (values.size() != 1) return HandOver::kFailed;
  return values.first().toInt() != 0 ? HandOver::kHandedOver : HandOver::kNotOpened;
}

AutomationServer::~AutomationServer() {
  if (!bus_) return;
  if (ownsName_) bus_->unregisterService(QString::fromLatin1(kService));
  if (registered_) {
    bus_->unregisterObject(QString::fromLatin1(kDevicePath));
    bus_->unregisterObject(QString::fromLatin1(kRecordPath));
    bus_->unregisterObject(QString::fromLatin1(kInstancePath));
  }
}

AutomationStart AutomationServer::Start(const QDBusConnection& bus) {
  if (!bus.isConnected()) {
    LogAppend(u"Автоматизация недоступна: нет сеансовой шины D-Bus");
    return AutomationStart::kNoBus;
  }
  bus_ = bus;
  registered_ = bus_->registerVirtualObject(QString::fromLatin1(kDevicePath), deviceObject_.get()) &&
                bus_->registerVirtualObject(QString::fromLatin1(kRecordPath), recordObject_.get()) &&
                bus_->registerVirtualObject(QString::fromLatin1(kInstancePath), instanceObject_.get());
  if (!registered_) {
    bus_->unregisterObject(QString::fromLatin1(kDevicePath));
    bus_->unregisterObject(QString::fromLatin1(kRecordPath));
    LogAppend(u"Автоматизация недоступна: объекты не зарегистрированы на шине D-Bus");
    return AutomationStart::kNoBus;
  }
  QDBusConnectionInterface* control = bus_->interface();
  if (control != nullptr) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = control->registerService(
        QString::fromLatin1(kService), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    ownsName_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
  }
  if (!ownsName_) {
    LogAppend(u"Автоматизацию обслуживает другой экземпляр Kavenor (org.quorin.Kavenor)");
    qInfo("kavenor: another instance serves automation (org.quorin.Kavenor); this one runs without it");
    return AutomationStart::kNameTaken;
  }
  LogAppend(u"Автоматизация: служба org.quorin.Kavenor на сеансовой шине D-Bus");
  return AutomationStart::kServing;
}

QString AutomationServer::ErrorName(HRESULT result) {
  switch (result) {
    case E_FAIL: return QStringLiteral("org.quorin.Kavenor.Error.Fail");
    case E_POINTER: return QStringLiteral("org.quorin.Kavenor.Error.Pointer");
    case E_INVALIDARG: return QStringLiteral("org.quorin.Kavenor.Error.InvalidArg");
    case DISP_E_EXCEPTION: return QStringLiteral("org.quorin.Kavenor.Error.Exception");
    case KAVENOR_E_RECORDING: return QStringLiteral("org.quorin.Kavenor.Error.Recording");
    default: return QStringLiteral("org.quorin.Kavenor.Error.Failed");
  }
}

QString AutomationServer::InterfaceXml(const QString& interfaceName) {
  const QString xml = QString::fromUtf8(kAutomationXml);
  const QString open = QStringLiteral("<interface name=\"%1\">").arg(interfaceName);
  const int begin = xml.indexOf(open);
  if (begin < 0) return QString();
  const QString close = QStringLiteral("</interface>");
  const int end = xml.indexOf(close, begin);
  if (end < 0) return QString();
  return xml.mid(begin, end + close.size() - begin) + QLatin1Char('\n');
}
