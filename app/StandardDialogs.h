// The platform's standard boxes and dialogs in Russian: Qt's own translations
// of their buttons and labels ("Да", "Нет", "Сохранить", the file dialog),
// whatever the desktop's language. GUI thread only, after QApplication.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// Installs Qt's Russian translations once per process. File dialogs are the
// desktop's own where its platform theme or portal offers them (GNOME, KDE,
// a sandbox's portal: they speak the desktop's language and know its places);
// elsewhere they are Qt's, in Russian. False when the translation file is
// missing: the standard texts then stay English, nothing else changes.
bool InstallQtRussian();

// A Yes/No question box over `owner`, "Нет" the default; true for "Да".
bool AskYesNo(QWidget* owner, const QString& title, const QString& text);

// Qt's own file dialog (where the desktop offers none) in its detailed view,
// its size and date columns wide enough for their longest texts and the
// dialog for its columns. A native dialog is the desktop's: left alone.
void FitFileColumns(QFileDialog* dialog);

// Runs a file dialog and yields its result. The list of a path's completions,
// a window of its own, is closed with it: left open, it stayed over the main
// window after the dialog.
int RunFileDialog(QFileDialog* dialog);
