// The diagnosis editor over real database files in a folder of its own, with
// the message boxes and file dialogs replaced by answers of the test's.
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "analysis/IndexTable.h"
#include "diagnosis/DiagnoseManager.h"
#include "views/DiagMatrixForm.h"

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Drives TDiagMatrixForm through its calls and widgets, and checks what the form shows, what
// DiagnoseManager holds and what the user's file contains. init writes a shared database of four
// entries into an emptied folder, and Start builds a manager on the shared and user paths and then
// a form on that manager. The prompt hooks log questions and warnings as "title|text" and answer
// from fields that the test sets beforehand. The form is built on a reference to the manager, so
// it is destroyed first, both in Start and in cleanup.
const QString kHr = QStringLiteral("<ЧСС(HR)>, уд/мин");
// Rows of the limits grid, counted from 0. The first test checks that row 6 carries the label kHr,
// so a changed order of features shows up there.
constexpr int kHrRow = 6;
constexpr int kAgeRow = 0;

MString M(const QString& text) { return MString::FromUtf8(text.toStdString()); }

// The bounds of one feature. An empty variant means no bound on that side.
struct Limit {
  QString feature;
  MVariant min, max;
};

// Builds the limits as a tree, feature, then "Min" or "Max", then the value. {kHr, empty, 50}
// becomes one feature node with the single child "Max" = 50. The entry is created under its
// identifier first and filled in afterwards.
void AddEntry(DiagnoseManager& manager, int32_t id, const QString& name, const QString& description,
              const std::vector<Limit>& limits) {
  MVarArray tree;
  for (const Limit& l : limits) {
    MVarArray* f = tree.Child(MVariant(M(l.feature)));
    // An absent bound gets no node at all instead of a node with an empty value.
    if (!l.min.IsEmpty()) f->Child(MVariant(u"Min"))->Value() = l.min;
    if (!l.max.IsEmpty()) f->Child(MVariant(u"Max"))->Value() = l.max;
  }
  manager.CreateEntry(id);
  manager.UpdateEntry(id, M(name), M(description), tree);
}

// Keeps the order of the rows, so that a comparison checks the sorting as well as the names.
QStringList ListTexts(QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

// Looks the entry up by the identifier stored in the item, because names may repeat: entries 3 and
// 4 share one. Gives -1 when no item has it.
int RowOf(QListWidget* list, int32_t id) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::UserRole).toInt() == id) return i;
  return -1;
}

// The cell must already have an item: QTableWidget::item gives null for a cell without one.
void SetCell(QTableWidget* grid, int row, int column, const QString& text) { grid->item(row, column)->setText(text); }

}  // namespace

class DiagMatrixFormTest : public QObject {
  Q_OBJECT

private:
  // One folder serves all the tests of the object. init empties it between them.
  QTemporaryDir dir_;
  std::unique_ptr<DiagnoseManager> manager_;
  // Declared after the manager so that it is destroyed before it.
  std::unique_ptr<TDiagMatrixForm> form_;
  // The manager receives the address of this table, so init can refill it in place before the next
  // manager is built.
  MVarArray hrv_;
  // The form's clock. A new entry takes this value as its identifier, so the tests can predict it;
  // it must fit in an int32_t.
  int64_t now_ = 1797300100;
  bool answer_ = true;
  QStringList questions_;
  QStringList warnings_;
  QString importPath_, exportPath_;

  QString SharedPath() const { return dir_.filePath(QStringLiteral("Diagnose.ddb")); }
  // The folder "user" is not made by the test. The first save has to create it.
  QString UserPath() const { return dir_.filePath(QStringLiteral("user/User.ddb")); }

  void Start(const QString& userPath) {
    // The old form refers to the old manager, which the next line destroys.
    form_.reset();
    manager_ = std::make_unique<DiagnoseManager>(M(SharedPath()), M(userPath));
    // The heart rate comes from hrv_, and the text "45" is the same in all the tests.
    manager_->SetSources({nullptr, &hrv_, [] { return MString(u"45"); }});
    form_ = std::make_unique<TDiagMatrixForm>(*manager_, [this] { return now_; });
    TDiagMatrixForm::Prompts prompts;
    // Title and text are joined so that one comparison covers both; the size of the list tells how
    // often the form asked.
    prompts.confirm = [this](const QString& title, const QString& text) {
      questions_ << title + QStringLiteral("|") + text;
      return answer_;
    };
    prompts.warn = [this](const QString& title, const QString& text) { warnings_ << title + QStringLiteral("|") + text; };
    prompts.importPath = [this] { return importPath_; };
    prompts.exportPath = [this] { return exportPath_; };
    // The prompts must be in place before the page is shown, as PageShown may ask about unsaved
    // changes.
    form_->SetPrompts(prompts);
    form_->PageShown();
  }

  // The entries as another reader of the user's file sees them.
  QStringList UserFileNames() const {
    // Without a shared path the reader sees the user's file alone, so a name found here was really
    // written there and not merely kept in memory.
    DiagnoseManager reader{MString(), M(UserPath())};
    reader.ReloadDatabase();
    QStringList names;
    // The children of an entry are its name, its description and its limits, in that order.
    for (int32_t i = 0; i < reader.Diagnoses().Count(); ++i)
      names << QString::fromStdString(reader.Diagnoses().At(i)->At(0)->Value().ToString().Utf8());
    return names;
  }

  // A failed check leaves only this helper: the test is marked as failed but goes on after the
  // call.
  void Open(int32_t id) {
    const int row = RowOf(form_->DiagListLB(), id);
    QVERIFY(row >= 0);
    form_->ListClicked(row);
    QCOMPARE(form_->SelectedId(), id);
  }

private slots:
  void init() {
    // Must come before the removal. An invalid QTemporaryDir has an empty path, which QDir takes
    // as the current folder, and removeRecursively would then delete that.
    QVERIFY(dir_.isValid());
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
    questions_.clear();
    warnings_.clear();
    answer_ = true;
    indextable::Reset(hrv_);
    indextable::Add(hrv_, M(kHr), MVariant(75), MString(u"-"), MString());
    // With both paths empty this manager only builds entries in memory, and SaveFile names the
    // target.
    DiagnoseManager shared{MString(), MString()};
    // The identifiers run against the sorted order on purpose, so a list left in order of
    // identifiers fails the first test.
    AddEntry(shared, 1, QStringLiteral("яблоко"), QStringLiteral("строка 1\r\nстрока 2"), {{kHr, MVariant(60), MVariant(90)}});
    AddEntry(shared, 2, QStringLiteral("Арбуз"), QStringLiteral("первый"), {{kHr, MVariant(), MVariant(50)}});
    AddEntry(shared, 3, QStringLiteral("Ёж"), QStringLiteral("тот же"), {});
    AddEntry(shared, 4, QStringLiteral("Ёж"), QStringLiteral("другой"), {});
    QVERIFY(shared.SaveFile(M(SharedPath())));
    Start(UserPath());
  }

  void cleanup() {
    form_.reset();
    manager_.reset();
  }

  void showsTheDatabaseSortedWithItsLimitsAndResult() {
    QCOMPARE(ListTexts(form_->DiagListLB()),
             (QStringList{QStringLiteral("Арбуз"), QStringLiteral("Ёж"), QStringLiteral("Ёж"), QStringLiteral("яблоко")}));
    QTableWidget* grid = form_->DiagLimitsSG();
    QCOMPARE(grid->rowCount(), 23);
    QCOMPARE(grid->columnCount(), 3);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Показатель \\ Пределы"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Не менее"));
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QStringLiteral("Не более"));
    QCOMPARE(grid->columnWidth(0), 200);
    QCOMPARE(grid->item(kHrRow, 0)->text(), kHr);
    QVERIFY(!(grid->item(kHrRow, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(grid->item(kHrRow, 1)->flags() & Qt::ItemIsEditable);
    QCOMPARE(grid->item(kHrRow, 0)->toolTip(), QStringLiteral("Текущее значение: 75"));
    QCOMPARE(grid->item(kAgeRow, 0)->toolTip(), QStringLiteral("Текущее значение: 45"));
    QCOMPARE(grid->item(kHrRow + 1, 0)->toolTip(), QStringLiteral("Не измерено"));
    QCOMPARE(form_->DiagResultMemo()->toPlainText(), QStringLiteral("{яблоко} строка 1\nстрока 2"));

    Open(1);
    QCOMPARE(form_->DiagNameEdit()->text(), QStringLiteral("яблоко"));
    QCOMPARE(form_->DiagDesMemo()->toPlainText(), QStringLiteral("строка 1\nстрока 2"));
    QCOMPARE(grid->item(kHrRow, 1)->text(), QStringLiteral("60"));
    QCOMPARE(grid->item(kHrRow, 2)->text(), QStringLiteral("90"));
    QVERIFY(!form_->Modified());
    // Two entries of one name: each item opens its own.
    QListWidget* list = form_->DiagListLB();
    for (int row : {1, 2}) {
      form_->ListClicked(row);
      QCOMPARE(form_->SelectedId(), list->item(row)->data(Qt::UserRole).toInt());
    }
    QCOMPARE(form_->DiagDesMemo()->toPlainText(),
             form_->SelectedId() == 3 ? QStringLiteral("тот же") : QStringLiteral("другой"));
    QVERIFY(questions_.isEmpty());
  }

  // A long name is read whole: the list widens for it (within a share of the
  // panel) and the item's tooltip holds it.
  void longNamesAreShownWhole() {
    const QString name = QStringLiteral("Низкая общая мощность спектра ВСР при нормальной ЧСС (пример)");
    DiagnoseManager shared{MString(), MString()};
    AddEntry(shared, 7, name, QStringLiteral("длинное имя"), {});
    QVERIFY(shared.SaveFile(M(SharedPath())));
    Start(UserPath());
    QWidget* panel = form_->ContainerPanel();
    form_->resize(1400, 700);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QListWidget* list = form_->DiagListLB();
    const int row = RowOf(list, 7);
    QVERIFY(row >= 0);
    QCOMPARE(list->item(row)->toolTip(), name);
    const int needed = QFontMetrics(list->font()).horizontalAdvance(name);
    QVERIFY2(list->viewport()->width() >= needed,
             qPrintable(QString::number(list->viewport()->width()) + QStringLiteral(" < ") + QString::number(needed)));
    // A narrow panel keeps most of its width for the editor.
    form_->PageShown();
    auto* split = panel->findChild<QSplitter*>(QStringLiteral("DiagVSplitter"));
    QVERIFY(split);
    QVERIFY(split->sizes().at(0) <= split->width() * 45 / 100 + 1);
    const QByteArray shots = qgetenv("KAVENOR_SCREENSHOTS");
    if (!shots.isEmpty()) QVERIFY(form_->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/diagnosis-long-name.png")));
    form_->hide();
  }

  void storesNumbersAndRefusesOtherText() {
    Open(1);
    QTableWidget* grid = form_->DiagLimitsSG();
    SetCell(grid, kHrRow, 1, QStringLiteral("1,5"));
    SetCell(grid, kHrRow, 2, QStringLiteral("abc"));
    SetCell(grid, kAgeRow, 2, QStringLiteral("2.0"));
    form_->DiagDesMemo()->setPlainText(QStringLiteral("a\nb"));
    QVERIFY(form_->Modified());
    // Text that is not a number is not dropped: the save is refused, the
    // user told which cell, and everything stays as typed.
    QVERIFY(!form_->SaveDiagnosis());
    QCOMPARE(warnings_, QStringList{QStringLiteral("Сохранение диагноза|Предел «abc» показателя «") + kHr +
                                    QStringLiteral("» не является числом. Укажите число (например, 60 или 1,5) или "
                                                   "очистите ячейку; диагноз не сохранен.")});
    QVERIFY(form_->Modified());
    QCOMPARE(grid->currentRow(), kHrRow);
    QCOMPARE(grid->currentColumn(), 2);
    QCOMPARE(grid->item(kHrRow, 2)->text(), QStringLiteral("abc"));
    QCOMPARE(manager_->FindEntry(1)->At(2)->At(0)->At(0)->Value().ToInt(), 60);  // stored limits untouched
    warnings_.clear();
    SetCell(grid, kHrRow, 2, QStringLiteral("  "));  // blanks count as empty
    QVERIFY(form_->SaveDiagnosis());
    QVERIFY(!form_->Modified());
    QCOMPARE(grid->item(kHrRow, 1)->text(), QStringLiteral("1.5"));
    QCOMPARE(grid->item(kHrRow, 2)->text(), QString());
    QCOMPARE(grid->item(kAgeRow, 2)->text(), QStringLiteral("2"));
    const MVarArray* limits = manager_->FindEntry(1)->At(2);
    QCOMPARE(limits->Count(), 2);
    QCOMPARE(limits->At(0)->At(0)->Value().Type(), int32_t{MVariant::kInt});   // age "Max" 2
    QCOMPARE(limits->At(1)->At(0)->Value().Type(), int32_t{MVariant::kReal});  // rate "Min" 1.5
    QCOMPARE(limits->At(1)->Count(), 1);
    // Line ends are stored as the database files keep them.
    QCOMPARE(manager_->FindEntry(1)->At(1)->Value().ToString().Utf8(), std::string("a\r\nb"));
    QVERIFY(UserFileNames().contains(QStringLiteral("яблоко")));
    QVERIFY(warnings_.isEmpty());

    // A cell whose editor is still open when "Сохранить" is pressed.
    form_->show();
    grid->setCurrentCell(kHrRow, 2);
    grid->editItem(grid->item(kHrRow, 2));
    auto* cellEditor = grid->viewport()->findChild<QLineEdit*>();
    QVERIFY(cellEditor != nullptr);
    cellEditor->setText(QStringLiteral("95"));
    form_->SaveDiagnosis();
    QCOMPARE(grid->item(kHrRow, 2)->text(), QStringLiteral("95"));
    QCOMPARE(manager_->FindEntry(1)->At(2)->At(1)->Count(), 2);
  }

  void opensEntriesChosenWithTheKeyboard() {
    Open(2);  // "Арбуз", first in the list
    QListWidget* list = form_->DiagListLB();
    form_->show();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCoreApplication::processEvents();
    QCOMPARE(form_->SelectedId(), list->item(2)->data(Qt::UserRole).toInt());
    QCOMPARE(form_->DiagDesMemo()->toPlainText(),
             form_->SelectedId() == 3 ? QStringLiteral("тот же") : QStringLiteral("другой"));
  }

  void asksBeforeLeavingChangesThenOpensTheClickedEntry() {
    Open(1);
    // Renamed so that it sorts first: the click still opens the entry clicked.
    form_->DiagNameEdit()->setText(QStringLiteral("Аа новое"));
    // The row is looked up before the save sorts the list again. "Арбуз" is at row 0 now; once "Аа
    // новое" takes that place it moves to row 1, so a form that reused the clicked row number
    // would open the renamed entry.
    const int row = RowOf(form_->DiagListLB(), 2);
    form_->ListClicked(row);
    QCOMPARE(questions_, QStringList{QStringLiteral("Сохранение диагноза|Диагноз был изменен. Сохранить изменения?")});
    QCOMPARE(form_->SelectedId(), 2);
    QCOMPARE(form_->DiagNameEdit()->text(), QStringLiteral("Арбуз"));
    QCOMPARE(form_->DiagListLB()->currentItem()->data(Qt::UserRole).toInt(), 2);
    QCOMPARE(ListTexts(form_->DiagListLB()).first(), QStringLiteral("Аа новое"));
    QVERIFY(UserFileNames().contains(QStringLiteral("Аа новое")));

    // Answered "No": the changes are dropped with the next reload.
    answer_ = false;
    form_->DiagNameEdit()->setText(QStringLiteral("забыто"));
    // Showing the page again is a second way of leaving the changes, and it has to ask as a click
    // does.
    form_->PageShown();
    QCOMPARE(questions_.size(), 2);
    QVERIFY(!ListTexts(form_->DiagListLB()).contains(QStringLiteral("забыто")));
    QCOMPARE(form_->DiagNameEdit()->text(), QStringLiteral("Арбуз"));
  }

  // One click on another entry after an edit asks once, although the list
  // tells of the change of current item too; the question's own event loop
  // runs the queued notification while it is open.
  void oneQuestionForOneClick() {
    TDiagMatrixForm::Prompts prompts;
    prompts.confirm = [this](const QString& title, const QString& text) {
      questions_ << title + QStringLiteral("|") + text;
      QCoreApplication::processEvents();  // as a message box's loop does
      QCoreApplication::processEvents();
      return answer_;
    };
    form_->SetPrompts(prompts);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    Open(1);
    for (const bool answer : {true, false}) {
      answer_ = answer;
      questions_.clear();
      form_->DiagDesMemo()->setPlainText(answer ? QStringLiteral("сохранить") : QStringLiteral("бросить"));
      QListWidget* list = form_->DiagListLB();
      const int32_t target = answer ? 2 : 1;
      const QRect at = list->visualItemRect(list->item(RowOf(list, target)));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      QCOMPARE(questions_.size(), 1);
      QCOMPARE(form_->SelectedId(), target);
      QVERIFY(!form_->Modified());
    }
    QCOMPARE(QString::fromStdString(manager_->FindEntry(1)->At(1)->Value().ToString().Utf8()),
             QStringLiteral("сохранить"));
  }

  // Answering "Да" with a limit that is not a number: nothing is saved and
  // the editor stays on the entry with the edits.
  void aRefusedSaveKeepsTheEntryOpen() {
    Open(1);
    SetCell(form_->DiagLimitsSG(), kHrRow, 1, QStringLiteral("шестьдесят"));
    form_->ListClicked(RowOf(form_->DiagListLB(), 2));
    QCOMPARE(questions_.size(), 1);
    QCOMPARE(warnings_.size(), 1);
    QCOMPARE(form_->SelectedId(), 1);
    QCOMPARE(form_->DiagListLB()->currentItem()->data(Qt::UserRole).toInt(), 1);
    QCOMPARE(form_->DiagLimitsSG()->item(kHrRow, 1)->text(), QStringLiteral("шестьдесят"));
    QVERIFY(form_->Modified());
    form_->NewDiagnosis();  // refused the same way
    QCOMPARE(form_->SelectedId(), 1);
    QCOMPARE(warnings_.size(), 2);
  }

  void savingWithNothingSelected() {
    QCOMPARE(form_->SelectedId(), -1);
    form_->SaveDiagnosis();  // empty name: the database stays as it was, and is written
    // An empty name adds no entry, yet the user's file is written with the complete set of four.
    QCOMPARE(manager_->Diagnoses().Count(), 4);
    QCOMPARE(UserFileNames().size(), 4);
    form_->DiagNameEdit()->setText(QStringLiteral("С нуля"));
    SetCell(form_->DiagLimitsSG(), kHrRow, 1, QStringLiteral("70"));
    form_->SaveDiagnosis();
    // Saving a name with nothing selected creates an entry, with the clock's value as its
    // identifier.
    QCOMPARE(form_->SelectedId(), int32_t(now_));
    QVERIFY(UserFileNames().contains(QStringLiteral("С нуля")));
    // 75 is not below the new minimum of 70, so the entry is reported at once. Its description is
    // empty, which leaves only the space after the brace.
    QVERIFY(form_->DiagResultMemo()->toPlainText().endsWith(QStringLiteral("{С нуля} ")));
  }

  void newEntriesLiveInMemoryUntilSaved() {
    form_->NewDiagnosis();
    QCOMPARE(form_->SelectedId(), int32_t(now_));
    QCOMPARE(form_->DiagNameEdit()->text(), QStringLiteral("НОВЫЙ ДИАГНОЗ"));
    QVERIFY(ListTexts(form_->DiagListLB()).contains(QStringLiteral("НОВЫЙ ДИАГНОЗ")));
    form_->NewDiagnosis();  // within the same second: a second entry all the same
    QCOMPARE(form_->SelectedId(), int32_t(now_ + 1));
    QCOMPARE(form_->DiagListLB()->count(), 6);
    form_->PageShown();  // nothing typed: nothing asked, the entries are gone
    QVERIFY(questions_.isEmpty());
    QCOMPARE(form_->DiagListLB()->count(), 4);
  }

  void deletesTheUsersOwnEntriesAfterAQuestion() {
    form_->DiagNameEdit()->setText(QStringLiteral("своё"));
    form_->SaveDiagnosis();
    QCOMPARE(form_->DiagListLB()->count(), 5);
    answer_ = false;
    form_->DeleteDiagnosis();
    QCOMPARE(questions_, QStringList{QStringLiteral("Удаление диагноза|Удалить диагноз «своё»?")});
    QCOMPARE(form_->DiagListLB()->count(), 5);
    answer_ = true;
    form_->DeleteDiagnosis();
    QCOMPARE(form_->DiagListLB()->count(), 4);
    QCOMPARE(UserFileNames().size(), 4);
    QCOMPARE(form_->DiagNameEdit()->text(), QString());
    form_->DeleteDiagnosis();  // no such entry any more: only rewrites the user's file
    QCOMPARE(questions_.size(), 2);
    QCOMPARE(UserFileNames().size(), 4);
    // An entry of the shared file would come back from it with the next
    // reload: it is not deleted, and the user is told why. So is one the
    // user edited (its copy in the user's file has the same identifier).
    for (const bool edited : {false, true}) {
      Open(2);
      if (edited) {
        form_->DiagDesMemo()->setPlainText(QStringLiteral("правка"));
        QVERIFY(form_->SaveDiagnosis());
      }
      form_->DeleteDiagnosis();
      QCOMPARE(warnings_.size(), edited ? 2 : 1);
      QCOMPARE(warnings_.last(), QStringLiteral("Удаление диагноза|Диагноз «Арбуз» взят из общей базы диагнозов и не "
                                                "может быть удален."));
      QVERIFY(ListTexts(form_->DiagListLB()).contains(QStringLiteral("Арбуз")));
      QVERIFY(UserFileNames().contains(QStringLiteral("Арбуз")));
    }
    QCOMPARE(questions_.size(), 2);
  }

  void aFailedSaveIsToldAndKeptInMemory() {
    // The user's folder cannot be made: a file stands where it should be.
    QFile blocker(dir_.filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Start(dir_.filePath(QStringLiteral("blocked/User.ddb")));
    Open(1);
    form_->DiagNameEdit()->setText(QStringLiteral("правка"));
    form_->SaveDiagnosis();
    QCOMPARE(warnings_.size(), 1);
    QVERIFY(warnings_.first().startsWith(QStringLiteral("Сохранение диагноза|Не удалось записать базу диагнозов")));
    QVERIFY(ListTexts(form_->DiagListLB()).contains(QStringLiteral("правка")));
    QCOMPARE(form_->DiagNameEdit()->text(), QStringLiteral("правка"));
    form_->NewDiagnosis();
    form_->DeleteDiagnosis();
    QCOMPARE(warnings_.size(), 2);
    QVERIFY(!ListTexts(form_->DiagListLB()).contains(QStringLiteral("НОВЫЙ ДИАГНОЗ")));
  }

  void importsAndExports() {
    exportPath_ = dir_.filePath(QStringLiteral("out.ddb"));
    // The prompt hook hands over exportPath_, so the path has to be set before the call.
    form_->ExportDatabase();
    DiagnoseManager exported{MString(), M(exportPath_)};
    exported.ReloadDatabase();
    QCOMPARE(exported.Diagnoses().Count(), 4);

    // An import replaces entries of the same identifier and adds the others,
    // and is kept in the user's file.
    DiagnoseManager other{MString(), MString()};
    AddEntry(other, 1, QStringLiteral("яблоко зелёное"), QString(), {});
    AddEntry(other, 50, QStringLiteral("Импорт"), QString(), {});
    importPath_ = dir_.filePath(QStringLiteral("in.ddb"));
    QVERIFY(other.SaveFile(M(importPath_)));
    // Entry 1 is replaced and entry 50 is new, so four entries become five. No save is requested,
    // yet the user's file must hold the five afterwards.
    form_->ImportDatabase();
    QCOMPARE(ListTexts(form_->DiagListLB()),
             (QStringList{QStringLiteral("Арбуз"), QStringLiteral("Ёж"), QStringLiteral("Ёж"), QStringLiteral("Импорт"),
                          QStringLiteral("яблоко зелёное")}));
    QCOMPARE(UserFileNames().size(), 5);

    // A damaged file is told and changes nothing.
    QFile damaged(dir_.filePath(QStringLiteral("damaged.ddb")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a database");
    damaged.close();
    importPath_ = damaged.fileName();
    form_->ImportDatabase();
    QCOMPARE(warnings_.size(), 1);
    QVERIFY(warnings_.first().startsWith(QStringLiteral("Импорт базы диагнозов|")));
    QCOMPARE(form_->DiagListLB()->count(), 5);

    // A cancelled dialog does nothing; an export that cannot be written is told.
    importPath_.clear();
    // An empty path stands for the cancelled dialog. The count of warnings stays at 1 here, and
    // the failed export below makes it 2.
    form_->ImportDatabase();
    exportPath_ = dir_.filePath(QStringLiteral("no/such/folder/out.ddb"));
    form_->ExportDatabase();
    QCOMPARE(warnings_.size(), 2);
    QVERIFY(warnings_.last().startsWith(QStringLiteral("Экспорт базы диагнозов|")));
  }
};

// Supplies main() and runs the test slots in the order of declaration, with init before and
// cleanup after each.
QTEST_MAIN(DiagMatrixFormTest)
#include "diag_matrix_form_qtest.moc"
