// The record view of the device panel advances only while it can be seen
// doing something: while a recording runs and while its panel is shown.
#include <QtTest>

#include "AppRig.h"
#include "app/AboutForm.h"
#include "app/LiveMonitor.h"
#include "device/RecordingWorkflow.h"

class RecordViewTest : public QObject {
  Q_OBJECT

private slots:
  void pausingStopsTheRecordView() {
    AppRig rig;
    TMainForm& main = rig.Main();
    QVERIFY(rig.Connect());
    rig.nextRecordPath = rig.RecordPath(QStringLiteral("pause.pwv"));
    main.RecNewFile();
    main.RecStart();
    QCOMPARE(main.ShownPanel(), rig.Device().ContainerPanel());
    G2dGraph& view = rig.Device().Monitor().RecordView();
    QVERIFY(rig.RunUntil([&] { return view.PlaybackPosition() > 1.0; }, 10.0));

    main.RecPause();
    const double paused = view.PlaybackPosition();
    rig.Run(2.0);
    QCOMPARE(view.PlaybackPosition(), paused);

    // Resumed, it goes on from where it stood.
    main.RecPause();
    QVERIFY(main.Recording().IsRecording());
    QVERIFY(rig.RunUntil([&] { return view.PlaybackPosition() > paused; }, 5.0));
    QVERIFY(view.PlaybackPosition() < paused + 1.0);
    main.RecStop();
  }

  void theRecordViewTicksOnlyWhileItsPanelIsShown() {
    AppRig rig;
    TMainForm& main = rig.Main();
    QVERIFY(rig.Connect());
    rig.nextRecordPath = rig.RecordPath(QStringLiteral("hidden.pwv"));
    main.RecNewFile();
    main.RecStart();
    G2dGraph& view = rig.Device().Monitor().RecordView();
    QVERIFY(rig.RunUntil([&] { return view.PlaybackPosition() > 1.0; }, 10.0));

    main.ShowAbout();
    QCOMPARE(main.ShownPanel(), rig.Forms().about->ContainerPanel());
    const double hidden = view.PlaybackPosition();
    const double recorded = main.Recording().RecordTime();
    rig.Run(3.0);
    QVERIFY(main.Recording().RecordTime() > recorded);  // the recording goes on
    QCOMPARE(view.PlaybackPosition(), hidden);

    main.ShowPanel(rig.Device().ContainerPanel());
    QVERIFY(rig.RunUntil([&] { return view.PlaybackPosition() > hidden; }, 3.0));
    main.RecStop();
  }
};

QTEST_MAIN(RecordViewTest)
#include "record_view_qtest.moc"
