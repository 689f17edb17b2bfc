// The variability and pulse-indexes panels inside the program: the windows are
// the real views, "Далее" and "Назад" switch the main window between the two
// variability panels, leaving the pulse-indexes panel releases its marker, and
// the indexes follow the patient card and the fragment.
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include "AppRig.h"
#include "analysis/AnalysisResults.h"
#include "support/PulseRecord.h"
#include "views/MoreVariabilityForm.h"
#include "views/PulseIndexesForm.h"
#include "views/VariabilityForm.h"

class AnalysisPanelsTest : public QObject {
  Q_OBJECT

 private slots:
  void panelsSwitchAndLeave() {
    AppRig rig;
    // A shown panel lives in the main window: controls are found through it.
    auto* variability = qobject_cast<TVariabilityForm*>(rig.Forms().variability);
    auto* details = qobject_cast<TMoreVariabilityForm*>(rig.Forms().moreVariability);
    auto* pulse = qobject_cast<TPulseIndexesForm*>(rig.Forms().pulseIndexes);
    QVERIFY(variability != nullptr && details != nullptr && pulse != nullptr);

    rig.Main().ShowPanel(variability->ContainerPanel());
    variability->ContainerPanel()->findChild<QPushButton*>(QStringLiteral("MoreButton"))->click();
    QCOMPARE(rig.Main().ShownPanel(), details->ContainerPanel());
    details->ContainerPanel()->findChild<QPushButton*>(QStringLiteral("BackButton"))->click();
    QCOMPARE(rig.Main().ShownPanel(), variability->ContainerPanel());

    rig.Main().ShowPanel(pulse->ContainerPanel());
    auto* b2 = pulse->ContainerPanel()->findChild<QPushButton*>(QStringLiteral("B2Button"));
    b2->click();
    QCOMPARE(pulse->SelectedMarker(), 1);
    rig.Main().ShowPanel(variability->ContainerPanel());
    QCOMPARE(pulse->SelectedMarker(), -1);
    QVERIFY(!b2->isChecked());
  }

  // "ИЖ, м/с" asks for the height until the card gives one, and then shows
  // the index at once; another fragment puts the markers back.
  void stiffnessFollowsTheSavedHeightAndTheFragment() {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("card.pwv"));
    QVERIFY(recfixture::MakePulseRecord(path.toStdString(), 30.0));
    RigSetup setup;
    setup.commandLine = ToMString(path);
    AppRig rig(setup);
    TMainForm& main = rig.Main();
    main.resize(1400, 900);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const auto setMarker = [&](const char* button, int at) {
      rig.Forms().showRecord->RecScrollBar()->setValue(at);
      auto* b = main.findChild<QToolButton*>(QString::fromLatin1(button));
      b->click();
      b->click();
    };
    setMarker("SelFragStartButton", 10);
    setMarker("SelFragEndButton", 11);
    main.Action(QStringLiteral("ShowIndexesAction"))->trigger();
    auto* pulse = qobject_cast<TPulseIndexesForm*>(rig.Forms().pulseIndexes);
    QCOMPARE(main.ShownPanel(), pulse->ContainerPanel());
    QWidget* panel = pulse->ContainerPanel();
    auto* box = panel->findChild<QWidget*>(QStringLiteral("MainPB"));
    auto* grid = panel->findChild<QTableWidget*>(QStringLiteral("ResSG"));
    QVERIFY(box != nullptr && grid != nullptr);
    QCoreApplication::processEvents();
    const double fractions[5] = {0.05, 0.2, 0.4, 0.55, 0.9};
    for (int i = 0; i < 5; ++i) {
      panel->findChild<QPushButton*>(QStringLiteral("B%1Button").arg(i + 1))->click();
      const QPoint at(static_cast<int>(fractions[i] * box->width()), box->height() / 2);
      QTest::mousePress(box, Qt::LeftButton, {}, at);
      QTest::mouseRelease(box, Qt::LeftButton, {}, at);
    }
    QVERIFY(grid->rowCount() >= 19);
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("ИЖ, м/с"));
    QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("Рост пациента?"));

    main.Action(QStringLiteral("PatientInfoAction"))->trigger();
    QCOMPARE(main.ShownPanel(), rig.Forms().patient->ContainerPanel());
    auto* height = rig.Forms().patient->ContainerPanel()->findChild<QLineEdit*>(QStringLiteral("PatHeightEdit"));
    height->setText(QStringLiteral("180"));
    rig.Forms().patient->ContainerPanel()->findChild<QPushButton*>(QStringLiteral("SaveButton"))->click();
    const double b2 = pulse->MarkerTime(1), b4 = pulse->MarkerTime(3);
    const int expected = static_cast<int>(1.8 / (b4 - b2) + 1e-9);
    QCOMPARE(grid->item(0, 1)->text(), QString::number(expected));
    QCOMPARE(rig.Forms().analysis->PulseTable().At(0)->At(0)->Value().ToInt(), expected);

    // Another fragment: nothing measured until the markers stand on it.
    const double start = rig.Forms().showRecord->FragmentStart();
    setMarker("SelFragStartButton", 0);
    QVERIFY(rig.Forms().showRecord->FragmentStart() < start);
    main.Action(QStringLiteral("ShowIndexesAction"))->trigger();
    QCOMPARE(grid->rowCount(), 0);
    QCOMPARE(rig.Forms().analysis->PulseTable().Count(), 0);
  }
};

QTEST_MAIN(AnalysisPanelsTest)
#include "analysis_panels_qtest.moc"
