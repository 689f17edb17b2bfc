#include "views/ExportForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/MAssocStrings.h"
#include "core/qt/QtText.h"
#include "storage/PGFiles.h"
#include "views/FragmentRules.h"

const char16_t* const TExportForm::kEdfFailedText = u"Не удалось записать файл EDF+: ";
const char16_t* const TExportForm::kEdfWhileRecordingText =
    u"Запись ещё продолжается. Экспорт в EDF+ возможен после её остановки.";

namespace {

// The record's properties as they stand in memory: a patient card saved a
// moment ago may not be in the file yet (properties are written when the
// record closes), and the reader on the worker opens the file afresh.
struct PropertySnapshot {
  std::vector<MAssocStrings::StrStr> entries;

  static PropertySnapshot Of(PGFiles& record) {
    PropertySnapshot s;
    const MAssocStrings& p = record.Properties();
    for (int32_t i = 0; i < p.Count(); ++i) s.entries.push_back(*p.Entry(i));
    return s;
  }
  void Into(PGFiles& reader) const {
    MAssocStrings& p = reader.Properties();
    p.Clear();
    for (const MAssocStrings::StrStr& e : entries) p.Get(e.key, e.index) = e.value;
  }
};

// The dialog's heading and the save dialog's title name the format chosen.
QString HeadingOf(TExportForm::Format format) {
  return format == TExportForm::Format::kEdf ? QStringLiteral("Экспорт данных в EDF+")
                                             : QStringLiteral("Экспорт данных в текст");
}

}  // namespace

TExportForm::TExportForm(PGFiles& record, QWidget* parent)
    : PanelForm(QStringLiteral("ExportForm"), parent), record_(record) {
  delimiterText_ = ToQString(settings_.delimiter);
  hooks_.askPath = [this]() -> QString {
    QFileDialog* dialog = SD();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    return dialog->selectedFiles().first();
  };
  hooks_.inform = [this](const QString& text) { QMessageBox::information(this, QStringLiteral("Kavenor"), text); };

  auto* outer = new QVBoxLayout(ContainerPanel());
  outer->setContentsMargins(16, 12, 16, 12);
  auto* box = new QWidget(ContainerPanel());
  box->setMaximumWidth(620);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(8);
  int row = 0;
  title_ = new QLabel(HeadingOf(Format::kText), box);
  title_->setObjectName(QStringLiteral("TitleLabel"));
  QFont bold = title_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  title_->setFont(bold);
  grid->addWidget(title_, row++, 0, 1, 3);

  formatBox_ = new QComboBox(box);
  formatBox_->setObjectName(QStringLiteral("FormatCB"));
  formatBox_->addItems({QStringLiteral("Текст"), QStringLiteral("EDF+")});
  formatBox_->setToolTip(
      QStringLiteral("EDF+: пульсовая волна с исходной частотой 100 Гц, ЧСС и отметки записи"));
  grid->addWidget(new QLabel(QStringLiteral("Формат файла"), box), row, 0);
  grid->addWidget(formatBox_, row++, 1, Qt::AlignLeft);

  auto makeBar = [box](const char* name) {
    auto* bar = new QSlider(Qt::Horizontal, box);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, 0);
    return bar;
  };
  auto makeTimeEdit = [box](const char* name) {
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setToolTip(QStringLiteral("чч:мм:сс.ссс"));
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00.000")) + 16);
    return edit;
  };
  startBar_ = makeBar("StartTB");
  endBar_ = makeBar("EndTB");
  startEdit_ = makeTimeEdit("StartTEdit");
  endEdit_ = makeTimeEdit("EndTEdit");
  grid->addWidget(new QLabel(QStringLiteral("Начало фрагмента"), box), row, 0);
  grid->addWidget(startBar_, row, 1);
  grid->addWidget(startEdit_, row++, 2);
  grid->addWidget(new QLabel(QStringLiteral("Конец фрагмента"), box), row, 0);
  grid->addWidget(endBar_, row, 1);
  grid->addWidget(endEdit_, row++, 2);

  frequencyEdit_ = new QLineEdit(box);
  frequencyEdit_->setObjectName(QStringLiteral("SFEdit"));
  frequencyEdit_->setMaxLength(TextExport::kFrequencyDigits);
  frequencyEdit_->setMaximumWidth(80);
  grid->addWidget(new QLabel(QStringLiteral("F дискретизации (Гц)"), box), row, 0);
  grid->addWidget(frequencyEdit_, row++, 1, Qt::AlignLeft);
  delimiterEdit_ = new QLineEdit(delimiterText_, box);
  delimiterEdit_->setObjectName(QStringLiteral("DelimEdit"));
  delimiterEdit_->setMaxLength(TextExport::kDelimiterChars);
  delimiterEdit_->setMaximumWidth(80);
  delimiterEdit_->setToolTip(QStringLiteral("Укажите разделитель чисел. Используйте символ n для разрыва строк."));
  grid->addWidget(new QLabel(QStringLiteral("Разделитель значений"), box), row, 0);
  grid->addWidget(delimiterEdit_, row++, 1, Qt::AlignLeft);

  pulseBox_ = new QCheckBox(QStringLiteral("Экспорт данных пульсовой волны"), box);
  pulseBox_->setObjectName(QStringLiteral("PulseCB"));
  pulseBox_->setChecked(settings_.pulse);
  grid->addWidget(pulseBox_, row++, 0, 1, 3);
  intervalsBox_ = new QCheckBox(QStringLiteral("Экспорт ряда кардиоинтервалов и результатов статобработки"), box);
  intervalsBox_->setObjectName(QStringLiteral("HRateCB"));
  intervalsBox_->setChecked(settings_.intervals);
  grid->addWidget(intervalsBox_, row++, 0, 1, 3);
  // The standard figures of the exported intervals (Task Force preset, Welch),
  // after the program's own: off unless asked for, as other programs read the
  // file's layout.
  standardBox_ = new QCheckBox(QStringLiteral("Стандартные показатели ВСР (Task Force)"), box);
  standardBox_->setObjectName(QStringLiteral("StandardCB"));
  standardBox_->setChecked(settings_.standard);
  standardBox_->setEnabled(settings_.intervals);
  standardBox_->setToolTip(QString::fromStdString(StandardSettingsText(settings_.standardSettings)));
  grid->addWidget(standardBox_, row++, 0, 1, 3);

  grid->addWidget(new QLabel(QStringLiteral("Примерный размер файла"), box), row, 0);
  sizeLabel_ = new QLabel(box);
  sizeLabel_->setObjectName(QStringLiteral("FileSizeLabel"));
  grid->addWidget(sizeLabel_, row++, 1);

  progress_ = new QProgressBar(box);
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  grid->addWidget(progress_, row, 0, 1, 2);
  doneLabel_ = new QLabel(QStringLiteral("Выполнено"), box);
  doneLabel_->setObjectName(QStringLiteral("DoneLabel"));
  grid->addWidget(doneLabel_, row++, 2);
  saveButton_ = new QPushButton(QStringLiteral("Экспортировать"), box);
  saveButton_->setObjectName(QStringLiteral("SaveBitBtn"));
  grid->addWidget(saveButton_, row++, 0, 1, 3, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  outer->addWidget(box);
  outer->addStretch(1);

  // A bar moved changes its own end only: the other keeps its sample.
  connect(startBar_, &QSlider::valueChanged, this, [this](int v) { Follow(BarTime(v), settings_.end); });
  connect(endBar_, &QSlider::valueChanged, this, [this](int v) { Follow(settings_.start, BarTime(v)); });
  connect(startEdit_, &QLineEdit::editingFinished, this, [this] { SetStartText(startEdit_->text()); });
  connect(endEdit_, &QLineEdit::editingFinished, this, [this] { SetEndText(endEdit_->text()); });
  connect(frequencyEdit_, &QLineEdit::textEdited, this, &TExportForm::FrequencyEdited);
  connect(frequencyEdit_, &QLineEdit::editingFinished, this,
          [this] { frequencyEdit_->setText(QString::number(settings_.frequency)); });
  connect(delimiterEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    delimiterText_ = text;
    settings_.delimiter = TextExport::DelimiterFromText(ToMString(text));
    RefreshLabels();
  });
  connect(pulseBox_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.pulse = on;
    RefreshLabels();
  });
  connect(intervalsBox_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.intervals = on;
    standardBox_->setEnabled(on);
    RefreshLabels();
  });
  connect(standardBox_, &QCheckBox::toggled, this, [this](bool on) { settings_.standard = on; });
  connect(saveButton_, &QPushButton::clicked, this, &TExportForm::SaveBitBtnClick);
  connect(formatBox_, &QComboBox::currentIndexChanged, this, &TExportForm::FormatChosen);
  RefreshLabels();
}

// The worker's function uses `this`, and destroying a std::thread that is still joinable
// terminates the program. Closing the form during an export therefore waits for the worker to end.
TExportForm::~TExportForm() { Join(); }

// Replaces only the hooks that are set; the dialog and the message box stay for the others.
void TExportForm::SetHooks(const Hooks& hooks) {
  if (hooks.askPath) hooks_.askPath = hooks.askPath;
  if (hooks.inform) hooks_.inform = hooks.inform;
}

QFileDialog* TExportForm::SD() {
  if (saveDialog_ == nullptr) {
    saveDialog_ = new QFileDialog(this);
    saveDialog_->setObjectName(QStringLiteral("SD"));
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
  }
  const bool edf = format_ == Format::kEdf;
  saveDialog_->setWindowTitle(HeadingOf(format_));
  saveDialog_->setDefaultSuffix(edf ? QStringLiteral("edf") : QStringLiteral("txt"));
  saveDialog_->setNameFilters({edf ? QStringLiteral("*.edf (*.edf)") : QStringLiteral("*.txt (*.txt)"),
                               QStringLiteral("*.* (*)")});
  return saveDialog_;
}

// Takes over only the bounds of the stretch; frequency, delimiter and the two check boxes apply to
// text alone.
EdfExportSettings TExportForm::EdfSettings() const {
  EdfExportSettings edf;
  edf.fragment = true;
  edf.start = settings_.start;
  edf.end = settings_.end;
  return edf;
}

void TExportForm::FormatChosen(int index) {
  format_ = index == 1 ? Format::kEdf : Format::kText;
  // EDF+ keeps the samples as recorded and always holds the heart rate.
  const bool text = format_ == Format::kText;
  for (QWidget* control : {static_cast<QWidget*>(frequencyEdit_), static_cast<QWidget*>(delimiterEdit_),
                           static_cast<QWidget*>(pulseBox_), static_cast<QWidget*>(intervalsBox_)}) {
    control->setEnabled(text);
  }
  standardBox_->setEnabled(text && settings_.intervals);
  title_->setText(HeadingOf(format_));
  if (saveDialog_ != nullptr) SD();
  RefreshLabels();
}

void TExportForm::Prepare() { Prepare(record_.StartTime(), record_.EndTime(), record_.StartTime(), record_.EndTime()); }

void TExportForm::Prepare(double first, double last, double start, double end) {
  recordFirst_ = first;
  recordEnd_ = std::max(first, last);
  {
    // Whole seconds that cover every sample: the bar's last step is the last sample.
    const QSignalBlocker a(startBar_);
    const QSignalBlocker b(endBar_);
    const int low = static_cast<int>(std::floor(recordFirst_));
    const int high = std::max(low, static_cast<int>(std::ceil(recordEnd_)));
    startBar_->setRange(low, high);
    endBar_->setRange(low, high);
  }
  frequencyEdit_->setText(QString::number(settings_.frequency));
  start = std::clamp(start, recordFirst_, recordEnd_);
  end = std::clamp(end, recordFirst_, recordEnd_);
  if (!(end > start)) {
    start = recordFirst_;
    end = recordEnd_;
  }
  Follow(start, end);
}

QString TExportForm::TimeText(double seconds) {
  if (!(seconds >= 0) || !(seconds < 1e9)) seconds = 0;
  const long long ms = std::llround(seconds * 1000.0);
  const long long s = ms / 1000;
  return QString::asprintf("%02lld:%02lld:%02lld.%03lld", s / 3600, s / 60 % 60, s % 60, ms % 1000);
}

bool TExportForm::SetStartText(const QString& text) { return SetTimeText(true, text); }
bool TExportForm::SetEndText(const QString& text) { return SetTimeText(false, text); }

bool TExportForm::SetTimeText(bool start, const QString& text) {
  double t = 0;
  if (!fragment::ParseClock(text.trimmed().toStdString(), &t)) {
    RefreshLabels();
    return false;
  }
  t = std::clamp(t, recordFirst_, recordEnd_);
  if (start) {
    Follow(t, settings_.end);
  } else {
    // An end typed before the start moves the start there: the fragment the
    // user typed last is kept, never a negative one.
    Follow(std::min(settings_.start, t), t);
  }
  return true;
}

double TExportForm::BarTime(int second) const {
  return std::clamp(static_cast<double>(second), recordFirst_, recordEnd_);
}

void TExportForm::Follow(double start, double end) {
  TextExport::FollowStart(start, &end, recordEnd_);
  settings_.start = start;
  settings_.end = end;
  ShowBars();
  RefreshLabels();
}

// The bars show the second each end lies in; moving them chooses whole seconds.
void TExportForm::ShowBars() {
  const QSignalBlocker a(startBar_);
  const QSignalBlocker b(endBar_);
  startBar_->setValue(static_cast<int>(std::floor(settings_.start)));
  endBar_->setValue(static_cast<int>(std::ceil(settings_.end)));
}

void TExportForm::FrequencyEdited(const QString& text) {
  settings_.frequency = TextExport::FrequencyFromText(ToMString(text), settings_.frequency);
  RefreshLabels();
}

void TExportForm::RefreshLabels() {
  startEdit_->setText(TimeText(settings_.start));
  endEdit_->setText(TimeText(settings_.end));
  const double seconds = settings_.end - settings_.start;
  const int64_t bytes = format_ == Format::kEdf
                            ? EdfExport::EstimateBytes(seconds)
                            : TextExport::EstimateBytes(seconds, settings_.frequency,
                                                        static_cast<int>(settings_.delimiter.Length()),
                                                        settings_.pulse, settings_.intervals);
  sizeLabel_->setText(QString::number(bytes / 1000) + QStringLiteral(" кБ"));
  QPalette palette = sizeLabel_->palette();
  palette.setColor(QPalette::WindowText, bytes > TextExport::kLargeFile ? Qt::red : Qt::black);
  sizeLabel_->setPalette(palette);
}

void TExportForm::ShowProgress(int percent) {
  progress_->setValue(percent);
  doneLabel_->setText(QStringLiteral("Выполнено ") + QString::number(percent) + QStringLiteral("%"));
}

void TExportForm::SaveBitBtnClick() {
  if (busy_) return;
  // Refused before the dialog opens, so the user does not choose a path for nothing. ExportTo
  // tests again, since it can be called directly and the dialog runs an event loop during which a
  // recording may start.
  if (format_ == Format::kEdf && record_.IsWritable()) {
    if (hooks_.inform) hooks_.inform(QString::fromUtf16(kEdfWhileRecordingText));
    return;
  }
  const QString path = hooks_.askPath ? hooks_.askPath() : QString();
  if (path.isEmpty()) return;
  ExportTo(path);
}

// May be called at any time from the GUI thread: with no worker, or one already joined, it does
// nothing.
void TExportForm::Join() {
  if (worker_.joinable()) worker_.join();
}

void TExportForm::ExportTo(const QString& path) {
  if (busy_ || !record_.IsOpen()) return;
  if (format_ == Format::kEdf && record_.IsWritable()) {
    // The EDF+ writer reads the whole fragment at once and needs the record's
    // time marks as a finished record has them: not while the recording
    // holds the record object.
    lastEdf_ = EdfExportOutcome();
    lastOk_ = Fail(&lastFailure_, "the record is still being recorded");
    if (hooks_.inform) hooks_.inform(QString::fromUtf16(kEdfWhileRecordingText));
    emit exportFinished();
    return;
  }
  Join();
  busy_ = true;
  saveButton_->setEnabled(false);
  ShowProgress(0);
  if (format_ == Format::kEdf) {
    ExportEdf(path);
    return;
  }
  const TextExportSettings settings = settings_;

  if (record_.IsWritable()) {
    // The recording holds the file: no second reader can open it. The export
    // reads through the record object itself, between events.
    Failure why;
    const bool ok = TextExport::Write(
        record_, ToMString(path), settings,
        [this](int percent) {
          ShowProgress(percent);
          QCoreApplication::processEvents();
        },
        &why);
    Finish(ok, why);
    return;
  }
  // A reader of its own, so that the window may go on using the record object.
  const MString source = record_.Path();
  const PropertySnapshot properties = PropertySnapshot::Of(record_);
  worker_ = std::thread([this, source, path, settings, properties] {
    PGFiles reader;
    Failure why;
    bool ok = false;
    if (reader.Open(source)) {
      properties.Into(reader);
      ok = TextExport::Write(
          reader, ToMString(path), settings,
          [this](int percent) {
            QMetaObject::invokeMethod(
                this, [this, percent] { ShowProgress(percent); }, Qt::QueuedConnection);
          },
          &why);
      reader.CloseWithoutSaving();
    } else {
      Fail(&why, MString(TextExport::kWriteFailedText));
    }
    QMetaObject::invokeMethod(
        this, [this, ok, why] { Finish(ok, why); }, Qt::QueuedConnection);
  });
}

void TExportForm::Finish(bool ok, const Failure& why) {
  Join();
  lastOk_ = ok;
  lastFailure_ = ok ? Failure() : why;
  busy_ = false;
  saveButton_->setEnabled(true);
  if (ok)
    ShowProgress(100);
  else if (hooks_.inform)
    hooks_.inform(QString::fromStdString(why.Text()));
  emit exportFinished();
}

void TExportForm::ExportEdf(const QString& path) {
  const MString target = ToMString(path);
  const EdfExportSettings settings = EdfSettings();
  const MString source = record_.Path();
  const PropertySnapshot properties = PropertySnapshot::Of(record_);
  worker_ = std::thread([this, source, target, settings, properties] {
    PGFiles reader;
    EdfExportOutcome outcome;
    Failure why;
    bool ok = false;
    if (reader.Open(source)) {
      properties.Into(reader);
      ok = EdfExport::Write(
          reader, target, settings,
          [this](int percent) {
            QMetaObject::invokeMethod(
                this, [this, percent] { ShowProgress(percent); }, Qt::QueuedConnection);
          },
          &outcome, &why);
      reader.CloseWithoutSaving();
    } else {
      Fail(&why, "the record cannot be read");
    }
    QMetaObject::invokeMethod(
        this, [this, ok, outcome, why] { FinishEdf(ok, outcome, why); }, Qt::QueuedConnection);
  });
}

void TExportForm::FinishEdf(bool ok, const EdfExportOutcome& outcome, const Failure& why) {
  Join();
  lastEdf_ = outcome;
  lastOk_ = ok;
  lastFailure_ = ok ? Failure() : why;
  busy_ = false;
  saveButton_->setEnabled(true);
  if (ok) {
    ShowProgress(100);
  } else if (hooks_.inform) {
    hooks_.inform(QString::fromUtf16(kEdfFailedText) + QString::fromStdString(why.Text()));
  }
  emit exportFinished();
}
