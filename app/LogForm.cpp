#include "app/LogForm.h"

#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/QtText.h"
#include "core/EventLog.h"

TLogForm::TLogForm(QWidget* parent) : PanelForm(QStringLiteral("LogForm"), parent) {
  auto* layout = new QVBoxLayout(ContainerPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  memo_ = new QPlainTextEdit(ContainerPanel());
  memo_->setObjectName(QStringLiteral("LogMemo"));
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setUndoRedoEnabled(false);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(13);
  memo_->setFont(font);
  layout->addWidget(memo_);

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("UpdateTimer"));
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &TLogForm::RefreshTick);
}

void TLogForm::StartRefresh() { timer_->start(); }

void TLogForm::StopRefresh() { timer_->stop(); }

void TLogForm::RefreshTick() {
  QWidget* panel = ContainerPanel();
  if (busy_ || panel->parentWidget() == this || !panel->isVisible()) return;
  busy_ = true;
  const LogRefresh refresh = EventLog().Refresh();
  if (refresh.changed) {
    if (refresh.cleared) memo_->clear();
    QString block = ToQString(refresh.added);
    block.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo_->appendPlainText(block);
    QScrollBar* bar = memo_->verticalScrollBar();
    bar->setValue(bar->maximum());
  }
  busy_ = false;
}

void TLogForm::ClearLog() {
  EventLog().Clear();
  memo_->clear();
}

QWidget* TLogForm::DialogOwner() const {
  return dialogOwner_ != nullptr ? dialogOwner_ : ContainerPanel()->window();
}

QString TLogForm::AskSavePath() {
  if (savePrompt_) return savePrompt_();
  QFileDialog dialog(DialogOwner());
  dialog.setObjectName(QStringLiteral("SD"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setNameFilters({QStringLiteral("*.txt (*.txt)"), QStringLiteral("*.* (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

void TLogForm::SaveLog() {
  const QString path = AskSavePath();
  if (path.isEmpty()) return;
  if (!SaveLogTo(path)) {
    QMessageBox::critical(DialogOwner(), QStringLiteral("Kavenor"),
                          QStringLiteral("Не удалось сохранить файл %1").arg(path));
  }
}

bool TLogForm::SaveLogTo(const QString& path) const { return EventLog().SaveToFile(ToMString(path)); }
