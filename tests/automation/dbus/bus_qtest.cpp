// The automation objects on a private session bus, called by a real client
// (python3-dbus, bus_client.py) while the whole program runs on a simulated
// sensor unit and a manual clock: between two calls the test moves the
// program's time on, so a minute of acquisition takes a moment.
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstdint>
#include <vector>

#include "app/AppAutomation.h"
#include "app/AppRig.h"
#include "automation/dbus/AutomationServer.h"
#include "device/LiveGraphs.h"
#include "device/RecordingWorkflow.h"
#include "support/RecordFixture.h"

namespace {

const char kDevice[] = "/CoDevice";
const char kRecord[] = "/CoRecord";

// The client process; every call waits for its answer while the program's
// event loop serves the bus.
class BusClient {
public:
  BusClient() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(KAVENOR_PYTHON), {QStringLiteral(KAVENOR_BUS_CLIENT)});
    started_ = process_.waitForStarted(10000);
  }
  ~BusClient() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) process_.kill();
  }
  bool Started() const { return started_; }

  QJsonObject Call(const char* path, const char* method, const QJsonArray& args = {},
                   const QString& signature = QString()) {
    QJsonObject request{{"path", path},
                        {"iface", QString::fromLatin1(path) == QLatin1String(kDevice)
                                      ? AutomationServer::kDeviceInterface
                                      : AutomationServer::kRecordInterface},
                        {"method", method},
                        {"args", args}};
    if (!signature.isEmpty()) request["signature"] = signature;
    return Send(request);
  }

  QJsonObject Send(const QJsonObject& request) {
    process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
    bool late = false;
    QTimer::singleShot(30000, [&late] { late = true; });
    while (!process_.canReadLine() && !late && process_.state() == QProcess::Running)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!process_.canReadLine()) return QJsonObject{{"ok", false}, {"error", "client: no answer"}};
    return QJsonDocument::fromJson(process_.readLine()).object();
  }

private:
  QProcess process_;
  bool started_ = false;
};

std::vector<int> Ints(const QJsonObject& answer) {
  std::vector<int> out;
  for (const QJsonValue& v : answer.value("value").toArray()) out.push_back(v.toInt());
  return out;
}

QString Error(const QJsonObject& answer) { return answer.value("error").toString(); }

// Sees every raw value the acquisition decodes, in order, and passes it on to
// the live monitor.
class RawRecorder : public LiveGraphs {
public:
  explicit RawRecorder(LiveGraphs& next) : next_(next) {}
  void Attached() override { next_.Attached(); }
  void PreviewSample(double liveTime, double raw) override {
    values.push_back(static_cast<int>(raw));
    next_.PreviewSample(liveTime, raw);
  }
  void PreviewHeartRate(int bpm) override { next_.PreviewHeartRate(bpm); }
  void PreviewAmplifiers(const MString& text) override { next_.PreviewAmplifiers(text); }
  void RecordClear() override { next_.RecordClear(); }
  void RecordSamples(const double* t, const double* v, int n) override { next_.RecordSamples(t, v, n); }
  void Draw() override { next_.Draw(); }
  std::vector<int> values;

private:
  LiveGraphs& next_;
};

}  // namespace

class AutomationBusTest : public QObject {
  Q_OBJECT

private:
  // The program with its automation objects on the test's bus.
  struct Program {
    AppRig rig;
    std::unique_ptr<AutomationServer> server;
    AutomationStart start = AutomationStart::kNoBus;
    Program() {
      server = MakeServer();
      start = server->Start(QDBusConnection::sessionBus());
    }
    std::unique_ptr<AutomationServer> MakeServer();
    ~Program() { server.reset(); }
  };

private slots:
  void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session"); }

  void deviceObject() {
    Program program;
    QCOMPARE(program.start, AutomationStart::kServing);
    AppRig& rig = program.rig;
    BusClient client;
    QVERIFY(client.Started());

    QJsonObject answer = client.Call(kDevice, "Connect");
    QVERIFY2(answer.value("ok").toBool(), qPrintable(Error(answer)));
    QCOMPARE(answer.value("value").toInt(), 1);
    QCOMPARE(client.Call(kDevice, "IsConnected").value("value").toInt(), 1);

    client.Call(kDevice, "GetRawData");
    rig.Run(1.0);
    const std::vector<int> second = Ints(client.Call(kDevice, "GetRawData"));
    QVERIFY2(second.size() >= 80 && second.size() <= 120, qPrintable(QString::number(second.size())));
    for (int v : second) QVERIFY(v >= 0 && v <= 1023);
    // Two in a row: nothing arrived in between.
    answer = client.Call(kDevice, "GetRawData");
    QVERIFY(answer.value("ok").toBool());
    QCOMPARE(answer.value("value").toArray().size(), 0);

    rig.Run(10.0);
    const double rate = client.Call(kDevice, "GetHeartRate").value("value").toDouble();
    QVERIFY2(rate > 50 && rate < 90, qPrintable(QString::number(rate)));
    QCOMPARE(client.Call(kDevice, "GetDcOffset").value("value").toInt(), 400);
    QCOMPARE(client.Call(kDevice, "GetHfAmp").value("value").toInt(), 120);
    QCOMPARE(client.Call(kDevice, "GetLfAmp").value("value").toInt(), rig.Session().Acquisition().LfAmp());

    answer = client.Call(kDevice, "Disconnect");
    QVERIFY2(answer.value("ok").toBool(), qPrintable(Error(answer)));
    QCOMPARE(client.Call(kDevice, "IsConnected").value("value").toInt(), 0);

    // Calls the interface does not have, or with the wrong arguments.
    QCOMPARE(Error(client.Call(kDevice, "Format")), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    QCOMPARE(Error(client.Call(kDevice, "GetRawData", {5}, "i")),
             QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));

    // Introspection carries the dispatch numbers and help strings.
    const QString xml = client.Send({{"path", kDevice},
                                     {"iface", "org.freedesktop.DBus.Introspectable"},
                                     {"method", "Introspect"}})
                            .value("value")
                            .toString();
    QVERIFY(xml.contains("<interface name=\"org.quorin.Kavenor.ICoDevice\">"));
    QVERIFY(xml.contains("name=\"org.quorin.Kavenor.HelpString\" value=\"Read ADC data\""));
    QVERIFY(xml.contains("<annotation name=\"org.quorin.Kavenor.DispId\" value=\"208\"/>"));
    answer = client.Send({{"path", kDevice},
                          {"iface", "org.freedesktop.DBus.Properties"},
                          {"method", "GetAll"},
                          {"args", QJsonArray{AutomationServer::kDeviceInterface}},
                          {"signature", "s"}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(Error(answer)));

    // A second program on the same bus keeps its objects but not the name.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    {
      AutomationServer second{CoDeviceLink{}, rig.Session().Record()};
      QCOMPARE(second.Start(other), AutomationStart::kNameTaken);
      QString log = ToQString(EventLog().Pending());
      for (const MString& line : EventLog().Lines()) log += ToQString(line);
      QVERIFY(log.contains(QStringLiteral("Автоматизацию обслуживает другой экземпляр")));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));

    // Without the transport (the main window has closed) the device is not there.
    rig.Main().Shutdown();
    QCOMPARE(Error(client.Call(kDevice, "IsConnected")), QStringLiteral("org.quorin.Kavenor.Error.Fail"));
    QCOMPARE(Error(client.Call(kDevice, "Connect")), QStringLiteral("org.quorin.Kavenor.Error.Fail"));
  }

  // A client that reads every second for a minute gets every sample exactly
  // once, although a minute holds more than the queue does.
  void everySampleExactlyOnceForAMinute() {
    Program program;
    AppRig& rig = program.rig;
    RawRecorder recorder(rig.Device().Monitor());
    rig.Session().Acquisition().Attach(rig.Session().Transport(), &recorder);
    QVERIFY(rig.Connect());
    BusClient client;
    QVERIFY(client.Started());

    client.Call(kDevice, "GetRawData");
    const size_t from = recorder.values.size();
    std::vector<int> received;
    for (int second = 0; second < 60; ++second) {
      rig.Run(1.0);
      const QJsonObject answer = client.Call(kDevice, "GetRawData");
      QVERIFY(answer.value("ok").toBool());
      const std::vector<int> part = Ints(answer);
      received.insert(received.end(), part.begin(), part.end());
    }
    const std::vector<int> expected(recorder.values.begin() + static_cast<std::ptrdiff_t>(from),
                                    recorder.values.end());
    QVERIFY2(expected.size() > 5800, qPrintable(QString::number(expected.size())));
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
  }

  void recordObject() {
    Program program;
    BusClient client;
    QVERIFY(client.Started());
    recfixture::TempDir dir;
    recfixture::RecordPlan plan;
    plan.seconds = 130.0;
    plan.signal = [](int64_t k) { return k == 0 ? -0.1234 : recfixture::DefaultSignal(k); };
    const std::string good = dir.File("good.pwv");
    QVERIFY(recfixture::MakeRecord(good, plan));
    plan.seconds = 3.0;
    const std::string single = dir.File("single.pwv");
    QVERIFY(recfixture::MakeRecord(single, plan));

    struct Open {
      std::string path;
      int ok;
    } opens[] = {{dir.File("missing.pwv"), 0}, {single, 0}, {dir.Path(), 0}, {good, 1}};
    for (const Open& o : opens) {
      const QJsonObject answer = client.Call(kRecord, "OpenFile", {QString::fromStdString(o.path)}, "s");
      QVERIFY2(answer.value("ok").toBool(), qPrintable(Error(answer)));
      QCOMPARE(answer.value("value").toInt(), o.ok);
    }
    QCOMPARE(client.Call(kRecord, "GetLength").value("value").toDouble(), 128.0);
    QCOMPARE(Ints(client.Call(kRecord, "ReadSamples", {0}, "i")), std::vector<int>{-123});
    QCOMPARE(client.Call(kRecord, "GetPos").value("value").toDouble(), 0.01);
    // The float the object answers prints as itself.
    QCOMPARE(client.Call(kRecord, "GoToPos", {1.234}, "d").value("value").toDouble(), 1.23);
    QJsonObject answer = client.Call(kRecord, "ReadSamples", {20000}, "i");
    QCOMPARE(answer.value("value").toArray().size(), 10000);
    qInfo("ReadSamples(10000) round trip as the client saw it: %.2f ms", answer.value("ms").toDouble());
    const double rate = client.Call(kRecord, "GetHeartRate").value("value").toDouble();
    QVERIFY2(rate > 60 && rate < 80, qPrintable(QString::number(rate)));

    // Outside input that means nothing gets an error, and the record stays.
    QCOMPARE(Error(client.Call(kRecord, "OpenFile", {"good.pwv"}, "s")),
             QStringLiteral("org.quorin.Kavenor.Error.InvalidArg"));
    QCOMPARE(Error(client.Call(kRecord, "GoToPos", {"nan"}, "d")),
             QStringLiteral("org.quorin.Kavenor.Error.InvalidArg"));
    QCOMPARE(Error(client.Call(kRecord, "GoToPos", {"inf"}, "d")),
             QStringLiteral("org.quorin.Kavenor.Error.InvalidArg"));
    QCOMPARE(Error(client.Call(kRecord, "ReadSamples", {1099511627776.0}, "x")),
             QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    QCOMPARE(Error(client.Call(kRecord, "OpenFile", {5}, "i")), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    QCOMPARE(Ints(client.Call(kRecord, "ReadSamples", {-7}, "i")).size(), size_t{1});
    QCOMPARE(client.Call(kRecord, "GetLength").value("value").toDouble(), 128.0);
  }

  // A client cannot open a record while the user records: the call fails
  // with an error that says why, and the recording goes on.
  void openFileDuringARecordingIsRefused() {
    Program program;
    AppRig& rig = program.rig;
    QVERIFY(rig.Connect());
    rig.nextRecordPath = rig.RecordPath(QStringLiteral("live.pwv"));
    rig.Main().RecNewFile();
    rig.Main().RecStart();
    rig.Run(5.0);

    recfixture::TempDir dir;
    recfixture::RecordPlan plan;
    plan.seconds = 10.0;
    const std::string other = dir.File("other.pwv");
    QVERIFY(recfixture::MakeRecord(other, plan));
    BusClient client;
    for (const std::string& path : {other, dir.File("missing.pwv")}) {
      const QJsonObject answer = client.Call(kRecord, "OpenFile", {QString::fromStdString(path)}, "s");
      QCOMPARE(Error(answer), QStringLiteral("org.quorin.Kavenor.Error.Recording"));
      QVERIFY2(answer.value("message").toString().startsWith(QStringLiteral("Идёт запись: открыть другую запись нельзя")),
               qPrintable(answer.value("message").toString()));
      QVERIFY(answer.value("message").toString().contains(QStringLiteral("A recording is in progress")));
    }
    QCOMPARE(rig.Main().Recording().State(), int(kRecordingActive));
    rig.Run(5.0);
    rig.Main().RecStop();

    PGFiles recorded;
    QVERIFY(recorded.Open(ToMString(rig.nextRecordPath)));
    QVERIFY2(recorded.StartTime() == 0.0 && recorded.EndTime() > 7.0, qPrintable(QString::number(recorded.EndTime())));
    const QJsonObject answer = client.Call(kRecord, "OpenFile", {QString::fromStdString(other)}, "s");
    QVERIFY2(answer.value("ok").toBool(), qPrintable(Error(answer)));
    QCOMPARE(answer.value("value").toInt(), 1);
    QCOMPARE(ToQString(rig.Main().Recording().CurrentPath()), QString::fromStdString(other));
  }

  void startedForAutomationTheWindowIsMinimised() {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    MManualClock clock(1e9);
    auto backend = std::make_shared<SimulatedHidBackend>(clock);
    AppOptions options;
    options.automationStart = true;
    options.backend = backend;
    options.clock = &clock;
    options.transport.clock = &clock;
    options.transport.startWorker = false;
    options.transport.sleep = [&clock](int ms) { clock.Advance(ms * 1000.0); };
    options.disconnectWait = [&clock](int ms) { clock.Advance(ms * 1000.0); };
    KavenorApp app(options);
    app.Show();
    QVERIFY(app.MainForm().isMinimized());
  }
};

std::unique_ptr<AutomationServer> AutomationBusTest::Program::MakeServer() {
  return MakeAppAutomation(rig.Forms());
}

QTEST_MAIN(AutomationBusTest)
#include "bus_qtest.moc"
