#include "views/base/PanelForm.h"

#include <QVBoxLayout>

PanelForm::PanelForm(const QString& formName, QWidget* parent) : QWidget(parent) {
  setObjectName(formName);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  SetContainerPanel(new QWidget(this));
}

void PanelForm::SetContainerPanel(QWidget* panel) {
  if (panel_ != nullptr && panel_ != panel) {
    layout()->removeWidget(panel_);
    delete panel_;
  }
  panel_ = panel;
  panel_->setObjectName(QStringLiteral("ContainerPanel"));
  TakeBack(panel_);
}

void PanelForm::TakeBack(QWidget* panel) {
  if (panel == nullptr) return;
  panel->setParent(this);
  layout()->addWidget(panel);
}
