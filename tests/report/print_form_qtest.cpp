// The report window with its dialogs and the printer query replaced by the
// test's answers: rendering on the print command and on the diagnosis box,
// the printer check, saving, and the preview's panning limits.
#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "analysis/IndexTable.h"
#include "core/EventLog.h"
#include "core/qt/QtText.h"
#include "report/PrintForm.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Drags with the left button from `from` by `by` in one move.
void Drag(QWidget* w, QPoint from, QPoint by) {
  SendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
  SendMouse(w, QEvent::MouseMove, from + by, Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, from + by, Qt::NoButton);
}

}  // namespace

class PrintFormTest : public QObject {
  Q_OBJECT

  MVarArray pulse_;
  int diagnosisAsked_ = 0;
  bool printer_ = false;
  QString imagePath_, pdfPath_;
  QStringList warnings_;

  std::unique_ptr<TPrintForm> Make() {
    TPrintForm::Hooks hooks;
    hooks.collect = [this] {
      report::ReportInputs in;
      in.patient.name = QStringLiteral("Пациент");
      in.pulseTable = &pulse_;
      in.programTitle = QStringLiteral("Kavenor");
      return in;
    };
    hooks.diagnosisText = [this] {
      ++diagnosisAsked_;
      return QStringLiteral("{Диагноз} описание");
    };
    hooks.now = [] { return QDateTime(QDate(2026, 12, 15), QTime(12, 0)); };
    hooks.printerAvailable = [this] { return printer_; };
    hooks.imagePath = [this] { return imagePath_; };
    hooks.pdfPath = [this] { return pdfPath_; };
    hooks.warn = [this](const QString& text) { warnings_ << text; };
    return std::make_unique<TPrintForm>(hooks);
  }

private slots:
  void init() {
    indextable::Reset(pulse_);
    indextable::Add(pulse_, MString(u"ИЖ"), MVariant(0.5), MString(), MString());
    diagnosisAsked_ = 0;
    printer_ = false;
    warnings_.clear();
    EventLog().Clear();
  }

  void showReportChecksThePrinter() {
    for (const bool available : {false, true}) {
      EventLog().Clear();
      printer_ = available;
      auto form = Make();
      form->ShowReport();
      QCOMPARE(form->PrinterAvailable(), available);
      QCOMPARE(form->PrintButton()->isHidden(), !available);
      QCOMPARE(form->PrinterSetupButton()->isHidden(), !available);
      QCOMPARE(ToQString(EventLog().Pending()).contains(QStringLiteral("> Принтер не установлен!")), !available);
      QCOMPARE(form->PageImage().size(), QSize(1200, 1700));
      QCOMPARE(form->PageImage().pixel(0, 0), qRgb(0, 0, 0));
      QCOMPARE(form->PageImage().pixel(600, 20), qRgb(255, 255, 255));
    }
  }

  void autoDiagnosisBoxRerenders() {
    auto form = Make();
    QVERIFY(form->AutoDiagCheckBox()->isChecked());
    QCOMPARE(form->AutoDiagCheckBox()->toolTip(),
             QStringLiteral("Включить в отчет результаты автоматической диагностики"));
    form->ShowReport();
    QCOMPARE(diagnosisAsked_, 1);
    const QImage with = form->PageImage().copy();

    form->AutoDiagCheckBox()->click();  // off: rendered without asking for the text
    QCOMPARE(diagnosisAsked_, 1);
    const QImage without = form->PageImage().copy();
    QVERIFY(with != without);
    // The same page as rendered directly without the diagnosis.
    report::ReportInputs in;
    in.patient.name = QStringLiteral("Пациент");
    in.pulseTable = &pulse_;
    in.programTitle = QStringLiteral("Kavenor");
    in.now = QDateTime(QDate(2026, 12, 15), QTime(12, 0));
    in.includeDiagnosis = false;
    QImage expected = report::MakePageImage(form->Dpi());
    QPainter p(&expected);
    report::RenderPage(p, form->Dpi(), in);
    p.end();
    QVERIFY(without == expected);

    form->AutoDiagCheckBox()->click();
    QCOMPARE(diagnosisAsked_, 2);
    QVERIFY(form->PageImage() == with);
  }

  void savesPngAndPdf() {
    QTemporaryDir dir;
    auto form = Make();
    form->ShowReport();
    // The page keeps what it showed: later changes to the table do not reach the PDF.
    indextable::Add(pulse_, MString(u"ПозжеДобавлен"), MVariant(int32_t{1}), MString(), MString());

    imagePath_.clear();
    form->SaveImage();  // cancelled
    QVERIFY(warnings_.isEmpty());

    imagePath_ = dir.filePath(QStringLiteral("r.png"));
    form->SaveImage();
    QImage read(imagePath_);
    QCOMPARE(read.size(), QSize(1200, 1700));
    QVERIFY(read.convertToFormat(QImage::Format_RGB888) == form->PageImage());

    pdfPath_ = dir.filePath(QStringLiteral("r.pdf"));
    form->SavePdf();
    QFile pdf(pdfPath_);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    QVERIFY(warnings_.isEmpty());
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath_, QStringLiteral("-")});
    if (text.waitForFinished(30000)) {
      const QString out = QString::fromUtf8(text.readAllStandardOutput());
      QVERIFY2(out.contains(QStringLiteral("ИЖ")), qPrintable(out));
      QVERIFY(!out.contains(QStringLiteral("ПозжеДобавлен")));
    }

    imagePath_ = dir.filePath(QStringLiteral("missing/r.png"));
    pdfPath_ = dir.filePath(QStringLiteral("missing/r.pdf"));
    form->SaveImage();
    form->SavePdf();
    QCOMPARE(warnings_.size(), 2);
  }

  void clampOffset_data() {
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QPoint>("clamped");
    QTest::newRow("inside") << QPoint(100, 200) << QSize(400, 300) << QPoint(100, 200);
    QTest::newRow("negative") << QPoint(-5, -1) << QSize(400, 300) << QPoint(0, 0);
    QTest::newRow("past the far edges") << QPoint(5000, 5000) << QSize(400, 300) << QPoint(800, 1400);
    QTest::newRow("box larger than image") << QPoint(30, 40) << QSize(1300, 1800) << QPoint(0, 0);
    QTest::newRow("box as wide, lower") << QPoint(30, 40) << QSize(1200, 500) << QPoint(0, 40);
  }
  void clampOffset() {
    QFETCH(QPoint, offset);
    QFETCH(QSize, box);
    QFETCH(QPoint, clamped);
    QCOMPARE(report::ClampOffset(offset, QSize(1200, 1700), box), clamped);
  }

  void previewPansWithinTheImage() {
    auto form = Make();
    form->ShowReport();
    report::PreviewBox* pb = form->PreviewPB();
    QCOMPARE(pb->objectName(), QStringLiteral("PreviewPB"));
    pb->setParent(nullptr);  // a box of a known size
    pb->resize(400, 300);
    Drag(pb, QPoint(200, 150), QPoint(-100, -60));  // drag left and up: the page moves on
    QCOMPARE(pb->Offset(), QPoint(100, 60));
    Drag(pb, QPoint(390, 290), QPoint(-380, -280));
    Drag(pb, QPoint(390, 290), QPoint(-380, -280));
    Drag(pb, QPoint(390, 290), QPoint(-380, -280));
    Drag(pb, QPoint(390, 290), QPoint(-380, -280));
    Drag(pb, QPoint(390, 290), QPoint(-380, -280));
    QCOMPARE(pb->Offset(), QPoint(800, 1400));
    // The box then shows the page's bottom-right corner.
    const QImage shown = pb->grab().toImage();
    QCOMPARE(shown.pixel(399, 299), form->PageImage().pixel(1199, 1699));
    Drag(pb, QPoint(10, 10), QPoint(2000, 2000));
    QCOMPARE(pb->Offset(), QPoint(0, 0));
    // A move without the button does not pan.
    SendMouse(pb, QEvent::MouseMove, QPoint(50, 50), Qt::NoButton);
    QCOMPARE(pb->Offset(), QPoint(0, 0));

    pb->resize(1400, 1900);
    const QImage big = pb->grab().toImage();
    QCOMPARE(pb->Offset(), QPoint(0, 0));
    QCOMPARE(big.pixel(0, 0), form->PageImage().pixel(0, 0));
    QCOMPARE(big.pixel(1199, 1699), form->PageImage().pixel(1199, 1699));
    pb->setParent(form->ContainerPanel());
  }
};

QTEST_MAIN(PrintFormTest)
#include "print_form_qtest.moc"
