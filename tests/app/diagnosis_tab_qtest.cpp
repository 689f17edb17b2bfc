// The tab "Диагностика" of the whole program: the editor's page is filled when
// the tab is chosen, from the user's database in the program's data folder and
// the analysis results of the program, and the ribbon's commands reach it.
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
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
    // Lambdas stand in for the dialogs, so no modal window can stop the test; the warnings are
    // collected and must still be empty at the end.
    prompts.warn = [&warnings](const QString&, const QString& text) { warnings << text; };
    prompts.confirm = [](const QString&, const QString&) { return true; };
    editor.SetPrompts(prompts);

    // A rule in the user's file and a heart rate in the program's results.
    DiagnoseManager writer{MString(), db.UserPath()};
    MVarArray limits;
    // With Min at 60 the rule holds for the 72 added to the results below, so the memo shows it as
    // "{Норма} пульс".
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
    // The new entry's id is the wall time narrowed to 32 bits, so the clock must not move between
    // the trigger and this line.
    QCOMPARE(editor.SelectedId(), int32_t(rig.WallTime()));
    QCOMPARE(editor.DiagNameEdit()->text(), QStringLiteral("НОВЫЙ ДИАГНОЗ"));
    editor.DiagNameEdit()->setText(QStringLiteral("Второй"));
    main.Action(QStringLiteral("DiagUpdateAction"))->trigger();
    // A separate manager reads the file from disk: a count of 2, the planted rule and the new one,
    // shows that the update was saved and not just held in memory.
    DiagnoseManager reader{MString(), db.UserPath()};
    reader.ReloadDatabase();
    QCOMPARE(reader.Diagnoses().Count(), 2);
    main.Action(QStringLiteral("DiagDeleteAction"))->trigger();
    QCOMPARE(editor.DiagListLB()->count(), 1);
    QVERIFY(warnings.isEmpty());
  }

  // Closing the program with editor changes not saved asks; when the changes
  // cannot be saved as they stand the window stays open with them.
  void closingAsksForUnsavedEdits() {
    AppRig rig;
    TMainForm& main = rig.Main();
    TDiagMatrixForm& editor = *rig.Forms().diagMatrix;
    QStringList questions, warnings;
    TDiagMatrixForm::Prompts prompts;
    prompts.confirm = [&questions](const QString& title, const QString&) {
      questions << title;
      return true;
    };
    prompts.warn = [&warnings](const QString&, const QString& text) { warnings << text; };
    editor.SetPrompts(prompts);
    QVERIFY(main.MainRibbon()->SetActiveTab(TMainForm::kDiagnosisTab));
    editor.NewDiagnosis();
    editor.DiagNameEdit()->setText(QStringLiteral("Перед закрытием"));
    editor.DiagLimitsSG()->item(6, 1)->setText(QStringLiteral("много"));
    QVERIFY(!main.close());
    QCOMPARE(questions, QStringList{QStringLiteral("Сохранение диагноза")});
    QCOMPARE(warnings.size(), 1);
    QVERIFY(main.isVisible());
    editor.DiagLimitsSG()->item(6, 1)->setText(QStringLiteral("60"));
    QVERIFY(main.close());
    QCOMPARE(questions.size(), 2);
    DiagnoseManager reader{MString(), rig.Forms().diagnosis->UserPath()};
    reader.ReloadDatabase();
    QCOMPARE(reader.Diagnoses().Count(), 1);
  }

  // The picture of the editor for the documentation, made on demand under Xvfb:
  //   KAVENOR_SCREENSHOT=out.png KAVENOR_DDB=<build>/cli/Diagnose.ddb xvfb-run -a <this test>
  void screenshot() {
    const QString out = qEnvironmentVariable("KAVENOR_SCREENSHOT");
    const QString shipped = qEnvironmentVariable("KAVENOR_DDB");
    if (out.isEmpty() || shipped.isEmpty()) QSKIP("made on demand");
    AppRig rig;
    TMainForm& main = rig.Main();
    TDiagMatrixForm& editor = *rig.Forms().diagMatrix;
    TDiagMatrixForm::Prompts prompts;
    prompts.importPath = [shipped] { return shipped; };
    editor.SetPrompts(prompts);
    MVarArray& hrv = rig.Forms().analysis->variability.Results();
    for (const auto& [name, value] : {std::pair<const char16_t*, MVariant>{u"<ЧСС(HR)>, уд/мин", MVariant(72.4)},
                                      {u"ИН(SI), о.е.", MVariant(182)},
                                      {u"ИВВ=LF/HF", MVariant(2.71)},
                                      {u"TP, мс^2", MVariant(1210)}}) {
      indextable::Add(hrv, MString(name), value, MString(u"-"), MString());
    }
    main.resize(1000, 640);
    QVERIFY(main.MainRibbon()->SetActiveTab(TMainForm::kDiagnosisTab));
    main.Action(QStringLiteral("ImportDiagDBAction"))->trigger();
    QListWidget* list = editor.DiagListLB();
    // The loop has no break, so of several matching entries the last one clicked counts.
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text().startsWith(QStringLiteral("Тахикардия"))) editor.ListClicked(i);
    }
    QVERIFY(editor.SelectedId() != -1);
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Runs the event loop for 200 ms so that pending layout and painting are done before the grab.
    QTest::qWait(200);
    QVERIFY(main.grab().save(out, "PNG"));
  }
};

QTEST_MAIN(DiagnosisTabTest)
#include "diagnosis_tab_qtest.moc"
