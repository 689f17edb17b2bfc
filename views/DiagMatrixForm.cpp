#include "views/DiagMatrixForm.h"

#include <algorithm>

#include <QCollator>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <ctime>
#include <vector>

#include "core/qt/QtText.h"
#include "diagnosis/DiagnoseManager.h"
#include "diagnosis/DiagnosisEditing.h"

// Pixel widths of the feature name, the lower limit and the upper limit, in column order. The
// constructor applies them by index, so the array needs one entry for each grid column.
const int TDiagMatrixForm::kColumnWidths[3] = {200, 112, 98};

namespace {

// A narrow UTF-8 literal, so it must pass through QString::fromUtf8 before it is shown.
const char kSaveCaption[] = "Сохранение диагноза";

// Descriptions keep the CR LF line ends of the database files; the memo works
// with bare LF.
QString ForMemo(const MString& text) { return ToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
MString FromMemo(const QString& text) {
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return ToMString(lines);
}

// The list sorts by name as a reader of Russian expects: case aside, ё beside е.
class NameItem : public QListWidgetItem {
public:
  using QListWidgetItem::QListWidgetItem;
  bool operator<(const QListWidgetItem& other) const override {
    // Built once, at the first comparison, because sorting calls this operator many times and a
    // collator is costly to set up.
    static const QCollator collator = [] {
      QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
      c.setCaseSensitivity(Qt::CaseInsensitive);
      return c;
    }();
    return collator.compare(text(), other.text()) < 0;
  }
};

}  // namespace

TDiagMatrixForm::TDiagMatrixForm(DiagnoseManager& manager, std::function<int64_t()> wallClock, QWidget* parent)
    : PanelForm(QStringLiteral("DiagMatrixForm"), parent), manager_(manager), wallClock_(std::move(wallClock)) {
  auto* outer = new QHBoxLayout(ContainerPanel());
  outer->setContentsMargins(0, 0, 0, 0);
  auto* split = split_ = new QSplitter(Qt::Horizontal, ContainerPanel());
  split->setObjectName(QStringLiteral("DiagVSplitter"));
  outer->addWidget(split);
  // The first showing gives the panel its width, which the list's share needs.
  split->installEventFilter(this);

  list_ = new QListWidget(split);
  list_->setObjectName(QStringLiteral("DiagListLB"));
  list_->setToolTip(QStringLiteral("Перечень диагнозов в базе данных"));
  QFont bold = list_->font();
  bold.setBold(true);
  list_->setFont(bold);
  list_->setSortingEnabled(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);

  auto* editing = new QWidget(split);
  editing->setObjectName(QStringLiteral("DiagEditPanel"));
  auto* column = new QVBoxLayout(editing);
  column->setContentsMargins(2, 0, 0, 0);
  column->setSpacing(2);
  name_ = new QLineEdit(editing);
  name_->setObjectName(QStringLiteral("DiagNameEdit"));
  name_->setToolTip(QStringLiteral("Краткое наименование диагноза"));
  name_->setFont(bold);
  column->addWidget(name_);

  auto* stack = new QSplitter(Qt::Vertical, editing);
  stack->setObjectName(QStringLiteral("DiagHSplitter"));
  column->addWidget(stack, 1);
  description_ = new QPlainTextEdit(stack);
  description_->setObjectName(QStringLiteral("DiagDesMemo"));
  description_->setToolTip(QStringLiteral("Подробное описание для диагноза"));
  description_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  grid_ = new QTableWidget(stack);
  grid_->setObjectName(QStringLiteral("DiagLimitsSG"));
  grid_->setToolTip(
      QStringLiteral("Список признаков, соответствующих диагнозу. Укажите пределы для значимых признаков"));
  grid_->setColumnCount(3);
  for (int c = 0; c < 3; ++c) grid_->setColumnWidth(c, kColumnWidths[c]);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->verticalHeader()->setMinimumSectionSize(kRowHeight);
  grid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  grid_->horizontalHeader()->setFixedHeight(kRowHeight + 2);
  grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid_->setShowGrid(true);
  grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  grid_->setTabKeyNavigation(true);

  result_ = new QPlainTextEdit(stack);
  result_->setObjectName(QStringLiteral("DiagResultMemo"));
  result_->setToolTip(QStringLiteral("Диагноз по результатам активных измерений"));
  result_->setReadOnly(true);
  result_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The grid takes what the window gains; the list, the description and the
  // result keep room for a few lines each.
  stack->setStretchFactor(0, 0);
  stack->setStretchFactor(1, 1);
  stack->setStretchFactor(2, 0);
  stack->setSizes({90, 260, 130});
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({230, 510});

  prompts_.confirm = [this](const QString& title, const QString& text) {
    return QMessageBox::question(window(), title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
  };
  prompts_.warn = [this](const QString& title, const QString& text) { QMessageBox::warning(window(), title, text); };
  prompts_.importPath = [this]() -> QString {
    QFileDialog* dialog = DiagOpenDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    return dialog->selectedFiles().first();
  };
  prompts_.exportPath = [this]() -> QString {
    QFileDialog* dialog = DiagSaveDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    return dialog->selectedFiles().first();
  };

  connect(name_, &QLineEdit::textChanged, this, &TDiagMatrixForm::MarkModified);
  connect(description_, &QPlainTextEdit::textChanged, this, &TDiagMatrixForm::MarkModified);
  connect(grid_, &QTableWidget::itemChanged, this, &TDiagMatrixForm::MarkModified);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ListClicked(list_->row(item)); });
  // Moving through the list with the keyboard opens the entry too; queued, so
  // that a refill never runs inside the list's own change notification.
  connect(
      list_, &QListWidget::currentItemChanged, this,
      [this] {
        QListWidgetItem* current = list_->currentItem();
        if (filling_ || asking_ || current == nullptr || current->data(Qt::UserRole).toInt() == selectedId_) return;
        ListClicked(list_->currentRow());
      },
      Qt::QueuedConnection);

  ShowSelected();
}

// Replaces only the prompts that are set. The defaults stay for the others, so the form can call
// each prompt without testing it for null.
void TDiagMatrixForm::SetPrompts(const Prompts& prompts) {
  if (prompts.confirm) prompts_.confirm = prompts.confirm;
  if (prompts.warn) prompts_.warn = prompts.warn;
  if (prompts.importPath) prompts_.importPath = prompts.importPath;
  if (prompts.exportPath) prompts_.exportPath = prompts.exportPath;
}

QFileDialog* TDiagMatrixForm::MakeDialog(const char* name, bool save) {
  auto* dialog = new QFileDialog(this);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setDefaultSuffix(QStringLiteral("ddb"));
  dialog->setNameFilter(QStringLiteral("База диагнозов (*.ddb)"));
  return dialog;
}

// Created at the first call and kept, so later calls return the same dialog with whatever a caller
// has set on it.
QFileDialog* TDiagMatrixForm::DiagOpenDialog() {
  if (openDialog_ == nullptr) openDialog_ = MakeDialog("DiagOpenDialog", false);
  return openDialog_;
}

QFileDialog* TDiagMatrixForm::DiagSaveDialog() {
  if (saveDialog_ == nullptr) saveDialog_ = MakeDialog("DiagSaveDialog", true);
  return saveDialog_;
}

void TDiagMatrixForm::MarkModified() {
  if (!filling_) modified_ = true;
}

void TDiagMatrixForm::PageShown() {
  // Edits that cannot be saved as they stand are kept on screen, not
  // reloaded over.
  if (!AskSave()) return;
  manager_.ReloadDatabase();
  manager_.CollectMeasurements();
  FillList();
  ShowSelected();
}

void TDiagMatrixForm::FillList() {
  filling_ = true;
  list_->clear();
  for (const DiagnosisListItem& entry : DiagnosisList(manager_)) {
    auto* item = new NameItem(ToQString(entry.name));
    item->setData(Qt::UserRole, entry.id);
    item->setToolTip(item->text());
    list_->addItem(item);
  }
  filling_ = false;
  SelectListItem(selectedId_);
  FitListWidth();
}

bool TDiagMatrixForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == split_ && event->type() == QEvent::Show) FitListWidth();
  return PanelForm::eventFilter(watched, event);
}

void TDiagMatrixForm::FitListWidth() {
  // A name is read whole or not at all: the list takes the longest one's
  // width, but leaves the editor most of the panel (the tooltip then has it).
  const QFontMetrics metrics(list_->font());
  int widest = 0;
  for (int i = 0; i < list_->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(list_->item(i)->text()));
  const int frame = 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width() + 16;
  const QList<int> sizes = split_->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  const int wanted = std::min(widest + frame, total * 45 / 100);
  if (sizes.size() == 2 && total > 0 && sizes[0] < wanted) split_->setSizes({wanted, total - wanted});
}

// Searches by identifier and stops at the first match. When no item has it, as with -1, the list
// ends up with neither a current item nor a selection.
void TDiagMatrixForm::SelectListItem(int32_t id) {
  filling_ = true;
  QListWidgetItem* found = nullptr;
  for (int i = 0; i < list_->count() && found == nullptr; ++i) {
    if (list_->item(i)->data(Qt::UserRole).toInt() == id) found = list_->item(i);
  }
  list_->setCurrentItem(found);
  if (found == nullptr) list_->clearSelection();
  filling_ = false;
}

void TDiagMatrixForm::ShowSelected() {
  filling_ = true;
  name_->clear();
  description_->clear();
  const DiagnosisView view = ViewOfEntry(manager_, selectedId_);
  grid_->setColumnCount(3);
  grid_->setRowCount(static_cast<int>(view.rows.size()));
  grid_->setHorizontalHeaderLabels(
      {QStringLiteral("Показатель \\ Пределы"), QStringLiteral("Не менее"), QStringLiteral("Не более")});
  if (view.exists) {
    name_->setText(ToQString(view.name));
    description_->setPlainText(ForMemo(view.description));
  }
  const QColor fixed = palette().color(QPalette::Button);
  for (int r = 0; r < static_cast<int>(view.rows.size()); ++r) {
    const MString& feature = view.rows[static_cast<size_t>(r)].key;
    auto* key = new QTableWidgetItem(ToQString(feature));
    key->setFlags(Qt::ItemIsEnabled);
    key->setBackground(fixed);
    // What the limits are compared with: the measurement of the page's last showing.
    const MVarArray& measured = manager_.Measurements();
    const int32_t at = measured.IndexOf(MVariant(feature));
    const MString value = at < 0 ? MString() : measured.At(at)->Value().ToString();
    key->setToolTip(value.IsEmpty() ? QStringLiteral("Не измерено")
                                    : QStringLiteral("Текущее значение: %1").arg(ToQString(value)));
    grid_->setItem(r, 0, key);
    grid_->setItem(r, 1, new QTableWidgetItem(ToQString(view.rows[static_cast<size_t>(r)].lower)));
    grid_->setItem(r, 2, new QTableWidgetItem(ToQString(view.rows[static_cast<size_t>(r)].upper)));
  }
  result_->setPlainText(ForMemo(manager_.MatchText()));
  modified_ = false;
  filling_ = false;
}

void TDiagMatrixForm::CommitCellEdit() {
  // A cell still being typed into counts as typed: moving the current cell
  // away commits and closes its editor (the ribbon's buttons take no focus).
  if (grid_->indexWidget(grid_->currentIndex()) != nullptr) grid_->setCurrentIndex(QModelIndex());
}

bool TDiagMatrixForm::AskSave() {
  CommitCellEdit();
  if (!modified_ || asking_) return true;
  // While the question is open the list's own change notification, queued
  // behind the click, must not ask a second time.
  asking_ = true;
  const bool save =
      prompts_.confirm(QString::fromUtf8(kSaveCaption), QStringLiteral("Диагноз был изменен. Сохранить изменения?"));
  asking_ = false;
  return !save || SaveDiagnosis();
}

void TDiagMatrixForm::ListClicked(int row) {
  if (asking_) return;
  QListWidgetItem* item = list_->item(row);
  if (item == nullptr) return;
  const int32_t id = item->data(Qt::UserRole).toInt();
  if (id == selectedId_ && !modified_) {
    SelectListItem(id);
    return;
  }
  if (!AskSave()) {
    // The edits could not be saved as they stand: they stay on screen.
    SelectListItem(selectedId_);
    return;
  }
  selectedId_ = id;
  SelectListItem(id);
  ShowSelected();
}

int32_t TDiagMatrixForm::NewIdentifier() const {
  return FreeIdentifier(manager_, wallClock_ ? wallClock_() : static_cast<int64_t>(std::time(nullptr)));
}

void TDiagMatrixForm::NewDiagnosis() {
  if (!AskSave()) return;
  const int32_t id = NewIdentifier();
  manager_.CreateEntry(id);
  selectedId_ = id;
  FillList();
  ShowSelected();
}

void TDiagMatrixForm::Warn(const QString& text) { prompts_.warn(QString::fromUtf8(kSaveCaption), text); }

bool TDiagMatrixForm::SaveUser() {
  if (manager_.SaveUserDatabase()) return true;
  Warn(QStringLiteral("Не удалось записать базу диагнозов в файл\n%1\nИзменения сохранены только в памяти "
                      "программы: проверьте место на диске и права доступа и сохраните диагноз ещё раз.")
           .arg(ToQString(manager_.UserPath())));
  return false;
}

bool TDiagMatrixForm::SaveDiagnosis() {
  CommitCellEdit();
  const QString name = name_->text();
  std::vector<LimitCells> rows;
  for (int r = 0; r < grid_->rowCount(); ++r) {
    auto cell = [this, r](int c) {
      const QTableWidgetItem* item = grid_->item(r, c);
      return item == nullptr ? MString() : ToMString(item->text());
    };
    rows.push_back({cell(0), cell(1), cell(2)});
  }
  // A limit that is not a number would vanish at saving; the user is told
  // which, and nothing is saved until it is mended or cleared.
  const LimitCellRef bad = FirstBadLimit(rows);
  if (bad.row >= 0) {
    const LimitCells& cells = rows[static_cast<size_t>(bad.row)];
    Warn(QStringLiteral("Предел «%1» показателя «%2» не является числом. Укажите число (например, 60 или 1,5) "
                        "или очистите ячейку; диагноз не сохранен.")
             .arg(ToQString(bad.column == 1 ? cells.lower : cells.upper), ToQString(cells.key)));
    grid_->setCurrentCell(bad.row, bad.column);
    return false;
  }
  if (selectedId_ == -1 && !name.isEmpty()) {
    const int32_t id = NewIdentifier();
    manager_.CreateEntry(id);
    selectedId_ = id;
  }
  MVarArray limits;
  LimitsFromCells(rows, limits);
  manager_.UpdateEntry(selectedId_, ToMString(name), FromMemo(description_->toPlainText()), limits);
  // A failed write keeps the database in memory rather than reloading the old file over it.
  if (SaveUser()) manager_.ReloadDatabase();
  FillList();
  ShowSelected();
  return true;
}

void TDiagMatrixForm::DeleteDiagnosis() {
  if (manager_.FindEntry(selectedId_) != nullptr) {
    const QString name = ToQString(ViewOfEntry(manager_, selectedId_).name);
    const QString caption = QStringLiteral("Удаление диагноза");
    if (InSharedDatabase(manager_, selectedId_)) {
      prompts_.warn(caption, QStringLiteral("Диагноз «%1» взят из общей базы диагнозов и не может быть удален.")
                                 .arg(name));
      return;
    }
    if (!prompts_.confirm(caption, QStringLiteral("Удалить диагноз «%1»?").arg(name))) return;
  }
  manager_.DeleteEntry(selectedId_);
  if (SaveUser()) manager_.ReloadDatabase();
  FillList();
  ShowSelected();
}

void TDiagMatrixForm::ImportDatabase() {
  if (!AskSave()) return;
  const QString path = prompts_.importPath();
  if (path.isEmpty()) return;
  if (!manager_.MergeFile(ToMString(path))) {
    prompts_.warn(QStringLiteral("Импорт базы диагнозов"),
                  QStringLiteral("Файл\n%1\nне удалось прочитать как базу диагнозов: он недоступен или повреждён. "
                                 "База не изменилась.")
                      .arg(path));
    return;
  }
  SaveUser();
  FillList();
  ShowSelected();
}

void TDiagMatrixForm::ExportDatabase() {
  const QString path = prompts_.exportPath();
  if (path.isEmpty()) return;
  if (!manager_.SaveFile(ToMString(path))) {
    prompts_.warn(QStringLiteral("Экспорт базы диагнозов"),
                  QStringLiteral("Не удалось записать базу диагнозов в файл\n%1").arg(path));
  }
}
