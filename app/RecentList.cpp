#include "app/RecentList.h"

#include <algorithm>

#include "core/SysUtils.h"

namespace {

const char16_t kCountKey[] = u"RecentCount";
const char16_t kFileKey[] = u"RecentFile";

// The first value stored under `key`, whatever its index.
const MString* FindKey(const MAssocStrings& store, const MString& key) {
  for (int32_t i = 0; i < store.Count(); ++i) {
    const MAssocStrings::StrStr* e = store.Entry(i);
    if (e != nullptr && e->key == key) return &e->value;
  }
  return nullptr;
}

}  // namespace

RecentList::RecentList(MAssocStrings& settings, PathCheck exists)
    : settings_(settings), exists_(std::move(exists)) {
  if (!exists_) exists_ = [](const MString& path) { return PathExists(path); };
}

int RecentList::Count() const {
  const MString* text = FindKey(settings_, MString(kCountKey));
  if (text == nullptr) return 0;
  return std::clamp(text->ToInt(), 0, kMaxCount);
}

void RecentList::SetCount(int count) { settings_.Get(MString(kCountKey)) = MString::FromInt64(count); }

MString RecentList::Take(int index) const {
  const MString key(kFileKey);
  if (!settings_.Has(key, index)) return MString();
  return const_cast<MAssocStrings&>(settings_).Get(key, index);
}

MString RecentList::Path(int index) const { return Take(index); }

// Only the entries inside the count are the list; copies beyond it are left
// over from shifting and do not make a path "listed".
bool RecentList::Listed(const MString& path, int count) const {
  const MString key(kFileKey);
  for (int i = 0; i < count; ++i) {
    if (settings_.Has(key, i) && Take(i) == path) return true;
  }
  return false;
}

std::vector<MString> RecentList::Update(const MString& path) {
  const MString key(kFileKey);
  int count = Count();
  if (!path.IsEmpty() && !Listed(path, count)) {
    for (int i = count; i >= 1; --i) {
      const MString previous = settings_.Get(key, i - 1);
      settings_.Get(key, i) = previous;
    }
    settings_.Get(key, 0) = path;
    count = std::min(count + 1, kMaxCount);
    SetCount(count);
  }

  // The menu puts every added item at the top and drops an older one with the
  // same caption; walking from the oldest leaves index 0 on top.
  std::vector<MString> items;
  auto addItem = [&items](const MString& item) {
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    items.insert(items.begin(), item);
  };
  int i = count - 1;
  while (i >= 0) {
    if (i >= count) {  // the entry just dropped was the last one
      --i;
      continue;
    }
    if (!settings_.Has(key, i)) {
      --i;
      continue;
    }
    const MString entry = Take(i);
    if (!exists_(entry)) {
      for (int j = i; j <= count - 1; ++j) {
        if (settings_.Has(key, j + 1)) {
          const MString next = Take(j + 1);
          settings_.Get(key, j) = next;
        }
      }
      --count;
      SetCount(count);
      continue;  // index i now holds the next entry
    }
    addItem(entry);
    --i;
  }
  return items;
}
