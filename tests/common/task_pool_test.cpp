#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/cpu_affinity.h"
#include "common/debug_output.h"
#include "common/task_pool.h"

namespace qel {
namespace {

// Collects the debugger-output lines while it lives.
class DebugLines {
 public:
  DebugLines() {
    SetDebugOutputHook([this](const std::string& line) {
      std::lock_guard<std::mutex> g(m_);
      lines_.push_back(line);
    });
  }
  ~DebugLines() { SetDebugOutputHook({}); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

// Runs nb_slice slices and checks that each index ran exactly once with the
// right count.
void expect_every_slice_once(ITaskPool& pool, ITaskPtr& task, int nb_slice) {
  std::vector<std::atomic<int>> runs(static_cast<size_t>(nb_slice));
  std::atomic<int> wrong_count{0};
  ASSERT_TRUE(pool.exec_sliced(
      task,
      [&](ITask&, int32_t id, int32_t count) {
        if (count != nb_slice) wrong_count.fetch_add(1);
        runs[static_cast<size_t>(id)].fetch_add(1);
      },
      nb_slice, false));
  EXPECT_EQ(wrong_count.load(), 0);
  for (int i = 0; i < nb_slice; ++i) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "slice " << i;
  ASSERT_TRUE(task);
  EXPECT_EQ(task->getcount(), nb_slice);
}

TEST(TaskPoolThreads, SlicesGetTheirIndexAndCountForEverySliceCount) {
  TTaskPool pool(3);
  for (int n : {0, 1, 3, 3 * 4 + 1}) {
    ITaskPtr task;
    expect_every_slice_once(pool, task, n);
  }
}

TEST(TaskPoolThreads, SameSliceCountReusesTheTaskWithTheNewProcedure) {
  TTaskPool pool(2);
  ITaskPtr task;
  std::atomic<int> sum{0};
  ASSERT_TRUE(pool.exec_sliced(
      task, [&](ITask&, int32_t id, int32_t) { sum += id; }, 5, false));
  ITask* first = task.get();
  ASSERT_TRUE(pool.exec_sliced(
      task, [&](ITask&, int32_t id, int32_t) { sum += 100 * id; }, 5, false));
  EXPECT_EQ(task.get(), first);
  EXPECT_EQ(sum.load(), 10 + 1000);
  expect_every_slice_once(pool, task, 4);
  EXPECT_NE(task.get(), first);
}

TEST(TaskPoolThreads, AsynchronousRunsAndTimedWaits) {
  TTaskPool pool(2);
  std::atomic<bool> gate{false};
  std::atomic<int> ran{0};
  ITaskPtr task;
  ASSERT_TRUE(pool.exec_sliced(
      task,
      [&](ITask&, int32_t, int32_t) {
        while (!gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ran.fetch_add(1);
      },
      3, true));
  EXPECT_EQ(task->waitfor(20), TWaitResult::wrTimeout);
  EXPECT_FALSE(task->completed());
  gate = true;
  EXPECT_EQ(task->waitfor(INFINITE), TWaitResult::wrSignaled);
  EXPECT_TRUE(task->completed());
  EXPECT_EQ(ran.load(), 3);

  // A single scheduled task, synchronous: its event is set on return.
  bool called = false;
  ITaskPtr one = pool.ScheduleTask(
      [&](ITask& t, int32_t id, int32_t count) { called = id == 0 && count == 1 && t.getcount() == 1; }, false);
  EXPECT_TRUE(called);
  EXPECT_TRUE(one->completed());
  EXPECT_FALSE(one->failed());

  // The sliced form through the queue; 0 slices stands for nb_thread.
  std::atomic<int> slices{0};
  ITaskPtr sliced = pool.ScheduleSlicedTask([&](ITask&, int32_t, int32_t) { slices.fetch_add(1); }, 0, false);
  EXPECT_EQ(slices.load(), 2);
  EXPECT_EQ(sliced->getcount(), 2);
}

TEST(TaskPoolThreads, ARaisingProcedureIsReportedAndTheTaskStillCompletes) {
  DebugLines debug;
  TTaskPool pool(2);
  ITaskPtr task;
  std::atomic<int> ran{0};
  EXPECT_FALSE(pool.exec_sliced(
      task,
      [&](ITask&, int32_t id, int32_t) {
        ran.fetch_add(1);
        if (id == 2) throw std::runtime_error("stripe broke");
      },
      5, false));
  EXPECT_EQ(ran.load(), 5);
  EXPECT_TRUE(task->failed());
  const auto lines = debug.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "raised in TBaseTask.execute (id 2, count 5): Exception: stripe broke");

  // The next round of the same task runs cleanly again.
  EXPECT_TRUE(pool.exec_sliced(
      task, [](ITask&, int32_t, int32_t) {}, 5, false));
  EXPECT_FALSE(task->failed());

  // A single task: completion event and OnComplete, marked failed.
  auto lone = std::make_shared<TBaseTask>(7, 1, [](ITask&, int32_t, int32_t) { throw 42; });
  std::atomic<bool> on_complete{false};
  lone->SetOnComplete([&](ITask& sender) { on_complete = &sender == lone.get(); });
  pool.AddTask(lone);
  EXPECT_EQ(lone->waitfor(INFINITE), TWaitResult::wrSignaled);
  // OnComplete runs right after the event is set, on the executor.
  for (int i = 0; i < 5000 && !on_complete.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(on_complete.load());
  EXPECT_TRUE(lone->failed());
}

TEST(TaskPoolThreads, CloseAndReinitialise) {
  TTaskPool pool(2);
  pool.ClosePool();  // never ran: nothing to do
  EXPECT_FALSE(pool.initialized());
  pool.set_nb_thread(3);
  EXPECT_EQ(pool.nb_thread(), 3);

  ITaskPtr task;
  expect_every_slice_once(pool, task, 7);
  EXPECT_TRUE(pool.initialized());
  pool.set_nb_thread(5);  // running: ignored
  EXPECT_EQ(pool.nb_thread(), 3);

  // Tasks queued before the close still run.
  std::atomic<int> ran{0};
  std::vector<ITaskPtr> queued;
  for (int i = 0; i < 20; ++i)
    queued.push_back(pool.ScheduleTask([&](ITask&, int32_t, int32_t) { ran.fetch_add(1); }, true));
  pool.ClosePool();
  EXPECT_FALSE(pool.initialized());
  EXPECT_EQ(ran.load(), 20);
  for (auto& t : queued) EXPECT_TRUE(t->completed());

  pool.set_nb_thread(1);
  expect_every_slice_once(pool, task, 7);
  EXPECT_TRUE(pool.initialized());
  pool.ClosePool();
  pool.ClosePool();
}

TEST(TaskPoolThreads, NestedSynchronousRunsFromBusyExecutorsDoNotDeadlock) {
  TTaskPool pool(2);
  ITaskPtr outer;
  std::atomic<int> inner_slices{0};
  // Four outer slices keep both executors busy; each runs its own sliced work.
  ASSERT_TRUE(pool.exec_sliced(
      outer,
      [&](ITask&, int32_t, int32_t) {
        ITaskPtr inner;
        EXPECT_TRUE(pool.exec_sliced(
            inner, [&](ITask&, int32_t, int32_t) { inner_slices.fetch_add(1); }, 3, false));
        pool.ScheduleTask([&](ITask&, int32_t, int32_t) { inner_slices.fetch_add(100); }, false);
      },
      4, false));
  EXPECT_EQ(inner_slices.load(), 4 * (3 + 100));
}

// Every slice waits until all of them have started, so a run only completes
// when the caller and n - 1 executors work on it at the same time.
TEST(TaskPoolThreads, SlicesRunSideBySideAlsoAfterTheExecutorsFellAsleep) {
  // 40: more executors than one word of the pool's free set holds.
  for (int threads : {3, 40}) {
    TTaskPool pool(threads);
    ITaskPtr task;
    for (int round = 0; round < 4; ++round) {
      // Idle executors spin for a while, then sleep; odd rounds find them asleep.
      if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::mutex m;
      std::condition_variable cv;
      int arrived = 0;
      std::atomic<int> timed_out{0};
      ASSERT_TRUE(pool.exec_sliced(
          task,
          [&](ITask&, int32_t, int32_t) {
            std::unique_lock<std::mutex> lock(m);
            if (++arrived == threads) cv.notify_all();
            if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == threads; }))
              timed_out.fetch_add(1);
          },
          threads, false));
      EXPECT_EQ(timed_out.load(), 0) << threads << " threads, round " << round;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pool.ClosePool();  // with every executor asleep
    EXPECT_FALSE(pool.initialized());
  }
}

// Idle executors may keep the last task they worked on for a moment; not for
// long, or whatever its procedure holds would live on with it.
TEST(TaskPoolThreads, AFinishedTaskIsLetGo) {
  TTaskPool pool(3);
  auto held = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<std::atomic<int>> watch = held;
  ITaskPtr task;
  ASSERT_TRUE(pool.exec_sliced(
      task, [held](ITask&, int32_t id, int32_t) { held->fetch_add(id); }, 3, false));
  EXPECT_EQ(held->load(), 0 + 1 + 2);
  held.reset();
  task.reset();
  for (int i = 0; i < 2000 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(watch.expired());
}

TEST(TaskPoolThreads, ConcurrentCallersShareThePool) {
  TTaskPool pool(3);
  constexpr int kCallers = 4, kRounds = 150;
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      ITaskPtr task;
      for (int r = 0; r < kRounds; ++r) {
        const int n = 1 + (r + c) % 6;
        std::vector<int> out(static_cast<size_t>(n), 0);
        if (!pool.exec_sliced(
                task, [&](ITask&, int32_t id, int32_t) { out[static_cast<size_t>(id)] = id + 1; }, n, false))
          failures.fetch_add(1);
        int sum = 0;
        for (int v : out) sum += v;
        if (sum != n * (n + 1) / 2) failures.fetch_add(1);
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// The CPUs a thread of this process may run on (0: the calling thread).
std::vector<int> thread_cpus(pid_t tid = 0) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(tid, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

bool set_thread_cpus(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

std::set<pid_t> process_threads() {
  std::set<pid_t> tids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    tids.insert(static_cast<pid_t>(std::stol(e.path().filename().string())));
  return tids;
}

// A process started under "taskset -c 4-7" must not find its workers on
// CPUs 0 to 3: a pool started on a thread restricted to the last CPUs it
// may use binds each executor to one of those, each of them once. (The
// dispatcher keeps the CPUs it inherited.)
TEST(TaskPoolThreads, ExecutorsRunOnTheCpusTheProcessMayUse) {
  const std::vector<int> all = UsableCpus();
  EXPECT_EQ(all, thread_cpus());
  if (all.size() < 2) GTEST_SKIP() << "needs two CPUs";
  // The last one or two CPUs, never the first: workers placed by their
  // index alone would land on CPU 0 and 1.
  const size_t keep = std::min<size_t>(2, all.size() - 1);
  const std::vector<int> allowed(all.end() - static_cast<std::ptrdiff_t>(keep), all.end());
  ASSERT_TRUE(set_thread_cpus(allowed));
  EXPECT_EQ(UsableCpus(), allowed);

  const std::set<pid_t> before = process_threads();
  TTaskPool pool(static_cast<int32_t>(keep));
  ASSERT_TRUE(pool.DoInit());
  set_thread_cpus(all);
  std::vector<int> bound;
  for (pid_t tid : process_threads()) {
    if (before.count(tid)) continue;
    const std::vector<int> cpus = thread_cpus(tid);
    for (int cpu : cpus) EXPECT_TRUE(std::count(allowed.begin(), allowed.end(), cpu)) << "a worker on CPU " << cpu;
    if (cpus.size() == 1) bound.push_back(cpus[0]);
  }
  pool.ClosePool();
  // With one CPU kept, the dispatcher has only that one too.
  std::sort(bound.begin(), bound.end());
  bound.erase(std::unique(bound.begin(), bound.end()), bound.end());
  EXPECT_EQ(bound, allowed);
}

// The caller of a synchronous run works on it too, so the executor bound to
// its CPU is left out: the two would only take turns there while another
// CPU idles. That executor is found by its CPU, also when the process may
// use only the last CPUs and executor 0 sits on one of those.
TEST(TaskPoolThreads, TheExecutorOnTheCallersCpuIsLeftOut) {
  const std::vector<int> all = UsableCpus();
  if (all.size() < 3) GTEST_SKIP() << "needs three CPUs";
  const std::vector<int> allowed(all.end() - 2, all.end());
  ASSERT_TRUE(set_thread_cpus(allowed));
  TTaskPool pool(2);
  const bool started = pool.DoInit();
  // The caller on executor 0's CPU.
  const bool pinned = set_thread_cpus({allowed[0]});
  const std::thread::id caller = std::this_thread::get_id();
  ITaskPtr task;
  for (int round = 0; started && pinned && round < 3; ++round) {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    bool timed_out = false;
    std::vector<int> helper_cpus;
    // Each slice waits for the other, so the caller and one executor run one each.
    EXPECT_TRUE(pool.exec_sliced(
        task,
        [&](ITask&, int32_t, int32_t) {
          std::unique_lock<std::mutex> lock(m);
          if (std::this_thread::get_id() != caller) helper_cpus.push_back(sched_getcpu());
          if (++arrived == 2) cv.notify_all();
          if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == 2; })) timed_out = true;
        },
        2, false));
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(helper_cpus, std::vector<int>{allowed[1]}) << "round " << round;
  }
  set_thread_cpus(all);
  pool.ClosePool();
  EXPECT_TRUE(started && pinned);
}

TEST(TaskPool, DefaultThreadCountAndCpuTables) {
  EXPECT_EQ(DefaultThreadCountFor(24, 16), 16);
  EXPECT_EQ(DefaultThreadCountFor(4, 16), 4);
  EXPECT_EQ(DefaultThreadCountFor(24, 0), 24);
  EXPECT_EQ(DefaultThreadCountFor(0, 16), 1);

  const uint8_t saved_count = ProcessCpuCount;
  uint32_t saved[32];
  std::copy(std::begin(ProcessCpuMasks), std::end(ProcessCpuMasks), saved);
  const uint8_t saved_system = SystemCpuCount;
  uint32_t saved_sys[32];
  std::copy(std::begin(SystemCpuMasks), std::end(SystemCpuMasks), saved_sys);

  SetCpuMasks(true, 0b1010'0110u, 0xFFu);
  EXPECT_EQ(ProcessCpuCount, 4);
  EXPECT_EQ(ProcessCpuMasks[0], 0b10u);
  EXPECT_EQ(ProcessCpuMasks[3], 0b1000'0000u);
  EXPECT_EQ(ProcessCpuMasks[4], 0xFFFFFFFFu);
  EXPECT_EQ(SystemCpuCount, 8);
  SetCpuMasks(false, 0, 0);
  EXPECT_EQ(ProcessCpuCount, 1);
  EXPECT_EQ(DefaultThreadCount(), 1);

  ProcessCpuCount = saved_count;
  SystemCpuCount = saved_system;
  std::copy(std::begin(saved), std::end(saved), ProcessCpuMasks);
  std::copy(std::begin(saved_sys), std::end(saved_sys), SystemCpuMasks);

  ASSERT_TRUE(global_task_pool);
  EXPECT_EQ(global_task_pool->nb_thread(), DefaultThreadCount());
}

}  // namespace
}  // namespace qel
