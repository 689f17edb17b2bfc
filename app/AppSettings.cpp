#include "app/AppSettings.h"

#include "core/AtomicFile.h"
#include "core/SysUtils.h"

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
