// The main window's ribbon: a caption, an application menu (commands, then the
// recent items), and tabs holding groups of large and small command buttons
// and other controls. Changing the active tab asks the owner first, so that a
// change can be refused. Buttons follow their actions (caption, picture,
// enabled state). GUI thread only.
#pragma once

#include <functional>

#include <QFrame>
#include <QList>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

class QAction;
class QEvent;
class QHBoxLayout;
class QPalette;
class QLabel;
class QMenu;
class QStackedWidget;
class QVBoxLayout;

// Whether a palette is a dark theme's: its text lighter than its windows.
bool IsDarkPalette(const QPalette& palette);
// The ribbon's style sheet for the desktop's palette.
QString RibbonStyleFor(const QPalette& palette);
QString RecentHeaderStyleFor(const QPalette& palette);

// A button as wide as the widest of the captions it can take (`captions`,
// given once), so that its group keeps its width, and the groups beside it
// their places, whatever caption it shows.
class RibbonCaptionButton : public QToolButton {
 public:
  RibbonCaptionButton(const QStringList& captions, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  int Widening() const;
  QStringList captions_;
};

class RibbonGroup : public QFrame {
  Q_OBJECT

public:
  RibbonGroup(const QString& caption, QWidget* parent = nullptr);

  QString Caption() const;
  // A button with the picture above the caption, in a column of its own.
  QToolButton* AddLargeButton(QAction* action);
  // A button with the picture beside the caption; up to three share a column.
  QToolButton* AddSmallButton(QAction* action);
  // Any control, in a column of its own.
  void AddWidget(QWidget* widget);

private:
  QHBoxLayout* row_;
  QVBoxLayout* smallColumn_ = nullptr;
  int smallInColumn_ = 0;
  QLabel* caption_;
};

// One control of a ribbon laid out as a table: the rows of a group follow one
// another, and a new tab or group starts wherever its caption changes.
struct RibbonItem {
  enum Size { kLarge, kSmall, kWidget };
  const char* tab;    // the tab's caption (UTF-8)
  const char* page;   // the object name of the tab's page
  const char* group;  // the group's caption (UTF-8)
  const char* name;   // the action's object name; for a widget, the name its maker gets
  Size size;          // a large or a small button of the action, or another control
};

class Ribbon : public QWidget {
  Q_OBJECT

public:
  static constexpr int kHeight = 143;

  explicit Ribbon(QWidget* parent = nullptr);

  void SetCaption(const QString& caption);
  QString Caption() const;

  // Adds a tab whose page carries `pageName` as its object name; yields its index.
  int AddTab(const QString& caption, const QString& pageName);
  RibbonGroup* AddGroup(int tab, const QString& caption);
  int TabCount() const;
  QString TabCaption(int tab) const;
  QWidget* TabPage(int tab) const;
  QList<RibbonGroup*> Groups(int tab) const;

  // Adds the tabs, groups and controls of `items` in order. `action` yields the
  // action of a button, `widget` makes the control of a widget row; an item
  // for which either yields null is left out.
  void AddItems(const RibbonItem* items, int count, const std::function<QAction*(const char* name)>& action,
                const std::function<QWidget*(const char* name)>& widget);

  // Asked before the active tab changes; false refuses the change.
  using TabChanging = std::function<bool(int newTab)>;
  void SetTabChanging(TabChanging hook) { tabChanging_ = std::move(hook); }
  int ActiveTab() const { return active_; }
  // Changes the active tab when the owner agrees; false when refused or out of
  // range. Selecting the active tab asks nothing and changes nothing.
  bool SetActiveTab(int tab);

  QMenu* ApplicationMenu() const { return menu_; }
  void AddMenuAction(QAction* action);
  void AddMenuSeparator();
  // Recent items of the application menu, below its commands.
  void ClearRecentItems();
  // Puts the item at the top, dropping an older item with the same caption.
  void AddRecentItem(const QString& path);
  QStringList RecentItems() const;

signals:
  void activeTabChanged(int tab);
  void recentItemChosen(const QString& path);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SyncTabButtons();
  // Takes the application's palette (at start and on every theme change).
  void ApplyPalette();

  QLabel* caption_;
  QToolButton* menuButton_;
  QMenu* menu_;
  QAction* recentHeader_;
  QLabel* recentHeaderLabel_ = nullptr;
  QList<QAction*> recent_;
  QHBoxLayout* tabRow_;
  QList<QToolButton*> tabButtons_;
  QStackedWidget* pages_;
  QList<QList<RibbonGroup*>> groups_;
  int active_ = -1;
  TabChanging tabChanging_;
};
