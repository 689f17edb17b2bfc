#include "app/StandardDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QTranslator>

bool InstallQtRussian() {
  static QTranslator* installed = nullptr;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  if (installed != nullptr) return true;
  // Owned by the application object, so it lives as long as any box can.
  auto* translator = new QTranslator(app);
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  installed = translator;
  return true;
}

bool AskYesNo(QWidget* owner, const QString& title, const QString& text) {
  return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void FitFileColumns(QFileDialog* dialog) {
  if (dialog == nullptr) return;
  dialog->setViewMode(QFileDialog::Detail);
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (tree == nullptr || tree->header()->count() < 4) return;
  // The longest texts the file model writes in these columns in this locale
  // (it formats with the system's): a size of four digits and two decimals,
  // a date with two-digit day, month and hour.
  const QLocale locale = QLocale::system();
  const QString size = locale.formattedDataSize(Q_INT64_C(1000) * 1024 * 1024 * 1024 - 1);
  const QString date = locale.toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
  const QFontMetrics metrics(tree->font());
  // Room for the sort arrow in the header and the cell's margins.
  const int padding = 2 * tree->style()->pixelMetric(QStyle::PM_HeaderMargin) + 24;
  QHeaderView* header = tree->header();
  header->resizeSection(1, std::max(header->sectionSize(1), metrics.horizontalAdvance(size) + padding));
  header->resizeSection(3, std::max(header->sectionSize(3), metrics.horizontalAdvance(date) + padding));
  // The type: a word or two of the desktop's name for the kind of file.
  header->resizeSection(2, std::max(header->sectionSize(2), metrics.horizontalAdvance(QStringLiteral("plain text document")) + padding));
  // The places on the left with their names whole.
  if (auto* split = dialog->findChild<QSplitter*>(QStringLiteral("splitter")); split != nullptr && split->count() == 2) {
    const QList<int> sizes = split->sizes();
    const int places = std::max(sizes.value(0), 170);
    split->setSizes({places, std::max(sizes.value(1), sizes.value(0) + sizes.value(1) - places)});
  }
  const int columns = header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) + header->sectionSize(3);
  // The columns beside the places on the left.
  const int wanted = columns + 220;
  if (dialog->width() < wanted) dialog->resize(wanted, std::max(dialog->height(), 520));
}

int RunFileDialog(QFileDialog* dialog) {
  const int result = dialog->exec();
  for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
    if (completer->popup() != nullptr) completer->popup()->hide();
  }
  return result;
}
