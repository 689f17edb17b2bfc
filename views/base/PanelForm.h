// A secondary window of the application: all of its content sits in one panel
// named ContainerPanel, which the main window borrows to show it (ShowPanel).
// The window itself is never shown. GUI thread only.
#pragma once

#include <QWidget>

class PanelForm : public QWidget {
  Q_OBJECT

public:
  // `formName` becomes the window's object name.
  explicit PanelForm(const QString& formName, QWidget* parent = nullptr);

  QWidget* ContainerPanel() const { return panel_; }
  // Puts a panel back into this window (the main window calls it when the
  // panel is no longer shown).
  void TakeBack(QWidget* panel);

protected:
  // For windows whose panel is a class of its own; call it from the constructor.
  void SetContainerPanel(QWidget* panel);

private:
  QWidget* panel_ = nullptr;
};
