#include "cli/CommandInputs.h"

#include <cstdio>

#include "core/SysUtils.h"
#include "diagnosis/DiagnoseManager.h"
#include "storage/PGFiles.h"

namespace kavenor::cli {

bool OpenRecord(PGFiles& record, const std::string& file, const char* command) {
  const MString path = MString::FromUtf8(file);
  if (PathExists(path) && record.Open(path)) return true;
  std::fprintf(stderr, "kavenor-cli %s: cannot open %s\n", command, file.c_str());
  return false;
}

bool MergeDatabases(DiagnoseManager& manager, const std::vector<std::string>& files, const char* command) {
  if (files.empty()) {
    manager.MergeFile(DefaultSharedDatabasePath());
    manager.MergeFile(DefaultUserDatabasePath());
  }
  for (const std::string& file : files) {
    if (!manager.MergeFile(MString::FromUtf8(file))) {
      std::fprintf(stderr, "kavenor-cli %s: cannot read the database %s\n", command, file.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace kavenor::cli
