// The About panel: the version text, the developers and the maker, with two
// links that the desktop opens in the web browser; below it the update check
// at close: which server it asks, and the user's switch to turn it off. The
// inner panel stays centred as the panel is resized. GUI thread only.
#pragma once

#include <functional>

#include "views/base/PanelForm.h"

class QCheckBox;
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
  QCheckBox* UpdateCheckBox() const { return updateCheck_; }
  QLabel* UpdateServerLabel() const { return updateServer_; }

  // Shows the user's choice about the update check; `changed` receives a new
  // one made on the panel. The switch is disabled in a build without the check.
  void ShowUpdateCheck(bool userOn, std::function<void(bool on)> changed);

private:
  QWidget* display_;
  QLabel* version_;
  QCheckBox* updateCheck_;
  QLabel* updateServer_;
  std::function<void(bool)> updateChanged_;
};
