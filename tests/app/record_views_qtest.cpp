// The record commands of the whole program on a simulated unit: opening and
// viewing a record, the fragment buttons and the fragment check, the
// heart-rate view, the patient card and the export dialog, each reached
// through the ribbon. With KAVENOR_SCREENSHOTS set to a folder, the views of a
// 10-minute record are saved there as PNG pictures.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "AppRig.h"
#include "analysis/AnalysisResults.h"
#include "analysis/IndexTable.h"
#include "app/Ribbon.h"
#include "support/PulseRecord.h"
#include "support/RecordFixture.h"

namespace {

// Keeps the texts in the order they were reported, repeats included, so a test can compare the
// whole list and catch an extra message as well as a missing one.
struct Messages {
  QStringList texts;
};

// Only inform is set here; it appends to the caller's list by reference, so a text is on record as
// soon as the program reports it and no message box has to be answered.
void Capture(AppRig& rig, Messages& messages) {
  TMainForm::Prompts prompts;
  prompts.inform = [&messages](const QString& text) { messages.texts.append(text); };
  rig.Main().SetPrompts(prompts);
}

// The search goes by object name through the whole child tree and gives null when no tool button
// has that name, so the names in these tests have to follow those in the ribbon.
QToolButton* Button(AppRig& rig, const char* name) {
  return rig.Main().findChild<QToolButton*>(QString::fromLatin1(name));
}

// The window is rendered even when no folder is set, so each call also checks that the view can be
// drawn. A failed QVERIFY returns from this helper only; the test is marked as failed but its
// caller goes on.
void Screenshot(QWidget* window, const char* name) {
  const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
  // Lets pending layout and panel changes take effect before the window is grabbed.
  QCoreApplication::processEvents();
  const QImage picture = window->grab().toImage();
  QVERIFY(!picture.isNull());
  // The folder has to exist already: save() does not create it, and its false result fails the
  // test.
  if (!folder.isEmpty()) QVERIFY(picture.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name));
}

// Sets a marker with its button: down (it follows the middle), then up at the
// scroll position `at`.
void SetMarker(AppRig& rig, const char* button, int at) {
  TShowRecordForm* viewer = rig.Forms().showRecord;
  // Scrolling comes first, so the marker meets the wanted position at the first click. The second
  // click fixes it there, and later scrolling no longer moves it.
  viewer->RecScrollBar()->setValue(at);
  Button(rig, button)->click();
  Button(rig, button)->click();
}

}  // namespace

class RecordViewsTest : public QObject {
  Q_OBJECT

private slots:
  void wholeRoad() {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("patient.pwv"));
    QVERIFY(recfixture::MakePulseRecord(path.toStdString(), 600.0, 72.0,
                                        {{"PatName", "Иванов Иван Иванович"}, {"PatAge", "54"},
                                         {"PatHeight", "176"}, {"PatWeight", "81"}, {"PatPressure", "130/85"},
                                         {"RecordStartT", "1700000000"}}));
    RigSetup setup;
    setup.commandLine = ToMString(path);
    AppRig rig(setup);
    Messages messages;
    Capture(rig, messages);
    TMainForm& main = rig.Main();
    main.resize(1000, 640);
    QCoreApplication::processEvents();
    TShowRecordForm* viewer = rig.Forms().showRecord;
    QCOMPARE(main.ShownPanel(), viewer->ContainerPanel());
    QVERIFY(rig.Session().Record().IsOpen());
    // The record's end is its last time mark, 596 s; the scroll bar reaches
    // on to its last sample, just before 600 s.
    QCOMPARE(rig.Session().Record().EndTime(), 596.0);
    QCOMPARE(viewer->RecScrollBar()->maximum(), 597);

    SetMarker(rig, "SelFragStartButton", 60);
    SetMarker(rig, "SelFragEndButton", 120);
    QVERIFY(viewer->StartMarkerVisible() && viewer->EndMarkerVisible());
    QVERIFY(std::abs(viewer->FragmentStart() - 62.5) < 0.05);
    QVERIFY(std::abs(viewer->FragmentEnd() - 122.5) < 0.05);
    QCOMPARE(Button(rig, "SelFragStartButton")->text(), ToQString(MString::FormatSeconds(viewer->FragmentStart())));
    viewer->RecScrollBar()->setValue(118);
    Screenshot(&main, "record-viewer.png");

    main.Action(QStringLiteral("ShowHeartRateAction"))->trigger();
    THeartRateForm* heart = rig.Forms().heartRate;
    QCOMPARE(main.ShownPanel(), heart->ContainerPanel());
    QCOMPARE(heart->FragmentStart(), viewer->FragmentStart());
    QCOMPARE(heart->FragmentEnd(), viewer->FragmentEnd());
    heart->ZoomUpDown()->setValue(2);
    Screenshot(&main, "heart-rate.png");

    main.Action(QStringLiteral("PatientInfoAction"))->trigger();
    QCOMPARE(main.ShownPanel(), rig.Forms().patient->ContainerPanel());
    QCOMPARE(rig.Forms().patient->Edit("PatNameEdit")->text(), QStringLiteral("Иванов Иван Иванович"));
    Screenshot(&main, "patient-card.png");

    main.Action(QStringLiteral("ExportRecToTextAction"))->trigger();
    TExportForm* exporter = rig.Forms().exportText;
    QCOMPARE(main.ShownPanel(), exporter->ContainerPanel());
    // It opens on the viewer's fragment, to the sample.
    QCOMPARE(exporter->Settings().start, viewer->FragmentStart());
    QCOMPARE(exporter->Settings().end, viewer->FragmentEnd());
    QCOMPARE(exporter->StartTEdit()->text(), TExportForm::TimeText(viewer->FragmentStart()));
    Screenshot(&main, "export-dialog.png");
    exporter->FormatCB()->setCurrentIndex(1);
    QVERIFY(!exporter->SFEdit()->isEnabled());
    Screenshot(&main, "export-dialog-edf.png");
    exporter->FormatCB()->setCurrentIndex(0);
    QVERIFY(messages.texts.isEmpty());
  }

  void fragmentCheckAndMessages() {
    AppRig rig;
    Messages messages;
    Capture(rig, messages);
    TMainForm& main = rig.Main();
    const QString open = QStringLiteral("Пожалуйста, откройте запись для анализа!");
    const QString choose = QStringLiteral("Пожалуйста, укажите фрагмент записи для анализа!");
    QWidget* before = main.ShownPanel();
    for (const char* name : {"ShowHeartRateAction", "ShowRateVariabilityAction", "ShowIndexesAction",
                             "PatientInfoAction"}) {
      main.Action(QString::fromLatin1(name))->trigger();
    }
    QCOMPARE(messages.texts, QStringList(4, open));
    QCOMPARE(main.ShownPanel(), before);
    main.Action(QStringLiteral("ExportRecToTextAction"))->trigger();  // no record open: nothing
    QCOMPARE(main.ShownPanel(), before);

    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("check.pwv"));
    QVERIFY(recfixture::MakePulseRecord(path.toStdString(), 40.0));
    TMainForm::Prompts prompts;
    prompts.openRecordPath = [&path] { return path; };
    main.SetPrompts(prompts);
    messages.texts.clear();
    main.Action(QStringLiteral("OpenRecordAction"))->trigger();
    QCOMPARE(main.MainRibbon()->RecentItems(), QStringList{path});
    QCOMPARE(main.MainRibbon()->ActiveTab(), 1);
    {
      // No fragment: the export takes the whole record, to its last sample.
      main.Action(QStringLiteral("ExportRecToTextAction"))->trigger();
      TExportForm* exporter = rig.Forms().exportText;
      TShowRecordForm* viewer = rig.Forms().showRecord;
      QCOMPARE(exporter->Settings().start, viewer->FirstSampleTime());
      QCOMPARE(exporter->Settings().end, viewer->LastSampleTime());
      QVERIFY(exporter->Settings().end > rig.Session().Record().EndTime());
    }
    SetMarker(rig, "SelFragStartButton", 5);  // only the start
    for (const char* name : {"ShowHeartRateAction", "ShowRateVariabilityAction", "ShowIndexesAction"}) {
      main.Action(QString::fromLatin1(name))->trigger();
    }
    QCOMPARE(messages.texts, QStringList(3, choose));
    QCOMPARE(main.ShownPanel(), rig.Forms().showRecord->ContainerPanel());
    SetMarker(rig, "SelFragEndButton", 20);
    main.Action(QStringLiteral("ShowRateVariabilityAction"))->trigger();
    QCOMPARE(main.ShownPanel(), rig.Forms().variability->ContainerPanel());
    main.Action(QStringLiteral("ShowIndexesAction"))->trigger();
    QCOMPARE(main.ShownPanel(), rig.Forms().pulseIndexes->ContainerPanel());
    QCOMPARE(messages.texts.size(), 3);
  }

  void fragmentButtonsFromAnotherPanel() {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("buttons.pwv"));
    QVERIFY(recfixture::MakePulseRecord(path.toStdString(), 40.0));
    RigSetup setup;
    setup.commandLine = ToMString(path);
    AppRig rig(setup);
    TMainForm& main = rig.Main();
    TShowRecordForm* viewer = rig.Forms().showRecord;
    main.Action(QStringLiteral("ShowAboutAction"))->trigger();
    QToolButton* start = Button(rig, "SelFragStartButton");
    QToolButton* end = Button(rig, "SelFragEndButton");
    // Pressed while the about panel is shown, the button has to bring the viewer back as well as
    // start the marker following.
    start->click();
    QCOMPARE(main.ShownPanel(), viewer->ContainerPanel());
    QVERIFY(start->isChecked());
    QVERIFY(viewer->StartMarkerFollows());
    // One group: pressing the end button releases the start button and fixes its marker.
    end->click();
    QVERIFY(!start->isChecked() && end->isChecked());
    QVERIFY(!viewer->StartMarkerFollows() && viewer->EndMarkerFollows());
    // Leaving the viewer fixes the markers and releases the buttons.
    main.Action(QStringLiteral("ShowAboutAction"))->trigger();
    QVERIFY(!start->isChecked() && !end->isChecked());
    QVERIFY(!viewer->EndMarkerFollows());
    QVERIFY(viewer->StartMarkerVisible() && viewer->EndMarkerVisible());
  }

  void anotherRecordForgetsTheAnalysis() {
    QTemporaryDir files;
    const QString a = files.filePath(QStringLiteral("a.pwv"));
    const QString b = files.filePath(QStringLiteral("b.pwv"));
    QVERIFY(recfixture::MakePulseRecord(a.toStdString(), 30.0));
    QVERIFY(recfixture::MakePulseRecord(b.toStdString(), 30.0));
    RigSetup setup;
    setup.commandLine = ToMString(a);
    AppRig rig(setup);
    TMainForm& main = rig.Main();
    int cleared = 0;
    QObject::connect(&main, &TMainForm::analysisCleared, [&cleared] { ++cleared; });
    SetMarker(rig, "SelFragStartButton", 5);
    SetMarker(rig, "SelFragEndButton", 15);
    AnalysisResults& results = *rig.Forms().analysis;
    QVERIFY(indextable::Add(results.pulseTable, MString(u"ИО"), MVariant(1.5), MString(), MString()));
    main.UsbEnum();  // viewing the command-line record disconnected the unit
    QVERIFY(rig.Connect());

    main.RecentItemChosen(b);
    QCOMPARE(results.pulseTable.Count(), 0);
    QCOMPARE(cleared, 1);
    QVERIFY(!rig.Forms().showRecord->StartMarkerVisible());
    QVERIFY(!rig.Forms().showRecord->EndMarkerVisible());
    QCOMPARE(Button(rig, "SelFragStartButton")->text(), QStringLiteral("00:00:00"));
    QCOMPARE(ToQString(rig.Session().Record().Path()), b);
    QVERIFY(!rig.Session().Transport()->IsConnected());

    // "Смотреть" disconnects the unit and shows the current record again,
    // markers kept.
    main.UsbEnum();
    QVERIFY(rig.Connect());
    SetMarker(rig, "SelFragStartButton", 3);
    main.Action(QStringLiteral("ShowOpenedRecordAction"))->trigger();
    QVERIFY(!rig.Session().Transport()->IsConnected());
    QVERIFY(rig.Forms().showRecord->StartMarkerVisible());
    QCOMPARE(main.ShownPanel(), rig.Forms().showRecord->ContainerPanel());
    QCOMPARE(cleared, 1);
  }

  // A record cut off by a crash keeps its card near its start: the program
  // opens and draws it without walking there, takes events meanwhile, and the
  // card asked for before the worker is done is the stored one, and stays.
  void aCrashedRecordOpensAtOnceAndKeepsItsCard() {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("crashed.pwv"));
    recfixture::RecordPlan plan;
    plan.seconds = 30.0;
    QVERIFY(recfixture::MakeCrashedRecord(
        path.toStdString(), plan, [](MAssocStrings& p) { p.Get(MString("PatName")) = MString("Иванов"); }, 7));
    AppRig rig;
    TMainForm& main = rig.Main();
    PGFiles& record = rig.Session().Record();
    record.SetPropertyReach(256);
    main.RecentItemChosen(path);
    QVERIFY(record.IsOpen());
    QVERIFY(record.PropertiesPending());
    QVERIFY(rig.Forms().showRecord->OpenUnderWay());
    int fired = 0;
    QTimer::singleShot(0, &main, [&fired] { ++fired; });
    QCoreApplication::processEvents();
    QCOMPARE(fired, 1);
    main.Action(QStringLiteral("PatientInfoAction"))->trigger();
    QCOMPARE(rig.Forms().patient->Edit("PatNameEdit")->text(), QStringLiteral("Иванов"));
    rig.Forms().showRecord->WaitForOpen();
    QVERIFY(!rig.Forms().showRecord->OpenUnderWay());
    main.Action(QStringLiteral("ShowOpenedRecordAction"))->trigger();
    rig.Forms().showRecord->WaitForOpen();
    record.Close();
    PGFiles reread;
    QVERIFY(reread.Open(ToMString(path)));
    QCOMPARE(reread.Properties().Get(MString("PatName")), MString("Иванов"));
    QCOMPARE(reread.EndTime(), 28.0);
    reread.CloseWithoutSaving();
  }

  void patientDataThatCannotBeSavedIsTold() {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("noise.pwv"));
    QByteArray noise(4096, 0);
    quint32 state = 11;
    for (char& c : noise) c = char((state = state * 1103515245u + 12345u) >> 24);
    noise[0] = char(0x11);
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(noise);
    }
    RigSetup setup;
    setup.commandLine = ToMString(path);
    AppRig rig(setup);
    Messages messages;
    Capture(rig, messages);
    TMainForm& main = rig.Main();
    main.Action(QStringLiteral("PatientInfoAction"))->trigger();
    rig.Forms().patient->Edit("PatNameEdit")->setText(QStringLiteral("Сидоров"));
    // Told at "Сохранить", which writes the card at once, and again when the
    // record closes with the card still unsaved.
    QVERIFY(!rig.Forms().patient->Save());
    const QString lost = QStringLiteral("Не удалось сохранить сведения о пациенте в файле записи!");
    QCOMPARE(messages.texts, QStringList{lost});
    main.Action(QStringLiteral("ShowOpenedRecordAction"))->trigger();
    QCOMPARE(messages.texts, (QStringList{lost, lost}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), noise);  // the foreign file is left as it was
  }
};

QTEST_MAIN(RecordViewsTest)
#include "record_views_qtest.moc"
