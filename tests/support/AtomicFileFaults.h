// Faults of the last steps of a whole-file write, for tests of failed saves:
// while an AtomicFileFault lives, every MAtomicFile commit fails at the sync
// (EIO) or at the rename (EACCES); the destructor puts the system's calls back.
// Writes that fail part-way are the business of FileSizeLimit. One thread;
// header-only.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/AtomicFile.h"

class AtomicFileFault {
 public:
  enum Step { kSync, kRename };
  static constexpr int kSyncError = EIO;
  static constexpr int kRenameError = EACCES;

  explicit AtomicFileFault(Step step) { SetAtomicFileCalls(step == kSync ? &kFailSync : &kFailRename); }
  ~AtomicFileFault() { SetAtomicFileCalls(nullptr); }
  AtomicFileFault(const AtomicFileFault&) = delete;
  AtomicFileFault& operator=(const AtomicFileFault&) = delete;

  // The errno the failing step leaves.
  static int ErrorOf(Step step) { return step == kSync ? kSyncError : kRenameError; }

 private:
  static int FailSync(int) {
    errno = kSyncError;
    return -1;
  }
  static int FailRename(const char*, const char*) {
    errno = kRenameError;
    return -1;
  }
  static constexpr MAtomicFileCalls kFailSync{FailSync, ::rename};
  static constexpr MAtomicFileCalls kFailRename{::fsync, FailRename};
};
