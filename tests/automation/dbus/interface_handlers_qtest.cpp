// Every method that automation/kavenor-automation.xml publishes has a handler
// that takes and answers what the file says. The file is read as it is now (not
// the copy compiled into the program), each method is called over the bus with
// arguments of its declared types, and a method without a handler, with other
// in arguments or with other out arguments fails naming the method. The
// objects are driven so that every call succeeds: a failing call answers no
// values, so its out arguments could not be compared.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QFile>
#include <QXmlStreamReader>
#include <QtTest>

#include <cstdint>
#include <memory>
#include <vector>

#include "automation/dbus/AutomationServer.h"
#include "core/Clock.h"
#include "device/DeviceAcquisition.h"
#include "storage/PGFiles.h"
#include "support/RecordFixture.h"

namespace {

struct PublishedMethod {
  QString interfaceName, name, in, out;  // in and out: D-Bus signatures
};

// The methods of every interface in the file, in its order; `error` says what
// kept the file from being read.
std::vector<PublishedMethod> ReadPublished(const QString& path, QString* error) {
  std::vector<PublishedMethod> methods;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read ") + path;
    return methods;
  }
  QXmlStreamReader xml(&file);
  QString interfaceName;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    const QXmlStreamAttributes a = xml.attributes();
    if (xml.name() == QLatin1String("interface")) {
      interfaceName = a.value(QLatin1String("name")).toString();
    } else if (xml.name() == QLatin1String("method")) {
      methods.push_back({interfaceName, a.value(QLatin1String("name")).toString(), QString(), QString()});
    } else if (xml.name() == QLatin1String("arg") && !methods.empty()) {
      // Method arguments are "in" unless they say otherwise.
      const bool out = a.value(QLatin1String("direction")) == QLatin1String("out");
      (out ? methods.back().out : methods.back().in) += a.value(QLatin1String("type")).toString();
    }
  }
  if (xml.hasError()) *error = path + QStringLiteral(": ") + xml.errorString();
  return methods;
}

// The object that exports an interface; empty for one the server does not know.
QString ObjectPath(const QString& interfaceName) {
  const struct {
    const char* interfaceName;
    const char* path;
  } objects[] = {{AutomationServer::kDeviceInterface, AutomationServer::kDevicePath},
                 {AutomationServer::kRecordInterface, AutomationServer::kRecordPath},
                 {AutomationServer::kInstanceInterface, AutomationServer::kInstancePath}};
  for (const auto& o : objects) {
    if (interfaceName == QLatin1String(o.interfaceName)) return QString::fromLatin1(o.path);
  }
  return QString();
}

// A value of D-Bus type `type` that the objects accept: `record` for a text
// (every text argument names a record), small numbers otherwise; invalid for a
// type no method takes yet.
QVariant SampleArgument(QChar type, const QString& record) {
  switch (type.toLatin1()) {
    case 's': return record;
    case 'i': return QVariant::fromValue(static_cast<int>(10));
    case 'd': return QVariant::fromValue(1.0);
    default: return QVariant();
  }
}

}  // namespace

class InterfaceHandlersTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session"); }

  void everyPublishedMethodHasAHandlerOfTheSameSignature() {
    QString error;
    const std::vector<PublishedMethod> published = ReadPublished(QStringLiteral(KAVENOR_AUTOMATION_XML_FILE), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(published.size() >= 10, "the file lists too few methods");

    recfixture::TempDir dir;
    recfixture::RecordPlan plan;
    plan.seconds = 130.0;
    const std::string record = dir.File("record.pwv");
    QVERIFY(recfixture::MakeRecord(record, plan));

    // A device link whose unit is there and whose commands succeed.
    MManualClock clock;
    DeviceAcquisition acquisition{clock};
    bool connected = false;
    CoDeviceLink link;
    link.transportExists = [] { return true; };
    link.connected = [&connected] { return connected; };
    link.connect = [&connected] { connected = true; };
    link.disconnect = [&connected] { connected = false; };
    link.acquisition = &acquisition;
    PGFiles file;
    AutomationServer server(link, file);
    QVERIFY(server.Start(QDBusConnection::sessionBus()) != AutomationStart::kNoBus);

    // Calls come from a connection of their own, as a client's do, and are
    // answered on this thread while it waits in an event loop.
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    QVERIFY(client.isConnected());
    const QString serverName = QDBusConnection::sessionBus().baseService();
    QStringList faults;
    for (const PublishedMethod& m : published) {
      const QString what = m.interfaceName + QLatin1Char('.') + m.name;
      const QString path = ObjectPath(m.interfaceName);
      if (path.isEmpty()) {
        faults << what + QStringLiteral(": no object exports the interface");
        continue;
      }
      QDBusMessage call = QDBusMessage::createMethodCall(serverName, path, m.interfaceName, m.name);
      QList<QVariant> arguments;
      for (QChar type : m.in) arguments << SampleArgument(type, QString::fromStdString(record));
      if (arguments.contains(QVariant())) {
        faults << what + QStringLiteral(": the test has no sample value for in arguments \"%1\"").arg(m.in);
        continue;
      }
      call.setArguments(arguments);
      QDBusPendingCallWatcher watcher(client.asyncCall(call, 10000));
      QEventLoop loop;
      connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
      if (!watcher.isFinished()) loop.exec();
      const QDBusMessage reply = watcher.reply();
      if (reply.type() == QDBusMessage::ErrorMessage) {
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
          faults << what + QStringLiteral(": published but has no handler");
        } else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs")) {
          faults << what + QStringLiteral(": the handler does not take in arguments \"%1\" (%2)")
                               .arg(m.in, reply.errorMessage());
        } else {
          faults << what + QStringLiteral(": failed with %1 (%2), so its out arguments could not be compared")
                               .arg(reply.errorName(), reply.errorMessage());
        }
      } else if (reply.signature() != m.out) {
        faults << what + QStringLiteral(": the handler answers \"%1\", the file says \"%2\"")
                             .arg(reply.signature(), m.out);
      }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }
};

QTEST_MAIN(InterfaceHandlersTest)
#include "interface_handlers_qtest.moc"
