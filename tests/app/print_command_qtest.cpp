// "Напечатать" in the whole program: the report panel is shown with a freshly
// rendered page, and a missing printer is logged and hides the print buttons.
#include <QPushButton>
#include <QtTest>

#include "AppRig.h"
#include "app/AboutForm.h"
#include "report/PrintForm.h"

// Triggers the print action in a complete program rig and checks the shown panel, the page bitmap
// and the printer buttons, then compares the maker texts of the report notice with the constants
// used for the about panel. Both printer states are accepted: buttons and log are compared with
// PrinterAvailable(), so the result does not depend on the machine.
class PrintCommandTest : public QObject {
  Q_OBJECT

private slots:
  void printShowsTheRenderedReport() {
    AppRig rig;
    // Cleared after the rig has started, so that start-up text cannot satisfy the check on the
    // pending log below.
    EventLog().Clear();
    TMainForm& main = rig.Main();
    TPrintForm* print = rig.Forms().print;
    QCOMPARE(print->objectName(), QStringLiteral("PrintForm"));
    QAction* action = main.Action(QStringLiteral("PrintAction"));
    QVERIFY(action->isEnabled());
    action->trigger();
    QCOMPARE(main.ShownPanel(), print->ContainerPanel());
    const QImage& page = print->PageImage();
    QCOMPARE(page.size(), QSize(1200, 1700));
    QCOMPARE(page.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(page.pixel(1199, 1699), qRgb(0, 0, 0));
    QCOMPARE(print->PrintButton()->isHidden(), !print->PrinterAvailable());
    QCOMPARE(print->PrinterSetupButton()->isHidden(), !print->PrinterAvailable());
    const bool logged = ToQString(EventLog().Pending()).contains(QStringLiteral("> Принтер не установлен!"));
    QCOMPARE(logged, !print->PrinterAvailable());
  }

  void footerNamesTheMakersAsTheAboutPanelDoes() {
    const QString notice = report::MakersNotice();
    QVERIFY2(notice.contains(QString::fromUtf16(AboutDetails::kDevelopers)), qPrintable(notice));
    QVERIFY2(notice.contains(QString::fromUtf16(AboutDetails::kOrganisation[0])), qPrintable(notice));
  }
};

QTEST_MAIN(PrintCommandTest)
#include "print_command_qtest.moc"
