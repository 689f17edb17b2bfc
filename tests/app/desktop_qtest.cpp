// The main window as a desktop program: the ribbon readable in light and dark
// themes, the update switch of the About panel. With KAVENOR_SCREENSHOTS set
// to a folder, the ribbon in each palette is saved there.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QStyleFactory>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <vector>

#include "AppRig.h"
#include "app/AboutForm.h"
#include "app/AppSettings.h"
#include "app/Ribbon.h"
#include "net/HttpUpdate.h"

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

private:
  QPalette light_;
};

QTEST_MAIN(DesktopTest)
#include "desktop_qtest.moc"
