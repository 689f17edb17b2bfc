// The main window over a simulated sensor unit: the ribbon, the interface
// state, a recording end to end, the confirmation, the tab rule, the recent
// records, the title, help and about, the event log window and the closing
// sequence.
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "AppRig.h"
#include "app/AboutForm.h"
#include "app/AppSettings.h"
#include "app/HelpForm.h"
#include "app/LogForm.h"
#include "views/base/GraphBox.h"
#include "app/RecentList.h"
#include "app/Ribbon.h"
#include "core/MAssocStrings.h"
#include "core/Version.h"
#include "report/PrintForm.h"
#include "device/RecordingWorkflow.h"
#include "storage/PGFiles.h"
#include "views/DiagMatrixForm.h"

namespace {

// Tests the main window against a simulated sensor: the tests build fresh AppRig objects, drive
// the window by its actions or by direct calls, and let time pass with Run or RunUntil. They then
// read the outcome from the enabled flags, the shown panel, the recording workflow or the files on
// disk. InterfaceTimerTick refreshes the flags and the title, so tests that depend on these call
// it by hand after changing the state. The event log is shared by the whole process, and the tests
// that compare its text clear it first.
bool Enabled(const AppRig& rig, const char* name) {
  QAction* action = rig.Main().Action(QString::fromLatin1(name));
  // An unknown name gives false just as a disabled action does, so a check for "not enabled" says
  // something only if the name is spelt as in ribbonCommands_data.
  return action != nullptr && action->isEnabled();
}

// A failed QVERIFY returns from this helper only: the failure is recorded, but the calling test
// goes on. The QFile is closed, and its data flushed, when it goes out of scope, so the caller can
// rely on the bytes being on disk.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Every sample of a record file, read from its start.
int CountSamples(PGFiles& record) {
  record.SeekTime(0.0);
  double values[256];
  double times[256];
  int total = 0;
  for (;;) {
    // A read may give fewer samples than the buffers hold, so the number returned is added up and
    // only zero or less ends the loop. A record of 600 samples could come as 256, 256 and 88,
    // followed by 0.
    const int n = record.ReadSamples(values, times, 256);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

// Separators are written as "-", so that one list comparison checks the captions, their order and
// the places of the dividers.
QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions()) texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

private slots:
  // Where the first window opens: 80 % of the screen without a saved place;
  // a saved place while its top strip lies on a screen, sized down to it.
  void openingGeometry() {
    const QRect full(0, 0, 1920, 1040);
    const QRect left(-1280, 0, 1280, 984);
    const QRect small(0, 0, 800, 560);
    const struct {
      const char* what;
      bool saved;
      WindowPlace place;
      QRect primary;
      QList<QRect> screens;
      QRect expected;
    } cases[] = {
        {"first run", false, {}, full, {full}, QRect(192, 104, 1536, 832)},
        {"first run on a small screen", false, {}, small, {small}, QRect(38, 29, 724, 501)},
        {"saved on the primary screen", true, {100, 80, 1000, 700, false}, full, {full}, QRect(100, 80, 1000, 700)},
        {"saved on the left screen", true, {-1200, 50, 1000, 700, true}, full, {full, left}, QRect(-1200, 50, 1000, 700)},
        {"the left screen gone", true, {-1200, 50, 1000, 700, false}, full, {full}, QRect(192, 104, 1536, 832)},
        {"title bar above the screen", true, {100, -30, 1000, 700, false}, full, {full}, QRect(192, 104, 1536, 832)},
        {"larger than its screen", true, {10, 10, 3000, 2000, false}, full, {full}, QRect(0, 0, 1920, 1040)},
        {"sized down, moved on", true, {700, 300, 1500, 1000, false}, full, {full}, QRect(420, 40, 1500, 1000)},
    };
    for (const auto& c : cases) {
      const QRect got = TMainForm::OpeningGeometry(c.saved ? &c.place : nullptr, c.primary, c.screens);
      QVERIFY2(got == c.expected, qPrintable(QString::fromLatin1(c.what) + QStringLiteral(": %1,%2 %3x%4")
                                                 .arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }
  }

  // The window's place is saved at the end and taken at the next start.
  void placeKeptBetweenRuns() {
    {
      RigSetup setup;
      setup.prepare = [] {
        AppSettings earlier;
        earlier.Open();
        earlier.SetMainWindowPlace({40, 60, 700, 450, false});
        QVERIFY(earlier.Save());
      };
      AppRig rig(setup);
      TMainForm& main = rig.Main();
      main.PlaceOnScreen();
      QCOMPARE(main.geometry(), QRect(40, 60, 700, 450));
      main.show();
      QVERIFY(QTest::qWaitForWindowExposed(&main));
      main.setGeometry(50, 70, 720, 500);
      QCoreApplication::processEvents();
      main.close();
      AppSettings saved;
      QVERIFY(saved.Open());
      WindowPlace place;
      QVERIFY(saved.MainWindowPlace(&place));
      QCOMPARE(QRect(place.x, place.y, place.width, place.height), QRect(50, 70, 720, 500));
      QVERIFY(!place.maximized);
    }
  }

  // Qt Test calls this once before the other slots. With the fixed time each log entry starts with
  // "12:00:00> ", which the log tests compare literally and cut off by its length.
  void initTestCase() {
    EventLog().SetTimeSource([] { return MString("12:00:00"); });
  }

  void ribbonNamesAndCaptions() {
    AppRig rig;
    TMainForm& main = rig.Main();
    Ribbon* ribbon = main.MainRibbon();
    QCOMPARE(ribbon->objectName(), QStringLiteral("MainRibbon"));
    QCOMPARE(ribbon->height(), 143);
    QCOMPARE(ribbon->Caption(), QStringLiteral("Kavenor"));
    QCOMPARE(main.windowTitle(), QStringLiteral("Kavenor"));
    QVERIFY(main.findChild<QObject*>(QStringLiteral("MainActionManager")) != nullptr);
    QCOMPARE(main.ContainerPanel()->objectName(), QStringLiteral("ContainerPanel"));

    QCOMPARE(main.Action(QStringLiteral("UsbEnumAction"))->toolTip(), QStringLiteral("Подключить"));
    QCOMPARE(main.Action(QStringLiteral("ShowHelpAction"))->shortcut(), QKeySequence(Qt::Key_F1));
    QVERIFY(main.Action(QStringLiteral("ShowAboutAction"))->isEnabled());

    QMenu* menu = ribbon->ApplicationMenu();
    QCOMPARE(menu->title(), QStringLiteral("Недавние записи"));
    const QStringList menuTexts = MenuTexts(menu);
    const QStringList expected = {QStringLiteral("Открыть"),     QStringLiteral("Новая"),
                                  QStringLiteral("Подключить"),  QStringLiteral("Отключить"),
                                  QStringLiteral("Экспорт в текст"), QStringLiteral("-"),
                                  QStringLiteral("Справка (&F1)"), QStringLiteral("О программе"),
                                  QStringLiteral("Выход")};
    QCOMPARE(menuTexts.mid(0, expected.size()), expected);

    GraphBox* preview = main.DevPreviewPaintBox();
    QCOMPARE(preview->objectName(), QStringLiteral("DevPreviewPaintBox"));
    QCOMPARE(preview->size(), QSize(301, 64));
    QCOMPARE(preview->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(ribbon->Groups(0)[2]->isAncestorOf(preview));
    for (const char* name : {"SelFragStartButton", "SelFragEndButton"}) {
      auto* button = ribbon->TabPage(1)->findChild<QToolButton*>(QString::fromLatin1(name));
      QVERIFY2(button != nullptr, name);
      QCOMPARE(button->text(), QStringLiteral("00:00:00"));
      QVERIFY(button->isCheckable());
    }

    QFileDialog* dialog = main.RecSaveDialog();
    QCOMPARE(dialog->objectName(), QStringLiteral("RecSaveDialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Record"));
    QCOMPARE(dialog->defaultSuffix(), QStringLiteral("pwv"));
    QCOMPARE(dialog->nameFilters().first(), QStringLiteral("Фотоплетизмограмма (*.pwv)"));
  }

  // A fragment's times widen the buttons' captions: the groups keep their
  // places, and each caption stays whole inside its button.
  void ribbonGroupsStayWhenACaptionWidens() {
    AppRig rig;
    TMainForm& main = rig.Main();
    main.resize(1400, 800);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Ribbon* ribbon = main.MainRibbon();
    QVERIFY(ribbon->SetActiveTab(1));
    QCoreApplication::processEvents();
    const auto places = [ribbon] {
      QList<QRect> rects;
      for (RibbonGroup* g : ribbon->Groups(1)) rects.append(g->geometry());
      return rects;
    };
    const QList<QRect> before = places();
    auto* start = ribbon->TabPage(1)->findChild<QToolButton*>(QStringLiteral("SelFragStartButton"));
    auto* end = ribbon->TabPage(1)->findChild<QToolButton*>(QStringLiteral("SelFragEndButton"));
    QVERIFY(start != nullptr && end != nullptr);
    start->setText(QStringLiteral("23:59:59,999"));
    end->setText(QStringLiteral("01:02:05,500"));
    QCoreApplication::processEvents();
    QCOMPARE(places(), before);
    const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
    if (!folder.isEmpty()) ribbon->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/ribbon-fragment.png"));
    for (QToolButton* b : {start, end}) {
      QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 4 <= b->width(),
               qPrintable(QStringLiteral("%1 in %2").arg(b->text()).arg(b->width())));
    }
  }

  // The ribbon's tabs: caption, page name and group captions.
  void ribbonTabs_data() {
    // Qt Test pairs this slot with ribbonTabs by the _data suffix and runs that test once per row,
    // with a new rig each time.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("device") << 0 << QStringLiteral("Устройство") << QStringLiteral("DeviceRP")
                            << QStringList{QStringLiteral("Подключение"), QStringLiteral("Запись"),
                                           QStringLiteral("Контроль"), QStringLiteral("Журнал")};
    QTest::newRow("instruments") << 1 << QStringLiteral("Измерения") << QStringLiteral("InstrumentsRP")
                                 << QStringList{QStringLiteral("Просмотр"), QStringLiteral("Выбор фрагмента"),
                                                QStringLiteral("Анализ"), QStringLiteral("Пациент"),
                                                QStringLiteral("Отчет")};
    QTest::newRow("diagnosis") << 2 << QStringLiteral("Диагностика") << QStringLiteral("AutoDiagRP")
                               << QStringList{QStringLiteral("База данных"), QStringLiteral("Диагноз")};
  }

  void ribbonTabs() {
    QFETCH(int, tab);
    QFETCH(QString, caption);
    QFETCH(QString, page);
    QFETCH(QStringList, groups);
    AppRig rig;
    Ribbon* ribbon = rig.Main().MainRibbon();
    QCOMPARE(ribbon->TabCount(), 3);
    QCOMPARE(ribbon->TabCaption(tab), caption);
    QCOMPARE(ribbon->TabPage(tab)->objectName(), page);
    QStringList captions;
    // The captions are gathered in the ribbon's own order, so two swapped groups fail the
    // comparison just as a wrong caption does.
    for (RibbonGroup* g : ribbon->Groups(tab)) captions.append(g->Caption());
    QCOMPARE(captions, groups);
  }

  // Every command: its action's name and caption, the tab whose button shows it
  // (-1: the application menu only), whether it waits for its window, and its picture.
  void ribbonCommands_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("waits");
    // The row's tag is the action's object name, and ribbonCommands looks the action up by that
    // tag. Rewording a tag therefore breaks the lookup, not just the label in the test output.
    auto row = [](const char* name, const char* caption, int tab, bool waits) {
      QTest::newRow(name) << QString::fromUtf8(caption) << tab << waits;
    };
    row("UsbDisconnectAction", "Отключить", 0, false);
    row("UsbEnumAction", "Подключить", 0, false);
    row("RecNewFileAction", "Новая", 0, false);
    row("RecStartAction", "Начать", 0, false);
    row("RecStopAction", "Стоп", 0, false);
    row("RecPauseAction", "Пауза", 0, false);
    row("LogShowAction", "Показать", 0, false);
    row("LogClearAction", "Очистить", 0, false);
    row("LogSaveAction", "Сохранить", 0, false);
    row("OpenRecordAction", "Открыть", 1, false);
    row("ShowOpenedRecordAction", "Смотреть", 1, false);
    row("ShowHeartRateAction", "ЧСС фрагмента", 1, false);
    row("ShowRateVariabilityAction", "ВСР фрагмента", 1, false);
    row("ShowIndexesAction", "Индексы ПВ", 1, false);
    row("PatientInfoAction", "Сведения", 1, false);
    row("PrintAction", "Напечатать", 1, false);
    row("ExportDiagDBAction", "Экспортировать", 2, false);
    row("ImportDiagDBAction", "Импортировать", 2, false);
    row("DiagAddAction", "Новый", 2, false);
    row("DiagUpdateAction", "Сохранить", 2, false);
    row("DiagDeleteAction", "Удалить", 2, false);
    row("ShowHelpAction", "Справка (F1)", -1, false);
    row("ShowAboutAction", "О программе", -1, false);
    row("ExitAction", "Выход", -1, false);
    row("ExportRecToTextAction", "Экспорт в текст", -1, false);
  }

  void ribbonCommands() {
    QFETCH(QString, caption);
    QFETCH(int, tab);
    QFETCH(bool, waits);
    AppRig rig;
    TMainForm& main = rig.Main();
    QAction* action = main.Action(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), caption);
    if (waits) QVERIFY(!action->isEnabled());
    QVERIFY(!action->icon().isNull());  // the picture came out of the resources
    // A QIcon made from a file name is not null even if the file cannot be loaded, so the icon is
    // also rendered to prove that there is a picture behind it.
    QVERIFY(!action->icon().pixmap(32, 32).toImage().isNull());
    if (tab >= 0) {
      bool onTab = false;
      for (QToolButton* b : main.MainRibbon()->TabPage(tab)->findChildren<QToolButton*>()) {
        // The button is matched by its default action and not by its text, because captions
        // repeat: "Сохранить" belongs to both LogSaveAction and DiagUpdateAction.
        if (b->defaultAction() == action) onTab = true;
      }
      QVERIFY(onTab);
    }
  }

  void startUp() {
    AppRig rig;
    TMainForm& main = rig.Main();
    const AppForms& forms = rig.Forms();
    const QStringList names = {QStringLiteral("LogForm"),          QStringLiteral("DeviceForm"),
                               QStringLiteral("ShowRecordForm"),   QStringLiteral("HeartRateForm"),
                               QStringLiteral("VariabilityForm"),  QStringLiteral("PulseIndexesForm"),
                               QStringLiteral("PatientForm"),      QStringLiteral("MoreVariabilityForm"),
                               QStringLiteral("PrintForm"),        QStringLiteral("AboutForm"),
                               QStringLiteral("DiagMatrixForm"),   QStringLiteral("HelpForm"),
                               QStringLiteral("ExportForm")};
    const QList<QWidget*> windows = {forms.log,        forms.device,          forms.showRecord, forms.heartRate,
                                     forms.variability, forms.pulseIndexes,   forms.patient,    forms.moreVariability,
                                     forms.print,      forms.about,           forms.diagMatrix, forms.help,
                                     forms.exportText};
    for (int i = 0; i < names.size(); ++i) {
      QVERIFY(windows[i] != nullptr);
      QCOMPARE(windows[i]->objectName(), names[i]);
      QVERIFY(!windows[i]->isVisible());
    }
    QCOMPARE(main.ShownPanel(), rig.Device().ContainerPanel());
    QCOMPARE(rig.Device().MainPaintBox()->objectName(), QStringLiteral("MainPaintBox"));
    QVERIFY(rig.Session().Transport() != nullptr);
    QCOMPARE(main.InterfaceTimer()->interval(), 500);
    QCOMPARE(rig.Forms().renderTimer->interval(), 20);
    QCOMPARE(rig.Forms().systemTimer->interval(), 500);
    QCOMPARE(main.HelpFile(), rig.HelpFolder() + QStringLiteral("/Record.rtf"));
    // Without a saved place: 80 % of the screen, at least the client size.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(main.geometry(), TMainForm::OpeningGeometry(nullptr, screen, {screen}));
    QVERIFY(main.width() >= 724 && main.height() >= 501);
    QVERIFY(main.CommandLinePath().IsEmpty());

    // The preview shows "HR" in the middle and "Amp" at the top left until data come.
    LiveMonitor& monitor = rig.Device().Monitor();
    QCOMPARE(monitor.HeartRateText()->text.Utf8(), std::string("HR"));
    QCOMPARE(monitor.AmplifierText()->text.Utf8(), std::string("Amp"));
    QVERIFY(!monitor.Preview().Picture().isNull());
    QCOMPARE(monitor.Preview().Picture().size(), QSize(301, 64));

    // The simulated unit is found by the device watch and delivers a live signal.
    QVERIFY(rig.Connect());
    rig.Run(4.0);
    QVERIFY(rig.Session().Acquisition().SamplesDecoded() > 300);
    // The rate once the estimator has settled, a few seconds after the start.
    QVERIFY(rig.RunUntil([&monitor] { return monitor.HeartRateText()->text.Utf8() != "HR"; }, 12.0));
    QVERIFY(monitor.AmplifierText()->text.Utf8().rfind("HFamp=", 0) == 0);
  }

  void liveMonitorScales() {
    AppRig rig;
    LiveMonitor& monitor = rig.Device().Monitor();
    // Raw 0 on the preview's bottom edge, 1023 just under its top.
    for (int i = 0; i < 4; ++i) monitor.PreviewSample(1.0 + i, i % 2 == 0 ? 0.0 : 1023.0);
    rig.Clock().Advance(20000.0);
    monitor.Preview().Tick();
    G2dChannel* preview = monitor.Preview().GetChannel(0);
    const int ph = preview->Height();
    // The picture is 64 pixels high, but the channel may come out one pixel higher, so the bottom
    // edge below is measured from ph and not from a constant.
    QVERIFY(ph >= 64 && ph <= 65);
    QVERIFY(preview->Points().size() >= 4);
    for (const G2dPoint& p : preview->Points()) {
      QVERIFY2(p.y <= 1 || p.y >= ph - 2, qPrintable(QString::number(p.y)));
    }
    // Cleaned +1 on the record view's top edge, -1 on its bottom, 0 on its middle line.
    const double times[] = {0.5, 1.5, 2.5};
    const double values[] = {1.0, 0.0, -1.0};
    monitor.RecordClear();
    monitor.RecordSamples(times, values, 3);
    rig.Clock().Advance(20000.0);
    monitor.RecordView().Tick();
    G2dChannel* record = monitor.RecordView().GetChannel(0);
    const int h = record->Height();
    QVERIFY(h > 100);
    QCOMPARE(record->Width(), rig.Device().MainPaintBox()->width());
    QCOMPARE(record->Points().size(), size_t(3));
    // The expected row is (1 - value) / 2 * h: 1.0 gives 0, 0.0 gives h / 2 and -1.0 gives h. One
    // pixel either way is allowed for rounding.
    QVERIFY(std::abs(record->Points()[0].y - 0) <= 1);
    QVERIFY(std::abs(record->Points()[1].y - h / 2) <= 1);
    QVERIFY(std::abs(record->Points()[2].y - h) <= 1);
    // The record view covers twice the time of the preview, 6.0 against 3.0. The spans are
    // compared with a slack of 0.05 because they need not come out exact.
    QVERIFY(std::abs(monitor.RecordView().VisibleSpan() - 6.0) < 0.05);
    QVERIFY(std::abs(monitor.Preview().VisibleSpan() - 3.0) < 0.05);
  }

  void interfaceTimerEnables() {
    {
      // The block ends the life of the rig without a sensor before the next one is built, so two
      // copies of the program never exist side by side.
      RigSetup none;
      none.sensor = false;
      AppRig rig(none);
      rig.Run(1.5);
      rig.Main().InterfaceTimerTick();
      QVERIFY(Enabled(rig, "UsbEnumAction"));
      for (const char* name : {"UsbDisconnectAction", "RecNewFileAction", "RecStartAction", "RecStopAction",
                               "RecPauseAction"}) {
        QVERIFY2(!Enabled(rig, name), name);
      }
      QVERIFY(Enabled(rig, "LogShowAction"));
    }
    AppRig rig;
    QVERIFY(rig.Connect());
    TMainForm& main = rig.Main();
    // The enabled flags are brought up to date by the tick, so each change of state below is
    // followed by a tick before the flags are read.
    main.InterfaceTimerTick();
    QVERIFY(!Enabled(rig, "UsbEnumAction"));
    QVERIFY(Enabled(rig, "UsbDisconnectAction"));
    QVERIFY(Enabled(rig, "RecNewFileAction"));
    QVERIFY(!Enabled(rig, "RecStartAction"));  // no record path yet

    // The rig gives this path as the answer when RecNewFile asks for a file, so it has to be set
    // before the call.
    rig.nextRecordPath = rig.RecordPath(QStringLiteral("a.pwv"));
    main.RecNewFile();
    main.InterfaceTimerTick();
    QVERIFY(Enabled(rig, "RecStartAction"));
    QVERIFY(!Enabled(rig, "RecStopAction"));
    QVERIFY(!Enabled(rig, "RecPauseAction"));

    main.RecStart();
    main.InterfaceTimerTick();
    QVERIFY(!Enabled(rig, "RecStartAction"));
    QVERIFY(Enabled(rig, "RecStopAction"));
    QVERIFY(Enabled(rig, "RecPauseAction"));
    // Pause stays enabled while paused because the same command resumes the recording, as
    // confirmationAfterFiveSeconds shows. Start stays disabled, so the paused recording cannot be
    // replaced from the ribbon.
    main.RecPause();
    QCOMPARE(main.Recording().State(), int(kRecordingPaused));
    main.InterfaceTimerTick();
    QVERIFY(!Enabled(rig, "RecStartAction"));
    QVERIFY(Enabled(rig, "RecStopAction"));
    QVERIFY(Enabled(rig, "RecPauseAction"));
    QVERIFY(Enabled(rig, "ExportRecToTextAction"));  // the record file is open

    // Disconnected while paused: the state stays, the commands go.
    main.UsbDisconnect();
    main.InterfaceTimerTick();
    QCOMPARE(main.Recording().State(), int(kRecordingPaused));
    QVERIFY(!Enabled(rig, "RecStopAction"));
    QVERIFY(!Enabled(rig, "RecPauseAction"));
    QVERIFY(Enabled(rig, "UsbEnumAction"));
  }

  void connectWithoutDevice() {
    RigSetup none;
    none.sensor = false;
    AppRig rig(none);
    EventLog().Clear();
    rig.Main().Action(QStringLiteral("UsbEnumAction"))->trigger();
    // No event loop runs between the trigger and this line, so the update timer of the log window
    // has had no chance to take the message out of Pending.
    QVERIFY(EventLog().Pending().Utf8().find("> Устройство не обнаружено!") != std::string::npos);
    QCOMPARE(rig.Main().ShownPanel(), rig.Forms().log->ContainerPanel());
    QVERIFY(rig.Forms().log->UpdateTimer()->isActive());
    // The log panel comes up without a change of tab: the shown panel and the active tab are
    // separate states, and a failed connection moves only the first.
    QCOMPARE(rig.Main().MainRibbon()->ActiveTab(), 0);
  }

  void recordingEndToEnd() {
    AppRig rig;
    TMainForm& main = rig.Main();
    QVERIFY(rig.Connect());
    rig.Run(2.0);  // the filter fills and the gain settles a little
    const QString path = rig.RecordPath(QStringLiteral("rec.pwv"));
    rig.nextRecordPath = path;
    main.Action(QStringLiteral("RecNewFileAction"))->trigger();
    QCOMPARE(ToQString(main.Recording().CurrentPath()), path);
    QCOMPARE(main.MainRibbon()->RecentItems(), QStringList{path});
    main.InterfaceTimerTick();
    main.Action(QStringLiteral("RecStartAction"))->trigger();
    QCOMPARE(rig.questions, 0);
    const std::int64_t started = rig.WallTime();
    QVERIFY(main.Recording().IsRecording());
    rig.Run(5.0);
    const double recorded = main.Recording().RecordTime();
    // The filter hands its output over in bursts of about a second.
    QVERIFY2(recorded > 3.5 && recorded <= 5.0, qPrintable(QString::number(recorded)));
    QVERIFY(!rig.Device().Monitor().RecordView().Picture().isNull());
    main.InterfaceTimerTick();
    main.Action(QStringLiteral("RecStopAction"))->trigger();
    QCOMPARE(main.Recording().State(), int(kRecordingIdle));
    QCOMPARE(ToQString(main.Recording().CurrentPath()), path);  // "Смотреть" can show it
    QVERIFY(!rig.Session().Record().IsOpen());

    PGFiles record;
    QVERIFY(record.Open(ToMString(path)));
    const int samples = CountSamples(record);
    QCOMPARE(samples, qRound(recorded * 100));
    QVERIFY(record.EndTime() > 2.0);
    QCOMPARE(record.Properties().Get(MString("RecordStartT")).ToInt64(), started);

    // The title follows the record.
    QCOMPARE(main.windowTitle(), QStringLiteral("Kavenor - rec.pwv"));
    QCOMPARE(main.MainRibbon()->Caption(), QStringLiteral("Kavenor - rec.pwv"));
  }

  void confirmationAfterFiveSeconds() {
    AppRig rig;
    TMainForm& main = rig.Main();
    RecordingWorkflow& recording = main.Recording();
    QVERIFY(rig.Connect());
    rig.nextRecordPath = rig.RecordPath(QStringLiteral("c.pwv"));
    main.RecNewFile();
    // RecStart is called directly in this test and not through its action: the action is disabled
    // during a recording, so a trigger could never reach the confirmation.
    main.RecStart();
    QVERIFY(rig.RunUntil([&] { return recording.RecordTime() >= 3.9; }, 10.0));
    // Record time grows in bursts, so the wait for 3.9 may overshoot. This makes sure that it is
    // still below five seconds; otherwise the restart that follows would rightly ask and the test
    // would check the wrong case.
    QVERIFY(recording.RecordTime() < 5.0);
    main.RecStart();  // 4 s: starts again without asking
    QCOMPARE(rig.questions, 0);
    QCOMPARE(recording.RecordTime(), 0.0);

    QVERIFY(rig.RunUntil([&] { return recording.RecordTime() > 5.5; }, 10.0));
    // The rig answers the confirmation with this value and counts the questions: the refused
    // attempt brings the count to 1, the accepted one to 2. The short recording before them left
    // it at 0.
    rig.answer = false;
    const double before = recording.RecordTime();
    main.RecStart();
    QCOMPARE(rig.questions, 1);
    // The rig stores the title and the text of the question in one string, joined by "|".
    QCOMPARE(rig.lastQuestion, QStringLiteral("Подтвердите действие|Ранее сделанная запись будет удалена. Продолжить?"));
    QCOMPARE(recording.RecordTime(), before);  // refused: the recording goes on
    QVERIFY(recording.IsRecording());
    rig.answer = true;
    main.RecStart();
    QCOMPARE(rig.questions, 2);
    QCOMPARE(recording.RecordTime(), 0.0);

    // Pausing twice continues the record clock without a gap.
    QVERIFY(rig.RunUntil([&] { return recording.RecordTime() >= 2.0; }, 10.0));
    main.RecPause();
    const double paused = recording.RecordTime();
    rig.Run(2.0);
    // Two more seconds have passed, yet the values are compared for exact equality: a paused
    // recording takes no samples, so its clock must not move at all.
    QCOMPARE(recording.RecordTime(), paused);
    main.RecPause();
    QVERIFY(recording.IsRecording());
    // After resuming, the next burst of samples can take a while, so the growth is waited for
    // instead of being checked at once.
    QVERIFY(rig.RunUntil([&] { return recording.RecordTime() > paused; }, 5.0));
    main.RecStop();
  }

  void tabChangeRule() {
    AppRig rig;
    TMainForm& main = rig.Main();
    Ribbon* ribbon = main.MainRibbon();
    QVERIFY(rig.Connect());
    rig.nextRecordPath = rig.RecordPath(QStringLiteral("t.pwv"));
    main.RecNewFile();
    main.RecStart();
    for (int tab : {1, 2}) {
      QVERIFY(!ribbon->SetActiveTab(tab));
      QCOMPARE(ribbon->ActiveTab(), 0);
      QCOMPARE(main.ShownPanel(), rig.Device().ContainerPanel());
    }
    // The tab buttons refuse as well.
    ribbon->findChild<QToolButton*>(QStringLiteral("InstrumentsRPTab"))->click();
    QCOMPARE(ribbon->ActiveTab(), 0);
    main.RecPause();
    QVERIFY(!ribbon->SetActiveTab(1));
    main.RecStop();

    QVERIFY(ribbon->SetActiveTab(1));
    QCOMPARE(main.ShownPanel(), rig.Forms().showRecord->ContainerPanel());
    QVERIFY(main.DevPreviewPaintBox()->isHidden());
    QVERIFY(!rig.Forms().renderTimer->isActive());
    QCOMPARE(main.HelpFile(), rig.HelpFolder() + QStringLiteral("/Analyze.rtf"));
    QVERIFY(ribbon->SetActiveTab(2));
    QCOMPARE(main.ShownPanel(), rig.Forms().diagMatrix->ContainerPanel());
    QCOMPARE(main.HelpFile(), rig.HelpFolder() + QStringLiteral("/Diagnose.rtf"));
    QVERIFY(ribbon->SetActiveTab(0));
    QCOMPARE(main.ShownPanel(), rig.Device().ContainerPanel());
    QVERIFY(!main.DevPreviewPaintBox()->isHidden());
    QVERIFY(rig.Forms().renderTimer->isActive());
    QCOMPARE(main.HelpFile(), rig.HelpFolder() + QStringLiteral("/Record.rtf"));
  }

  void recentRecords() {
    QTemporaryDir files;
    const QString a = files.filePath(QStringLiteral("a.pwv"));
    const QString b = files.filePath(QStringLiteral("b.pwv"));
    const QString c = files.filePath(QStringLiteral("c.pwv"));
    WriteFile(a, "x");
    WriteFile(c, "x");
    // The settings of an earlier run: A (0), B (1, gone since), C (2).
    RigSetup setup;
    setup.prepare = [&] {
      AppSettings earlier;
      earlier.Open();
      MAssocStrings& store = earlier.Store();
      store.Get(MString("RecentCount")) = MString("3");
      store.Get(MString("RecentFile"), 0) = ToMString(a);
      store.Get(MString("RecentFile"), 1) = ToMString(b);
      store.Get(MString("RecentFile"), 2) = ToMString(c);
      QVERIFY(earlier.Save());
    };
    AppRig rig(setup);
    TMainForm& main = rig.Main();
    QCOMPARE(main.MainRibbon()->RecentItems(), (QStringList{a, c}));
    {
      AppSettings saved;  // the start-up saved the pruned list
      QVERIFY(saved.Open());
      QCOMPARE(RecentList(saved.Store()).Count(), 2);
    }

    // A new record comes first; a listed one keeps its place.
    QVERIFY(rig.Connect());
    const QString d = rig.RecordPath(QStringLiteral("d.pwv"));
    rig.nextRecordPath = d;
    main.RecNewFile();
    QCOMPARE(main.MainRibbon()->RecentItems(), (QStringList{d, a, c}));
    rig.nextRecordPath = c;
    main.RecNewFile();
    QCOMPARE(main.MainRibbon()->RecentItems(), (QStringList{d, a, c}));

    // Choosing an item whose file was deleted does nothing.
    main.RecStart();
    QFile::remove(a);
    main.RecentItemChosen(a);
    QVERIFY(main.Recording().IsRecording());
    QCOMPARE(main.MainRibbon()->ActiveTab(), 0);
    // An existing one leaves the recording side for the viewer.
    main.RecentItemChosen(d);
    QCOMPARE(main.Recording().State(), int(kRecordingIdle));
    QCOMPARE(ToQString(main.Recording().CurrentPath()), d);
    QCOMPARE(main.MainRibbon()->ActiveTab(), 1);
    QCOMPARE(main.ShownPanel(), rig.Forms().showRecord->ContainerPanel());
    QVERIFY(!rig.Session().Transport()->IsConnected());  // viewing disconnects the unit
  }

  void commandLineRecord() {
    QTemporaryDir files;
    const QString record = files.filePath(QStringLiteral("given.pwv"));
    WriteFile(record, "x");
    {
      RigSetup setup;
      setup.commandLine = ToMString(record);
      AppRig rig(setup);
      // All this has happened by the time the rig is built: the given file is the current record,
      // the viewer's tab is open and the recent list holds the file.
      QCOMPARE(ToQString(rig.Main().Recording().CurrentPath()), record);
      QCOMPARE(rig.Main().MainRibbon()->ActiveTab(), 1);
      QCOMPARE(rig.Main().ShownPanel(), rig.Forms().showRecord->ContainerPanel());
      QCOMPARE(rig.Main().MainRibbon()->RecentItems(), QStringList{record});
    }
    // One name is a full path to a file that does not exist, the other a bare name without a
    // folder. In both cases the program starts on the device tab as if nothing had been given.
    for (const QString& given : {files.filePath(QStringLiteral("missing.pwv")), QStringLiteral("x.pwv")}) {
      RigSetup setup;
      setup.commandLine = ToMString(given);
      AppRig rig(setup);
      QVERIFY(rig.Main().Recording().CurrentPath().IsEmpty());
      QVERIFY(rig.Main().CommandLinePath().IsEmpty());
      QCOMPARE(rig.Main().MainRibbon()->ActiveTab(), 0);
    }
  }

  // A record whose name is not UTF-8 (a file manager passes the bytes as
  // they are) is opened under that name, and the recent list keeps it so.
  void commandLineRecordWhoseNameIsNotUtf8() {
    QTemporaryDir files;
    const std::string record = QFile::encodeName(files.path()).toStdString() + "/rec\xff\xfe.pwv";
    {
      std::FILE* f = std::fopen(record.c_str(), "wb");
      QVERIFY(f != nullptr);
      std::fputs("x", f);
      std::fclose(f);
    }
    {
      RigSetup setup;
      setup.commandLine = MString::FromUtf8(record);
      AppRig rig(setup);
      QCOMPARE(rig.Main().Recording().CurrentPath().Utf8(), record);
      QCOMPARE(rig.Main().MainRibbon()->ActiveTab(), 1);
      const QStringList recent = rig.Main().MainRibbon()->RecentItems();
      QCOMPARE(recent.size(), 1);
      rig.Main().RecentItemChosen(recent.first());
      QCOMPARE(rig.Main().Recording().CurrentPath().Utf8(), record);
    }
    std::remove(record.c_str());  // Qt cannot see the name to remove it
  }

  void titleWithinHalfASecond() {
    AppRig rig;
    TMainForm& main = rig.Main();
    // Here the real timer runs, where other tests tick by hand, to show that the title follows the
    // path without any command being given.
    main.InterfaceTimer()->start();
    // The file need not exist: the title takes just the part after the last slash, so "/r/x.pwv"
    // gives "Kavenor - x.pwv".
    main.Recording().SetCurrentPath(MString("/r/x.pwv"));
    // One interface tick (500 ms) brings it; the wait allows for a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(main.windowTitle(), QStringLiteral("Kavenor - x.pwv"), 3000);
    QCOMPARE(main.MainRibbon()->Caption(), QStringLiteral("Kavenor - x.pwv"));
    // With the timer stopped, the tick called below is the only one that can act on the empty
    // path.
    main.InterfaceTimer()->stop();
    // An empty path leaves the title as it is.
    main.Recording().SetCurrentPath(MString());
    main.InterfaceTimerTick();
    QCOMPARE(main.windowTitle(), QStringLiteral("Kavenor - x.pwv"));
  }

  void helpFollowsTheTab() {
    AppRig rig;
    TMainForm& main = rig.Main();
    // The formatting must not leak into the plain text. Of the two spaces after \b0 the first ends
    // the control word and only the second is text, so the result is "Device help" with a single
    // space.
    WriteFile(rig.HelpFolder() + QStringLiteral("/Record.rtf"),
              "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\pard\\b Device\\b0  help\\par}");
    WriteFile(rig.HelpFolder() + QStringLiteral("/Diagnose.rtf"), "{\\rtf1 Diagnosis help\\par}");
    THelpForm* help = rig.Forms().help;
    QCOMPARE(help->HelpRE()->objectName(), QStringLiteral("HelpRE"));
    QVERIFY(help->HelpRE()->isReadOnly());

    main.Action(QStringLiteral("ShowHelpAction"))->trigger();
    QVERIFY(help->isVisible());
    QCOMPARE(help->windowTitle(), QStringLiteral("Справка"));
    QCOMPARE(help->HelpRE()->toPlainText(), QStringLiteral("Device help"));

    // Analyze.rtf is missing: the message replaces the text.
    QVERIFY(main.MainRibbon()->SetActiveTab(1));
    QCOMPARE(help->HelpRE()->toPlainText(), QString::fromUtf16(THelpForm::kMissingHelp));

    // Closed, the window only follows the tab; F1 shows the right file.
    help->close();
    QVERIFY(main.MainRibbon()->SetActiveTab(2));
    QCOMPARE(help->HelpRE()->toPlainText(), QString::fromUtf16(THelpForm::kMissingHelp));
    // F1 is the shortcut of an action, and Qt delivers shortcuts to the active window. The help
    // window may have had the focus, so the main window is activated and waited for before the key
    // is sent.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_F1);
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->HelpRE()->toPlainText(), QStringLiteral("Diagnosis help"));
    help->close();
  }

  void aboutPanel() {
    AppRig rig;
    rig.Main().Action(QStringLiteral("ShowAboutAction"))->trigger();
    TAboutForm* about = rig.Forms().about;
    QCOMPARE(rig.Main().ShownPanel(), about->ContainerPanel());
    QCOMPARE(about->AppVerLabel()->objectName(), QStringLiteral("AppVerLabel"));
    QCOMPARE(about->AppVerLabel()->text(), QString::fromUtf8(KavenorVersionText()));
    // Besides the version function the label is held to a literal prefix, so a change of the
    // version number has to be made here as well.
    QVERIFY(about->AppVerLabel()->text().startsWith(QStringLiteral("Kavenor v1.33 ")));
    QWidget* panel = about->ContainerPanel();
    panel->resize(600, 441);
    QWidget* inner = about->DisplayPanel();
    QCOMPARE(inner->size(), QSize(385, 257));
    // The inner panel is centred with integer division: (600 - 385) / 2 gives 107 and (441 - 257)
    // / 2 gives 92.
    QCOMPARE(inner->pos(), QPoint((600 - 385) / 2, (441 - 257) / 2));
    // The preview box brings the device panel back.
    QTest::mouseClick(rig.Main().DevPreviewPaintBox(), Qt::LeftButton);
    QCOMPARE(rig.Main().ShownPanel(), rig.Device().ContainerPanel());
  }

  void logWindow() {
    AppRig rig;
    TMainForm& main = rig.Main();
    TLogForm* log = rig.Forms().log;
    QPlainTextEdit* memo = log->LogMemo();
    QCOMPARE(memo->objectName(), QStringLiteral("LogMemo"));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(log->UpdateTimer()->interval(), 200);
    QVERIFY(!log->UpdateTimer()->isActive());
    // The log outlives the rigs, so entries from earlier tests and from this start-up are dropped
    // before its text is compared exactly.
    EventLog().Clear();

    // Hidden: entries wait; shown: they come in one block.
    LogAppend(MString("A"));
    LogAppend(MString("B"));
    // The tick is called by hand to be independent of the timer. On a hidden window it must leave
    // both entries in the log, because they are expected in the list after LogShow.
    log->RefreshTick();
    QVERIFY(memo->toPlainText().isEmpty());
    main.LogShow();
    QVERIFY(log->UpdateTimer()->isActive());
    log->RefreshTick();
    QCOMPARE(memo->toPlainText(), QStringLiteral("12:00:00> A\n12:00:00> B"));
    // Replaced by another panel: the timer stops.
    main.ShowAbout();
    QVERIFY(!log->UpdateTimer()->isActive());

    // "Очистить" empties the list and what is not shown yet.
    main.LogShow();
    LogAppend(MString("C"));
    main.LogClear();
    log->RefreshTick();
    QVERIFY(memo->toPlainText().isEmpty());

    // Two threads append while the list is refreshed: nothing lost, nothing split.
    const int perThread = 600;
    // The worker spins on this flag until the main thread is about to append too, so that the two
    // loops overlap instead of one finishing while the other is still being set up.
    std::atomic<bool> go{false};
    std::thread worker([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < perThread; ++i) LogAppend(MString::FromUtf8("worker " + std::to_string(i)));
    });
    go = true;
    for (int i = 0; i < perThread; ++i) {
      LogAppend(MString::FromUtf8("gui " + std::to_string(i)));
      // Twelve refreshes are spread over the 600 appends, so entries are taken out of the log
      // while the worker may be adding to it.
      if (i % 50 == 0) log->RefreshTick();
    }
    // The worker must have finished before the last refresh; otherwise its late entries would stay
    // in the log and be missing from the count.
    worker.join();
    log->RefreshTick();
    std::set<QString> seen;
    for (const QString& line : memo->toPlainText().split(QLatin1Char('\n'))) {
      QVERIFY2(line.startsWith(QStringLiteral("12:00:00> ")), qPrintable(line));
      // The prefix "12:00:00> " is 10 characters long, so this leaves the message alone.
      const QString message = line.mid(10);
      QVERIFY2(message.startsWith(QStringLiteral("gui ")) || message.startsWith(QStringLiteral("worker ")),
               qPrintable(line));
      // The messages are all different, so an insert that reports false means a line shown twice.
      // Together with the final size of 1200 this rules out both doubled and lost entries.
      QVERIFY2(seen.insert(message).second, qPrintable(line));
    }
    QCOMPARE(int(seen.size()), 2 * perThread);

    // Bounded: past 50,000 characters the list starts afresh.
    for (int round = 0; round < 40; ++round) {
      for (int i = 0; i < 100; ++i) LogAppend(MString::FromUtf8(std::string(20, 'x')));
      log->RefreshTick();
      // A round adds about 100 * (10 + 20 + 1) = 3,100 characters, so the block that crosses the
      // limit may go past it by less than 4,000. The 40 rounds bring some 124,000 characters, more
      // than twice the limit.
      QVERIFY(memo->document()->characterCount() < 50000 + 4000);
    }

    // "Сохранить" writes the visible lines, CR LF after each.
    main.LogClear();
    LogAppend(MString(u"Устройство не обнаружено!"));
    // Saving takes what the list shows, so the entry has to be moved from the log into the list
    // first.
    log->RefreshTick();
    const QString saved = rig.RecordPath(QStringLiteral("log.txt"));
    log->SetSavePrompt([saved] { return saved; });
    main.LogSave();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes are compared as a whole, so the file must be UTF-8 with no byte order mark in
    // front and nothing after the last line end.
    QCOMPARE(file.readAll(), QStringLiteral("12:00:00> Устройство не обнаружено!\r\n").toUtf8());
  }

  // A recording seen through the log: its start, pause, resumption and stop
  // are there with the file and the length; the device's exchange lines are
  // left out of the view unless asked for, and are always in the saved log.
  void logTellsTheRecordingAndCanHideTheExchange() {
    AppRig rig;
    TMainForm& main = rig.Main();
    TLogForm* log = rig.Forms().log;
    QVERIFY(rig.Connect());
    main.LogShow();
    log->RefreshTick();
    QVERIFY(log->HideExchangeCB()->isChecked());
    const QString path = rig.RecordPath(QStringLiteral("logged.pwv"));
    rig.nextRecordPath = path;
    main.RecNewFile();
    // The pending text is bounded: the view takes it in as the program runs.
    const auto runUntilRecorded = [&](double seconds) {
      double next = 0;
      const bool reached = rig.RunUntil(
          [&] {
            if ((next += 0.005) >= 0.2) {
              next = 0;
              log->RefreshTick();
            }
            return main.Recording().RecordTime() >= seconds;
          },
          30.0);
      log->RefreshTick();
      return reached;
    };
    const auto command = [&](const char* name) {
      main.InterfaceTimerTick();
      QAction* action = main.Action(QString::fromLatin1(name));
      QVERIFY2(action->isEnabled(), name);
      action->trigger();
      main.LogShow();
    };
    command("RecStartAction");
    QVERIFY(runUntilRecorded(2.0));
    command("RecPauseAction");
    rig.Run(0.5);
    command("RecPauseAction");
    QVERIFY(runUntilRecorded(3.0));
    command("RecStopAction");
    main.LogShow();
    log->RefreshTick();
    const QString shown = log->LogMemo()->toPlainText();
    for (const QString& expected :
         {QStringLiteral("> Запись начата: файл ") + path, QStringLiteral("> Запись приостановлена: записано 00:00:02"),
          QStringLiteral("> Запись продолжена: файл ") + path,
          QStringLiteral("> Запись остановлена: файл ") + path + QStringLiteral(", длительность 00:00:03")})
      QVERIFY2(shown.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + shown.right(2000)));
    QVERIFY(!shown.contains(QStringLiteral("Device->Host OK")));
    QStringList all;
    for (const MString& line : EventLog().Lines()) all << ToQString(line);
    QVERIFY(all.join(QLatin1Char('\n')).contains(QStringLiteral("> Device->Host OK")));

    const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
    if (!folder.isEmpty()) {
      QCoreApplication::processEvents();
      QVERIFY(main.grab().toImage().save(QString::fromLocal8Bit(folder) + QStringLiteral("/event-log.png")));
    }
    log->HideExchangeCB()->setChecked(false);
    QVERIFY(log->LogMemo()->toPlainText().contains(QStringLiteral("> Device->Host OK")));
    QVERIFY(log->LogMemo()->toPlainText().contains(QStringLiteral("> Запись начата")));
    log->HideExchangeCB()->setChecked(true);
    const QString saved = rig.RecordPath(QStringLiteral("full.txt"));
    log->SetSavePrompt([saved] { return saved; });
    main.LogSave();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(QStringLiteral("> Device->Host OK\r\n")));
    QVERIFY(text.contains(QStringLiteral("> Запись остановлена")));
  }

  void exchangeLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("exchange");
    QTest::newRow("read") << "12:00:00> Device->Host OK" << true;
    QTest::newRow("crc") << "12:00:00> Device->Host CRC Error" << true;
    QTest::newRow("write") << "12:00:00> Host->Device OK" << true;
    QTest::newRow("out id") << "12:00:00> Out ComID = 3" << true;
    QTest::newRow("in len") << "12:00:00> In DLen  = 12" << true;
    QTest::newRow("row of X") << QStringLiteral("12:00:00> ") + QString(43, QLatin1Char('X')) << true;
    QTest::newRow("not found") << "12:00:00> Устройство не обнаружено!" << false;
    QTest::newRow("arrival") << "12:00:00> DeviceArrival Tessaron" << false;
    QTest::newRow("recording") << "12:00:00> Запись начата: файл a.pwv" << false;
    QTest::newRow("in the text only") << "12:00:00> Сбой: Device->Host OK не пришёл" << false;
  }
  void exchangeLines() {
    QFETCH(QString, line);
    QFETCH(bool, exchange);
    QCOMPARE(TLogForm::IsExchangeLine(line), exchange);
  }

  void closingSequence() {
    AppRig rig;
    TMainForm& main = rig.Main();
    QVERIFY(rig.Connect());
    const QString path = rig.RecordPath(QStringLiteral("open.pwv"));
    rig.nextRecordPath = path;
    main.RecNewFile();
    main.RecStart();
    QVERIFY(rig.RunUntil([&] { return main.Recording().RecordTime() > 1.0; }, 10.0));
    bool checked = false;
    main.SetUpdateCheck([&] {
      checked = true;
      QVERIFY(rig.Session().Transport() == nullptr);
      QVERIFY(!main.isVisible());
    });
    QSignalSpy closed(&main, &TMainForm::closed);
    main.Action(QStringLiteral("ExitAction"))->trigger();
    QVERIFY(checked);
    QCOMPARE(closed.count(), 1);
    QVERIFY(QFile::exists(rig.DataFolder() + QStringLiteral("/Quorin.Kavenor/Ini.bin")));
    // The record still being written is closed with its properties at the end.
    QVERIFY(rig.Session().Record().IsOpen());
    const std::int64_t samples = rig.Session().Acquisition().SamplesRecorded();
    rig.Destroy();
    PGFiles record;
    QVERIFY(record.Open(ToMString(path)));
    QCOMPARE(CountSamples(record), int(samples));
    QVERIFY(!record.Properties().Get(MString("RecordStartT")).IsEmpty());
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
