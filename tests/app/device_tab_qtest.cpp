// The device tab inside the whole program on a simulated unit: the live heart
// rate of the preview, shown only once it has settled and gone with the unit,
// and the recording's state ("Пауза" pressed while paused, the time since the
// start and the record's length, what "Стоп" saved where).
#include <QAction>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

#include <cmath>

#include "AppRig.h"
#include "app/InterfaceState.h"
#include "device/RecordingWorkflow.h"
#include "analysis/HeartRateEstimator.h"
#include "storage/PGFiles.h"

class DeviceTabTest : public QObject {
  Q_OBJECT

 private slots:
  void liveRateOnlyOnceSettledAndGoneWithTheUnit() {
    AppRig rig;
    LiveMonitor& monitor = rig.Device().Monitor();
    QVERIFY(rig.Connect());
    const double rate = SimulatedSensorSettings().heartRate;
    // Every text the preview shows in the first 20 s is "HR" or near the
    // unit's rate, never a figure of an unsettled start.
    QStringList seen;
    bool shown = false;
    for (int step = 0; step < 100; ++step) {
      rig.Run(0.2);
      const QString text = ToQString(monitor.HeartRateText()->text);
      if (seen.isEmpty() || !seen.back().startsWith(text + "@")) seen << text + "@" + QString::number(step * 0.2, 'f', 1);
      if (text == QStringLiteral("HR")) {
        QVERIFY2(!shown || !rig.Session().Acquisition().Estimator().settled(), qPrintable(seen.join(' ')));
        continue;
      }
      shown = true;
      bool number = false;
      const int bpm = text.toInt(&number);
      QVERIFY2(number && std::abs(bpm - rate) <= 0.1 * rate, qPrintable(seen.join(' ')));
    }
    QVERIFY2(shown, qPrintable(seen.join(' ')));

    // "Отключить": the last rate goes with the unit.
    rig.Main().Action(QStringLiteral("UsbDisconnectAction"))->trigger();
    rig.Run(LiveMonitor::kRateStaleSeconds + 0.5);
    QCOMPARE(ToQString(monitor.HeartRateText()->text), QStringLiteral("HR"));
  }

  void recordingStateIsShown() {
    AppRig rig;
    TMainForm& main = rig.Main();
    main.resize(1200, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(rig.Connect());
    rig.Run(2.0);
    const QString path = rig.RecordPath(QStringLiteral("state.pwv"));
    rig.nextRecordPath = path;
    main.Action(QStringLiteral("RecNewFileAction"))->trigger();
    main.InterfaceTimerTick();
    QLabel* status = main.findChild<QLabel*>(QStringLiteral("RecStatusLabel"));
    QVERIFY(status != nullptr);
    QVERIFY(!status->isVisible());  // nothing recorded yet
    main.Action(QStringLiteral("RecStartAction"))->trigger();
    QVERIFY(main.Recording().IsRecording());
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Идет запись: прошло 00:00:00, длина записи 00:00:00"));
    rig.Run(5.05);
    QCOMPARE(status->text().left(27), QStringLiteral("Идет запись: прошло 00:00:0"));
    QVERIFY2(status->text().startsWith(QStringLiteral("Идет запись: прошло 00:00:05, длина записи 00:00:0")),
             qPrintable(status->text()));

    // "Пауза" is pressed while paused, on the ribbon too; time goes on, the
    // record's length stands.
    QAction* pause = main.Action(QStringLiteral("RecPauseAction"));
    QToolButton* pauseButton = nullptr;
    for (QToolButton* b : main.findChildren<QToolButton*>())
      if (b->defaultAction() == pause) pauseButton = b;
    QVERIFY(pauseButton != nullptr);
    QVERIFY(pause->isCheckable() && !pause->isChecked());
    pause->trigger();
    QCOMPARE(main.Recording().State(), int(kRecordingPaused));
    QVERIFY(pause->isChecked() && pauseButton->isChecked());
    const double length = main.Recording().RecordTime();
    rig.Run(3.0);
    QVERIFY(pause->isChecked());  // the interface timer keeps it so
    QCOMPARE(main.Recording().RecordTime(), length);
    QCOMPARE(status->text(), QStringLiteral("Пауза: прошло 00:00:08, длина записи ") + ToQString(DurationText(length)));
    const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
    if (!folder.isEmpty()) QVERIFY(main.grab().save(QString::fromLocal8Bit(folder) + "/device-paused.png"));
    pause->trigger();
    QVERIFY(main.Recording().IsRecording());
    QVERIFY(!pause->isChecked() && !pauseButton->isChecked());
    rig.Run(2.0);

    // "Стоп" says how much was saved and where; that is what the file holds.
    pause->trigger();  // stopped from a pause: released all the same
    main.Action(QStringLiteral("RecStopAction"))->trigger();
    QCOMPARE(main.Recording().State(), int(kRecordingIdle));
    QVERIFY(!pause->isChecked());
    const double saved = main.Recording().RecordTime();
    // The two seconds after the pause went on the record's length.
    QVERIFY2(std::fabs(saved - length - 2.0) < 0.1, qPrintable(QString::number(saved)));
    QCOMPARE(status->text(), QStringLiteral("Запись остановлена. Сохранено ") + ToQString(DurationText(saved)) +
                                 QStringLiteral(" в файле ") + path);
    rig.Run(1.0);
    QVERIFY(status->isVisible());
    if (!folder.isEmpty()) QVERIFY(main.grab().save(QString::fromLocal8Bit(folder) + "/device-stopped.png"));
    PGFiles file;
    QVERIFY(file.Open(ToMString(path)));
    QVERIFY(std::fabs(file.SamplesEndTime() - saved) < 0.02);
    file.CloseWithoutSaving();
  }
};

QTEST_MAIN(DeviceTabTest)
#include "device_tab_qtest.moc"
