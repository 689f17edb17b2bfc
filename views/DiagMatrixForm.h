// The diagnosis editor: the list of diagnoses (sorted by name), the name and
// description of the selected one, its limits on every feature, and the result
// of the automatic diagnosis for the current measurement. The ribbon's
// diagnosis commands call the operations below. The DiagnoseManager is not
// owned and outlives the form. A database save that fails is told to the user
// and keeps the edits in memory. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "views/base/PanelForm.h"

class DiagnoseManager;
class QFileDialog;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QSplitter;
class QTableWidget;

class TDiagMatrixForm : public PanelForm {
  Q_OBJECT

public:
  static constexpr int kRowHeight = 18;
  static const int kColumnWidths[3];

  // The dialogs, replaceable for tests.
  struct Prompts {
    // A Yes/No question: true for "Да".
    std::function<bool(const QString& title, const QString& text)> confirm;
    // A failure the user must know about.
    std::function<void(const QString& title, const QString& text)> warn;
    // The open and save dialogs: the chosen path, empty when cancelled.
    std::function<QString()> importPath;
    std::function<QString()> exportPath;
  };

  // `wallClock` gives seconds since 1970 for new identifiers; null: the system's time.
  explicit TDiagMatrixForm(DiagnoseManager& manager, std::function<int64_t()> wallClock = {},
                           QWidget* parent = nullptr);

  void SetPrompts(const Prompts& prompts);

  DiagnoseManager& Manager() const { return manager_; }
  int32_t SelectedId() const { return selectedId_; }
  bool Modified() const { return modified_; }

  QListWidget* DiagListLB() const { return list_; }
  QLineEdit* DiagNameEdit() const { return name_; }
  QPlainTextEdit* DiagDesMemo() const { return description_; }
  QTableWidget* DiagLimitsSG() const { return grid_; }
  QPlainTextEdit* DiagResultMemo() const { return result_; }
  QFileDialog* DiagOpenDialog();
  QFileDialog* DiagSaveDialog();

  // The ribbon switched to this page: AskSave, reload, measure, refill.
  void PageShown();
  void FillList();
  // Widens the list for its longest name, up to a share of the panel.
  void FitListWidth();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ShowSelected();
  // Offers to save the edits when there are any. False when the user chose to
  // save and the edits could not be saved as they stand (a limit that is not
  // a number): the caller then stays where it is.
  bool AskSave();
  // The list's item `row` (sorted order) was clicked; nothing for a row that
  // does not exist.
  void ListClicked(int row);

  void NewDiagnosis();
  // False, with a message, when a limit cell holds text that is not a number.
  bool SaveDiagnosis();
  // An entry of the shared file cannot be deleted (it is said so); the
  // user's own entries are deleted after a question.
  void DeleteDiagnosis();
  void ImportDatabase();
  void ExportDatabase();

private:
  void MarkModified();
  void CommitCellEdit();
  // Makes the list's current item the one of `id`, without side effects.
  void SelectListItem(int32_t id);
  // Writes the user's file; tells the user and yields false when that fails.
  bool SaveUser();
  void Warn(const QString& text);
  int32_t NewIdentifier() const;
  QFileDialog* MakeDialog(const char* name, bool save);

  DiagnoseManager& manager_;
  std::function<int64_t()> wallClock_;
  Prompts prompts_;
  int32_t selectedId_ = -1;
  bool modified_ = false;
  bool filling_ = false;
  QSplitter* split_ = nullptr;
  bool asking_ = false;

  QListWidget* list_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QPlainTextEdit* result_ = nullptr;
  QFileDialog* openDialog_ = nullptr;
  QFileDialog* saveDialog_ = nullptr;
};
