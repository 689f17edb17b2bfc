// The About panel whatever font the system puts in Tahoma's place: every line
// whole inside the inner panel, none cut at its ends.
#include <QFont>
#include <QFontInfo>
#include <QLabel>
#include <QtTest>

#include "app/AboutForm.h"

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Runs one check once per row of font families: each pass resets the process-wide Tahoma
// substitution in QFont, then builds a new TAboutForm at its own panel size and measures its nine
// labels with the metrics of the font they were given. The substitution is set before the form is
// created, so that the form's fonts are resolved with it in place.
class AboutPanelTest : public QObject {
  Q_OBJECT

private slots:
  void everyLineFitsWhateverFontStandsIn_data() {
    QTest::addColumn<QString>("family");
    QTest::newRow("system's choice") << QString();
    QTest::newRow("wide sans") << QStringLiteral("DejaVu Sans");
    QTest::newRow("serif") << QStringLiteral("DejaVu Serif");
    QTest::newRow("monospace") << QStringLiteral("DejaVu Sans Mono");
  }

  void everyLineFitsWhateverFontStandsIn() {
    QFETCH(QString, family);
    // A failed check returns before the cleanup at the end, so a substitution left by an earlier
    // row is dropped here first.
    QFont::removeSubstitutions(QStringLiteral("Tahoma"));
    if (!family.isEmpty()) QFont::insertSubstitution(QStringLiteral("Tahoma"), family);

    TAboutForm about;
    about.ContainerPanel()->resize(TAboutForm::kPanelWidth, TAboutForm::kPanelHeight);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QWidget* display = about.DisplayPanel();
    const QList<QLabel*> labels = display->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 9);
    for (QLabel* label : labels) {
      const QString text = label->text();
      // The first row names no family, so there is nothing to compare the resolved font with; for
      // the others this shows that the substitute was really used.
      if (!family.isEmpty()) QCOMPARE(QFontInfo(label->font()).family(), family);
      const QFontMetrics metrics(label->font());
      QVERIFY2(label->isVisible(), qPrintable(text));
      QVERIFY2(metrics.horizontalAdvance(text) <= label->contentsRect().width(), qPrintable(text));
      QVERIFY2(metrics.height() <= label->contentsRect().height(), qPrintable(text));
      QVERIFY2(display->contentsRect().contains(label->geometry()), qPrintable(text));
    }
    QFont::removeSubstitutions(QStringLiteral("Tahoma"));
  }
};

QTEST_MAIN(AboutPanelTest)
#include "about_panel_qtest.moc"
