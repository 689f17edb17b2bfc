// MAssocStrings: an ordered store of text values under a text key and an integer
// index (settings file, record properties). Keys compare exactly, unit by unit.
// Get creates a missing entry; Remove moves the last entry into the freed place.
// No lock: one thread at a time. Failures are false results, never exceptions.
#pragma once

#include <cstdint>

#include "core/MString.h"
#include "core/ObjectFactoryT.h"

class MBaseStream;

class MAssocStrings {
 public:
  struct StrStr {
    MString key;
    MString value;
    int32_t index = 0;
  };

  // Largest entry count a binary form may declare.
  static constexpr int32_t kMaxEntries = 99999;

  MAssocStrings() = default;
  MAssocStrings(const MAssocStrings&) = delete;
  MAssocStrings& operator=(const MAssocStrings&) = delete;

  // Value of the first entry with `key`, whatever its index; appended empty with
  // index 0 when there is none. The reference lives until the store changes shape
  // (another Get that appends, Remove, Read, Clear).
  MString& Get(const MString& key);
  // Value of the first entry with `key` and `index`; appended empty when missing.
  MString& Get(const MString& key, int32_t index);
  bool Has(const MString& key, int32_t index) const;
  // Removes the first entry with `key` and `index`; the last entry takes its place.
  void Remove(const MString& key, int32_t index);
  // First entry whose value equals `value`: copies its key and index to the
  // outputs that are not null and yields true.
  bool FindValue(const MString& value, MString* outKey, int32_t* outIndex) const;
  void Clear() { entries_.Clear(); }
  int32_t Count() const { return entries_.Count(); }
  // Entry i in store order, or nullptr.
  const StrStr* Entry(int32_t i) const { return entries_.At(i); }

  // Binary form: int32 count, then per entry int32 index, key and value as MString
  // forms. Read refuses counts outside 0..99,999; on a failure part-way the entries
  // read so far stay and the rest are empty.
  bool Write(MBaseStream& stream) const;
  bool Read(MBaseStream& stream);

  // The binary form as a memory-stream image, packed when that pays. The file is
  // replaced as a whole (ReplaceFile): a failed save keeps the previous file.
  // False for an empty path or any failed step.
  bool SaveToFile(const MString& path) const;
  // Reads an image written by SaveToFile. The store keeps its contents when the
  // file cannot be opened, its image is bad or its entries cannot all be read.
  bool LoadFromFile(const MString& path);

 private:
  StrStr* FindEntry(const MString& key, int32_t index) const;

  ObjectFactoryT<StrStr> entries_;
};
