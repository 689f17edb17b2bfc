#include "app/Ribbon.h"

#include <algorithm>

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QShortcut>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/RibbonIcons.h"

namespace {

// A compact face, so that the device tab's groups fit the window's width. On
// a light desktop the ribbon keeps its blue office look; on a dark one its
// surfaces come from the palette, so that the palette's light text stays on
// a dark ground (a fixed light ground would swallow it).
const char kLightStyle[] = R"(
* { font-size: 11px; }
Ribbon { background: #dbe6f3; }
QLabel#RibbonCaption { color: #1f3550; font-weight: bold; }
QToolButton#RibbonAppButton { border: none; background: transparent; }
QToolButton[ribbonTab="true"] {
  border: 1px solid transparent; border-bottom: none; padding: 2px 12px;
  color: #1f3550; background: transparent;
}
QToolButton[ribbonTab="true"]:checked {
  background: #f6f9fd; border: 1px solid #a7bdd6; border-bottom: 1px solid #f6f9fd;
}
QToolButton[ribbonTab="true"]:hover:!checked { background: #e9f0f9; }
QStackedWidget#RibbonPages { background: #f6f9fd; border: 1px solid #a7bdd6; }
RibbonGroup { background: transparent; border: none; border-right: 1px solid #c9d6e6; }
QLabel#RibbonGroupCaption { color: #4a6385; }
RibbonGroup QLabel { color: #1f3550; }
RibbonGroup QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 0px 1px; color: #1f3550; }
RibbonGroup QToolButton:disabled { color: #8a98aa; }
RibbonGroup QToolButton:hover { background: #fde9a8; border-color: #e7c462; }
RibbonGroup QToolButton:pressed, RibbonGroup QToolButton:checked { background: #f8cf6e; border-color: #c9a23e; }
)";

const char kDarkStyle[] = R"(
* { font-size: 11px; }
Ribbon { background: @ribbon@; }
QLabel#RibbonCaption { color: @text@; font-weight: bold; }
QToolButton#RibbonAppButton { border: none; background: transparent; }
QToolButton[ribbonTab="true"] {
  border: 1px solid transparent; border-bottom: none; padding: 2px 12px;
  color: @text@; background: transparent;
}
QToolButton[ribbonTab="true"]:checked {
  background: @page@; border: 1px solid @border@; border-bottom: 1px solid @page@;
}
QToolButton[ribbonTab="true"]:hover:!checked { background: @hover@; }
QStackedWidget#RibbonPages { background: @page@; border: 1px solid @border@; }
RibbonGroup { background: transparent; border: none; border-right: 1px solid @border@; }
QLabel#RibbonGroupCaption { color: @caption@; }
RibbonGroup QLabel { color: @text@; }
RibbonGroup QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 0px 1px; color: @text@; }
RibbonGroup QToolButton:disabled { color: @disabled@; }
RibbonGroup QToolButton:hover { background: @hover@; border-color: @highlight@; }
RibbonGroup QToolButton:pressed, RibbonGroup QToolButton:checked { background: @pressed@; border-color: @highlight@; }
)";

QColor Mix(const QColor& a, const QColor& b, double share) {
  const auto mix = [share](int x, int y) { return static_cast<int>(x + (y - x) * share + 0.5); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

}  // namespace

bool IsDarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QString RibbonStyleFor(const QPalette& palette) {
  if (!IsDarkPalette(palette)) return QString::fromLatin1(kLightStyle);
  const QColor window = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::WindowText);
  const QColor highlight = palette.color(QPalette::Highlight);
  const QColor page = Mix(window, text, 0.06);
  QString style = QString::fromLatin1(kDarkStyle);
  const std::pair<const char*, QColor> colours[] = {
      {"@ribbon@", Mix(window, highlight, 0.12)},
      {"@page@", page},
      {"@text@", text},
      {"@caption@", Mix(text, window, 0.3)},
      {"@disabled@", Mix(text, window, 0.55)},
      {"@border@", Mix(window, text, 0.25)},
      {"@hover@", Mix(page, highlight, 0.35)},
      {"@pressed@", Mix(page, highlight, 0.6)},
      {"@highlight@", highlight},
  };
  for (const auto& [name, colour] : colours) style.replace(QLatin1String(name), colour.name());
  return style;
}

QString RecentHeaderStyleFor(const QPalette& palette) {
  const QString colour = IsDarkPalette(palette) ? palette.color(QPalette::WindowText).name() : QStringLiteral("#1f3550");
  return QStringLiteral("font-weight: bold; padding: 4px 8px; color: %1;").arg(colour);
}

RibbonCaptionButton::RibbonCaptionButton(const QStringList& captions, QWidget* parent)
    : QToolButton(parent), captions_(captions) {}

int RibbonCaptionButton::Widening() const {
  // The frame and padding around the caption stay the same: only the text's
  // own width differs between captions.
  const QFontMetrics metrics = fontMetrics();
  int widest = 0;
  for (const QString& caption : captions_) widest = std::max(widest, metrics.horizontalAdvance(caption));
  return std::max(0, widest - metrics.horizontalAdvance(text()));
}

QSize RibbonCaptionButton::sizeHint() const { return QToolButton::sizeHint() + QSize(Widening(), 0); }

QSize RibbonCaptionButton::minimumSizeHint() const {
  return QToolButton::minimumSizeHint().expandedTo(sizeHint());
}

RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent) : QFrame(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 1);
  outer->setSpacing(0);
  row_ = new QHBoxLayout();
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(2);
  outer->addLayout(row_, 1);
  caption_ = new QLabel(caption, this);
  caption_->setObjectName(QStringLiteral("RibbonGroupCaption"));
  caption_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  outer->addWidget(caption_);
}

QString RibbonGroup::Caption() const { return caption_->text(); }

QToolButton* RibbonGroup::AddLargeButton(QAction* action) {
  // Forget the open column, so that a small button added after this one starts a new column to its
  // right instead of joining one to its left.
  smallColumn_ = nullptr;
  auto* button = new QToolButton(this);
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIconSize(QSize(32, 32));
  button->setMinimumWidth(54);
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  row_->addWidget(button);
  return button;
}

QToolButton* RibbonGroup::AddSmallButton(QAction* action) {
  // A new column starts when none is open or the open one holds three: five small buttons in a row
  // give columns of three and two.
  if (smallColumn_ == nullptr || smallInColumn_ >= 3) {
    smallColumn_ = new QVBoxLayout();
    smallColumn_->setContentsMargins(0, 0, 0, 0);
    smallColumn_->setSpacing(1);
    smallColumn_->addStretch();
    row_->addLayout(smallColumn_);
    smallInColumn_ = 0;
  }
  auto* button = new QToolButton(this);
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIconSize(QSize(16, 16));
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Keep the stretch last so the buttons sit at the top of their column.
  smallColumn_->insertWidget(smallColumn_->count() - 1, button);
  ++smallInColumn_;
  return button;
}

void RibbonGroup::AddWidget(QWidget* widget) {
  smallColumn_ = nullptr;
  widget->setParent(this);
  row_->addWidget(widget, 0, Qt::AlignVCenter);
}

Ribbon::Ribbon(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground);
  setFixedHeight(kHeight);
  ApplyPalette();
  // Qt tells a widget with a style sheet of its own nothing when the desktop's
  // palette changes; the application object hears of it.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 1, 2, 2);
  outer->setSpacing(0);

  auto* top = new QHBoxLayout();
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(2);
  menuButton_ = new QToolButton(this);
  menuButton_->setObjectName(QStringLiteral("RibbonAppButton"));
  menuButton_->setIcon(RibbonIcon(RibbonGlyph::kAppMenu));
  menuButton_->setIconSize(QSize(22, 22));
  menuButton_->setPopupMode(QToolButton::InstantPopup);
  menuButton_->setToolTip(QStringLiteral("Меню (F10)"));
  menuButton_->setAccessibleName(QStringLiteral("Меню"));
  menu_ = new QMenu(menuButton_);
  menu_->setObjectName(QStringLiteral("ApplicationMenu"));
  menu_->setTitle(QStringLiteral("Недавние записи"));
  menuButton_->setMenu(menu_);
  // F10 opens the menu, as on other desktops' programs.
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, menuButton_, &QToolButton::showMenu);
  top->addWidget(menuButton_);
  tabRow_ = new QHBoxLayout();
  tabRow_->setContentsMargins(0, 0, 0, 0);
  tabRow_->setSpacing(0);
  top->addLayout(tabRow_);
  top->addStretch(1);
  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("RibbonCaption"));
  top->addWidget(caption_);
  top->addStretch(1);
  outer->addLayout(top);

  pages_ = new QStackedWidget(this);
  pages_->setObjectName(QStringLiteral("RibbonPages"));
  outer->addWidget(pages_, 1);

  // The recent items follow the commands under their own heading.
  auto* header = new QLabel(QStringLiteral("Недавние записи"), menu_);
  header->setObjectName(QStringLiteral("RecentItemsHeader"));
  header->setStyleSheet(RecentHeaderStyleFor(QGuiApplication::palette()));
  recentHeaderLabel_ = header;
  auto* headerAction = new QWidgetAction(menu_);
  headerAction->setDefaultWidget(header);
  recentHeader_ = headerAction;
  menu_->addAction(recentHeader_);
}

void Ribbon::ApplyPalette() {
  const QPalette palette = QGuiApplication::palette();
  const QString style = RibbonStyleFor(palette);
  if (style != styleSheet()) setStyleSheet(style);
  if (recentHeaderLabel_ != nullptr) recentHeaderLabel_->setStyleSheet(RecentHeaderStyleFor(palette));
}

bool Ribbon::eventFilter(QObject* watched, QEvent* event) {
  // The desktop switched between a light and a dark theme.
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) ApplyPalette();
  return QWidget::eventFilter(watched, event);
}

void Ribbon::SetCaption(const QString& caption) { caption_->setText(caption); }

QString Ribbon::Caption() const { return caption_->text(); }

int Ribbon::AddTab(const QString& caption, const QString& pageName) {
  const int index = tabButtons_.size();
  auto* button = new QToolButton(this);
  button->setText(caption);
  button->setCheckable(true);
  button->setProperty("ribbonTab", true);
  button->setObjectName(pageName + QStringLiteral("Tab"));
  button->setAccessibleName(QStringLiteral("Вкладка ") + QString(caption).remove(QLatin1Char('&')));
  connect(button, &QToolButton::clicked, this, [this, index] {
    SetActiveTab(index);
    SyncTabButtons();
  });
  tabRow_->addWidget(button);
  tabButtons_.append(button);

  auto* page = new QWidget(pages_);
  page->setObjectName(pageName);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(1, 2, 1, 0);
  row->setSpacing(0);
  row->addStretch(1);
  pages_->addWidget(page);
  groups_.append(QList<RibbonGroup*>());
  if (active_ < 0) {
    active_ = index;
    pages_->setCurrentIndex(index);
  }
  SyncTabButtons();
  return index;
}

RibbonGroup* Ribbon::AddGroup(int tab, const QString& caption) {
  QWidget* page = TabPage(tab);
  if (page == nullptr) return nullptr;
  auto* group = new RibbonGroup(caption, page);
  auto* row = static_cast<QHBoxLayout*>(page->layout());
  row->insertWidget(row->count() - 1, group);  // before the closing stretch
  groups_[tab].append(group);
  return group;
}

// A row is compared only with the one before it, so the rows of a tab or group must stand
// together: groups A, A, B, A under one tab make three groups, two of them captioned A.
void Ribbon::AddItems(const RibbonItem* items, int count, const std::function<QAction*(const char*)>& action,
                      const std::function<QWidget*(const char*)>& widget) {
  int tab = -1;
  RibbonGroup* group = nullptr;
  const char* tabCaption = nullptr;
  const char* groupCaption = nullptr;
  for (int i = 0; i < count; ++i) {
    const RibbonItem& item = items[i];
    if (tabCaption == nullptr || qstrcmp(tabCaption, item.tab) != 0) {
      tab = AddTab(QString::fromUtf8(item.tab), QString::fromLatin1(item.page));
      tabCaption = item.tab;
      // A new tab must open a new group even when the group caption repeats; otherwise the
      // controls would land on the previous tab's page.
      groupCaption = nullptr;
    }
    if (groupCaption == nullptr || qstrcmp(groupCaption, item.group) != 0) {
      group = AddGroup(tab, QString::fromUtf8(item.group));
      groupCaption = item.group;
    }
    if (item.size == RibbonItem::kWidget) {
      if (QWidget* control = widget ? widget(item.name) : nullptr) group->AddWidget(control);
      continue;
    }
    QAction* command = action ? action(item.name) : nullptr;
    if (command == nullptr) continue;
    if (item.size == RibbonItem::kLarge) {
      group->AddLargeButton(command);
    } else {
      group->AddSmallButton(command);
    }
  }
}

int Ribbon::TabCount() const { return tabButtons_.size(); }

QString Ribbon::TabCaption(int tab) const {
  if (tab < 0 || tab >= tabButtons_.size()) return QString();
  // The caption without its mnemonic mark ("&&" stands for a "&").
  const QString text = tabButtons_[tab]->text();
  QString caption;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    caption += text[i];
  }
  return caption;
}

QWidget* Ribbon::TabPage(int tab) const {
  return tab >= 0 && tab < pages_->count() ? pages_->widget(tab) : nullptr;
}

QList<RibbonGroup*> Ribbon::Groups(int tab) const {
  return tab >= 0 && tab < groups_.size() ? groups_[tab] : QList<RibbonGroup*>();
}

bool Ribbon::SetActiveTab(int tab) {
  if (tab < 0 || tab >= tabButtons_.size()) return false;
  if (tab == active_) return true;  // selecting the active tab changes nothing
  if (tabChanging_ && !tabChanging_(tab)) {
    // A refused click has already checked the refused tab's button, so put the marks back to the
    // active tab.
    SyncTabButtons();
    return false;
  }
  // The index, page and buttons all change before the signal, so a slot that calls ActiveTab gets
  // the new tab.
  active_ = tab;
  pages_->setCurrentIndex(tab);
  SyncTabButtons();
  emit activeTabChanged(tab);
  return true;
}

void Ribbon::SyncTabButtons() {
  // setChecked emits toggled, not clicked, so this can't lead back into the click handler set in
  // AddTab.
  for (int i = 0; i < tabButtons_.size(); ++i) tabButtons_[i]->setChecked(i == active_);
}

void Ribbon::AddMenuAction(QAction* action) { menu_->insertAction(recentHeader_, action); }

void Ribbon::AddMenuSeparator() { menu_->insertSeparator(recentHeader_); }

void Ribbon::ClearRecentItems() {
  for (QAction* action : recent_) {
    // removeAction takes the action out of the menu without destroying it, so it is deleted
    // separately.
    menu_->removeAction(action);
    delete action;
  }
  recent_.clear();
}

// recent_ is kept in menu order, newest first, so a list must be added from its oldest entry for
// the newest to end on top.
void Ribbon::AddRecentItem(const QString& path) {
  for (int i = 0; i < recent_.size(); ++i) {
    // Compare the stored path, not the caption, because the caption may have its ampersands
    // doubled.
    if (recent_[i]->data().toString() == path) {
      menu_->removeAction(recent_[i]);
      delete recent_[i];
      recent_.removeAt(i);
      break;
    }
  }
  auto* action = new QAction(menu_);
  QString caption = path;
  // A single & in menu text marks a shortcut letter, so it is doubled to be shown: R&D becomes
  // R&&D. The replacement works on a copy and leaves path as it was.
  action->setText(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
  action->setData(path);
  action->setToolTip(path);
  connect(action, &QAction::triggered, this, [this, path] { emit recentItemChosen(path); });
  // The first recent item is appended, which puts it below the heading; later ones go before the
  // current top item.
  QAction* before = recent_.isEmpty() ? nullptr : recent_.first();
  if (before != nullptr) menu_->insertAction(before, action);
  else menu_->addAction(action);
  recent_.prepend(action);
}

QStringList Ribbon::RecentItems() const {
  QStringList items;
  for (const QAction* action : recent_) items.append(action->data().toString());
  return items;
}
