// The patient card: the patient data kept in the properties of the current
// record (name, age, height, weight, blood pressure, notes) and the time the
// record was made. Load fills the card from the properties; Save stores the
// texts back as they stand and writes them into the file at once (a recording
// in progress included), saying so when that fails. The record object is
// shared (the device window owns it). GUI thread only.
#pragma once

#include <functional>

#include "core/MString.h"
#include "views/base/PanelForm.h"

class PGFiles;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TPatientForm : public PanelForm {
  Q_OBJECT

public:
  // The card's fields: control name, caption and property key.
  struct Field {
    const char* control;
    const char16_t* caption;
    const char16_t* key;
  };
  static const Field kEdits[5];
  static const Field kNotice;

  // `currentPath` gives the main controller's current record path.
  TPatientForm(PGFiles& record, std::function<MString()> currentPath, QWidget* parent = nullptr);

  // Fills the card from the properties of the current record, opening it
  // first when no record file is open (the card shows what the file holds).
  void Load();
  // "Сохранить": the texts into the properties (opening the current record
  // first when no record file is open), and the properties into the file,
  // forced to the disk. False, and the user told
  // "Не удалось сохранить сведения о пациенте в файле записи!", when they
  // could not be written.
  bool Save();
  // Where the failure is shown (a message box of the main window).
  void SetInform(std::function<void(const QString&)> inform) { inform_ = std::move(inform); }

  // "Время записи: " and the recording time, local, of RecordStartT seconds
  // since 1970 UTC shifted by the current offset of local time from UTC.
  static QString TimeStampText(const MString& recordStartT);

  QLineEdit* Edit(const char* control) const;
  QPlainTextEdit* PatNoticeMemo() const { return notice_; }
  QLabel* TimeStampLabel() const { return timeStamp_; }
  QPushButton* SaveButton() const { return save_; }

signals:
  // Save has put the card's texts into the record's properties (whether or
  // not the file took them): figures made from them, the stiffness index
  // from the height, are to be made again.
  void CardSaved();

private:
  void OpenIfClosed();

  PGFiles& record_;
  std::function<MString()> currentPath_;
  std::function<void(const QString&)> inform_;
  QLineEdit* edits_[5] = {};
  QPlainTextEdit* notice_ = nullptr;
  QLabel* timeStamp_ = nullptr;
  QPushButton* save_ = nullptr;
};
