// The report window: renders the page into an image held for the window's
// life, shows it in a preview panned with the mouse, saves it as PNG or PDF,
// and prints it. The page shows the data as they were at the last rendering
// (the print command or the "Автодиагностика" box), not later changes.
// GUI thread only. Failures to save are told to the user through the warn hook.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>

#include "analysis/StandardHrv.h"
#include "core/MVariant.h"
#include "report/ReportPage.h"
#include "views/base/PanelForm.h"

class QCheckBox;
class QGroupBox;
class QPrinter;
class QPushButton;

namespace report {

// The preview's scroll offset kept inside the image: negative becomes 0; an
// image wider (higher) than the box allows at most image − box, else 0.
QPoint ClampOffset(QPoint offset, QSize image, QSize box);

// The preview paint box: the page image from the offset, dragged with the left button.
class PreviewBox : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewBox(const QImage& image, QWidget* parent = nullptr);
  QPoint Offset() const { return offset_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  const QImage& image_;
  QPoint offset_;
  QPoint last_;
};

}  // namespace report

class TPrintForm : public PanelForm {
  Q_OBJECT

 public:
  struct Hooks {
    // Everything but the diagnosis: patient, tables, drawers, title.
    std::function<report::ReportInputs()> collect;
    // AutoDiagnosisText; asked only when the box is checked.
    std::function<QString()> diagnosisText;
    // The local time written on the report; null: the system clock.
    std::function<QDateTime()> now;
    // Whether a printer is installed and selected; null: asks the print system.
    std::function<bool()> printerAvailable;
    // The save dialogs: the chosen path, empty when cancelled; null: Qt's dialogs.
    std::function<QString()> imagePath;
    std::function<QString()> pdfPath;
    // A failure the user must know about; null: a warning box.
    std::function<void(const QString& text)> warn;
  };

  // Told by the print command when the page holds no result of an analysis.
  static const char16_t* const kNothingAnalysedText;

  explicit TPrintForm(Hooks hooks, QWidget* parent = nullptr);
  ~TPrintForm() override;

  // The print command: render at the screen's resolution, look for a printer
  // (logging "Принтер не установлен!" when there is none) and show the print
  // buttons only with one.
  void ShowReport();
  // Renders the page image afresh and repaints the preview.
  void RenderReport();
  void SaveImage();
  void SavePdf();
  void PrinterSetup();
  void Print();

  const QImage& PageImage() const { return page_; }
  // The last rendering had no result of any analysis to show.
  bool NothingAnalysed() const { return rendered_ && inputs_.NothingAnalysed(); }
  // What the last rendering drew.
  const report::ReportInputs& RenderedInputs() const { return inputs_; }
  bool PrinterAvailable() const { return printerAvailable_; }
  double Dpi() const;
  report::PreviewBox* PreviewPB() const { return preview_; }
  QCheckBox* AutoDiagCheckBox() const { return autoDiag_; }
  QPushButton* PrintButton() const { return print_; }
  QPushButton* PrinterSetupButton() const { return setup_; }

 private:
  bool DetectPrinter();
  void Warn(const QString& text);

  Hooks hooks_;
  QImage page_;
  // What the page shows, kept for the PDF: the tables as they were rendered.
  report::ReportInputs inputs_;
  MVarArray pulseCopy_, variabilityCopy_, contourCopy_;
  StandardHrvResult standardCopy_;
  bool rendered_ = false;
  bool printerAvailable_ = false;
  std::unique_ptr<QPrinter> printer_;
  report::PreviewBox* preview_ = nullptr;
  QCheckBox* autoDiag_ = nullptr;
  QPushButton* saveImage_ = nullptr;
  QPushButton* savePdf_ = nullptr;
  QPushButton* setup_ = nullptr;
  QPushButton* print_ = nullptr;
};
