// The export dialog ("Экспорт данных в текст"): the format (text or EDF+), a
// fragment of the open record (the viewer's marked one unless changed, typed
// as hh:mm:ss.sss to the sample or chosen roughly with two bars of whole
// seconds), for text the sampling
// frequency, the delimiter and what to export, the expected size, and the
// export itself with its progress.
//
// The export reads the record through a reader of its own on a worker thread,
// so the window stays responsive; a record still being written (held by the
// recording) is exported as text on the GUI thread in blocks instead, letting
// events run between them, and not at all as EDF+ (refused with a message).
// The writers replace the target as a whole (MAtomicFile): a failed export
// leaves the previous file as it was. The settings live as long as the window. GUI thread only; the
// destructor waits for a running export.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <QString>

#include "storage/edf/EdfExport.h"
#include "storage/export/TextExport.h"
#include "views/base/PanelForm.h"

class PGFiles;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

class TExportForm : public PanelForm {
  Q_OBJECT

public:
  // Followed by the EDF+ writer's own account of the failure.
  static const char16_t* const kEdfFailedText;
  // An EDF+ export asked for while the record is still being recorded.
  static const char16_t* const kEdfWhileRecordingText;

  // The items of FormatCB, in this order.
  enum class Format { kText, kEdf };

  struct Hooks {
    // The save dialog SD: the chosen path, empty when cancelled.
    std::function<QString()> askPath;
    // A message box.
    std::function<void(const QString&)> inform;
  };

  explicit TExportForm(PGFiles& record, QWidget* parent = nullptr);
  ~TExportForm() override;

  void SetHooks(const Hooks& hooks);

  // Showing the dialog on the fragment `start`..`end`, held to the record's
  // `first`..`last` sample (the bars span them in whole seconds); the
  // frequency shown, the estimate refreshed.
  void Prepare(double first, double last, double start, double end);
  // The same over the record's time range, from its start to its last time
  // mark (for a caller that knows no later sample).
  void Prepare();
  // The fragment's ends typed (hh:mm:ss[.sss], mm:ss or ss), held to the
  // record, the end following a start typed past it. False for a text that
  // is not a time (the edit then shows the fragment's time again).
  bool SetStartText(const QString& text);
  bool SetEndText(const QString& text);
  // hh:mm:ss.sss, rounded to the millisecond (a sample is 10 ms).
  static QString TimeText(double seconds);
  // "Экспортировать": asks for the file and starts the export.
  void SaveBitBtnClick();
  // Exports to `path` without asking (the dialog's own road after SD).
  void ExportTo(const QString& path);
  bool Busy() const { return busy_; }
  // Whether the last finished export succeeded, and why not: the reason the
  // dialog showed (for EDF+, the writer's account after kEdfFailedText).
  bool LastOk() const { return lastOk_; }
  const Failure& LastFailure() const { return lastFailure_; }
  // What the last finished EDF+ export wrote.
  const EdfExportOutcome& LastEdfOutcome() const { return lastEdf_; }
  Format CurrentFormat() const { return format_; }

  const TextExportSettings& Settings() const { return settings_; }
  // The EDF+ export of the chosen fragment.
  EdfExportSettings EdfSettings() const;
  QComboBox* FormatCB() const { return formatBox_; }
  QLabel* TitleLabel() const { return title_; }
  QSlider* StartTB() const { return startBar_; }
  QSlider* EndTB() const { return endBar_; }
  QLineEdit* SFEdit() const { return frequencyEdit_; }
  QLineEdit* DelimEdit() const { return delimiterEdit_; }
  QCheckBox* PulseCB() const { return pulseBox_; }
  QCheckBox* HRateCB() const { return intervalsBox_; }
  QLabel* FileSizeLabel() const { return sizeLabel_; }
  QLineEdit* StartTEdit() const { return startEdit_; }
  QLineEdit* EndTEdit() const { return endEdit_; }
  QProgressBar* ProgressBar() const { return progress_; }
  QLabel* DoneLabel() const { return doneLabel_; }
  QPushButton* SaveBitBtn() const { return saveButton_; }
  QFileDialog* SD();

signals:
  void exportFinished();

private:
  double BarTime(int second) const;
  bool SetTimeText(bool start, const QString& text);
  void Follow(double start, double end);
  void ShowBars();
  void FrequencyEdited(const QString& text);
  void FormatChosen(int index);
  void RefreshLabels();
  void ExportEdf(const QString& path);
  void FinishEdf(bool ok, const EdfExportOutcome& outcome, const Failure& why);
  void ShowProgress(int percent);
  void Finish(bool ok, const Failure& why);
  void Join();

  PGFiles& record_;
  Hooks hooks_;
  TextExportSettings settings_;
  QString delimiterText_;
  double recordFirst_ = 0.0;
  double recordEnd_ = 0.0;

  Format format_ = Format::kText;
  QLabel* title_ = nullptr;
  QComboBox* formatBox_ = nullptr;
  QSlider* startBar_ = nullptr;
  QSlider* endBar_ = nullptr;
  QLineEdit* startEdit_ = nullptr;
  QLineEdit* endEdit_ = nullptr;
  QLineEdit* frequencyEdit_ = nullptr;
  QLineEdit* delimiterEdit_ = nullptr;
  QCheckBox* pulseBox_ = nullptr;
  QCheckBox* intervalsBox_ = nullptr;
  QCheckBox* standardBox_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* doneLabel_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QFileDialog* saveDialog_ = nullptr;

  std::thread worker_;
  bool busy_ = false;
  bool lastOk_ = true;
  Failure lastFailure_;
  EdfExportOutcome lastEdf_;
};
