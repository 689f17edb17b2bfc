// The help window: the help text of the active ribbon tab, read from a
// rich-text file and shown read-only (copying is the only clipboard command).
// The only secondary window shown as a window of its own. GUI thread only.
#pragma once

#include <QWidget>

class QTextEdit;
class QTextDocument;
struct RtfDocument;

class THelpForm : public QWidget {
  Q_OBJECT

public:
  static const char16_t kMissingHelp[];

  explicit THelpForm(QWidget* parent = nullptr);

  // The file loaded whenever the window is shown.
  void SetHelpFile(const QString& path) { helpFile_ = path; }
  const QString& HelpFile() const { return helpFile_; }
  // Loads the help file, or shows the missing-help message when it does not exist.
  void LoadHelp();
  // Brings the window up (centred on the screen the first time) with the help file.
  void ShowHelp();

  QTextEdit* HelpRE() const { return text_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  QTextEdit* text_;
  QString helpFile_;
  bool placed_ = false;
};

// Fills `document` with a parsed help text (base font: the document's default).
void FillHelpDocument(const RtfDocument& rtf, QTextDocument* document);
