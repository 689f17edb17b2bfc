// The recent-records list kept in the settings store: "RecentCount" (0 ... 13)
// and "RecentFile" under the indexes 0 ... 12, index 0 the newest. A listed
// path keeps its place when it is added again; files that no longer exist are
// dropped whenever the list is refreshed. GUI-free; the main window shows the
// items and saves the settings afterwards. One thread at a time.
#pragma once

#include <functional>
#include <vector>

#include "core/MAssocStrings.h"
#include "core/MString.h"

class RecentList {
public:
  static constexpr int kMaxCount = 13;
  using PathCheck = std::function<bool(const MString& path)>;

  // The store must outlive the list; a null check means PathExists.
  explicit RecentList(MAssocStrings& settings, PathCheck exists = nullptr);

  // Adds `path` at the front unless it is empty or already listed, drops the
  // entries whose files are gone, and yields the paths in menu order (newest
  // first, each once).
  std::vector<MString> Update(const MString& path);

  // "RecentCount" as stored, limited to 0 ... 13 (a damaged file may say
  // anything).
  int Count() const;
  // "RecentFile" i, empty when absent.
  MString Path(int index) const;

private:
  void SetCount(int count);
  bool Listed(const MString& path, int count) const;
  MString Take(int index) const;

  MAssocStrings& settings_;
  PathCheck exists_;
};
