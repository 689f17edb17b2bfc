// The About panel: the version text, the developers and the maker, with two
// links that the desktop opens in the web browser. The inner panel stays
// centred as the panel is resized. GUI thread only.
#pragma once

#include "views/PanelForm.h"

class QLabel;

// Our own details for the panel.
struct AboutDetails {
  static const char16_t kDevelopers[];
  static const char kDeveloperAddress[];
  static const char16_t* const kOrganisation[4];
  static const char kMakerAddress[];
};

class TAboutForm : public PanelForm {
  Q_OBJECT

public:
  static constexpr int kPanelWidth = 535;
  static constexpr int kPanelHeight = 382;
  static constexpr int kInnerWidth = 385;
  static constexpr int kInnerHeight = 257;

  explicit TAboutForm(QWidget* parent = nullptr);

  QWidget* DisplayPanel() const { return display_; }
  QLabel* AppVerLabel() const { return version_; }

private:
  QWidget* display_;
  QLabel* version_;
};
