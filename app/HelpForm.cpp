#include "app/HelpForm.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/qt/QtText.h"
#include "app/RtfDocument.h"

const char16_t THelpForm::kMissingHelp[] =
    u"Произошла непредвиденная ошибка: файл справки не найден. Пожалуйста,переустановите программу.";

namespace {

// Help files are short manuals; anything far larger is not one of them.
constexpr qint64 kMaxHelpBytes = 8 * 1024 * 1024;

// Twips (1/1440 inch) to pixels of a 96 dpi screen.
double TwipsToPixels(int twips) { return twips / 15.0; }

}  // namespace

void FillHelpDocument(const RtfDocument& rtf, QTextDocument* document) {
  document->clear();
  QTextCursor cursor(document);
  bool first = true;
  for (const RtfParagraph& paragraph : rtf.paragraphs) {
    QTextBlockFormat block;
    switch (paragraph.align) {
      case RtfAlign::kCentre:
        block.setAlignment(Qt::AlignHCenter);
        break;
      case RtfAlign::kRight:
        block.setAlignment(Qt::AlignRight);
        break;
      case RtfAlign::kJustify:
        block.setAlignment(Qt::AlignJustify);
        break;
      case RtfAlign::kLeft:
        block.setAlignment(Qt::AlignLeft);
        break;
    }
    block.setLeftMargin(TwipsToPixels(paragraph.leftIndent));
    block.setTextIndent(TwipsToPixels(paragraph.firstIndent));
    block.setTopMargin(TwipsToPixels(paragraph.spaceBefore));
    block.setBottomMargin(TwipsToPixels(paragraph.spaceAfter));
    if (first) cursor.setBlockFormat(block);
    else cursor.insertBlock(block);
    first = false;
    for (const RtfRun& run : paragraph.runs) {
      QTextCharFormat chars;
      chars.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
      chars.setFontItalic(run.italic);
      chars.setFontUnderline(run.underline);
      chars.setFontPointSize(run.halfPoints / 2.0);
      if (!run.colour.automatic) chars.setForeground(QColor(run.colour.red, run.colour.green, run.colour.blue));
      QString text = ToQString(run.text);
      text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
      cursor.insertText(text, chars);
    }
  }
}

THelpForm::THelpForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("HelpForm"));
  setWindowTitle(QStringLiteral("Справка"));
  resize(600, 400);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  text_ = new QTextEdit(this);
  text_->setObjectName(QStringLiteral("HelpRE"));
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setTabChangesFocus(true);
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  text_->document()->setDefaultFont(font);
  layout->addWidget(text_);
}

void THelpForm::ShowHelp() {
  if (!placed_) {
    placed_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(0, 0), size());
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  show();
  raise();
  activateWindow();
}

void THelpForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  LoadHelp();
}

void THelpForm::LoadHelp() {
  QFile file(helpFile_);
  if (helpFile_.isEmpty() || !QFileInfo(helpFile_).isFile() || !file.open(QIODevice::ReadOnly)) {
    text_->clear();
    text_->append(QString::fromUtf16(kMissingHelp));
    return;
  }
  const QByteArray bytes = file.read(kMaxHelpBytes);
  RtfDocument rtf;
  if (ParseRtf(bytes.constData(), static_cast<std::size_t>(bytes.size()), &rtf)) {
    FillHelpDocument(rtf, text_->document());
  } else {
    // Not rich text: shown as it is, like any text file.
    text_->setPlainText(QString::fromUtf8(bytes));
  }
  text_->moveCursor(QTextCursor::Start);
}
