// The main window as a desktop program: the ribbon readable in light and dark
// themes, the update switch of the About panel. With KAVENOR_SCREENSHOTS set
// to a folder, the ribbon in each palette is saved there.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QStyleFactory>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <vector>

#include "AppRig.h"
#include "app/AboutForm.h"
#include "app/AppSettings.h"
#include "app/LogForm.h"
#include "views/base/GraphBox.h"
#include "app/Ribbon.h"
#include "device/RecordingWorkflow.h"
#include "net/HttpUpdate.h"
#include "report/PrintForm.h"
#include "storage/PGFiles.h"
#include "support/PulseRecord.h"

namespace {

// A dark theme as desktops ship it: light text on dark windows.
QPalette DarkPalette() {
  QPalette p;
  const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(120, 170, 255));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
  return p;
}

// How many pixels of a widget's picture stand out from its commonest
// lightness: its text and picture, when they can be seen.
int StandingOut(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  std::vector<int> histogram(256, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++histogram[QColor(image.pixel(x, y)).lightness()];
  const int ground = static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
  int standing = 0;
  for (int l = 0; l < 256; ++l)
    if (std::abs(l - ground) > 90) standing += histogram[l];
  return standing;
}

// The letter a caption marks with "&", upper case; null when none.
QChar Mnemonic(const QString& text) {
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toUpper();
    ++i;
  }
  return QChar();
}

// Alt and a Cyrillic letter, as a Russian keyboard layout sends them.
void AltLetter(QWidget* window, char16_t upper) {
  const QString text(QChar(upper).toLower());
  QTest::sendKeyEvent(QTest::Press, window, Qt::Key(upper), text, Qt::AltModifier);
  QTest::sendKeyEvent(QTest::Release, window, Qt::Key(upper), text, Qt::AltModifier);
}

void ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window));
}

// Drags `urls` over the window and, when it takes them, drops them. True
// when the window accepted the drag.
bool DragAndDrop(QWidget* window, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at(window->width() / 2, window->height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

void Save(QWidget* widget, const char* name) {
  const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
  if (folder.isEmpty()) return;
  widget->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    light_ = QApplication::palette();
  }
  void cleanup() { QApplication::setPalette(light_); }

  // Every caption of every tab stands out from its ground, in a light theme,
  // in a dark one, and after the desktop switched from one to the other.
  void ribbonReadableInEveryPalette_data() {
    QTest::addColumn<int>("mode");  // 0 light, 1 dark, 2 light then dark
    QTest::newRow("light") << 0;
    QTest::newRow("dark") << 1;
    QTest::newRow("switched to dark") << 2;
  }
  void ribbonReadableInEveryPalette() {
    QFETCH(int, mode);
    if (mode == 1) QApplication::setPalette(DarkPalette());
    AppRig rig;
    TMainForm& main = rig.Main();
    if (mode == 2) QApplication::setPalette(DarkPalette());
    QApplication::processEvents();
    Ribbon* ribbon = main.MainRibbon();
    QCOMPARE(IsDarkPalette(QApplication::palette()), mode != 0);
    const QImage whole = ribbon->grab().toImage();
    const int ground = QColor(whole.pixel(whole.width() / 2, whole.height() - 4)).lightness();
    QVERIFY2(mode == 0 ? ground > 150 : ground < 110, qPrintable(QString::number(ground)));
    for (int tab = 0; tab < ribbon->TabCount(); ++tab) {
      ribbon->SetActiveTab(tab);
      QApplication::processEvents();
      for (QToolButton* button : ribbon->TabPage(tab)->findChildren<QToolButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        // The fragment buttons show a time and no picture: their text alone must show.
        QVERIFY2(StandingOut(button) > 25, qPrintable(button->text()));
      }
      for (QLabel* label : ribbon->TabPage(tab)->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        QVERIFY2(StandingOut(label) > 10, qPrintable(label->text()));
      }
      static const char* names[3][3] = {{"ribbon-light-0.png", "ribbon-dark-0.png", "ribbon-switched-0.png"},
                                         {"ribbon-light-1.png", "ribbon-dark-1.png", "ribbon-switched-1.png"},
                                         {"ribbon-light-2.png", "ribbon-dark-2.png", "ribbon-switched-2.png"}};
      Save(&main, names[tab][mode]);
    }
    ribbon->SetActiveTab(0);
  }

  // The About panel says which server the close asks and keeps the user's
  // switch in Ini.bin; the text of its card stays readable in a dark theme.
  void aboutPanelUpdateSwitch() {
    qunsetenv("KAVENOR_UPDATE_URL");
    QApplication::setPalette(DarkPalette());
    AppRig rig;
    TMainForm& main = rig.Main();
    main.Action(QStringLiteral("ShowAboutAction"))->trigger();
    auto* about = static_cast<TAboutForm*>(rig.Forms().about);
    QCOMPARE(main.ShownPanel(), about->ContainerPanel());
    QVERIFY(about->UpdateCheckBox()->isVisible());
    QVERIFY(about->UpdateCheckBox()->isChecked());
    QVERIFY(about->UpdateServerLabel()->text().contains(QString::fromLatin1(kDefaultUpdateUrl)));
    QVERIFY(StandingOut(about->AppVerLabel()) > 10);
    Save(&main, "about-dark.png");

    about->UpdateCheckBox()->click();
    QVERIFY(!main.Settings().UpdateCheckOn());
    QVERIFY(about->UpdateServerLabel()->text().contains(QStringLiteral("выключена")));
    {
      AppSettings stored;  // what the next start reads
      QVERIFY(stored.Open());
      QVERIFY(!stored.UpdateCheckOn());
    }
    // Shown again, the panel shows the stored choice without making a new one.
    main.Action(QStringLiteral("LogShowAction"))->trigger();
    main.Action(QStringLiteral("ShowAboutAction"))->trigger();
    QVERIFY(!about->UpdateCheckBox()->isChecked());
    about->UpdateCheckBox()->click();
    QVERIFY(main.Settings().UpdateCheckOn());
  }

  // The desktop's usual keys reach their commands anywhere in the window.
  void shortcuts() {
    AppRig rig;
    TMainForm& main = rig.Main();
    TMainForm::Prompts prompts;
    int openAsked = 0;
    prompts.openRecordPath = [&openAsked] {
      ++openAsked;
      return QString();
    };
    // The report with nothing analysed says so in a box.
    QStringList told;
    prompts.inform = [&told](const QString& text) { told.append(text); };
    main.SetPrompts(prompts);
    ShowActive(&main);
    QTest::keyClick(&main, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(openAsked, 1);
    QCOMPARE(main.MainRibbon()->ActiveTab(), int(TMainForm::kInstrumentsTab));
    QTest::keyClick(&main, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(main.ShownPanel(), rig.Forms().print->ContainerPanel());
    QCOMPARE(told.size(), 1);
    // Export: only while a record is open, as its button.
    QAction* exportAction = main.Action(QStringLiteral("ExportRecToTextAction"));
    QSignalSpy exported(exportAction, &QAction::triggered);
    exportAction->setEnabled(false);
    QTest::keyClick(&main, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(exported.count(), 0);
    exportAction->setEnabled(true);
    QTest::keyClick(&main, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(exported.count(), 1);
    // The keys are named where the menu shows them and for a screen reader.
    QCOMPARE(main.Action(QStringLiteral("OpenRecordAction"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(main.Action(QStringLiteral("ExitAction"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QSignalSpy closed(&main, &TMainForm::closed);
    QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(closed.count(), 1);
  }

  // F5 starts and stops a recording, Space pauses and resumes it; a text
  // field still takes its blank.
  void recordingKeys() {
    AppRig rig;
    TMainForm& main = rig.Main();
    QVERIFY(rig.Connect());
    ShowActive(&main);
    RecordingWorkflow& recording = main.Recording();
    QTest::keyClick(&main, Qt::Key_F5);  // no record file yet: nothing to start
    QCOMPARE(recording.State(), int(kRecordingIdle));
    QTest::keyClick(&main, Qt::Key_Space);
    QCOMPARE(recording.State(), int(kRecordingIdle));

    rig.nextRecordPath = rig.RecordPath(QStringLiteral("keys.pwv"));
    main.RecNewFile();
    main.InterfaceTimerTick();
    QTest::keyClick(&main, Qt::Key_F5);
    QCOMPARE(recording.State(), int(kRecordingActive));
    rig.Run(1.0);
    QTest::keyClick(&main, Qt::Key_Space);
    QCOMPARE(recording.State(), int(kRecordingPaused));
    // A field of the window keeps its blank; the recording stays paused.
    auto* field = new QLineEdit(main.ContainerPanel());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Space, Qt::NoModifier);
    QCOMPARE(field->text(), QStringLiteral(" "));
    QCOMPARE(recording.State(), int(kRecordingPaused));
    delete field;
    main.setFocus();
    QTest::keyClick(&main, Qt::Key_Space);
    QCOMPARE(recording.State(), int(kRecordingActive));
    rig.Run(1.0);
    QTest::keyClick(&main, Qt::Key_F5);
    QCOMPARE(recording.State(), int(kRecordingIdle));
    main.InterfaceTimerTick();
    QVERIFY(!main.Action(QStringLiteral("RecPauseAction"))->isEnabled());
  }

  // Every ribbon command has a mnemonic of its own among what its tab shows,
  // and a name a screen reader can say; a mnemonic runs its command.
  void mnemonicsAndAccessibleNames() {
    AppRig rig;
    TMainForm& main = rig.Main();
    ShowActive(&main);
    Ribbon* ribbon = main.MainRibbon();
    QList<QToolButton*> tabs;
    for (QToolButton* b : ribbon->findChildren<QToolButton*>()) {
      if (b->property("ribbonTab").toBool()) tabs.append(b);
    }
    QCOMPARE(tabs.size(), 3);
    for (int tab = 0; tab < ribbon->TabCount(); ++tab) {
      QSet<QChar> letters;
      for (QToolButton* t : tabs) {
        QVERIFY2(!Mnemonic(t->text()).isNull(), qPrintable(t->text()));
        letters.insert(Mnemonic(t->text()));
        QVERIFY(!t->accessibleName().isEmpty());
      }
      for (QToolButton* button : ribbon->TabPage(tab)->findChildren<QToolButton*>()) {
        QAction* command = button->defaultAction();
        if (command == nullptr) continue;
        const QChar letter = Mnemonic(button->text());
        QVERIFY2(!letter.isNull(), qPrintable(button->text()));
        QVERIFY2(!letters.contains(letter), qPrintable(button->text()));
        letters.insert(letter);
        QCOMPARE(button->accessibleName(), command->text());
        QVERIFY(!button->accessibleDescription().isEmpty());
      }
      for (QLabel* label : ribbon->TabPage(tab)->findChildren<QLabel*>()) {
        const QChar letter = Mnemonic(label->text());
        if (letter.isNull()) continue;
        QVERIFY2(!letters.contains(letter), qPrintable(label->text()));
        letters.insert(letter);
      }
    }
    QVERIFY(!main.DevPreviewPaintBox()->accessibleName().isEmpty());
    // Alt+К on the device tab: "Показать" shows the log (a button pressed by
    // its mnemonic clicks a moment later).
    AltLetter(&main, 0x041A);
    QTRY_COMPARE(main.ShownPanel(), rig.Forms().log->ContainerPanel());
    // Alt+З: the tab "Измерения".
    AltLetter(&main, 0x0417);
    QTRY_COMPARE(ribbon->ActiveTab(), int(TMainForm::kInstrumentsTab));
    QCOMPARE(ribbon->TabCaption(1), QStringLiteral("Измерения"));
  }

  // The desktop's own file dialogs where it has them: nothing turns them off.
  void nativeDialogsAllowed() {
    AppRig rig;
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    QVERIFY(!rig.Main().RecSaveDialog()->testOption(QFileDialog::DontUseNativeDialog));
  }

  // A record dragged from the file manager opens in the viewer; other files
  // are not taken, and a recording under way is never given up for a drop.
  void dragAndDrop() {
    QTemporaryDir files;
    const QString record = files.filePath(QStringLiteral("dropped.pwv"));
    QVERIFY(recfixture::MakePulseRecord(record.toStdString(), 20.0));
    AppRig rig;
    TMainForm& main = rig.Main();
    QStringList told;
    TMainForm::Prompts prompts;
    prompts.inform = [&told](const QString& text) { told.append(text); };
    main.SetPrompts(prompts);
    QVERIFY(main.acceptDrops());

    QVERIFY(!DragAndDrop(&main, {QUrl::fromLocalFile(files.filePath(QStringLiteral("notes.txt")))}));
    QVERIFY(!DragAndDrop(&main, {QUrl(QStringLiteral("https://example.org/r.pwv"))}));
    QVERIFY(DragAndDrop(&main, {QUrl::fromLocalFile(files.filePath(QStringLiteral("a.txt"))), QUrl::fromLocalFile(record)}));
    QTRY_COMPARE(ToQString(main.Recording().CurrentPath()), record);
    QCOMPARE(main.MainRibbon()->ActiveTab(), int(TMainForm::kInstrumentsTab));
    QCOMPARE(main.ShownPanel(), rig.Forms().showRecord->ContainerPanel());
    QVERIFY(main.Recording().Record().IsOpen());
    QVERIFY(main.MainRibbon()->RecentItems().contains(record));
    QVERIFY(told.isEmpty());

    QVERIFY(main.MainRibbon()->SetActiveTab(TMainForm::kDeviceTab));
    QVERIFY(rig.Connect());
    const QString live = rig.RecordPath(QStringLiteral("live.pwv"));
    rig.nextRecordPath = live;
    main.RecNewFile();
    main.RecStart();
    rig.Run(1.0);
    QVERIFY(DragAndDrop(&main, {QUrl::fromLocalFile(record)}));
    QTRY_COMPARE(told.size(), 1);
    QVERIFY(told.first().contains(QStringLiteral("Идёт запись")));
    QCOMPARE(main.Recording().State(), int(kRecordingActive));
    QCOMPARE(ToQString(main.Recording().CurrentPath()), live);
    main.RecStop();
  }

private:
  QPalette light_;
};

QTEST_MAIN(DesktopTest)
#include "desktop_qtest.moc"
