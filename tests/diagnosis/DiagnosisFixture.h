// Small databases for the diagnosis tests: entries built in code, written as
// the program writes them, into a temporary folder of the test's own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/MString.h"
#include "core/MVariant.h"
#include "diagnosis/DiagnoseManager.h"
#include "storage/stream/MStream.h"
#include "support/TempDir.h"

namespace diagtest {

inline MString M(const std::string& utf8) { return MString::FromUtf8(utf8); }

struct Limit {
  std::string feature;
  MVariant min;  // empty: no lower limit
  MVariant max;
};

struct Entry {
  int32_t id;
  std::string name;
  std::string description;
  std::vector<Limit> limits;
};

inline void FillLimits(const std::vector<Limit>& limits, MVarArray& tree) {
  tree.Clear();
  for (const Limit& l : limits) {
    MVarArray* feature = tree.Child(MVariant(M(l.feature)));
    if (!l.min.IsEmpty()) feature->Child(MVariant(u"Min"))->Value() = l.min;
    if (!l.max.IsEmpty()) feature->Child(MVariant(u"Max"))->Value() = l.max;
  }
}

inline void Add(DiagnoseManager& manager, const Entry& e) {
  MVarArray limits;
  FillLimits(e.limits, limits);
  manager.CreateEntry(e.id);
  ASSERT_TRUE(manager.UpdateEntry(e.id, M(e.name), M(e.description), limits));
}

class TempFolder : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  MString Shared() const { return M(Path("Diagnose.ddb")); }
  MString User() const { return M(Path("user/User.ddb")); }

  // Writes a database file holding `entries` through the manager's own save.
  void WriteDatabase(const MString& path, const std::vector<Entry>& entries) {
    DiagnoseManager writer{MString(), MString()};
    for (const Entry& e : entries) Add(writer, e);
    std::filesystem::create_directories(std::filesystem::path(path.Utf8()).parent_path());
    ASSERT_TRUE(writer.SaveFile(path));
  }
  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  static std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    uint8_t buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    ::close(fd);
    return bytes;
  }

  recfixture::TempDir dir_;
};

// Names of the entries in database order.
inline std::vector<std::string> Names(const DiagnoseManager& manager) {
  std::vector<std::string> names;
  const MVarArray& db = manager.Diagnoses();
  for (int32_t i = 0; i < db.Count(); ++i) {
    const MVarArray* entry = db.At(i);
    const int32_t n = entry->IndexOf(MVariant(u"Name"));
    names.push_back(n < 0 ? "" : entry->At(n)->Value().ToString().Utf8());
  }
  return names;
}

}  // namespace diagtest
