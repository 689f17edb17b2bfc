// The event log window: a read-only list (LogMemo) over the process-wide event
// log, refreshed every 200 ms (UpdateTimer) while its panel is shown in the
// main window. Appending never touches the window: entries wait in the log's
// pending text, and each refresh adds them as one block. The view can leave
// out the device's exchange lines; saving writes every line. GUI thread only.
#pragma once

#include <functional>

#include "views/base/PanelForm.h"

class QCheckBox;
class QPlainTextEdit;
class QTimer;

class TLogForm : public PanelForm {
  Q_OBJECT

public:
  static constexpr int kRefreshMs = 200;

  explicit TLogForm(QWidget* parent = nullptr);

  QPlainTextEdit* LogMemo() const { return memo_; }
  // "Скрыть обмен с устройством", checked at start: the device link's lines
  // of every exchange (ten and more a second) are left out of the view; the
  // log keeps them and saves them.
  QCheckBox* HideExchangeCB() const { return hideExchange_; }
  // Whether a log line ("12:00:00> Device->Host OK") tells of one exchange
  // with the device.
  static bool IsExchangeLine(const QString& line);
  QTimer* UpdateTimer() const { return timer_; }

  // "Показать" after the panel was shown; the leave step when it is replaced.
  void StartRefresh();
  void StopRefresh();
  // One refresh tick: nothing unless the panel is shown inside a visible parent.
  void RefreshTick();
  // "Очистить": pending entries and the visible list.
  void ClearLog();
  // "Сохранить": asks for a file (SD) and writes the visible lines as UTF-8
  // text, CR LF after each; a failure is reported in a message box.
  void SaveLog();
  // Writes the visible lines to `path`, replacing it; false on failure.
  bool SaveLogTo(const QString& path) const;

  // The window over which the save dialog and its error box open: the main
  // window, since this form's own window is never shown. Not owned.
  void SetDialogOwner(QWidget* owner) { dialogOwner_ = owner; }
  // Replaces the save dialog (tests); it yields the chosen path or empty.
  void SetSavePrompt(std::function<QString()> prompt) { savePrompt_ = std::move(prompt); }

private:
  QString AskSavePath();
  // The memo from the log's visible lines, with or without the exchange.
  void Rebuild();
  QString Shown(const QString& block) const;
  QWidget* DialogOwner() const;

  QPlainTextEdit* memo_;
  QCheckBox* hideExchange_;
  QTimer* timer_;
  bool busy_ = false;
  std::function<QString()> savePrompt_;
  QWidget* dialogOwner_ = nullptr;
};
