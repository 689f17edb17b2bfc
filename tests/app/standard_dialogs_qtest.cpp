// The standard boxes and dialogs as a Russian user meets them: Qt's own
// Russian texts whatever the desktop's language, and the event log's dialogs
// opening over the main window rather than over its hidden log window.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QHeaderView>
#include <QTreeView>
#include <QtTest>

#include <functional>

#include "AppRig.h"
#include "app/LogForm.h"
#include "app/StandardDialogs.h"

namespace {

// Runs `inspect` on the first modal window that opens, then closes it.
void WhenModalOpens(const std::function<void(QWidget*)>& inspect) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    poll->stop();
    poll->deleteLater();
    inspect(modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  poll->start(10);
}

QStringList Texts(QWidget* window) {
  QStringList texts;
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(window)) texts.append(b->text().remove(QLatin1Char('&')));
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->isVisibleTo(window)) texts.append(l->text().remove(QLatin1Char('&')));
  return texts;
}

}  // namespace

class StandardDialogsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    // The desktop may speak any language; the program speaks Russian.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  void yesNoBoxesSayDaAndNet() {
    AppRig rig;
    QStringList buttons;
    QWidget* parent = nullptr;
    WhenModalOpens([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      parent = box->parentWidget();
      buttons.append(box->button(QMessageBox::Yes)->text().remove(QLatin1Char('&')));
      buttons.append(box->button(QMessageBox::No)->text().remove(QLatin1Char('&')));
      QVERIFY(box->defaultButton() == box->button(QMessageBox::No));
    });
    QVERIFY(!AskYesNo(&rig.Main(), QStringLiteral("Kavenor"),
                      QStringLiteral("Ранее сделанная запись будет удалена. Продолжить?")));
    QCOMPARE(buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
    QCOMPARE(parent, &rig.Main());
  }

  // A path typed into a file dialog shows its completer's list; the list goes
  // with the dialog instead of staying over the main window.
  void aFileDialogLeavesNoCompleterBehind() {
    QTemporaryDir dir;
    for (const char* name : {"record1.pwv", "record2.pwv"}) {
      QFile file(dir.filePath(QString::fromLatin1(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QFileDialog dialog(&owner, QStringLiteral("Открыть"), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    bool listShown = false;
    QTimer::singleShot(50, &dialog, [&] {
      auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (edit != nullptr && edit->completer() != nullptr) {
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("rec"));
        listShown = QTest::qWaitFor([edit] { return edit->completer()->popup()->isVisible(); }, 3000);
      }
      static_cast<QDialog&>(dialog).done(QDialog::Accepted);
    });
    QCOMPARE(RunFileDialog(&dialog), static_cast<int>(QDialog::Accepted));
    QVERIFY(listShown);
    QCoreApplication::processEvents();
    const QByteArray folder = qgetenv("KAVENOR_SCREENSHOTS");
    if (!folder.isEmpty() && QGuiApplication::primaryScreen() != nullptr) {
      QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(folder) +
                                                           QStringLiteral("/after-file-dialog.png"));
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      QVERIFY2(!(w->isVisible() && qobject_cast<QAbstractItemView*>(w) != nullptr),
               qPrintable(w->metaObject()->className()));
    }
  }

  void fileDialogsSpeakRussian() {
    AppRig rig;
    QFileDialog* dialog = rig.Main().RecSaveDialog();
    QStringList texts;
    WhenModalOpens([&](QWidget* modal) { texts = Texts(modal); });
    dialog->exec();
    QVERIFY(!texts.isEmpty());
    for (const char* english : {"Look in:", "File name:", "Files of type:", "Save", "Cancel", "Open"})
      QVERIFY2(!texts.contains(QString::fromLatin1(english)), english);
    QVERIFY2(texts.contains(QStringLiteral("Сохранить")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(texts.contains(QStringLiteral("Отмена")), qPrintable(texts.join(QLatin1Char('|'))));
  }

  // Qt's own open dialog shows sizes and dates whole: its columns are as
  // wide as the model's texts.
  void fileColumnsHoldTheirTexts() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("запись.pwv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(123456, 'x')) == 123456);
    file.close();
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(dir.path());
    FitFileColumns(&dialog);
    QCOMPARE(int(dialog.viewMode()), int(QFileDialog::Detail));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(tree);
    QTRY_VERIFY(tree->model()->rowCount(tree->rootIndex()) > 0);
    const QModelIndex row = tree->model()->index(0, 0, tree->rootIndex());
    const QFontMetrics metrics(tree->font());
    for (int column : {1, 3}) {
      const QString text = row.siblingAtColumn(column).data().toString();
      QVERIFY(!text.isEmpty());
      QVERIFY2(tree->header()->sectionSize(column) >= metrics.horizontalAdvance(text) + 8, qPrintable(text));
      const QString heading = tree->model()->headerData(column, Qt::Horizontal).toString();
      QVERIFY2(tree->header()->sectionSize(column) >= metrics.horizontalAdvance(heading) + 8, qPrintable(heading));
    }
    // The four columns beside the places fit the dialog.
    int columns = 0;
    for (int c = 0; c < 4; ++c) columns += tree->header()->sectionSize(c);
    QVERIFY(dialog.width() >= columns);
    const QByteArray shots = qgetenv("KAVENOR_SCREENSHOTS");
    if (!shots.isEmpty()) QVERIFY(dialog.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/open-dialog.png")));
  }

  void logDialogsOpenOverTheMainWindow() {
    AppRig rig;
    TMainForm& main = rig.Main();
    main.LogShow();

    QWidget* dialogParent = nullptr;
    bool isFileDialog = false;
    WhenModalOpens([&](QWidget* modal) {
      isFileDialog = qobject_cast<QFileDialog*>(modal) != nullptr;
      dialogParent = modal->parentWidget();
    });
    main.LogSave();
    QVERIFY(isFileDialog);
    QCOMPARE(dialogParent, &main);

    // A file that cannot be written: the error box, over the main window too.
    rig.Forms().log->SetSavePrompt([] { return QStringLiteral("/nonexistent-folder/log.txt"); });
    QWidget* boxParent = nullptr;
    QString boxText;
    WhenModalOpens([&](QWidget* modal) {
      boxParent = modal->parentWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) boxText = box->text();
    });
    main.LogSave();
    QCOMPARE(boxParent, &main);
    QCOMPARE(boxText, QStringLiteral("Не удалось сохранить файл /nonexistent-folder/log.txt"));
  }
};

QTEST_MAIN(StandardDialogsTest)
#include "standard_dialogs_qtest.moc"
