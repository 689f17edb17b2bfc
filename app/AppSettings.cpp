#include "app/AppSettings.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "core/AtomicFile.h"
#include "core/SysUtils.h"

namespace {

const char16_t kUpdateCheckKey[] = u"UpdateCheck";
const char16_t kMainWindowKey[] = u"MainWindow";
constexpr int kLargestWindow = 100000;

}  // namespace

bool AppSettings::UpdateCheckOn() const {
  const MString key(kUpdateCheckKey);
  if (!store_.Has(key, 0)) return true;
  return const_cast<MAssocStrings&>(store_).Get(key, 0) != MString(u"0");
}

void AppSettings::SetUpdateCheckOn(bool on) { store_.Get(MString(kUpdateCheckKey), 0) = MString(on ? u"1" : u"0"); }

bool AppSettings::MainWindowPlace(WindowPlace* place) const {
  const MString key(kMainWindowKey);
  if (place == nullptr || !store_.Has(key, 0)) return false;
  const std::string text = const_cast<MAssocStrings&>(store_).Get(key, 0).Utf8();
  std::istringstream in(text);
  long long v[5];
  for (long long& n : v)
    if (!(in >> n)) return false;  // an overflowing number fails too
  std::string tail;
  if (in >> tail) return false;
  for (int i = 0; i < 2; ++i)
    if (v[i] < -kLargestWindow || v[i] > kLargestWindow) return false;
  for (int i = 2; i < 4; ++i)
    if (v[i] < 1 || v[i] > kLargestWindow) return false;
  if (v[4] != 0 && v[4] != 1) return false;
  place->x = static_cast<int>(v[0]);
  place->y = static_cast<int>(v[1]);
  place->width = static_cast<int>(v[2]);
  place->height = static_cast<int>(v[3]);
  place->maximized = v[4] == 1;
  return true;
}

void AppSettings::SetMainWindowPlace(const WindowPlace& place) {
  char text[96];
  std::snprintf(text, sizeof text, "%d %d %d %d %d", place.x, place.y, place.width, place.height,
                place.maximized ? 1 : 0);
  store_.Get(MString(kMainWindowKey), 0) = MString::FromUtf8(text);
}

bool AppSettings::Open() {
  path_ = MString();
  // Without the application-data folder the per-user folder would land at the
  // file system's root.
  const MString appData = SpecialFolder(kFolderAppData);
  if (appData.IsEmpty()) return false;
  const MString folder = appData + MString(u"/Quorin.Kavenor/");
  if (!CreateFolderPath(folder)) return false;
  path_ = folder + MString(u"Ini.bin");
  // What a killed run of the program was writing here (the settings, the
  // user's database) is of no use now.
  RemoveStaleTemporaries(folder);
  return store_.LoadFromFile(path_);
}

bool AppSettings::Save() const {
  if (path_.IsEmpty()) return false;
  return store_.SaveToFile(path_);
}
