#include "core/MAssocStrings.h"

#include <utility>

#include "core/AtomicFile.h"
#include "core/SysUtils.h"
#include "storage/stream/MStream.h"


MAssocStrings::StrStr* MAssocStrings::FindEntry(const MString& key, int32_t index) const {
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    StrStr* e = entries_[i];
    if (e->index == index && e->key.Equals(key)) return e;
  }
  return nullptr;
}

MString& MAssocStrings::Get(const MString& key) {
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    StrStr* e = entries_[i];
    if (e->key.Equals(key)) return e->value;
  }
  return Get(key, 0);
}

MString& MAssocStrings::Get(const MString& key, int32_t index) {
  if (StrStr* e = FindEntry(key, index)) return e->value;
  auto* e = new StrStr;
  e->key = key;
  e->index = index;
  entries_.Add(e);  // out of memory is not handled anywhere in the program
  return e->value;
}

bool MAssocStrings::Has(const MString& key, int32_t index) const { return FindEntry(key, index) != nullptr; }

void MAssocStrings::Remove(const MString& key, int32_t index) {
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    StrStr* e = entries_[i];
    if (e->index == index && e->key.Equals(key)) {
      int32_t last = entries_.Count() - 1;
      entries_.Swap(i, last);
      entries_.Delete(last);
      return;
    }
  }
}

bool MAssocStrings::FindValue(const MString& value, MString* outKey, int32_t* outIndex) const {
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    const StrStr* e = entries_[i];
    if (e->value.Equals(value)) {
      if (outKey != nullptr) *outKey = e->key;
      if (outIndex != nullptr) *outIndex = e->index;
      return true;
    }
  }
  return false;
}

bool MAssocStrings::Write(MBaseStream& stream) const {
  if (!WriteInt32(stream, entries_.Count())) return false;
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    const StrStr* e = entries_[i];
    if (!WriteInt32(stream, e->index) || !e->key.Write(stream) || !e->value.Write(stream)) return false;
  }
  return true;
}

bool MAssocStrings::Read(MBaseStream& stream) {
  int32_t count = 0;
  if (!ReadInt32(stream, &count) || count < 0 || count > kMaxEntries) return false;
  // Fresh entries, so that whatever a failed read leaves behind is empty rather
  // than stale text from before.
  entries_.Clear();
  if (!entries_.Resize(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    StrStr* e = entries_[i];
    int32_t index = 0;
    if (!ReadInt32(stream, &index)) return false;
    e->index = index;
    if (!e->key.Read(stream) || !e->value.Read(stream)) return false;
  }
  return true;
}

bool MAssocStrings::SaveToFile(const MString& path) const {
  if (path.IsEmpty()) return false;
  MStream memory;
  if (!Write(memory)) return false;
  // Written beside the old file and renamed over it: a crash during the save
  // keeps the previous settings instead of an empty file.
  return ReplaceFile(path, [&memory](int fd) { return memory.SaveImage(fd, true); });
}

bool MAssocStrings::LoadFromFile(const MString& path) {
  if (path.IsEmpty()) return false;
  int fd = OpenFileRead(path);
  if (fd < 0) return false;
  MStream memory;
  bool ok = memory.LoadImage(fd, true);
  CloseFile(fd);
  if (!ok || memory.Seek(0) != 0) return false;
  // Read into a fresh store: a form cut off part-way would otherwise leave
  // half the entries, which a later save would write over the file.
  MAssocStrings loaded;
  if (!loaded.Read(memory)) return false;
  entries_ = std::move(loaded.entries_);
  return true;
}
