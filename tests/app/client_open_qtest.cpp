// A hostile automation client against the whole program on a simulated unit:
// it tries to open records while the user records and opens files that are no
// records. The recording must go on untouched, and whatever the client does,
// every view shows one record: the one the client opened, or the one before.
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <fstream>

#include "AppRig.h"
#include "analysis/AnalysisResults.h"
#include "analysis/IndexTable.h"
#include "app/AppAutomation.h"
#include "app/Ribbon.h"
#include "device/RecordingWorkflow.h"
#include "report/PrintForm.h"
#include "storage/PGFiles.h"
#include "support/PulseRecord.h"

namespace {

QToolButton* Button(AppRig& rig, const char* name) {
  return rig.Main().findChild<QToolButton*>(QString::fromLatin1(name));
}

void SetMarker(AppRig& rig, const char* button, int at) {
  rig.Forms().showRecord->RecScrollBar()->setValue(at);
  Button(rig, button)->click();
  Button(rig, button)->click();
}

QString Garbage(const QTemporaryDir& files) {
  const QString path = files.filePath(QStringLiteral("garbage.pwv"));
  std::ofstream out(path.toStdString(), std::ios::binary);
  for (int i = 0; i < 50000; ++i) out.put(static_cast<char>((i * 2654435761u) >> 13));
  return path;
}

// With KAVENOR_SCREENSHOTS set to a folder, the window is saved there.
void Screenshot(QWidget* window, const char* name) {
  const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QCoreApplication::processEvents();
  QVERIFY(window->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name));
}

QString Log() {
  QString text = ToQString(EventLog().Pending());
  for (const MString& line : EventLog().Lines()) text += ToQString(line);
  return text;
}

}  // namespace

class ClientOpenTest : public QObject {
  Q_OBJECT

 private slots:
  void aRecordingIsNeverGivenUpToAClient() {
    QTemporaryDir files;
    const QString other = files.filePath(QStringLiteral("other.pwv"));
    QVERIFY(recfixture::MakePulseRecord(other.toStdString(), 20.0));
    const QString garbage = Garbage(files);
    AppRig rig;
    TMainForm& main = rig.Main();
    RecordingWorkflow& recording = main.Recording();
    std::unique_ptr<AutomationServer> server = MakeAppAutomation(rig.Forms());
    TCoRecordImpl& client = server->Record();
    QVERIFY(rig.Connect());
    const QString live = rig.RecordPath(QStringLiteral("live.pwv"));
    rig.nextRecordPath = live;

    const auto refused = [&client](const QString& path, const char16_t* reason) {
      std::int32_t ok = -1;
      const HRESULT result = client.OpenFile(ToMString(path), &ok);
      const QString text = ToQString(client.ErrorDescription());
      return result == KAVENOR_E_RECORDING && ok == -1 && text.contains(QString::fromUtf16(reason));
    };

    // A file made by "Новая" is what "Начать" records into.
    main.RecNewFile();
    QVERIFY(refused(other, u"Подготовлена новая запись: открыть другую запись нельзя"));
    QCOMPARE(ToQString(recording.CurrentPath()), live);

    main.RecStart();
    rig.Run(5.0);
    for (const QString& path : {other, files.filePath(QStringLiteral("missing.pwv")), garbage, live}) {
      QVERIFY2(refused(path, u"Идёт запись: открыть другую запись нельзя"), qPrintable(path));
      QCOMPARE(recording.State(), int(kRecordingActive));
      QVERIFY(rig.Session().Record().IsWritable());
      QCOMPARE(ToQString(rig.Session().Record().Path()), live);
    }
    QVERIFY(Log().contains(QStringLiteral("Автоматизация: запись %1 не открыта. Идёт запись").arg(other)));
    rig.Run(5.0);
    main.RecPause();
    QVERIFY(refused(other, u"Запись приостановлена"));
    main.RecPause();
    rig.Run(1.0);
    const double recorded = recording.RecordTime();
    QVERIFY2(recorded > 9.0, qPrintable(QString::number(recorded)));
    main.RecStop();

    PGFiles file;
    QVERIFY(file.Open(ToMString(live)));
    QCOMPARE(file.StartTime(), 0.0);
    QVERIFY2(file.EndTime() > 7.0, qPrintable(QString::number(file.EndTime())));
    QVERIFY(!file.Properties().Get(MString(u"RecordStartT")).IsEmpty());

    // Stopped, the client may open what it likes.
    std::int32_t ok = -1;
    QCOMPARE(client.OpenFile(ToMString(other), &ok), S_OK);
    QCOMPARE(ok, 1);
    QCOMPARE(ToQString(recording.CurrentPath()), other);
  }

  void aRecordAClientOpensBecomesTheCurrentRecordInEveryView() {
    QTemporaryDir files;
    const QString a = files.filePath(QStringLiteral("a.pwv"));
    const QString b = files.filePath(QStringLiteral("b.pwv"));
    QVERIFY(recfixture::MakePulseRecord(a.toStdString(), 30.0, 72.0, {{"PatName", "Иванов"}, {"PatAge", "40"}}));
    QVERIFY(recfixture::MakePulseRecord(b.toStdString(), 30.0, 64.0, {{"PatName", "Петров"}, {"PatAge", "61"}}));
    const QString garbage = Garbage(files);
    RigSetup setup;
    setup.commandLine = ToMString(a);
    AppRig rig(setup);
    TMainForm& main = rig.Main();
    std::unique_ptr<AutomationServer> server = MakeAppAutomation(rig.Forms());
    TCoRecordImpl& client = server->Record();
    TShowRecordForm* viewer = rig.Forms().showRecord;
    AnalysisResults& results = *rig.Forms().analysis;
    PGFiles& record = rig.Session().Record();
    const auto patient = [&record] { return ToQString(record.Properties().Get(MString(u"PatName"))); };
    const auto analyse = [&] {
      SetMarker(rig, "SelFragStartButton", 5);
      SetMarker(rig, "SelFragEndButton", 15);
      QVERIFY(indextable::Add(results.pulseTable, MString(u"ИО"), MVariant(1.5), MString(), MString()));
      QVERIFY(indextable::Add(results.variability.Results(), MString(u"SDNN"), MVariant(42.0), MString(), MString()));
    };
    analyse();
    QCOMPARE(patient(), QStringLiteral("Иванов"));
    main.UsbEnum();  // viewing the command-line record disconnected the unit
    QVERIFY(rig.Connect());
    QVERIFY(main.MainRibbon()->SetActiveTab(TMainForm::kInstrumentsTab));
    main.Print();
    QCOMPARE(main.ShownPanel(), rig.Forms().print->ContainerPanel());

    std::int32_t ok = -1;
    QCOMPARE(client.OpenFile(ToMString(b), &ok), S_OK);
    QCOMPARE(ok, 1);
    const auto showsB = [&] {
      QCOMPARE(ToQString(main.Recording().CurrentPath()), b);
      QCOMPARE(ToQString(record.Path()), b);
      QCOMPARE(patient(), QStringLiteral("Петров"));
      // The report and the diagnosis read these with the card above.
      QCOMPARE(results.pulseTable.Count(), 0);
      QCOMPARE(results.VariabilityTable().Count(), 0);
      QVERIFY(!viewer->StartMarkerVisible() && !viewer->EndMarkerVisible());
      QCOMPARE(Button(rig, "SelFragStartButton")->text(), QStringLiteral("00:00:00"));
      QCOMPARE(main.ShownPanel(), viewer->ContainerPanel());
      QCOMPARE(main.MainRibbon()->ActiveTab(), int(TMainForm::kInstrumentsTab));
    };
    showsB();
    QVERIFY(rig.Session().Transport()->IsConnected());
    Screenshot(&main, "client-opened-record.png");
    QCoreApplication::processEvents();  // the viewer's deferred work on the record
    float pos = -1;
    QCOMPARE(client.GetPos(&pos), S_OK);
    QCOMPARE(pos, 0.0f);

    // Files that are no records change nothing, not even the read position.
    QCOMPARE(client.GoToPos(12.0f, &pos), S_OK);
    for (const QString& path : {files.filePath(QStringLiteral("missing.pwv")), garbage, files.path()}) {
      ok = -1;
      QCOMPARE(client.OpenFile(ToMString(path), &ok), S_OK);
      QCOMPARE(ok, 0);
      showsB();
      QCOMPARE(client.GetPos(&pos), S_OK);
      QCOMPARE(pos, 12.0f);
    }

    // The record already current keeps the user's fragment and analyses.
    analyse();
    QCOMPARE(client.OpenFile(ToMString(b), &ok), S_OK);
    QCOMPARE(ok, 1);
    QVERIFY(viewer->StartMarkerVisible());
    QCOMPARE(results.pulseTable.Count(), 1);

    // A panel that shows nothing of a record (the device panel) stays.
    QVERIFY(main.MainRibbon()->SetActiveTab(TMainForm::kDeviceTab));
    QCOMPARE(main.ShownPanel(), rig.Device().ContainerPanel());
    QCOMPARE(client.OpenFile(ToMString(a), &ok), S_OK);
    QCOMPARE(ok, 1);
    QCOMPARE(main.ShownPanel(), rig.Device().ContainerPanel());
    QCOMPARE(patient(), QStringLiteral("Иванов"));
    QCOMPARE(results.pulseTable.Count(), 0);
    QVERIFY(!viewer->StartMarkerVisible());
  }
};

QTEST_MAIN(ClientOpenTest)
#include "client_open_qtest.moc"
