// Worker threads and locks keyed by an object address.
//
// ThreadManager owns the threads it starts (records oldest first) and the keyed
// locks (recursive; the holder may enter again). All members are thread-safe.
// Failures are return values: a handle of 0, false, or nothing done.
//
// Stopping: a thread cannot be killed safely on this platform (a thread cancelled
// at an arbitrary point may leave a lock held for ever), so StopAll asks each
// thread to stop, waits up to 100 ms for it, and abandons a thread that is still
// running: it is detached, its record gets exit code 222, it is never joined and
// simply runs on until its routine returns. Routines therefore poll
// ThreadManager::StopRequested() and return soon after it turns true, and must
// not touch their user data or the manager afterwards. Nothing the rest of the
// program needs stays locked by such a thread: the manager's own guards are never
// held by a running routine or while waiting, and keyed locks are left again by
// the thread that holds them (at the latest when it ends) and outlive
// ClearLocks while anyone waits on or holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ObjectFactoryT.h"

using ThreadRoutine = std::uint32_t (*)(void* userData);
// Never reused within a process; 0 means none.
using ThreadHandle = std::uint64_t;

struct MThreadState;

// One worker thread's record. Valid until the next StartThread, ReapFinished or
// StopAll of its manager.
class MThread {
public:
  static constexpr std::uint32_t kTerminatedExitCode = 222;

  MThread() = default;
  ~MThread();
  MThread(const MThread&) = delete;
  MThread& operator=(const MThread&) = delete;

  ThreadHandle Handle() const { return handle_; }
  void* UserData() const { return userData_; }
  ThreadRoutine Routine() const { return routine_; }
  bool Suspended() const { return suspended_; }  // created suspended
  std::uint32_t ThreadId() const;                // the system's thread id
  bool Finished() const;
  // The routine's result once finished; 222 when the thread was abandoned or
  // stopped before it ran.
  std::uint32_t ExitCode() const;
  bool StopRequested() const;

private:
  friend class ThreadManager;

  ThreadHandle handle_ = 0;
  void* userData_ = nullptr;
  ThreadRoutine routine_ = nullptr;
  bool suspended_ = false;
  std::thread thread_;
  std::shared_ptr<MThreadState> state_;
};

// One keyed lock. The section is shared with the threads that wait on or hold it.
class CriticalVar {
public:
  CriticalVar() = default;
  explicit CriticalVar(const void* key);

  const void* key = nullptr;
  std::shared_ptr<std::recursive_mutex> section;
};

class ThreadManager {
public:
  ThreadManager() = default;
  // Runs StopAll, then ClearLocks.
  ~ThreadManager();
  ThreadManager(const ThreadManager&) = delete;
  ThreadManager& operator=(const ThreadManager&) = delete;

  // Reaps finished threads, then runs routine(userData) on a new thread; a
  // suspended thread waits until Resume. Returns 0 when routine is null or the
  // thread cannot be created.
  ThreadHandle StartThread(void* userData, ThreadRoutine routine, bool createSuspended = false);
  // Lets a thread created suspended run; false when the handle is unknown.
  bool Resume(ThreadHandle handle);
  // Joins every finished thread and removes its record; order is kept.
  void ReapFinished();
  MThread* FindThread(ThreadHandle handle);
  int ThreadCount();
  // Asks every thread to stop (a suspended one ends without running its
  // routine), waits up to 100 ms for each and abandons those still running
  // (exit code 222); then deletes all records. Returns how many were abandoned;
  // exitCodes, when given, receives the stopped threads' exit codes, oldest first.
  int StopAll(std::vector<std::uint32_t>* exitCodes = nullptr);

  // True on a thread of any manager whose stop has been requested.
  static bool StopRequested();

  // Keyed locks; a null key is ignored (TryLock yields false). Unlock leaves the
  // calling thread's hold on the key and does nothing when it holds none.
  void Lock(const void* key);
  bool TryLock(const void* key);
  void Unlock(const void* key);
  void ClearLocks();
  int LockCount();

private:
  std::shared_ptr<std::recursive_mutex> FindOrCreateLock(const void* key);

  std::recursive_mutex locksGuard_;
  std::recursive_mutex threadsGuard_;
  ObjectFactoryT<CriticalVar> locks_;
  ObjectFactoryT<MThread> threads_;
};
