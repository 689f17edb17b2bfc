// "Напечатать" in the whole program: the report panel is shown with a freshly
// rendered page, and a missing printer is logged and hides the print buttons.
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include "AppRig.h"
#include "app/AboutForm.h"
#include "report/PrintForm.h"
#include "support/PulseRecord.h"
#include "views/ShowRecordForm.h"

namespace {

// Sets a marker with its button: down (it follows the middle of the
// window), the window scrolled to `at`, then up.
void SetMarker(AppRig& rig, const char* button, int at) {
  QToolButton* b = rig.Main().findChild<QToolButton*>(QString::fromLatin1(button));
  b->click();
  rig.Forms().showRecord->RecScrollBar()->setValue(at);
  b->click();
}

}  // namespace

class PrintCommandTest : public QObject {
  Q_OBJECT

private slots:
  void printShowsTheRenderedReport() {
    AppRig rig;
    EventLog().Clear();
    TMainForm& main = rig.Main();
    TMainForm::Prompts prompts;
    prompts.inform = [](const QString&) {};
    main.SetPrompts(prompts);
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

  // With nothing analysed the command says so; the report then knows which
  // fragment each analysis was of, and a section of an earlier fragment is
  // marked until the analysis is shown again for the current one.
  void saysWhatWasAnalysed() {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("fragments.pwv"));
    QVERIFY(recfixture::MakePulseRecord(path.toStdString(), 60.0));
    RigSetup setup;
    setup.commandLine = ToMString(path);
    AppRig rig(setup);
    TMainForm& main = rig.Main();
    QStringList messages;
    TMainForm::Prompts prompts;
    prompts.inform = [&messages](const QString& text) { messages.append(text); };
    main.SetPrompts(prompts);
    TPrintForm* print = rig.Forms().print;
    QAction* printAction = main.Action(QStringLiteral("PrintAction"));

    printAction->trigger();
    QVERIFY(print->NothingAnalysed());
    QCOMPARE(messages, QStringList{QString::fromUtf16(TPrintForm::kNothingAnalysedText)});

    SetMarker(rig, "SelFragStartButton", 5);
    SetMarker(rig, "SelFragEndButton", 20);
    TShowRecordForm* viewer = rig.Forms().showRecord;
    const report::Span first = report::Span::Of(viewer->FragmentStart(), viewer->FragmentEnd());
    main.Action(QStringLiteral("ShowIndexesAction"))->trigger();
    messages.clear();
    printAction->trigger();
    QVERIFY(messages.isEmpty());
    QVERIFY(!print->NothingAnalysed());
    const report::ReportInputs& in = print->RenderedInputs();
    QVERIFY(in.fragment.Same(first));
    QVERIFY(in.pulseFragment.Same(first));
    QVERIFY(!in.PulseStale());
    QVERIFY(!in.variabilityFragment.set);

    // Another fragment marked, the pulse wave not looked at again.
    SetMarker(rig, "SelFragEndButton", 35);
    QVERIFY(viewer->FragmentEnd() > first.end + 5.0);
    printAction->trigger();
    QVERIFY(print->RenderedInputs().PulseStale());
    const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
    if (!folder.isEmpty()) {
      QCoreApplication::processEvents();
      QVERIFY(main.grab().toImage().save(QString::fromLocal8Bit(folder) + QStringLiteral("/report-window.png")));
      QVERIFY(print->PageImage().save(QString::fromLocal8Bit(folder) + QStringLiteral("/report-stale.png")));
    }
    QVERIFY(print->RenderedInputs().pulseFragment.Same(first));
    main.Action(QStringLiteral("ShowIndexesAction"))->trigger();
    printAction->trigger();
    QVERIFY(!print->RenderedInputs().PulseStale());

    // Choosing a record forgets what was analysed.
    main.RecentItemChosen(path);
    printAction->trigger();
    QVERIFY(!print->RenderedInputs().pulseFragment.set);
  }

  void footerNamesTheMakersAsTheAboutPanelDoes() {
    const QString notice = report::MakersNotice();
    QVERIFY2(notice.contains(QString::fromUtf16(AboutDetails::kDevelopers)), qPrintable(notice));
    QVERIFY2(notice.contains(QString::fromUtf16(AboutDetails::kOrganisation[0])), qPrintable(notice));
  }
};

QTEST_MAIN(PrintCommandTest)
#include "print_command_qtest.moc"
