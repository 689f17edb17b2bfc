#include "device/threads/ThreadManager.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <vector>

// What a running thread and its record share. The thread keeps its own reference,
// so an abandoned thread never touches a deleted record.
struct MThreadState {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool gateOpen = true;
  bool finished = false;
  bool abandoned = false;
  std::uint32_t exitCode = 0;
  std::uint32_t threadId = 0;
  std::atomic<bool> stopRequested{false};

  void OpenGate() {
    std::lock_guard<std::mutex> lock(mutex);
    gateOpen = true;
    changed.notify_all();
  }
};

namespace {

std::atomic<ThreadHandle> gNextHandle{1};
thread_local MThreadState* tCurrent = nullptr;

void RunThread(std::shared_ptr<MThreadState> state, ThreadRoutine routine, void* userData) {
  tCurrent = state.get();
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->threadId = static_cast<std::uint32_t>(gettid());
    state->started = true;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->gateOpen; });
  }
  // A thread asked to stop before it was let run never enters its routine.
  std::uint32_t result = MThread::kTerminatedExitCode;
  if (!state->stopRequested.load()) result = routine(userData);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->abandoned) state->exitCode = result;
    state->finished = true;
    state->changed.notify_all();
  }
  tCurrent = nullptr;
}

// The keyed locks the calling thread holds, with its entry count on each. They
// keep their sections alive, and a thread that ends holding one leaves it, so a
// lock never stays taken by a thread that no longer exists.
struct HeldLock {
  const ThreadManager* owner;
  const void* key;
  std::shared_ptr<std::recursive_mutex> section;
  int depth;
};

struct HeldLocks {
  std::vector<HeldLock> items;
  ~HeldLocks() {
    for (HeldLock& held : items)
      for (; held.depth > 0; --held.depth) held.section->unlock();
  }
};

thread_local HeldLocks tHeld;

void NoteEntered(const ThreadManager* owner, const void* key,
                 const std::shared_ptr<std::recursive_mutex>& section) {
  for (HeldLock& held : tHeld.items) {
    if (held.section == section) {
      ++held.depth;
      return;
    }
  }
  tHeld.items.push_back(HeldLock{owner, key, section, 1});
}

}  // namespace

MThread::~MThread() {
  // Records leave through ReapFinished or StopAll, which join or detach; this
  // only guards against a record dropped some other way.
  if (thread_.joinable()) {
    state_->stopRequested = true;
    state_->OpenGate();
    thread_.detach();
  }
}

std::uint32_t MThread::ThreadId() const {
  if (!state_) return 0;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->threadId;
}

bool MThread::Finished() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->finished;
}

std::uint32_t MThread::ExitCode() const {
  if (!state_) return 0;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->exitCode;
}

bool MThread::StopRequested() const { return state_ && state_->stopRequested.load(); }

CriticalVar::CriticalVar(const void* k) : key(k), section(std::make_shared<std::recursive_mutex>()) {}

ThreadManager::~ThreadManager() {
  StopAll();
  ClearLocks();
}

ThreadHandle ThreadManager::StartThread(void* userData, ThreadRoutine routine, bool createSuspended) {
  if (routine == nullptr) return 0;
  ReapFinished();

  auto state = std::make_shared<MThreadState>();
  state->gateOpen = !createSuspended;
  ThreadHandle handle = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(threadsGuard_);
    MThread* record = new MThread();
    record->userData_ = userData;
    record->routine_ = routine;
    record->suspended_ = createSuspended;
    record->state_ = state;
    const int index = threads_.Add(record);
    if (index < 0) return 0;
    try {
      record->thread_ = std::thread(RunThread, state, routine, userData);
    } catch (...) {
      threads_.Delete(index);
      return 0;
    }
    handle = gNextHandle.fetch_add(1);
    record->handle_ = handle;
  }
  // The system id is known once the thread runs; callers may read it at once.
  std::unique_lock<std::mutex> lock(state->mutex);
  state->changed.wait(lock, [&] { return state->started; });
  return handle;
}

bool ThreadManager::Resume(ThreadHandle handle) {
  std::shared_ptr<MThreadState> state;
  {
    std::lock_guard<std::recursive_mutex> guard(threadsGuard_);
    MThread* record = FindThread(handle);
    if (record == nullptr) return false;
    state = record->state_;
  }
  state->OpenGate();
  return true;
}

void ThreadManager::ReapFinished() {
  std::lock_guard<std::recursive_mutex> guard(threadsGuard_);
  for (int i = 0; i < threads_.Count(); ++i) {
    MThread* record = threads_[i];
    if (record->handle_ != 0 && record->Finished()) {
      // The routine has returned; the join only waits for the thread's exit.
      if (record->thread_.joinable()) record->thread_.join();
      record->handle_ = 0;
    }
  }
  for (int i = threads_.Count() - 1; i >= 0; --i)
    if (threads_[i]->handle_ == 0) threads_.Delete(i);
}

MThread* ThreadManager::FindThread(ThreadHandle handle) {
  if (handle == 0) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(threadsGuard_);
  for (int i = 0; i < threads_.Count(); ++i)
    if (threads_[i]->handle_ == handle) return threads_[i];
  return nullptr;
}

int ThreadManager::ThreadCount() {
  std::lock_guard<std::recursive_mutex> guard(threadsGuard_);
  return threads_.Count();
}

int ThreadManager::StopAll(std::vector<std::uint32_t>* exitCodes) {
  // Take the records out first, so that no guard is held while waiting.
  ObjectFactoryT<MThread> taken;
  {
    std::lock_guard<std::recursive_mutex> guard(threadsGuard_);
    taken = std::move(threads_);
  }
  for (int i = 0; i < taken.Count(); ++i) {
    taken[i]->state_->stopRequested = true;
    taken[i]->state_->OpenGate();
  }
  int abandoned = 0;
  for (int i = 0; i < taken.Count(); ++i) {
    MThread* record = taken[i];
    if (record->handle_ == 0 || !record->thread_.joinable()) continue;
    MThreadState& state = *record->state_;
    bool ended = false;
    if (record->thread_.get_id() != std::this_thread::get_id()) {
      std::unique_lock<std::mutex> lock(state.mutex);
      ended = state.changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return state.finished; });
      if (!ended) {
        state.abandoned = true;
        state.exitCode = MThread::kTerminatedExitCode;
      }
    }
    if (ended) {
      record->thread_.join();
    } else {
      record->thread_.detach();
      ++abandoned;
    }
    record->handle_ = 0;
    if (exitCodes != nullptr) exitCodes->push_back(record->ExitCode());
  }
  taken.Clear();
  return abandoned;
}

bool ThreadManager::StopRequested() { return tCurrent != nullptr && tCurrent->stopRequested.load(); }

std::shared_ptr<std::recursive_mutex> ThreadManager::FindOrCreateLock(const void* key) {
  std::lock_guard<std::recursive_mutex> guard(locksGuard_);
  for (int i = 0; i < locks_.Count(); ++i) {
    if (locks_[i]->key != key) continue;
    // Busy keys drift to the front, the scan being linear.
    if (i > 0) {
      locks_.Swap(i, i - 1);
      --i;
    }
    return locks_[i]->section;
  }
  CriticalVar* created = new CriticalVar(key);
  std::shared_ptr<std::recursive_mutex> section = created->section;
  if (locks_.Add(created) < 0) return nullptr;
  return section;
}

void ThreadManager::Lock(const void* key) {
  if (key == nullptr) return;
  // The section is entered after locksGuard is left: a holder needs that guard.
  std::shared_ptr<std::recursive_mutex> section = FindOrCreateLock(key);
  if (!section) return;
  section->lock();
  NoteEntered(this, key, section);
}

bool ThreadManager::TryLock(const void* key) {
  if (key == nullptr) return false;
  std::shared_ptr<std::recursive_mutex> section = FindOrCreateLock(key);
  if (!section || !section->try_lock()) return false;
  NoteEntered(this, key, section);
  return true;
}

void ThreadManager::Unlock(const void* key) {
  if (key == nullptr) return;
  std::vector<HeldLock>& items = tHeld.items;
  for (size_t i = items.size(); i-- > 0;) {
    HeldLock& held = items[i];
    if (held.owner != this || held.key != key) continue;
    held.section->unlock();
    if (--held.depth == 0) items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void ThreadManager::ClearLocks() {
  std::lock_guard<std::recursive_mutex> guard(locksGuard_);
  locks_.Clear();
}

int ThreadManager::LockCount() {
  std::lock_guard<std::recursive_mutex> guard(locksGuard_);
  return locks_.Count();
}
