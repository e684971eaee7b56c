#include "common/monitor_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace qel {
namespace {

// More threads than cores, each holding the lock long enough that others
// give up spinning and sleep on it: every increment is kept, and the run
// ends (a lost wake-up would leave a sleeper waiting for ever).
template <typename Lock>
void CountUnderTheLock(Lock& lock) {
  constexpr int kThreads = 8, kRounds = 2000;
  int64_t count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<Lock> g(lock);
        ++count;
        if (i % 64 == 0) std::this_thread::yield();  // held across a yield: the others sleep
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(count, int64_t{kThreads} * kRounds);
}

TEST(MonitorLockThreads, SleepersAreWokenAndNoIncrementIsLost) {
  TQelLock plain;
  CountUnderTheLock(plain);
  EXPECT_TRUE(plain.try_lock());
  EXPECT_FALSE(plain.try_lock());
  plain.unlock();
}

}  // namespace
}  // namespace qel
