// The tab "Диагностика" of the whole program: the editor's page is filled when
// the tab is chosen, from the user's database in the program's data folder and
// the analysis results of the program, and the ribbon's commands reach it.
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QtTest>

#include "AppRig.h"
#include "analysis/AnalysisResults.h"
#include "analysis/IndexTable.h"
#include "app/Ribbon.h"
#include "diagnosis/DiagnoseManager.h"
#include "views/DiagMatrixForm.h"

class DiagnosisTabTest : public QObject {
  Q_OBJECT

private slots:
  void commandsReachTheEditorOnItsTab() {
    AppRig rig;
    TMainForm& main = rig.Main();
    TDiagMatrixForm& editor = *rig.Forms().diagMatrix;
    DiagnoseManager& db = *rig.Forms().diagnosis;
    QCOMPARE(db.UserPath().Utf8(), (rig.DataFolder() + QStringLiteral("/Quorin.Kavenor/User.ddb")).toStdString());
    QStringList warnings;
    TDiagMatrixForm::Prompts prompts;
    prompts.warn = [&warnings](const QString&, const QString& text) { warnings << text; };
    prompts.confirm = [](const QString&, const QString&) { return true; };
    editor.SetPrompts(prompts);

    // A rule in the user's file and a heart rate in the program's results.
    DiagnoseManager writer{MString(), db.UserPath()};
    MVarArray limits;
    limits.Child(MVariant(u"<ЧСС(HR)>, уд/мин"))->Child(MVariant(u"Min"))->Value() = MVariant(60);
    writer.CreateEntry(7);
    writer.UpdateEntry(7, MString(u"Норма"), MString(u"пульс"), limits);
    QVERIFY(writer.SaveUserDatabase());
    indextable::Add(rig.Forms().analysis->variability.Results(), MString(u"<ЧСС(HR)>, уд/мин"), MVariant(72),
                    MString(u"-"), MString());

    QVERIFY(main.MainRibbon()->SetActiveTab(TMainForm::kDiagnosisTab));
    QCOMPARE(main.ShownPanel(), editor.ContainerPanel());
    QCOMPARE(editor.DiagListLB()->count(), 1);
    QCOMPARE(editor.DiagResultMemo()->toPlainText(), QStringLiteral("{Норма} пульс"));

    QAction* add = main.Action(QStringLiteral("DiagAddAction"));
    QVERIFY(add->isEnabled());
    add->trigger();
    QCOMPARE(editor.SelectedId(), int32_t(rig.WallTime()));
    QCOMPARE(editor.DiagNameEdit()->text(), QStringLiteral("НОВЫЙ ДИАГНОЗ"));
    editor.DiagNameEdit()->setText(QStringLiteral("Второй"));
    main.Action(QStringLiteral("DiagUpdateAction"))->trigger();
    DiagnoseManager reader{MString(), db.UserPath()};
    reader.ReloadDatabase();
    QCOMPARE(reader.Diagnoses().Count(), 2);
    main.Action(QStringLiteral("DiagDeleteAction"))->trigger();
    QCOMPARE(editor.DiagListLB()->count(), 1);
    QVERIFY(warnings.isEmpty());
  }
};

QTEST_MAIN(DiagnosisTabTest)
#include "diagnosis_tab_qtest.moc"
