#include "app/LogForm.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/qt/QtText.h"
#include "core/EventLog.h"

TLogForm::TLogForm(QWidget* parent) : PanelForm(QStringLiteral("LogForm"), parent) {
  auto* layout = new QVBoxLayout(ContainerPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  hideExchange_ = new QCheckBox(QStringLiteral("Скрыть обмен с устройством"), ContainerPanel());
  hideExchange_->setObjectName(QStringLiteral("HideExchangeCB"));
  hideExchange_->setToolTip(
      QStringLiteral("Строки обмена с прибором не показываются, но остаются в журнале и сохраняются в файл"));
  hideExchange_->setChecked(true);
  layout->addWidget(hideExchange_);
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
  connect(hideExchange_, &QCheckBox::toggled, this, &TLogForm::Rebuild);
}

bool TLogForm::IsExchangeLine(const QString& line) {
  // The messages of the device link for each report it exchanges, and the
  // row of X it writes between them.
  static const QString kExchange[] = {
      QStringLiteral("Device->Host OK"), QStringLiteral("Device->Host CRC Error"), QStringLiteral("Host->Device OK"),
      QStringLiteral("Out ComID = "),    QStringLiteral("Out DLen  = "),           QStringLiteral("In ComID = "),
      QStringLiteral("In DLen  = "),     QString(43, QLatin1Char('X'))};
  const int at = line.indexOf(QStringLiteral("> "));
  if (at < 0) return false;
  const QStringView message = QStringView(line).mid(at + 2);
  for (const QString& prefix : kExchange)
    if (message.startsWith(prefix)) return true;
  return false;
}

QString TLogForm::Shown(const QString& block) const {
  if (!hideExchange_->isChecked()) return block;
  QStringList kept;
  for (const QString& line : block.split(QLatin1Char('\n')))
    if (!IsExchangeLine(line)) kept.append(line);
  return kept.join(QLatin1Char('\n'));
}

void TLogForm::Rebuild() {
  QStringList lines;
  for (const MString& line : EventLog().Lines()) lines.append(ToQString(line).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  memo_->setPlainText(Shown(lines.join(QLatin1Char('\n'))));
  QScrollBar* bar = memo_->verticalScrollBar();
  bar->setValue(bar->maximum());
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
    block = Shown(block);
    // A block of exchange lines only adds nothing, not an empty line.
    if (!block.isEmpty() || !hideExchange_->isChecked()) memo_->appendPlainText(block);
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
