// Arbitrary bytes as the settings file Ini.bin, read the way the program reads
// it at start: the stored image, the keyed store, then the update choice, the
// main window's place and the recent list. A file that does not load leaves
// the store empty; a loaded one yields a place within bounds and a recent list
// of at most 13 distinct paths, and saving it writes a file that loads again
// with the same entries.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/RecentList.h"
#include "fuzz/FuzzSupport.h"

using fuzzsupport::Check;

namespace {

// In memory when the system offers a folder for it: every input is stored and
// every loaded one saved (with its sync) once more.
const std::string& ScratchPath() {
  static const std::string path = [] {
    if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 0);
    return fuzzsupport::MakeScratchFile("settings-fuzz");
  }();
  return path;
}

const std::string& SavedPath() {
  static const std::string path = (ScratchPath(), fuzzsupport::MakeScratchFile("settings-saved"));
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath();
  if (!fuzzsupport::Store(path, data, size)) return 0;
  AppSettings settings;
  if (!settings.Store().LoadFromFile(MString::FromUtf8(path))) {
    Check(settings.Store().Count() == 0);  // nothing half-read is taken for the settings
    return 0;
  }
  (void)settings.UpdateCheckOn();
  WindowPlace place{-7, -7, -7, -7, true};
  if (settings.MainWindowPlace(&place)) {
    Check(place.x >= -100000 && place.x <= 100000 && place.y >= -100000 && place.y <= 100000);
    Check(place.width >= 1 && place.width <= 100000 && place.height >= 1 && place.height <= 100000);
  } else {
    Check(place.x == -7 && place.y == -7 && place.width == -7 && place.height == -7 && place.maximized);
  }

  // Every other stored path "exists", so that the list both keeps and drops.
  RecentList recent(settings.Store(), [](const MString& p) { return p.Length() % 2 == 0; });
  Check(recent.Count() >= 0 && recent.Count() <= RecentList::kMaxCount);
  for (const MString& added : {MString(u"/r/new.pwv"), MString()}) {
    const std::vector<MString> items = recent.Update(added);
    Check(items.size() <= static_cast<size_t>(RecentList::kMaxCount));
    std::set<std::string> distinct;
    for (const MString& item : items) Check(distinct.insert(item.Utf8()).second && item.Length() % 2 == 0);
    Check(recent.Count() >= 0 && recent.Count() <= RecentList::kMaxCount);
  }
  settings.SetMainWindowPlace(WindowPlace{10, 20, 800, 600, false});
  settings.SetUpdateCheckOn(false);

  const MString saved = MString::FromUtf8(SavedPath());
  Check(settings.Store().SaveToFile(saved));
  MAssocStrings again;
  Check(again.LoadFromFile(saved) && again.Count() == settings.Store().Count());
  for (int32_t i = 0; i < again.Count(); ++i) {
    const MAssocStrings::StrStr* a = settings.Store().Entry(i);
    const MAssocStrings::StrStr* b = again.Entry(i);
    Check(a->index == b->index && a->key == b->key && a->value == b->value);
  }
  WindowPlace back;
  AppSettings reread;
  Check(reread.Store().LoadFromFile(saved) && reread.MainWindowPlace(&back) && back.width == 800 &&
        !reread.UpdateCheckOn());
  return 0;
}
