// One program per desktop session: the real program started a second time,
// beside a running one on the same session bus, hands its record over (a
// relative path taken against its own folder) and ends; while the running
// one records it refuses, says so in its window, and the second start says
// so and ends as well; without a record the second start only brings the
// running window to the front.
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "app/AppRig.h"
#include "app/Ribbon.h"
#include "automation/dbus/AutomationServer.h"
#include "device/RecordingWorkflow.h"
#include "storage/PGFiles.h"
#include "support/PulseRecord.h"

namespace {

struct Second {
  int exitCode = -1;
  QString errors;
};

// Runs the program with `args` in `folder` while this process keeps serving
// the bus; the second program must end by itself.
Second StartSecond(const QStringList& args, const QString& folder, const QString& dataHome) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Were it to start a window after all, it must not touch this run's settings.
  env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(folder);
  QSignalSpy finished(&process, &QProcess::finished);
  process.start(QStringLiteral(KAVENOR_PROGRAM), args);
  Second result;
  if (!process.waitForStarted(10000)) return result;
  if (finished.isEmpty() && !finished.wait(60000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  result.errors = QString::fromUtf8(process.readAllStandardError());
  return result;
}

}  // namespace

class InstanceTest : public QObject {
  Q_OBJECT

private slots:
  void secondStartHandsOverItsRecord() {
    QTemporaryDir files;
    QTemporaryDir otherData;
    QVERIFY(recfixture::MakePulseRecord(files.filePath(QStringLiteral("r.pwv")).toStdString(), 20.0));
    QVERIFY(recfixture::MakePulseRecord(files.filePath(QStringLiteral("s.pwv")).toStdString(), 20.0));
    AppRig rig;
    TMainForm& main = rig.Main();
    QStringList told;
    TMainForm::Prompts prompts;
    prompts.inform = [&told](const QString& text) { told.append(text); };
    main.SetPrompts(prompts);
    QVERIFY(rig.App().StartAutomation());
    QCOMPARE(main.Recording().CurrentPath().Utf8(), std::string());

    // "kavenor r.pwv" typed in the records' folder.
    const Second handed = StartSecond({QStringLiteral("r.pwv")}, files.path(), otherData.path());
    QVERIFY2(handed.exitCode == 0, qPrintable(handed.errors));
    const QString absolute = files.filePath(QStringLiteral("r.pwv"));
    QCOMPARE(ToQString(main.Recording().CurrentPath()), absolute);
    QVERIFY(main.Recording().Record().IsOpen());
    QCOMPARE(main.MainRibbon()->ActiveTab(), int(TMainForm::kInstrumentsTab));
    QCOMPARE(main.ShownPanel(), rig.Forms().showRecord->ContainerPanel());
    QVERIFY(main.MainRibbon()->RecentItems().contains(absolute));
    QVERIFY(told.isEmpty());
    // Nothing of the second program's own: it made no settings of its own.
    QVERIFY(!QFile::exists(otherData.filePath(QStringLiteral("Quorin.Kavenor/Ini.bin"))));

    // Without a record: the running window comes to the front, nothing changes.
    const Second bare = StartSecond({}, files.path(), otherData.path());
    QVERIFY2(bare.exitCode == 0, qPrintable(bare.errors));
    QCOMPARE(ToQString(main.Recording().CurrentPath()), absolute);

    // A file that is no record: the second start says so; the record stays.
    QFile junk(files.filePath(QStringLiteral("junk.pwv")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const Second notRecord = StartSecond({junk.fileName()}, files.path(), otherData.path());
    QCOMPARE(notRecord.exitCode, 1);
    QVERIFY2(notRecord.errors.contains(QStringLiteral("not a record")), qPrintable(notRecord.errors));
    QCOMPARE(ToQString(main.Recording().CurrentPath()), absolute);

    // While the running program records, it keeps its record and says why.
    QVERIFY(main.MainRibbon()->SetActiveTab(TMainForm::kDeviceTab));
    QVERIFY(rig.Connect());
    rig.nextRecordPath = rig.RecordPath(QStringLiteral("live.pwv"));
    main.RecNewFile();
    main.RecStart();
    QCOMPARE(main.Recording().State(), int(kRecordingActive));
    rig.Run(1.0);
    const Second refused = StartSecond({files.filePath(QStringLiteral("s.pwv"))}, files.path(), otherData.path());
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.errors.contains(QStringLiteral("Идёт запись")), qPrintable(refused.errors));
    QCOMPARE(main.Recording().State(), int(kRecordingActive));
    QCOMPARE(ToQString(main.Recording().CurrentPath()), rig.RecordPath(QStringLiteral("live.pwv")));
    QTRY_COMPARE(told.size(), 1);
    QVERIFY(told.first().contains(QStringLiteral("s.pwv")));
    QVERIFY(told.first().contains(QStringLiteral("Идёт запись")));
    rig.Run(1.0);
    main.RecStop();
  }

  // Nobody owns the name: the hand-over says so and the program would start.
  void noProgramRunning() {
    QString message;
    QCOMPARE(AutomationServer::HandOverToRunning(QDBusConnection::sessionBus(), QStringLiteral("/r/x.pwv"), &message),
             HandOver::kNoneRunning);
  }
};

QTEST_MAIN(InstanceTest)
#include "instance_qtest.moc"
