// The export dialog's "Стандартные показатели ВСР": off at first and without
// the intervals; checked, the file gains the standard figures of the exported
// intervals after the program's own lines, as the library writes them.
#include <QCheckBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "ViewRig.h"
#include "storage/PGFiles.h"
#include "storage/export/TextExport.h"
#include "views/ExportForm.h"

class StandardExportTest : public QObject {
  Q_OBJECT

 private slots:
  void theStandardFiguresFollowWhenAskedFor() {
    QTemporaryDir dir;
    const QString recordPath = PulseRecordIn(dir, "minutes.pwv", 180.0);
    PGFiles record;
    QVERIFY(record.Open(PathOf(recordPath)));
    TExportForm form(record);
    form.Prepare();
    auto* standard = form.findChild<QCheckBox*>(QStringLiteral("StandardCB"));
    QVERIFY(standard != nullptr);
    QVERIFY(!standard->isChecked());
    QVERIFY(!form.Settings().standard);
    form.HRateCB()->setChecked(false);
    QVERIFY(!standard->isEnabled());
    form.HRateCB()->setChecked(true);
    QVERIFY(standard->isEnabled());
    standard->setChecked(true);
    QVERIFY(form.Settings().standard);

    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QSignalSpy done(&form, &TExportForm::exportFinished);
    form.ExportTo(out);
    QVERIFY(done.count() > 0 || done.wait(60000));
    QVERIFY2(form.LastOk(), form.LastFailure().Text().c_str());
    const QString text = QString::fromUtf8(FileBytes(out));
    QVERIFY(text.contains(QStringLiteral("\r\nМетод анализа = taskforce: ")));
    QVERIFY(text.contains(QStringLiteral("RMSSD, мс (rmssd) = ")));
    QVERIFY(text.contains(QStringLiteral("(sdann) = — (фрагмент короче 1 ч)")));
    QVERIFY(text.indexOf(QStringLiteral("Опорная точка = ")) < text.indexOf(QStringLiteral("Метод анализа = ")));

    // The same as the library writes it.
    PGFiles direct;
    QVERIFY(direct.Open(PathOf(recordPath)));
    const QString expected = dir.filePath(QStringLiteral("direct.txt"));
    QVERIFY(TextExport::Write(direct, PathOf(expected), form.Settings()));
    QCOMPARE(FileBytes(out), FileBytes(expected));
  }
};

QTEST_MAIN(StandardExportTest)
#include "standard_export_qtest.moc"
