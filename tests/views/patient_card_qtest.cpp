// The patient card over the properties of a record.
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include "ViewRig.h"
#include "storage/PGFiles.h"
#include "views/PatientForm.h"

namespace {

QString Prop(PGFiles& record, const char16_t* key) {
  const MString& value = record.Properties().Get(MString(key));
  return QString::fromUtf16(value.Text(), value.Length());
}

// The label an independent reading of the card's rule gives.
QString ExpectedStamp(qint64 seconds) {
  const qint64 offset = QDateTime::currentDateTime().offsetFromUtc();
  const QDateTime shown = QDateTime::fromSecsSinceEpoch(seconds + offset, QTimeZone::utc());
  return QStringLiteral("Время записи: ") + shown.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

}  // namespace

class PatientCardTest : public QObject {
  Q_OBJECT

private slots:
  void loadEditSaveAndClose() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.pwv"));
    recfixture::RecordPlan plan;
    plan.seconds = 5;
    QVERIFY(recfixture::MakeRecord(path.toStdString(), plan,
                                   {{"PatName", "Петрова А. В."}, {"PatAge", "61"}, {"RecordStartT", "1700000000"}}));
    PGFiles record;
    MString current = PathOf(path);
    TPatientForm card(record, [&current] { return current; });
    // No record open: the card opens the current record to show what it holds.
    card.Load();
    QVERIFY(record.IsOpen());
    QCOMPARE(card.Edit("PatNameEdit")->text(), QStringLiteral("Петрова А. В."));
    QCOMPARE(card.Edit("PatAgeEdit")->text(), QStringLiteral("61"));
    QCOMPARE(card.Edit("PatHeightEdit")->text(), QString());
    QCOMPARE(card.TimeStampLabel()->text(), ExpectedStamp(1700000000));

    // Free text goes in as it stands; an empty name stays an empty key.
    card.Edit("PatNameEdit")->clear();
    card.Edit("PatHeightEdit")->setText(QStringLiteral("ок. 170"));
    card.Edit("PatPressureEdit")->setText(QStringLiteral("120/80"));
    card.PatNoticeMemo()->setPlainText(QStringLiteral("жалоб нет\nповтор через год"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QTest::mouseClick(card.SaveButton(), Qt::LeftButton);
    QCOMPARE(Prop(record, u"PatHeight"), QStringLiteral("ок. 170"));
    // On the disk at once, while the record is still open.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    file.close();
    QVERIFY(after.size() > before.size());
    QVERIFY(after.startsWith(before));  // a new property chunk after the old one
    record.CloseWithoutSaving();

    PGFiles again;
    QVERIFY(again.Open(PathOf(path)));
    QVERIFY(again.Properties().Has(MString(u"PatName"), 0));
    QCOMPARE(Prop(again, u"PatName"), QString());
    QCOMPARE(Prop(again, u"PatAge"), QStringLiteral("61"));
    QCOMPARE(Prop(again, u"PatHeight"), QStringLiteral("ок. 170"));
    QCOMPARE(Prop(again, u"PatPressure"), QStringLiteral("120/80"));
    QCOMPARE(Prop(again, u"PatNotice"), QStringLiteral("жалоб нет\nповтор через год"));
    QCOMPARE(Prop(again, u"RecordStartT"), QStringLiteral("1700000000"));
    again.CloseWithoutSaving();
  }

  void recordWithoutStartTime() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nostamp.pwv"));
    recfixture::RecordPlan plan;
    plan.seconds = 2;
    QVERIFY(recfixture::MakeRecord(path.toStdString(), plan));
    PGFiles record;
    QVERIFY(record.Open(PathOf(path)));
    TPatientForm card(record, [] { return MString(); });
    card.Load();
    QCOMPARE(card.TimeStampLabel()->text(), ExpectedStamp(0));  // the start of 1970, local
    // Looked at only, the card writes nothing into the record when it closes.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QVERIFY(record.Close());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
  }

  void editingTheRecordBeingMade() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.pwv"));
    recfixture::WallClock wall;
    PGFiles record(wall.Fn());
    QVERIFY(record.Create(PathOf(path)));
    recfixture::RecordPlan plan;
    plan.seconds = 3;
    QVERIFY(recfixture::WriteRecord(record, wall, plan));
    TPatientForm card(record, [&path] { return PathOf(path); });
    card.Load();
    card.Edit("PatWeightEdit")->setText(QStringLiteral("70"));
    QVERIFY(card.Save());
    QVERIFY(record.IsWritable());  // the recording's file, not a second one
    QVERIFY(recfixture::WriteRecord(record, wall, plan));  // the recording goes on
    record.CloseWithoutSaving();  // as a crash leaves it: the card is there already
    PGFiles again;
    QVERIFY(again.Open(PathOf(path)));
    QCOMPARE(Prop(again, u"PatWeight"), QStringLiteral("70"));
    again.CloseWithoutSaving();
  }

  // A card that cannot be written is said so at once: here the file is not a
  // record, which is never written to.
  void aCardThatCannotBeSavedIsTold() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.pwv"));
    const QByteArray text = QByteArrayLiteral("Это не запись, а текст.\n");
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(text);
    }
    PGFiles record;
    QStringList told;
    TPatientForm card(record, [&path] { return PathOf(path); });
    card.SetInform([&told](const QString& text) { told << text; });
    card.Load();
    card.Edit("PatNameEdit")->setText(QStringLiteral("B"));
    QVERIFY(!card.Save());
    QCOMPARE(told, QStringList{QStringLiteral("Не удалось сохранить сведения о пациенте в файле записи!")});
    record.CloseWithoutSaving();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
  }
};

QTEST_MAIN(PatientCardTest)
#include "patient_card_qtest.moc"
