// The variability and pulse-indexes panels inside the program: the windows are
// the real views, "Далее" and "Назад" switch the main window between the two
// variability panels, and leaving the pulse-indexes panel releases its marker.
#include <QPushButton>
#include <QtTest>

#include "AppRig.h"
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
};

QTEST_MAIN(AnalysisPanelsTest)
#include "analysis_panels_qtest.moc"
