/*
 * These tests pin down a byte queue that can be filled and emptied at both ends and is guarded for
 * use by several threads. They cover how its storage grows and shrinks in steps of 4096 bytes, how
 * its size limit is clamped, and what its return values mean: the number of bytes moved, or -1 for
 * a refused call. The last two tests use the guard, first held by one consumer over several calls,
 * then between two threads.
 */
#include "device/threads/MQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The guard is held over both Data and Size, because a push or pop in between could change the
// size or the storage. The text is a copy and stays valid after Leave.
std::string Content(MQueue& q) {
  q.Enter();
  std::string s(reinterpret_cast<const char*>(q.Data()), static_cast<size_t>(q.Size()));
  q.Leave();
  return s;
}

// A failed ASSERT leaves this helper only; the calling test is marked as failed but goes on.
void PushText(MQueue& q, const std::string& s, bool atEnd = true) {
  ASSERT_EQ(q.Push(s.data(), static_cast<int>(s.size()), atEnd), static_cast<int>(s.size()));
}

TEST(MQueue, StartsEmptyWithDefaultLimit) {
  MQueue q;
  EXPECT_EQ(q.Size(), 0);
  EXPECT_EQ(q.Capacity(), 0);
  EXPECT_EQ(q.MaxSize(), 20000000);
  EXPECT_NE(q.Data(), nullptr);
}

TEST(MQueue, GrowsOneStepBeyondWhatIsNeeded) {
  MQueue q;
  std::vector<char> bytes(4096, 'x');
  ASSERT_EQ(q.Push(bytes.data(), 10), 10);
  EXPECT_EQ(q.Capacity(), 4096);
  ASSERT_EQ(q.Push(bytes.data(), 4096), 4096);
  // The storage is the whole steps in the size plus one more: 4106 bytes hold one whole step, so
  // it is 2 * 4096.
  EXPECT_EQ(q.Capacity(), 8192);
  EXPECT_EQ(q.Size(), 4106);
}

TEST(MQueue, ShrinksOneStepPerPop) {
  MQueue q;
  std::vector<char> bytes(3 * 4096, 'x');
  ASSERT_EQ(q.Push(bytes.data(), static_cast<int>(bytes.size())), 3 * 4096);
  // An exact multiple gets the extra step too: 3 * 4096 bytes take four steps.
  EXPECT_EQ(q.Capacity(), 4 * 4096);
  // The queue is empty after this, yet the storage goes down by one step per call, 4 to 3 to 2 to
  // 1, and even a pop of 0 bytes counts as a call.
  EXPECT_EQ(q.Pop(nullptr, 3 * 4096), 3 * 4096);
  EXPECT_EQ(q.Capacity(), 3 * 4096);
  EXPECT_EQ(q.Pop(nullptr, 1), 0);
  EXPECT_EQ(q.Capacity(), 2 * 4096);
  EXPECT_EQ(q.Pop(nullptr, 0), 0);
  EXPECT_EQ(q.Capacity(), 4096);
  EXPECT_EQ(q.Pop(nullptr, 0), 0);
  EXPECT_EQ(q.Capacity(), 4096);  // one step of slack is kept
}

TEST(MQueue, MaxSizeIsClamped) {
  struct Case {
    int requested;
    int expected;
  };
  // A limit below 4096 is replaced by 8192, one above 100000000 is cut to that, and values between
  // are kept without rounding to a step.
  const Case cases[] = {{1000, 8192},          {4095, 8192},          {4096, 4096},
                        {-5, 8192},            {100000000, 100000000}, {200000000, 100000000},
                        {123456, 123456}};
  for (const Case& c : cases) {
    MQueue q;
    q.SetMaxSize(c.requested);
    EXPECT_EQ(q.MaxSize(), c.expected) << c.requested;
  }
}

TEST(MQueue, PushBeyondLimitFailsAndStoresNothing) {
  MQueue q;
  // 1000 is too small and becomes 8192 bytes, which is room for exactly 4096 pushes of two bytes.
  q.SetMaxSize(1000);
  const unsigned short sample = 0x1234;
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(q.Push(&sample, 2), 2) << i;
  EXPECT_EQ(q.Push(&sample, 2), -1);
  EXPECT_EQ(q.Size(), 8192);
  EXPECT_EQ(q.Push(&sample, 0), 0);
}

TEST(MQueue, RejectsMissingDataAndNegativeLengths) {
  MQueue q;
  PushText(q, "AB");
  EXPECT_EQ(q.Push(nullptr, 2), -1);
  EXPECT_EQ(q.Push("x", -1), -1);
  EXPECT_EQ(q.Pop(nullptr, -1), -1);
  EXPECT_EQ(Content(q), "AB");
}

TEST(MQueue, PopTakesAtMostWhatIsHeld) {
  MQueue q;
  PushText(q, "XYZ");
  char out[5] = {};
  EXPECT_EQ(q.Pop(out, 5), 3);
  EXPECT_EQ(std::string(out, 3), "XYZ");
  EXPECT_EQ(q.Size(), 0);
  EXPECT_EQ(q.Pop(out, 5), 0);
}

TEST(MQueue, PopsFromEitherEnd) {
  MQueue q;
  PushText(q, "ABCDE");
  char out[2] = {};
  // A block taken from the end keeps its order: "DE", not "ED".
  EXPECT_EQ(q.Pop(out, 2, /*fromFront=*/false), 2);
  EXPECT_EQ(std::string(out, 2), "DE");
  EXPECT_EQ(Content(q), "ABC");
  EXPECT_EQ(q.Pop(out, 2, /*fromFront=*/true), 2);
  EXPECT_EQ(std::string(out, 2), "AB");
  EXPECT_EQ(Content(q), "C");
  EXPECT_EQ(q.Pop(nullptr, 1), 1);  // discarded
  EXPECT_EQ(q.Size(), 0);
}

TEST(MQueue, PushesAtTheFront) {
  MQueue q;
  PushText(q, "CD");
  PushText(q, "AB", /*atEnd=*/false);
  EXPECT_EQ(Content(q), "ABCD");
  PushText(q, "EF");
  EXPECT_EQ(Content(q), "ABCDEF");
}

TEST(MQueue, ClearEmptiesAndResetsToOneStep) {
  MQueue q;
  std::vector<char> bytes(10000, 'x');
  ASSERT_EQ(q.Push(bytes.data(), 10000), 10000);
  // 10000 bytes take three steps. Unlike Pop, Clear goes straight back to one.
  EXPECT_TRUE(q.Clear());
  EXPECT_EQ(q.Size(), 0);
  EXPECT_EQ(q.Capacity(), 4096);
  PushText(q, "new");
  EXPECT_EQ(Content(q), "new");
}

TEST(MQueue, ConsumerDrainsUnderItsOwnGuard) {
  // A consumer holds the guard for Size, Data, copy and Clear; Clear enters the
  // same recursive guard again.
  MQueueT<unsigned short, unsigned short*> q;
  const unsigned short values[] = {1, 512, 1023};
  // Push counts bytes while ItemCount counts items: these 6 bytes are 3 items.
  ASSERT_EQ(q.Push(values, sizeof values), static_cast<int>(sizeof values));
  q.Enter();
  ASSERT_EQ(q.ItemCount(), 3);
  std::vector<unsigned short> copy(q.Items(), q.Items() + q.ItemCount());
  EXPECT_TRUE(q.Clear());
  q.Leave();
  EXPECT_EQ(copy, (std::vector<unsigned short>{1, 512, 1023}));
  EXPECT_EQ(q.Size(), 0);
}

TEST(MQueue, ProducerAndConsumerThreadsLoseNothing) {
  MQueue q;
  // 20000 values of four bytes are 80000 bytes, far below the default limit, so the queue can hold
  // them all even if the consumer falls behind.
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      while (q.Push(&i, sizeof i) != static_cast<int>(sizeof i)) std::this_thread::yield();
    }
  });
  std::vector<int> received;
  while (static_cast<int>(received.size()) < kCount) {
    int value;
    // Whole values only: every push adds all four bytes at once.
    const int n = q.Pop(&value, sizeof value);
    if (n == static_cast<int>(sizeof value)) {
      received.push_back(value);
    } else {
      ASSERT_EQ(n, 0);
    }
  }
  producer.join();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(received[i], i);
}

}  // namespace
