// The task pool's rules at their edges: every one of the 32 bits of an
// affinity mask is a CPU, a thread count below 1 stands for the default, a
// task that slips in behind the stop marker still completes, and a slice
// index is handed out once and never past the last one, also when the
// caller and every executor race for the last slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/task_pool.h"

namespace qel {
namespace task_pool_rules_test {

// The CPU tables as the affinity reading leaves them, put back afterwards.
class SavedCpuTables {
 public:
  SavedCpuTables() : process_count_(ProcessCpuCount), system_count_(SystemCpuCount) {
    std::copy(std::begin(ProcessCpuMasks), std::end(ProcessCpuMasks), process_);
    std::copy(std::begin(SystemCpuMasks), std::end(SystemCpuMasks), system_);
  }
  ~SavedCpuTables() {
    ProcessCpuCount = process_count_;
    SystemCpuCount = system_count_;
    std::copy(std::begin(process_), std::end(process_), ProcessCpuMasks);
    std::copy(std::begin(system_), std::end(system_), SystemCpuMasks);
  }

 private:
  uint8_t process_count_, system_count_;
  uint32_t process_[32], system_[32];
};

// Bit b of a mask, for b from 0 to 31, is one entry 1 << b, in order;
// entries past the count are all ones.
TEST(TaskPoolRules, EveryBitOfTheAffinityMaskIsACpu) {
  SavedCpuTables saved;
  for (const uint32_t mask : {0x1u, 0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0x7FFFFFFEu, 0xAAAAAAAAu}) {
    SCOPED_TRACE(mask);
    SetCpuMasks(true, mask, ~mask);
    std::vector<uint32_t> process, system;
    for (uint32_t b = 0; b < 32; ++b) {
      if (mask >> b & 1u) process.push_back(1u << b);
      if (~mask >> b & 1u) system.push_back(1u << b);
    }
    ASSERT_EQ(ProcessCpuCount, process.size());
    ASSERT_EQ(SystemCpuCount, system.size());
    for (size_t i = 0; i < 32; ++i) {
      EXPECT_EQ(ProcessCpuMasks[i], i < process.size() ? process[i] : 0xFFFFFFFFu) << i;
      EXPECT_EQ(SystemCpuMasks[i], i < system.size() ? system[i] : 0xFFFFFFFFu) << i;
    }
  }
}

TEST(TaskPoolRulesThreads, AThreadCountBelowOneIsTheDefault) {
  for (const int32_t n : {-5, -1, 0, 1, 2, 9}) {
    SCOPED_TRACE(n);
    const int32_t expected = n > 0 ? n : DefaultThreadCount();
    TTaskPool created(n);
    EXPECT_EQ(created.nb_thread(), expected);
    TTaskPool written(3);
    written.set_nb_thread(n);
    EXPECT_EQ(written.nb_thread(), expected);
    std::atomic<int> ran{0};
    ITaskPtr task;
    ASSERT_TRUE(written.exec_sliced(
        task, [&](ITask&, int32_t, int32_t) { ran.fetch_add(1); }, 4, false));
    EXPECT_EQ(ran.load(), 4);
  }
}

// A task handed to the pool while it closes, behind the stop marker, is
// never run but completes, marked failed, so its waiter goes on. The one
// executor is busy with the first task, so the dispatcher still waits to
// hand on the second when the marker and then the late task come in.
TEST(TaskPoolRulesThreads, ATaskBehindTheStopMarkerCompletesUnrun) {
  TTaskPool pool(1);
  std::atomic<bool> closing{false}, late_ran{false}, second_ran{false};
  ITaskPtr late;
  ITaskPtr first = pool.ScheduleTask(
      [&](ITask&, int32_t, int32_t) {
        while (!closing.load()) std::this_thread::yield();
        // The close has put its marker into the queue by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        late = std::make_shared<TBaseTask>(0, 1, [&](ITask&, int32_t, int32_t) { late_ran = true; });
        pool.AddTask(late);
      },
      true);
  ITaskPtr second = pool.ScheduleTask([&](ITask&, int32_t, int32_t) { second_ran = true; }, true);
  std::thread closer([&] {
    closing = true;
    pool.ClosePool();
  });
  closer.join();
  ASSERT_TRUE(first->completed());
  EXPECT_TRUE(second_ran.load()) << "queued before the close";
  ASSERT_TRUE(late);
  EXPECT_EQ(late->waitfor(5000), TWaitResult::wrSignaled);
  EXPECT_TRUE(late->completed());
  EXPECT_TRUE(late->failed());
  EXPECT_FALSE(late_ran.load());
}

// A slice index is handed out once and never past the last one, also when
// every worker reaches for the last slices at the same moment: the slices
// of the first wave all end at one instant, so the workers (the caller and
// the executors it found free, however many) race for what is left.
TEST(TaskPoolRulesThreads, ASliceIndexIsTakenOnceAndNeverPastTheLast) {
  TTaskPool pool(8);
  for (int round = 0; round < 10; ++round) {
    for (const int32_t count : {3, 5, 9, 12, 15}) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
      std::atomic<int> wrong{0};
      const auto go = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
      ITaskPtr task;
      ASSERT_TRUE(pool.exec_sliced(
          task,
          [&](ITask&, int32_t id, int32_t n) {
            while (std::chrono::steady_clock::now() < go) {
            }
            if (id < 0 || id >= n || n != count)
              wrong.fetch_add(1);
            else
              seen[static_cast<size_t>(id)].fetch_add(1);
          },
          count, false));
      ASSERT_EQ(wrong.load(), 0) << count << " slices, round " << round;
      for (int32_t i = 0; i < count; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << i;
    }
  }
}

}  // namespace task_pool_rules_test
}  // namespace qel
