#include "report/PrintForm.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/EventLog.h"

namespace report {

QPoint ClampOffset(QPoint offset, QSize image, QSize box) {
  const auto clamp = [](int value, int imageSize, int boxSize) {
    if (value < 0) value = 0;
    const int most = imageSize > boxSize ? imageSize - boxSize : 0;
    return value > most ? most : value;
  };
  return QPoint(clamp(offset.x(), image.width(), box.width()), clamp(offset.y(), image.height(), box.height()));
}

PreviewBox::PreviewBox(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
  setObjectName(QStringLiteral("PreviewPB"));
  setCursor(Qt::OpenHandCursor);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewBox::paintEvent(QPaintEvent*) {
  offset_ = ClampOffset(offset_, image_.size(), size());
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.drawImage(QPoint(0, 0), image_, QRect(offset_, size()));
}

void PreviewBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) last_ = event->position().toPoint();
}

void PreviewBox::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    const QPoint now = event->position().toPoint();
    offset_ = ClampOffset(offset_ + (last_ - now), image_.size(), size());
    last_ = now;
  }
  update();
}

}  // namespace report

const char16_t* const TPrintForm::kNothingAnalysedText =
    u"В отчете нет результатов анализа. Отметьте фрагмент записи и выполните «ВСР фрагмента» или «Индексы ПВ».";

namespace {

const QString kPrintTitle = QStringLiteral("Kavenor - Отчет");

}  // namespace

TPrintForm::TPrintForm(Hooks hooks, QWidget* parent)
    : PanelForm(QStringLiteral("PrintForm"), parent), hooks_(std::move(hooks)), page_(report::MakePageImage(Dpi())) {
  QWidget* panel = ContainerPanel();
  auto* layout = new QVBoxLayout(panel);

  auto* output = new QGroupBox(QStringLiteral("Вывод отчета"), panel);
  output->setObjectName(QStringLiteral("OutputGroupBox"));
  auto* row = new QHBoxLayout(output);
  const auto button = [&](const char* name, const QString& caption, void (TPrintForm::*slot)()) {
    auto* b = new QPushButton(caption, output);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
    row->addWidget(b);
    return b;
  };
  saveImage_ = button("SaveImageButton", QStringLiteral("В файл как изображение"), &TPrintForm::SaveImage);
  savePdf_ = button("SavePdfButton", QStringLiteral("Сохранить в PDF"), &TPrintForm::SavePdf);
  setup_ = button("PrinterSetupButton", QStringLiteral("Настроить принтер"), &TPrintForm::PrinterSetup);
  print_ = button("PrintButton", QStringLiteral("Распечатать"), &TPrintForm::Print);
  autoDiag_ = new QCheckBox(QStringLiteral("Автодиагностика"), output);
  autoDiag_->setObjectName(QStringLiteral("AutoDiagCheckBox"));
  autoDiag_->setChecked(true);
  autoDiag_->setToolTip(QStringLiteral("Включить в отчет результаты автоматической диагностики"));
  connect(autoDiag_, &QCheckBox::clicked, this, [this] { RenderReport(); });
  row->addWidget(autoDiag_);
  row->addStretch(1);
  layout->addWidget(output);

  auto* view = new QGroupBox(QStringLiteral("Обзор (для перемещения используйте мышь)"), panel);
  view->setObjectName(QStringLiteral("PreviewGroupBox"));
  auto* viewLayout = new QVBoxLayout(view);
  preview_ = new report::PreviewBox(page_, view);
  viewLayout->addWidget(preview_);
  layout->addWidget(view, 1);
}

TPrintForm::~TPrintForm() = default;

double TPrintForm::Dpi() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInch() : 96.0;
}

void TPrintForm::RenderReport() {
  report::ReportInputs in = hooks_.collect ? hooks_.collect() : report::ReportInputs();
  // The tables as they are now, so that the PDF shows what the image shows.
  if (in.pulseTable) {
    pulseCopy_.CopyFrom(*in.pulseTable);
    in.pulseTable = &pulseCopy_;
  }
  if (in.variabilityTable) {
    variabilityCopy_.CopyFrom(*in.variabilityTable);
    in.variabilityTable = &variabilityCopy_;
  }
  if (in.contourTable) {
    contourCopy_.CopyFrom(*in.contourTable);
    in.contourTable = &contourCopy_;
  }
  if (in.standard) {
    standardCopy_ = *in.standard;
    in.standard = &standardCopy_;
  }
  in.includeDiagnosis = autoDiag_->isChecked();
  in.diagnosisText = in.includeDiagnosis && hooks_.diagnosisText ? hooks_.diagnosisText() : QString();
  in.now = hooks_.now ? hooks_.now() : QDateTime::currentDateTime();
  inputs_ = std::move(in);
  {
    QPainter p(&page_);
    report::RenderPage(p, Dpi(), inputs_);
  }
  rendered_ = true;
  preview_->update();
}

bool TPrintForm::DetectPrinter() {
  if (hooks_.printerAvailable) return hooks_.printerAvailable();
  return !QPrinterInfo::availablePrinters().isEmpty() && !QPrinterInfo::defaultPrinter().isNull();
}

void TPrintForm::ShowReport() {
  RenderReport();
  printerAvailable_ = DetectPrinter();
  if (!printerAvailable_) LogAppend(MString(u"Принтер не установлен!"));
  print_->setVisible(printerAvailable_);
  setup_->setVisible(printerAvailable_);
}

void TPrintForm::Warn(const QString& text) {
  if (hooks_.warn)
    hooks_.warn(text);
  else
    QMessageBox::warning(window(), QStringLiteral("Отчет"), text);
}

void TPrintForm::SaveImage() {
  QString path;
  if (hooks_.imagePath) {
    path = hooks_.imagePath();
  } else {
    QFileDialog dialog(window(), QStringLiteral("Сохранить отчет как картинку"), QString(), QStringLiteral("*.png"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().first();
  }
  if (path.isEmpty()) return;
  if (!report::SavePng(page_, path)) Warn(QStringLiteral("Не удалось сохранить отчет в файл ") + path);
}

void TPrintForm::SavePdf() {
  if (!rendered_) return;
  QString path;
  if (hooks_.pdfPath) {
    path = hooks_.pdfPath();
  } else {
    QFileDialog dialog(window(), QStringLiteral("Сохранить отчет в PDF"), QString(), QStringLiteral("*.pdf"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().first();
  }
  if (path.isEmpty()) return;
  if (!report::WritePdf(path, Dpi(), inputs_, kPrintTitle))
    Warn(QStringLiteral("Не удалось сохранить отчет в файл ") + path);
}

void TPrintForm::PrinterSetup() {
  if (!printerAvailable_) return;
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dialog(printer_.get(), window());
  dialog.setWindowTitle(QStringLiteral("Настроить принтер"));
  dialog.exec();
}

void TPrintForm::Print() {
  if (!printerAvailable_ || !rendered_) return;
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer_->setDocName(kPrintTitle);
  printer_->setPageOrientation(QPageLayout::Portrait);
  QPainter p;
  if (!p.begin(printer_.get())) {
    Warn(QStringLiteral("Не удалось начать печать"));
    return;
  }
  // The page image stretched over the printer's whole page.
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(QPoint(0, 0), QSize(printer_->width(), printer_->height())), page_);
  p.end();
}
