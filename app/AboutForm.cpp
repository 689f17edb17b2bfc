#include "app/AboutForm.h"

#include <algorithm>

#include <QCheckBox>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QPalette>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "app/UpdatePrompt.h"
#include "core/Version.h"
#include "net/HttpUpdate.h"

// No names until there are real ones to show.
const char16_t AboutDetails::kDevelopers[] = u"Команда проекта Kavenor";
const char AboutDetails::kDeveloperAddress[] = "https://dev.quorin.example/kavenor";
const char16_t* const AboutDetails::kOrganisation[4] = {
    u"ООО «Кворин»",
    u"Лаборатория оптической диагностики",
    u"Приборы и программы для функциональной диагностики",
    u"Санкт-Петербург",
};
const char AboutDetails::kMakerAddress[] = "https://www.quorin.example/";

namespace {

QFont TahomaFont(int pixels, bool bold) {
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Room for a line: the inner panel less its frame and the layout's margins.
constexpr int kMargin = 12;
constexpr int kLineWidth = TAboutForm::kInnerWidth - 2 * kMargin - 4;
constexpr int kSmallestPixels = 8;

// Tahoma is rarely installed on Linux, and whatever the system puts in its
// place may be wider: a line that would not fit its width gets a smaller size
// of the same font, never a cut.
void FitToLine(QLabel* label) {
  QFont font = label->font();
  while (font.pixelSize() > kSmallestPixels &&
         QFontMetrics(font).horizontalAdvance(label->text()) > kLineWidth) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  label->setFont(font);
}

QLabel* CentredLabel(const QString& text, int pixels, bool bold, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignHCenter);
  label->setFont(TahomaFont(pixels, bold));
  FitToLine(label);
  return label;
}

// An underlined navy address that opens in the browser; a failure to open it
// goes unnoticed, as the desktop reports it itself if at all.
class LinkLabel : public QLabel {
public:
  LinkLabel(const QString& address, int pixels, QWidget* parent) : QLabel(address, parent), address_(address) {
    setAlignment(Qt::AlignHCenter);
    QFont font = TahomaFont(pixels, false);
    font.setUnderline(true);
    setFont(font);
    // Navy on the light card; the palette's link colour on a dark one.
    const QPalette app = QGuiApplication::palette();
    const bool dark = app.color(QPalette::Base).lightness() < app.color(QPalette::Text).lightness();
    setStyleSheet(QStringLiteral("color: %1;").arg(dark ? app.color(QPalette::Link).name() : QStringLiteral("navy")));
    setCursor(Qt::PointingHandCursor);
    FitToLine(this);
  }

protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) QDesktopServices::openUrl(QUrl(address_));
  }

private:
  QString address_;
};

// Keeps the inner panel centred, with the update block under it.
class AboutPanel : public QWidget {
public:
  explicit AboutPanel(QWidget* parent) : QWidget(parent) {}
  QWidget* inner = nullptr;
  QWidget* below = nullptr;

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (inner == nullptr) return;
    const int gap = 6;
    const int belowHeight = below != nullptr ? below->sizeHint().height() : 0;
    // Centred; raised only as far as the update block needs to stay whole.
    int top = (height() - inner->height()) / 2;
    const int overflow = top + inner->height() + gap + belowHeight - height();
    if (overflow > 0) top = std::max(0, top - overflow);
    inner->move((width() - inner->width()) / 2, top);
    if (below != nullptr) below->setGeometry(inner->x(), top + inner->height() + gap, inner->width(), belowHeight);
  }
};

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : PanelForm(QStringLiteral("AboutForm"), parent) {
  auto* panel = new AboutPanel(this);
  SetContainerPanel(panel);
  resize(kPanelWidth, kPanelHeight);

  auto* display = new QFrame(panel);
  display->setObjectName(QStringLiteral("DisplayPanel"));
  display->setFixedSize(kInnerWidth, kInnerHeight);
  display->setFrameShape(QFrame::StyledPanel);
  display->setFrameShadow(QFrame::Raised);
  display->setAutoFillBackground(true);
  // A white card on a light desktop; on a dark one the palette's own text
  // ground, so that its light text stays readable.
  QPalette palette = display->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Base));
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Text));
  display->setPalette(palette);
  display_ = display;
  panel->inner = display;

  auto* layout = new QVBoxLayout(display);
  layout->setContentsMargins(kMargin, 10, kMargin, 10);
  layout->setSpacing(2);
  version_ = CentredLabel(QString::fromUtf8(KavenorVersionText()), 16, true, display);
  version_->setObjectName(QStringLiteral("AppVerLabel"));
  layout->addWidget(version_);
  layout->addStretch(1);
  layout->addWidget(CentredLabel(QStringLiteral("Разработчики"), 15, true, display));
  layout->addWidget(CentredLabel(QString::fromUtf16(AboutDetails::kDevelopers), 13, false, display));
  auto* devLink = new LinkLabel(QString::fromLatin1(AboutDetails::kDeveloperAddress), 15, display);
  devLink->setObjectName(QStringLiteral("DeveloperLinkLabel"));
  layout->addWidget(devLink);
  layout->addStretch(1);
  // The organisation block reads as one: its lines share the size of the one
  // that had to shrink most.
  QList<QLabel*> organisation;
  int pixels = 13;
  for (const char16_t* line : AboutDetails::kOrganisation) {
    organisation.append(CentredLabel(QString::fromUtf16(line), 13, false, display));
    pixels = std::min(pixels, organisation.back()->font().pixelSize());
  }
  for (QLabel* label : organisation) {
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    layout->addWidget(label);
  }
  auto* makerLink = new LinkLabel(QString::fromLatin1(AboutDetails::kMakerAddress), 16, display);
  makerLink->setObjectName(QStringLiteral("MakerLinkLabel"));
  layout->addWidget(makerLink);

  // The update check, in the desktop's own colours beside the white card.
  auto* update = new QWidget(panel);
  update->setObjectName(QStringLiteral("UpdatePanel"));
  auto* updateLayout = new QVBoxLayout(update);
  updateLayout->setContentsMargins(0, 0, 0, 0);
  updateLayout->setSpacing(2);
  updateCheck_ = new QCheckBox(QStringLiteral("&Проверять обновления при выходе"), update);
  updateCheck_->setObjectName(QStringLiteral("UpdateCheckBox"));
  updateCheck_->setChecked(kUpdateCheckBuiltIn);
  updateCheck_->setEnabled(kUpdateCheckBuiltIn);
  updateServer_ = new QLabel(UpdateCheckDescription(true), update);
  updateServer_->setObjectName(QStringLiteral("UpdateServerLabel"));
  updateServer_->setWordWrap(true);
  updateServer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  updateLayout->addWidget(updateCheck_);
  updateLayout->addWidget(updateServer_);
  panel->below = update;
  connect(updateCheck_, &QCheckBox::toggled, this, [this](bool on) {
    updateServer_->setText(UpdateCheckDescription(on));
    if (updateChanged_) updateChanged_(on);
  });
}

void TAboutForm::ShowUpdateCheck(bool userOn, std::function<void(bool on)> changed) {
  updateChanged_ = nullptr;  // showing the stored choice is no new choice
  updateCheck_->setChecked(kUpdateCheckBuiltIn && userOn);
  updateServer_->setText(UpdateCheckDescription(userOn));
  updateChanged_ = std::move(changed);
}
