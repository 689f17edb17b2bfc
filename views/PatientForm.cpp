#include "views/PatientForm.h"

#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include "core/qt/DateText.h"
#include "core/qt/QtText.h"
#include "storage/PGFiles.h"

const TPatientForm::Field TPatientForm::kEdits[5] = {
    {"PatNameEdit", u"ФИО", u"PatName"},
    {"PatAgeEdit", u"Возраст, лет", u"PatAge"},
    {"PatHeightEdit", u"Рост, см", u"PatHeight"},
    {"PatWeightEdit", u"Вес, кг", u"PatWeight"},
    {"PatPressureEdit", u"АД, мм.рт.ст.", u"PatPressure"},
};
const TPatientForm::Field TPatientForm::kNotice = {"PatNoticeMemo", u"Примечания", u"PatNotice"};

namespace {

// The first value under `key`, as Get finds it, without adding the key: a
// card only looked at must leave the properties, and so the file, unchanged.
MString Stored(const MAssocStrings& properties, const char16_t* key) {
  const MString name(key);
  for (int32_t i = 0; i < properties.Count(); ++i) {
    const MAssocStrings::StrStr* e = properties.Entry(i);
    if (e != nullptr && e->key == name) return e->value;
  }
  return MString();
}

}  // namespace

TPatientForm::TPatientForm(PGFiles& record, std::function<MString()> currentPath, QWidget* parent)
    : PanelForm(QStringLiteral("PatientForm"), parent), record_(record), currentPath_(std::move(currentPath)) {
  auto* outer = new QVBoxLayout(ContainerPanel());
  outer->setContentsMargins(16, 12, 16, 12);
  auto* card = new QWidget(ContainerPanel());
  card->setMaximumWidth(560);
  auto* form = new QFormLayout(card);
  form->setContentsMargins(0, 0, 0, 0);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (int i = 0; i < 5; ++i) {
    edits_[i] = new QLineEdit(card);
    edits_[i]->setObjectName(QString::fromLatin1(kEdits[i].control));
    form->addRow(QString::fromUtf16(kEdits[i].caption), edits_[i]);
  }
  notice_ = new QPlainTextEdit(card);
  notice_->setObjectName(QString::fromLatin1(kNotice.control));
  notice_->setMinimumHeight(90);
  form->addRow(QString::fromUtf16(kNotice.caption), notice_);
  timeStamp_ = new QLabel(card);
  timeStamp_->setObjectName(QStringLiteral("TimeStampLabel"));
  form->addRow(QString(), timeStamp_);
  save_ = new QPushButton(QStringLiteral("Сохранить"), card);
  save_->setObjectName(QStringLiteral("SaveButton"));
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(save_);
  buttons->addStretch(1);
  form->addRow(QString(), buttons);
  outer->addWidget(card);
  outer->addStretch(1);
  connect(save_, &QPushButton::clicked, this, &TPatientForm::Save);
}

QLineEdit* TPatientForm::Edit(const char* control) const {
  for (int i = 0; i < 5; ++i) {
    if (qstrcmp(kEdits[i].control, control) == 0) return edits_[i];
  }
  return nullptr;
}

void TPatientForm::OpenIfClosed() {
  if (record_.IsOpen()) return;
  const MString path = currentPath_ ? currentPath_() : MString();
  if (!path.IsEmpty()) record_.Open(path);
}

void TPatientForm::Load() {
  OpenIfClosed();
  MAssocStrings& properties = record_.Properties();
  for (int i = 0; i < 5; ++i) edits_[i]->setText(ToQString(Stored(properties, kEdits[i].key)));
  notice_->setPlainText(ToQString(Stored(properties, kNotice.key)));
  timeStamp_->setText(TimeStampText(Stored(properties, u"RecordStartT")));
}

bool TPatientForm::Save() {
  OpenIfClosed();
  MAssocStrings& properties = record_.Properties();
  for (int i = 0; i < 5; ++i) properties.Get(MString(kEdits[i].key)) = ToMString(edits_[i]->text());
  properties.Get(MString(kNotice.key)) = ToMString(notice_->toPlainText());
  // On the disk now: a recording that dies, a logout, keeps the card.
  const bool saved = record_.SaveProperties();
  emit CardSaved();
  if (saved) return true;
  if (inform_) inform_(QStringLiteral("Не удалось сохранить сведения о пациенте в файле записи!"));
  return false;
}

QString TPatientForm::TimeStampText(const MString& recordStartT) {
  const qint64 seconds = recordStartT.ToInt();
  const qint64 offset = QDateTime::currentDateTime().offsetFromUtc();
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds + offset, QTimeZone::utc());
  return QStringLiteral("Время записи: ") + RussianDateTime(local);
}
