// The one way the program replaces a whole file (exports, the diagnosis
// database, the settings, reports): the new contents go into a temporary file
// beside the target, named ".<name>.kavenor-tmp-<pid>-<random>", which is
// forced to the disk, renamed over the target, and the folder synced. The
// target is therefore either the old file or the whole new one; a failure at
// any step removes the temporary and leaves the target as it was. Temporaries
// that a killed run left are recognised by that name and removed by a later
// run (RemoveStaleTemporaries).
//
// One object per write, used by one thread; it owns its descriptor and its
// temporary. Failures are false results with the reason in a Failure
// (core/Failure.h: the system's words for the errno); the failed step is kept
// besides, for the tests of each step.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/Failure.h"
#include "core/MString.h"

class MAtomicFile {
 public:
  enum class Step { kNone, kCreate, kWrite, kSync, kRename };

  MAtomicFile() = default;
  ~MAtomicFile() { Discard(); }
  MAtomicFile(const MAtomicFile&) = delete;
  MAtomicFile& operator=(const MAtomicFile&) = delete;

  // Makes the temporary beside `target`, held exclusively, with the target's
  // permissions when it exists. First removes the stale temporaries of that
  // folder. False (step kCreate) when the temporary cannot be made, or while
  // the target is held open by a writer or a reader (CreateFileNew,
  // OpenFileRead): a record being recorded, or the record an export reads, is
  // never replaced.
  bool Open(const MString& target, Failure* why = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  // The temporary's descriptor, -1 when not open. Its file position is the
  // writer's; the object closes it.
  int Descriptor() const { return fd_; }
  // The temporary's name as the file system has it, for writers that open the
  // file by name themselves.
  const std::string& TemporaryName() const { return temporary_; }

  // Writes all n bytes at the descriptor's position; false (step kWrite) on
  // the first failure, and every later write and the commit then fail too.
  bool Write(const void* data, size_t n);
  // A writer that wrote by other means reports its failure here, so that the
  // commit refuses and the step and errno say why.
  void MarkFailed(int error);

  // Syncs and closes the temporary and renames it over the target, then syncs
  // the folder. False when any step up to the rename fails or a write failed
  // before: the temporary is then removed and the target untouched. Once the
  // rename is done the new file is in place, whether or not the folder sync
  // succeeds.
  bool Commit(Failure* why = nullptr);
  // Removes the temporary of an uncommitted write; nothing once committed.
  void Discard();

  Step FailedStep() const { return step_; }
  int Error() const { return error_; }

 private:
  void Fail(Step step, int error);
  // Fills *why from the step's errno and returns false.
  bool Explain(Failure* why) const;

  int fd_ = -1;
  std::string target_;
  std::string temporary_;
  Step step_ = Step::kNone;
  int error_ = 0;
};

// Replaces the file at `path` as a whole: `write` fills the temporary through
// its descriptor, then the commit above. False (old file untouched, *why
// filled) when the temporary cannot be made, `write` returns false, or a step
// fails.
bool ReplaceFile(const MString& path, const std::function<bool(int fd)>& write, Failure* why = nullptr);

// Whether `name` (a bare file name) is the name of a temporary of MAtomicFile;
// its owner's process id goes to *pid.
bool IsAtomicTemporaryName(const std::string& name, long* pid);

// Removes the temporaries in `folder` ("" is the current folder) that killed
// runs left: those whose owner process is gone and that nobody holds, and the
// ones that earlier versions left of the settings and the user's database
// ("Ini.bin.XXXXXX", "User.ddb.XXXXXX") that nobody holds. The number removed.
int RemoveStaleTemporaries(const MString& folder);

// The system calls of the commit, replaceable by tests to fail a step on
// purpose. Null puts the system's own back. Not thread-safe: set it before
// the writes under test start.
struct MAtomicFileCalls {
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
void SetAtomicFileCalls(const MAtomicFileCalls* calls);
