#include "common/monitor_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace qel {
namespace {

// More threads than cores, each holding the lock long enough now and then
// that the others give up looking and sleep on it: every increment is
// kept, and the run ends (a lost wake-up would leave a sleeper waiting for
// ever). Taken twice where the lock is re-entrant.
template <typename Lock, bool kReentrant>
void CountUnderTheLock(Lock& lock) {
  constexpr int kThreads = 8, kRounds = 2000;
  int64_t count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<Lock> g(lock);
        if constexpr (kReentrant) {
          std::lock_guard<Lock> again(lock);
          ++count;
        } else {
          ++count;
        }
        if (i % 64 == 0) std::this_thread::yield();                                     // held across a yield
        if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));  // past any look
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(count, int64_t{kThreads} * kRounds);
}

// Whether another thread can take the lock now.
template <typename Lock>
bool OthersCanTake(Lock& lock) {
  return std::async(std::launch::async,
                    [&] {
                      if (!lock.try_lock()) return false;
                      lock.unlock();
                      return true;
                    })
      .get();
}

TEST(MonitorLockThreads, SleepersAreWokenAndNoIncrementIsLost) {
  TQelLock plain;
  CountUnderTheLock<TQelLock, false>(plain);
  EXPECT_TRUE(plain.try_lock());
  EXPECT_FALSE(plain.try_lock());
  EXPECT_FALSE(OthersCanTake(plain));
  plain.unlock();
  EXPECT_TRUE(OthersCanTake(plain));

  TQelRecursiveLock reentrant;
  CountUnderTheLock<TQelRecursiveLock, true>(reentrant);
}

// The holder takes it again as often as it likes; other threads get it
// only once every hold is given back.
TEST(MonitorLockThreads, ARecursiveLockIsFreeOnlyAfterItsLastUnlock) {
  TQelRecursiveLock lock;
  lock.lock();
  EXPECT_TRUE(lock.try_lock());
  lock.lock();
  EXPECT_FALSE(OthersCanTake(lock));
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(OthersCanTake(lock));
  lock.unlock();
  EXPECT_TRUE(OthersCanTake(lock));

  // A thread waiting for it (asleep by now) gets it when the holder ends.
  lock.lock();
  auto waiter = std::async(std::launch::async, [&] {
    std::lock_guard<TQelRecursiveLock> g(lock);
    return true;
  });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  lock.unlock();
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(OthersCanTake(lock));
}

}  // namespace
}  // namespace qel
