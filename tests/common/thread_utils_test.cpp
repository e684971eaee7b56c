#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "common/blocking_queue.h"
#include "common/cond_var.h"
#include "common/ref_storage.h"

namespace qel {
namespace {

// ---- condition variables: both implementations meet one contract -------------

template <typename CV>
class CondVarThreads : public ::testing::Test {
 protected:
  CV cv;
  std::mutex cs;
};
using CondVarKinds = ::testing::Types<TPostWin6CondVar, TPreWin6CondVar>;
TYPED_TEST_SUITE(CondVarThreads, CondVarKinds);

TYPED_TEST(CondVarThreads, WakeWithoutWaiterIsNotRememberedAndTimeoutRetakesTheLock) {
  this->cv.wake();
  this->cv.wake_all();
  this->cs.lock();
  EXPECT_FALSE(this->cv.sleep(this->cs, 30));
  // Still held by this thread after the time-out.
  EXPECT_FALSE(std::async(std::launch::async, [&] { return this->cs.try_lock(); }).get());
  this->cs.unlock();
}

TYPED_TEST(CondVarThreads, WakeAllReleasesEveryWaiter) {
  bool go = false;
  std::atomic<int> waiting{0}, done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      this->cs.lock();
      waiting.fetch_add(1);
      while (!go) this->cv.sleep(this->cs, INFINITE);
      this->cs.unlock();
      done.fetch_add(1);
    });
  }
  while (waiting.load() < 3) std::this_thread::yield();
  // The waker holds the mutex while it wakes, as the task pool does.
  this->cs.lock();
  go = true;
  this->cv.wake_all();
  this->cs.unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 3);
}

TYPED_TEST(CondVarThreads, ProducerConsumerHandOverLosesNoWakeUp) {
  constexpr int kItems = 2000;
  int available = 0, consumed = 0;
  std::thread consumer([&] {
    this->cs.lock();
    while (consumed < kItems) {
      while (available == 0) this->cv.sleep(this->cs, INFINITE);
      --available;
      ++consumed;
    }
    this->cs.unlock();
  });
  for (int i = 0; i < kItems; ++i) {
    this->cs.lock();
    ++available;
    this->cv.wake();
    this->cs.unlock();
  }
  consumer.join();
  EXPECT_EQ(consumed, kItems);
}

// Waiters whose time-outs end just as a waker counts them: the waker must
// neither wait forever for a waiter that has already gone nor leave its
// signal to be taken by a later sleeper. Each waiter sleeps with a time-out
// of 0 or 1 ms in a loop, so time-outs and wakes meet all the time, for two
// seconds (a dead-lock came every few hundred thousand wakes). A thread stuck
// for seconds is a dead-lock; the threads are then let go with the state
// they share and the test fails instead of hanging.
TYPED_TEST(CondVarThreads, WakesRacingWithTimeOutsNeverDeadlock) {
  struct Shared {
    TypeParam cv;
    std::mutex cs;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> wakes{0}, rounds{0};
    std::atomic<int> finished{0};
  };
  auto shared = std::make_shared<Shared>();
  constexpr int kWaiters = 3, kWakers = 2;
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([shared, i] {
      uint32_t timeout = static_cast<uint32_t>(i & 1);
      while (!shared->stop.load(std::memory_order_relaxed)) {
        shared->cs.lock();
        shared->cv.sleep(shared->cs, timeout);
        shared->cs.unlock();
        shared->rounds.fetch_add(1, std::memory_order_relaxed);
        timeout ^= (i == 2);  // one waiter changes its time-out every round
      }
      shared->finished.fetch_add(1);
    });
  }
  for (int i = 0; i < kWakers; ++i) {
    threads.emplace_back([shared, i] {
      while (!shared->stop.load(std::memory_order_relaxed)) {
        if (i == 0) {
          shared->cv.wake();
        } else {
          // As the task pool does: the waker holds the waiters' mutex.
          std::lock_guard<std::mutex> guard(shared->cs);
          shared->cv.wake_all();
        }
        shared->wakes.fetch_add(1);
      }
      shared->finished.fetch_add(1);
    });
  }
  // Done when every thread is through; stuck when no thread makes progress
  // for several seconds.
  uint64_t seen = 0;
  const auto start = std::chrono::steady_clock::now();
  auto last_progress = start;
  bool stuck = false;
  while (shared->finished.load() < kWaiters + kWakers) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) shared->stop.store(true);
    const uint64_t progress = shared->wakes.load() + shared->rounds.load();
    if (progress != seen) {
      seen = progress;
      last_progress = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last_progress > std::chrono::seconds(10)) {
      stuck = true;
      break;
    }
  }
  if (stuck) {
    shared->stop.store(true);
    for (auto& t : threads) t.detach();
    FAIL() << "the threads are stuck after " << shared->wakes.load() << " wakes";
  }
  for (auto& t : threads) t.join();
}

TEST(CondVar, FactoryGivesTheNativeVariant) {
  std::shared_ptr<ICondVar> cv = std::make_shared<TPreWin6CondVar>();
  ASSERT_TRUE(NewCondVar(cv));
  EXPECT_NE(std::dynamic_pointer_cast<TPostWin6CondVar>(cv), nullptr);
}

// ---- blocking queue -----------------------------------------------------------

TEST(BlockingQueueThreads, OrderNullElementsAndTimeout) {
  TThreadedQueueLinkedList<std::shared_ptr<int>> q;
  auto keep = std::make_shared<int>(7);
  EXPECT_EQ(q.Dequeue(keep, 0), TWaitResult::wrTimeout);
  ASSERT_TRUE(keep);
  EXPECT_EQ(*keep, 7);

  q.Enqueue(std::make_shared<int>(1));
  q.Enqueue(nullptr);
  q.Enqueue(std::make_shared<int>(3));
  std::shared_ptr<int> got;
  ASSERT_EQ(q.Dequeue(got, 0), TWaitResult::wrSignaled);
  EXPECT_EQ(*got, 1);
  ASSERT_EQ(q.Dequeue(got, 0), TWaitResult::wrSignaled);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(q.Dequeue(got, 0), TWaitResult::wrSignaled);
  EXPECT_EQ(*got, 3);
  EXPECT_EQ(q.Dequeue(got, 20), TWaitResult::wrTimeout);
}

TEST(BlockingQueueThreads, ManyProducersAndConsumersSeeEveryElementOnce) {
  constexpr int kProducers = 4, kConsumers = 3, kEach = 5000;
  TThreadedQueueLinkedList<int> q;
  std::vector<std::atomic<int>> seen(kProducers * kEach);
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) q.Enqueue(p * kEach + i);
    });
  std::vector<std::thread> consumers;
  std::vector<int> last_of(kConsumers * kProducers, -1);
  std::atomic<bool> in_order{true};
  for (int c = 0; c < kConsumers; ++c)
    consumers.emplace_back([&, c] {
      for (;;) {
        int v = 0;
        if (q.Dequeue(v, INFINITE) != TWaitResult::wrSignaled || v < 0) return;
        seen[v].fetch_add(1);
        // One producer's elements reach each consumer in the order sent.
        int& last = last_of[c * kProducers + v / kEach];
        if (v <= last) in_order = false;
        last = v;
      }
    });
  for (auto& t : threads) t.join();
  for (int c = 0; c < kConsumers; ++c) q.Enqueue(-1);
  for (auto& t : consumers) t.join();
  for (auto& s : seen) ASSERT_EQ(s.load(), 1);
  EXPECT_TRUE(in_order);
}

// ---- reference storage --------------------------------------------------------

struct ChapterData {
  int n = 0;
};
struct MarkData {
  int n = 0;
};

TEST(RefStorage, OneEntryPerClassAndLookups) {
  TRefStorage storage;
  ChapterData a, b;
  MarkData m;
  int calls_a = 0, calls_b = 0;
  storage.AddRef(&a, [&](void*, void*) { ++calls_a; });
  storage.AddRef(&m);
  storage.AddRef(&b, [&](void*, void* ref) {
    EXPECT_EQ(ref, &b);
    ++calls_b;
  });

  ChapterData* found = nullptr;
  ASSERT_TRUE(storage.findRef(found));
  EXPECT_EQ(found, &b);
  int* never = nullptr;
  EXPECT_FALSE(storage.findRef(never));
  EXPECT_EQ(never, nullptr);

  storage.NotifyChange(nullptr);  // the entry without a callback is skipped
  EXPECT_EQ(calls_a, 0);
  EXPECT_EQ(calls_b, 1);

  storage.RemoveRef<MarkData>();  // an inner entry
  MarkData* mf = nullptr;
  EXPECT_FALSE(storage.findRef(mf));
  ASSERT_TRUE(storage.findRef(found));
  storage.RemoveRef<MarkData>();  // absent: nothing changes
  storage.Clear();
  EXPECT_FALSE(storage.findRef(found));
}

TEST(RefStorageThreads, CallbacksMayReenterAndOtherThreadsWait) {
  TRefStorage storage;
  ChapterData c;
  MarkData m;
  int sender = 0;
  int mark_calls = 0;
  // Head of the list: MarkData (added last). Its callback removes the
  // ChapterData entry, which then must not be called.
  storage.AddRef(&c, [&](void*, void*) { ADD_FAILURE() << "removed entry was called"; });
  storage.AddRef(&m, [&](void* from, void* ref) {
    EXPECT_EQ(from, &sender);
    EXPECT_EQ(ref, &m);
    ++mark_calls;
    storage.RemoveRef<ChapterData>();
    MarkData* self = nullptr;
    EXPECT_TRUE(storage.findRef(self));
  });
  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) {
      ChapterData* p = nullptr;
      storage.findRef(p);
    }
  });
  storage.NotifyChange(&sender);
  other.join();
  EXPECT_EQ(mark_calls, 1);
}

}  // namespace
}  // namespace qel
