/*
 * These tests cover a manager that starts threads, reaps their records and stops them, and that
 * also hands out locks keyed by address. Routines report through a Gate, whose events let a test
 * wait for a definite point instead of sleeping. A finished thread keeps its record until another
 * start, ReapFinished or StopAll removes it. The lock tests use plain std::threads as rivals,
 * because a thread that holds a key may enter it again.
 */
#include "device/threads/ThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A one-shot signal; Set notifies while holding the mutex so that a waiter may
// destroy the event as soon as Wait returns.
class Event {
public:
  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag is tested under the mutex, so a Set that came before the Wait is not lost and a
    // spurious wake-up does not end it.
    changed_.wait(lock, [&] { return set_; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// A routine sets `entered` once it runs, and the test sets `release` to let it go on. `runs` is
// atomic because the routine counts in its own thread while the test reads it.
struct Gate {
  Event entered;
  Event release;
  std::atomic<int> runs{0};
};

// The three routines return different codes, 7, 5 and 9, so a test can tell a routine's own result
// from the code of a thread that was ended.
std::uint32_t WaitForRelease(void* data) {
  auto* gate = static_cast<Gate*>(data);
  ++gate->runs;
  gate->entered.Set();
  gate->release.Wait();
  return 7;
}

std::uint32_t ReturnAtOnce(void* data) {
  auto* gate = static_cast<Gate*>(data);
  ++gate->runs;
  gate->entered.Set();
  return 5;
}

// Ends only when the manager asks its thread to stop. StopRequested takes no argument and answers
// for the calling thread.
std::uint32_t PollForStop(void* data) {
  auto* gate = static_cast<Gate*>(data);
  gate->entered.Set();
  while (!ThreadManager::StopRequested()) std::this_thread::yield();
  return 9;
}

// A record that is gone has been reaped, which happens only after it finished.
void WaitFinished(ThreadManager& manager, ThreadHandle handle) {
  for (;;) {
    MThread* record = manager.FindThread(handle);
    if (record == nullptr || record->Finished()) return;
    std::this_thread::yield();
  }
}

TEST(ThreadManager, RunsTheRoutineWithItsDataAndKeepsTheResult) {
  ThreadManager manager;
  Gate gate;
  const ThreadHandle handle = manager.StartThread(&gate, ReturnAtOnce);
  ASSERT_NE(handle, 0u);
  MThread* record = manager.FindThread(handle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->UserData(), &gate);
  EXPECT_EQ(record->Routine(), &ReturnAtOnce);
  EXPECT_NE(record->ThreadId(), 0u);
  EXPECT_FALSE(record->Suspended());
  WaitFinished(manager, handle);
  // The code is read after WaitFinished, as before that the routine may not have returned. The
  // record is still there because no other thread has been started since.
  EXPECT_EQ(record->ExitCode(), 5u);
  EXPECT_EQ(gate.runs.load(), 1);
  EXPECT_EQ(manager.FindThread(0), nullptr);
  EXPECT_EQ(manager.StartThread(&gate, nullptr), 0u);
}

TEST(ThreadManager, SuspendedThreadRunsOnlyAfterResume) {
  ThreadManager manager;
  Gate gate;
  const ThreadHandle handle = manager.StartThread(&gate, ReturnAtOnce, /*createSuspended=*/true);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(manager.FindThread(handle)->Suspended());
  EXPECT_NE(manager.FindThread(handle)->ThreadId(), 0u);  // the thread exists, held at its gate
  EXPECT_FALSE(gate.entered.IsSet());
  EXPECT_TRUE(manager.Resume(handle));
  gate.entered.Wait();
  WaitFinished(manager, handle);
  EXPECT_EQ(gate.runs.load(), 1);
  // A handle that was never given out is refused.
  EXPECT_FALSE(manager.Resume(handle + 1000));
}

TEST(ThreadManager, StartingReapsFinishedThreadsAndKeepsTheOthers) {
  ThreadManager manager;
  Gate first, second, third, fourth;
  const ThreadHandle a = manager.StartThread(&first, WaitForRelease);
  const ThreadHandle b = manager.StartThread(&second, ReturnAtOnce);
  WaitFinished(manager, b);
  // Finishing alone does not remove a record: b still counts beside the running a.
  ASSERT_NE(manager.FindThread(b), nullptr);
  EXPECT_EQ(manager.ThreadCount(), 2);

  // This start reaps b, so the count stays at 2 with a and c.
  const ThreadHandle c = manager.StartThread(&third, WaitForRelease);
  EXPECT_EQ(manager.FindThread(b), nullptr);
  EXPECT_NE(manager.FindThread(a), nullptr);
  EXPECT_NE(manager.FindThread(c), nullptr);
  EXPECT_EQ(manager.ThreadCount(), 2);

  first.release.Set();
  third.release.Set();
  WaitFinished(manager, a);
  WaitFinished(manager, c);
  // Both earlier threads have finished by now, so this start removes both records and leaves its
  // own as the only one.
  const ThreadHandle d = manager.StartThread(&fourth, WaitForRelease);
  EXPECT_EQ(manager.ThreadCount(), 1);
  EXPECT_NE(manager.FindThread(d), nullptr);
  fourth.release.Set();
  WaitFinished(manager, d);
  manager.ReapFinished();
  EXPECT_EQ(manager.ThreadCount(), 0);
}

TEST(ThreadManager, StopAllLetsCooperatingThreadsEnd) {
  ThreadManager manager;
  Gate one, two;
  manager.StartThread(&one, PollForStop);
  manager.StartThread(&two, PollForStop);
  // Both routines must be running before StopAll. A thread stopped before its routine began would
  // not return the routine's 9.
  one.entered.Wait();
  two.entered.Wait();
  EXPECT_FALSE(ThreadManager::StopRequested());  // not a managed thread

  std::vector<std::uint32_t> codes;
  // StopAll returns how many threads it had to abandon, and fills in one exit code per thread.
  EXPECT_EQ(manager.StopAll(&codes), 0);
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{9, 9}));
  EXPECT_EQ(manager.ThreadCount(), 0);
}

TEST(ThreadManager, StopAllAbandonsAStuckThreadAfterAboutATenthOfASecond) {
  // The stuck routine uses this gate after the manager has let it go, so the
  // gate must outlive the test body until the routine reports back.
  auto gate = std::make_shared<Gate>();
  // This event and `stuck` live on the test's stack while an abandoned thread still uses them, so
  // the test must not return before the wait at its end.
  Event routineDone;
  struct Stuck {
    Gate* gate;
    Event* done;
  } stuck{gate.get(), &routineDone};
  auto routine = [](void* data) -> std::uint32_t {
    auto* s = static_cast<Stuck*>(data);
    const std::uint32_t code = WaitForRelease(s->gate);  // ignores stop requests
    s->done->Set();
    return code;
  };

  // Declared outside the block so that they can be checked after the manager has been destroyed,
  // which must work with a thread still stuck.
  std::vector<std::uint32_t> codes;
  std::chrono::steady_clock::duration took;
  {
    ThreadManager manager;
    manager.StartThread(&stuck, routine);
    gate->entered.Wait();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.StopAll(&codes), 1);
    took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(manager.ThreadCount(), 0);
  }
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{MThread::kTerminatedExitCode}));
  EXPECT_LT(took, std::chrono::seconds(2));
  // The lower bound shows that the thread was given time to stop. It lies a little under a tenth
  // of a second to allow for timer rounding, while the upper bound leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(90));

  // The abandoned thread still runs and ends on its own once unblocked.
  gate->release.Set();
  routineDone.Wait();
}

TEST(ThreadManager, StopAllEndsASuspendedThreadWithoutRunningIt) {
  ThreadManager manager;
  Gate gate;
  manager.StartThread(&gate, ReturnAtOnce, /*createSuspended=*/true);
  std::vector<std::uint32_t> codes;
  // No thread had to be abandoned, although the code is the one for a terminated thread: it left
  // its gate without running the routine, so there was no result to keep.
  EXPECT_EQ(manager.StopAll(&codes), 0);
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{MThread::kTerminatedExitCode}));
  EXPECT_EQ(gate.runs.load(), 0);
}

TEST(ThreadManager, DestroyingTheManagerStopsItsThreads) {
  // The gate is declared outside the block because the routine uses it until the manager's
  // destructor has stopped the thread.
  Gate gate;
  {
    ThreadManager manager;
    manager.StartThread(&gate, PollForStop);
    gate.entered.Wait();
  }
  SUCCEED();
}

// --- keyed locks ---

TEST(ThreadManagerLocks, NullKeyIsIgnored) {
  ThreadManager manager;
  manager.Lock(nullptr);
  EXPECT_FALSE(manager.TryLock(nullptr));
  manager.Unlock(nullptr);
  EXPECT_EQ(manager.LockCount(), 0);
}

TEST(ThreadManagerLocks, TryLockFailsAtOnceWhileAnotherThreadHoldsTheKey) {
  ThreadManager manager;
  int resource = 0;
  Event held, release;
  // The holder has to be another thread, since TryLock from the holding thread would succeed.
  std::thread holder([&] {
    manager.Lock(&resource);
    held.Set();
    release.Wait();
    manager.Unlock(&resource);
  });
  held.Wait();
  EXPECT_FALSE(manager.TryLock(&resource));
  manager.Unlock(&resource);  // not ours: does nothing
  EXPECT_FALSE(manager.TryLock(&resource));

  int other = 0;
  EXPECT_TRUE(manager.TryLock(&other));  // other keys are independent
  manager.Unlock(&other);
  // The count is of keys that have a lock, not of locks being held: `other` was released and still
  // counts.
  EXPECT_EQ(manager.LockCount(), 2);

  release.Set();
  holder.join();
  EXPECT_TRUE(manager.TryLock(&resource));
  manager.Unlock(&resource);
}

TEST(ThreadManagerLocks, LockWaitsForTheHolder) {
  ThreadManager manager;
  int resource = 0;
  std::mutex orderMutex;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.emplace_back(what);
  };
  Event held, release, waiterStarting;
  std::thread holder([&] {
    manager.Lock(&resource);
    held.Set();
    release.Wait();
    // Noted before the unlock, while the waiter notes after its lock, so the order is fixed by the
    // lock and not by chance.
    note("holder leaves");
    manager.Unlock(&resource);
  });
  held.Wait();
  std::thread waiter([&] {
    waiterStarting.Set();
    manager.Lock(&resource);
    note("waiter enters");
    manager.Unlock(&resource);
  });
  // The waiter sets this just before it calls Lock, so it may not be blocked yet. The expected
  // order holds either way.
  waiterStarting.Wait();
  release.Set();
  holder.join();
  waiter.join();
  EXPECT_EQ(order, (std::vector<std::string>{"holder leaves", "waiter enters"}));
}

TEST(ThreadManagerLocks, HolderMayEnterAgainAndMustLeaveAsOften) {
  ThreadManager manager;
  int resource = 0;
  manager.Lock(&resource);
  EXPECT_TRUE(manager.TryLock(&resource));
  // Tries the key from a fresh thread, as this one could enter again whatever the count. The join
  // makes `taken` safe to read.
  auto othersCanTake = [&] {
    bool taken = false;
    std::thread other([&] {
      taken = manager.TryLock(&resource);
      if (taken) manager.Unlock(&resource);
    });
    other.join();
    return taken;
  };
  // The key was entered twice, so after one Unlock it is still held once.
  manager.Unlock(&resource);
  EXPECT_FALSE(othersCanTake());
  manager.Unlock(&resource);
  EXPECT_TRUE(othersCanTake());
  manager.Unlock(&resource);  // one too many: ignored
  EXPECT_TRUE(othersCanTake());
}

TEST(ThreadManagerLocks, ClearLocksKeepsAHeldSectionUsable) {
  ThreadManager manager;
  int resource = 0;
  manager.Lock(&resource);
  manager.ClearLocks();
  EXPECT_EQ(manager.LockCount(), 0);
  manager.Unlock(&resource);  // the old section is still alive and left here
  // The manager has forgotten the key, so this makes a new section for it and the count goes from
  // 0 to 1.
  EXPECT_TRUE(manager.TryLock(&resource));
  EXPECT_EQ(manager.LockCount(), 1);
  manager.Unlock(&resource);
}

TEST(ThreadManagerLocks, AThreadThatEndsLeavesItsLocks) {
  ThreadManager manager;
  int resource = 0;
  // The thread ends without an Unlock. The join makes sure that it is over before the key is
  // tried.
  std::thread([&] { manager.Lock(&resource); }).join();
  EXPECT_TRUE(manager.TryLock(&resource));
  manager.Unlock(&resource);
}

TEST(ThreadManagerLocks, ManagedThreadsShareKeyedLocks) {
  ThreadManager manager;
  struct Shared {
    ThreadManager* manager;
    long counter = 0;
  } shared{&manager};
  auto routine = [](void* data) -> std::uint32_t {
    auto* s = static_cast<Shared*>(data);
    for (int i = 0; i < 2000; ++i) {
      // The address of the shared struct is the key. The counter is a plain long, so this lock is
      // all that keeps increments from being lost: 4 threads times 2000 must give 8000.
      s->manager->Lock(s);
      ++s->counter;
      s->manager->Unlock(s);
    }
    return 0;
  };
  std::vector<ThreadHandle> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(manager.StartThread(&shared, routine));
  for (ThreadHandle h : handles) WaitFinished(manager, h);
  manager.Lock(&shared);
  EXPECT_EQ(shared.counter, 8000);
  manager.Unlock(&shared);
}

}  // namespace
