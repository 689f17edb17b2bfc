// How a recording ends when it does not end by "Стоп": a disk that fills (the
// window says why and how much is kept), SIGTERM at a logout or shutdown (the
// record closes first, then the window), the session manager's request to
// save (the record forced to the disk, the recording going on).
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include "AppRig.h"
#include "app/QuitSignals.h"
#include "device/RecordingWorkflow.h"
#include "support/FileSizeLimit.h"

namespace {

void StartRecording(AppRig& rig, const QString& path) {
  TMainForm& main = rig.Main();
  QVERIFY(rig.Connect());
  rig.Run(2.0);
  rig.nextRecordPath = path;
  main.Action(QStringLiteral("RecNewFileAction"))->trigger();
  main.InterfaceTimerTick();
  main.Action(QStringLiteral("RecStartAction"))->trigger();
  QVERIFY(main.Recording().IsRecording());
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The UTF-16LE bytes of a text as the property chunk stores it.
QByteArray Utf16(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace

class RecordingEndTest : public QObject {
  Q_OBJECT

private slots:
  void aFullDiskStopsTheRecordingAndTheWindowSaysSo() {
    AppRig rig;
    QStringList told;
    TMainForm::Prompts prompts;
    prompts.inform = [&told](const QString& text) { told << text; };
    rig.Main().SetPrompts(prompts);
    const QString path = rig.RecordPath(QStringLiteral("full.pwv"));
    StartRecording(rig, path);
    RecordingWorkflow& recording = rig.Main().Recording();
    {
      FileSizeLimit limit(9000);
      QVERIFY(limit.Ok());
      QVERIFY(rig.RunUntil([&] { return !recording.IsRecording(); }, 120.0));
    }
    // Shown once the render tick that met the failure has returned.
    QVERIFY(told.isEmpty());
    QTRY_COMPARE(told.size(), 1);
    QVERIFY2(told[0].startsWith(QStringLiteral("Запись остановлена: превышен допустимый размер файла. Сохранено 00:00:")),
             qPrintable(told[0]));
    QCOMPARE(told[0], ToQString(recording.Failure()));
    // The box as the main window shows it, for a look by eye when asked for.
    const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
    if (!folder.isEmpty()) {
      QMessageBox box(QMessageBox::Information, QStringLiteral("Kavenor"), told[0], QMessageBox::Ok, &rig.Main());
      box.show();
      QCoreApplication::processEvents();
      QVERIFY(box.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/recording_stopped.png")));
    }
    QCOMPARE(recording.State(), int(kRecordingIdle));
    QVERIFY(!rig.Session().Record().IsOpen());
    rig.Main().InterfaceTimerTick();
    QVERIFY(!rig.Main().Action(QStringLiteral("RecStopAction"))->isEnabled());

    PGFiles record;
    QVERIFY(record.Open(ToMString(path)));
    QVERIFY(!record.Properties().Get(MString("RecordStartT")).IsEmpty());
    double v[256], t[256];
    int samples = 0;
    for (int n; (n = record.ReadSamples(v, t, 256)) > 0;) samples += n;
    const int kept = samples / 100;
    QVERIFY(samples > 1000);
    QVERIFY2(told[0].endsWith(QStringLiteral("00:00:%1.").arg(kept, 2, 10, QLatin1Char('0'))), qPrintable(told[0]));
    record.CloseWithoutSaving();
  }

  void sigtermClosesTheRecordThenTheWindow() {
    AppRig rig;
    rig.App().HandleSessionEnd();
    const QString path = rig.RecordPath(QStringLiteral("term.pwv"));
    StartRecording(rig, path);
    rig.Run(4.0);
    bool checked = false;
    rig.Main().SetUpdateCheck([&checked] { checked = true; });
    QSignalSpy closed(&rig.Main(), &TMainForm::closed);
    const double recorded = rig.Main().Recording().RecordTime();
    std::raise(SIGTERM);
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!checked);  // no waiting on the network at a logout
    QCOMPARE(rig.Main().Recording().State(), int(kRecordingIdle));
    QVERIFY(!rig.Session().Record().IsOpen());
    PGFiles record;
    QVERIFY(record.Open(ToMString(path)));
    QCOMPARE(record.Properties().Get(MString("RecordStartT")).ToInt64(), kRigWallStart + 2);
    double v[256], t[256];
    int samples = 0;
    for (int n; (n = record.ReadSamples(v, t, 256)) > 0;) samples += n;
    QCOMPARE(samples, qRound(recorded * 100));  // the last second too: a clean close
    record.CloseWithoutSaving();
  }

  void aSaveRequestForcesTheCardToTheDiskAndRecordingGoesOn() {
    AppRig rig;
    const QString path = rig.RecordPath(QStringLiteral("commit.pwv"));
    StartRecording(rig, path);
    rig.Run(3.0);
    rig.Session().Record().Properties().Get(MString("PatName")) = MString(u"Кузнецов");
    QVERIFY(!FileBytes(path).contains(Utf16(QStringLiteral("Кузнецов"))));
    rig.App().CommitData();
    QVERIFY(FileBytes(path).contains(Utf16(QStringLiteral("Кузнецов"))));
    QVERIFY(rig.Main().Recording().IsRecording());
    rig.App().CloseRecord();
    QVERIFY(!rig.Session().Record().IsOpen());
    QCOMPARE(rig.Main().Recording().State(), int(kRecordingIdle));
  }

  void quitSignalsComeThroughTheEventLoop() {
    QuitSignals quit;
    QVERIFY(quit.Ok());
    QSignalSpy received(&quit, &QuitSignals::received);
    std::raise(SIGHUP);
    std::raise(SIGINT);
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received[0][0].toInt(), SIGHUP);
    QCOMPARE(received[1][0].toInt(), SIGINT);
  }
};

QTEST_MAIN(RecordingEndTest)
#include "recording_end_qtest.moc"
