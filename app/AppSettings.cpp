#include "app/AppSettings.h"

#include "core/AtomicFile.h"
#include "core/SysUtils.h"

namespace {

const char16_t kUpdateCheckKey[] = u"UpdateCheck";

}  // namespace

bool AppSettings::UpdateCheckOn() const {
  const MString key(kUpdateCheckKey);
  if (!store_.Has(key, 0)) return true;
  return const_cast<MAssocStrings&>(store_).Get(key, 0) != MString(u"0");
}

void AppSettings::SetUpdateCheckOn(bool on) { store_.Get(MString(kUpdateCheckKey), 0) = MString(on ? u"1" : u"0"); }

bool AppSettings::Open() {
  folder_ = MString();
  path_ = MString();
  // Without the application-data folder the per-user folder would land at the
  // file system's root.
  const MString appData = SpecialFolder(kFolderAppData);
  if (appData.IsEmpty()) return false;
  const MString folder = appData + MString(u"/Quorin.Kavenor/");
  if (!CreateFolderPath(folder)) return false;
  folder_ = folder;
  path_ = folder + MString(u"Ini.bin");
  // What a killed run of the program was writing here (the settings, the
  // user's database) is of no use now.
  RemoveStaleTemporaries(folder_);
  return store_.LoadFromFile(path_);
}

bool AppSettings::Save() const {
  if (path_.IsEmpty()) return false;
  return store_.SaveToFile(path_);
}
