// The settings file: Ini.bin in the per-user data folder
// "<application data>/Quorin.Kavenor/": the recent list and whether the
// update check at close may ask the server ("UpdateCheck", absent: yes), and
// the main window's last place ("MainWindow").
// When the folder cannot be made the path stays empty and nothing is loaded or
// saved. GUI-free; one thread at a time.
#pragma once

#include "core/MAssocStrings.h"
#include "core/MString.h"

// A window's place on the desktop: its client area and whether maximised.
struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
  bool maximized = false;
};

class AppSettings {
public:
  AppSettings() = default;
  AppSettings(const AppSettings&) = delete;
  AppSettings& operator=(const AppSettings&) = delete;

  // Makes the data folder, removes the temporaries that killed runs left in it
  // (RemoveStaleTemporaries) and loads the store from Ini.bin. True only when
  // the file was loaded; a missing or damaged file leaves the store empty.
  bool Open();
  // Saves the store when the path is known; false otherwise or on failure (the
  // previous file then stays whole).
  bool Save() const;

  MAssocStrings& Store() { return store_; }
  // The user's choice about the update check at close; on until turned off.
  bool UpdateCheckOn() const;
  void SetUpdateCheckOn(bool on);
  // The main window's place as last saved: "x y width height maximised"
  // (maximised 0 or 1). False, `place` untouched, when absent or not such a
  // text (a size below 1 or above 100,000 pixels).
  bool MainWindowPlace(WindowPlace* place) const;
  void SetMainWindowPlace(const WindowPlace& place);
  // "Ini.bin" in the per-user data folder, empty when the folder could not be made.
  const MString& Path() const { return path_; }

private:
  MAssocStrings store_;
  MString path_;
};
