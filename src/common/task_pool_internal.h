#pragma once
// The workings of the task pool (task_pool.h): the sliced task's slices and
// counters, the executors with their one-task slots, and the pool's state
// behind TTaskPool: the word that tells which executors are free and
// asleep, the queue and the dispatcher. Only the pool's own code and its
// tests include this header.
//
// Thread rules: those of task_pool.h.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/blocking_queue.h"
#include "common/cond_var.h"
#include "common/task_pool.h"

namespace qel {

// One procedure over nb_split slices; the slices run the task's procedure.
//
// The slices are not bound to threads: whoever works on the task (an
// executor handed the task, or the caller of a synchronous run) takes the
// next slice nobody has taken yet until none is left, so each slice runs
// exactly once, and a thread that is held up (its processor busy with
// something else) simply takes fewer. The calling thread of a synchronous run
// works along instead of idling: when the slices are short it runs most of
// them itself, and then every counter it touches stays in its own cache.
class TSlicedTask final : public TBaseTask {
  struct Tag {};

 public:
  static std::shared_ptr<TSlicedTask> Create(int32_t nb_split, TTaskProcRec proc);
  TSlicedTask(Tag, int32_t nb_split, TTaskProcRec proc);

  bool completed() override;
  TWaitResult waitfor(uint32_t TimeOutMs) override;
  // Runs every slice not taken yet on the calling thread.
  void execute() override { RunAvailable(); }
  TTaskArray tasks() override { return FSubTasks; }
  const TTaskArray& slices() const { return FSubTasks; }
  // Starts a new run when the last one is complete (and returns true);
  // otherwise changes nothing.
  bool reset() override;
  bool failed() const override { return failed_any_.load(std::memory_order_acquire); }
  void abandon() override;

  // Takes and runs slices until none is left.
  void RunAvailable();
  // Takes and runs one slice; false when none was left.
  bool RunOne() {
    const int32_t i = Take();
    if (i < 0) return false;
    Run(i);
    SubTaskCompleted(i);
    return true;
  }
  // The steps of RunOne. Take claims the next slice (-1: none left); Run
  // runs it, sets its event and calls its OnComplete; SubTaskCompleted
  // counts it, which may let the waiters go.
  int32_t Take();
  void Run(int32_t i);
  void SubTaskCompleted(int32_t i);
  // True when every slice has been taken.
  bool AllTaken() const { return next_slice_.load(std::memory_order_relaxed) >= FCount; }
  // Takes every slice not taken yet and completes it unrun, as failed.
  void AbandonAvailable();

 private:
  class TSlice;
  bool finished() const { return FCompletionCount.load(std::memory_order_seq_cst) >= FCount; }

  TTaskArray FSubTasks;
  std::vector<TSlice*> slices_;  // the same slices, for the workers
  std::shared_ptr<ICondVar> FCondvar;
  std::atomic<bool> failed_any_{false};
  std::mutex FCompletionCountProtect;
  // On cache lines of their own: executors that arrive late only read the
  // first, and should not take the second away from the caller.
  alignas(64) std::atomic<int32_t> next_slice_{0};  // the next slice to take; >= FCount: none left
  alignas(64) std::atomic<int32_t> FCompletionCount{0};
  std::atomic<int32_t> sleepers_{0};  // waiters blocked on FCondvar
};

class TTaskPoolCore;

// One worker thread with a one-task slot. Aligned to a cache line so that
// two executors' slots never share one.
//
// Only the thread that claimed the executor as free in its pool hands it a
// task; the executor gives itself back to the pool when the task is done
// (for a synchronous sliced run: before it counts its last slice). Between
// tasks it spins on its slot for a while, so that work handed out right after
// it finished finds it awake, and then sleeps.
class alignas(64) TThreadedExecutor {
 public:
  // cpu: the CPU the thread is bound to; -1 for none.
  TThreadedExecutor(TTaskPoolCore* aPool, int32_t aIndex, int cpu);
  // Terminates the thread (after the task it runs) and joins it.
  ~TThreadedExecutor();
  TThreadedExecutor(const TThreadedExecutor&) = delete;
  TThreadedExecutor& operator=(const TThreadedExecutor&) = delete;

  // Stores Task in the slot of this executor, which the caller has claimed
  // (for a sliced task, sliced is Task). A spinning thread sees it; asleep
  // tells that the claim found the executor asleep, and then it is woken.
  void Hand(const ITaskPtr& Task, TSlicedTask* sliced, bool asleep);
  void Terminate();

 private:
  void ExecutorLoop();
  // Works on a sliced task it was handed, then gives the executor back.
  void RunSlices(TSlicedTask& sliced);
  // Waits for a task in the slot (or the termination); the task or null.
  ITask* WaitForTask();

  TTaskPoolCore* const FPool;
  std::atomic<ITask*> FTask{nullptr};  // publishes held_ to the thread
  // The reference the slot holds. A sliced task stays in it after its run,
  // until the slot gets another task or the thread falls asleep: most runs
  // hand out the same task as the run before, and then nobody has to count
  // references to it on a cache line that every worker writes. The thread
  // keeps a reference of its own in the same way (mine_), which it needs
  // after it has given the executor, and so the slot, back.
  ITaskPtr held_;
  TSlicedTask* sliced_ = nullptr;  // held_ when it is a sliced task
  ITaskPtr mine_;
  const int32_t FIndex;
  std::atomic<bool> FTerminated{false};
  std::mutex sleep_lock_;
  std::condition_variable sleep_cv_;
  std::thread FHandle;
};

// What TTaskPool does, operation for operation.
class TTaskPoolCore {
 public:
  // anb_thread below 1 stands for DefaultThreadCount. Starts nothing.
  explicit TTaskPoolCore(int32_t anb_thread);
  ~TTaskPoolCore();
  TTaskPoolCore(const TTaskPoolCore&) = delete;
  TTaskPoolCore& operator=(const TTaskPoolCore&) = delete;

  bool DoInit();
  void ClosePool();
  void set_nb_thread(int32_t value);
  int32_t nb_thread() const { return Fnb_thread.load(std::memory_order_relaxed); }
  bool AddTask(const ITaskPtr& aTask);
  bool AddTasks(const TTaskArray& aTasks);
  ITaskPtr ScheduleTask(const TTaskProcRec& proc, bool async);
  bool exec_sliced(ITaskPtr& task, const TTaskProcRec& proc, int32_t nb_slice, bool async);

  // nb_slice 0 stands for nb_thread; the slices go through the queue.
  ITaskPtr ScheduleSlicedTask(const TTaskProcRec& proc, int32_t nb_slice, bool async);
  bool initialized() const { return Finitialized.load(std::memory_order_acquire); }

 private:
  friend class TThreadedExecutor;

  // The state of 32 executors in one word: bit i is set while executor i is
  // free, bit 32 + i while it is free and asleep. Whoever clears a free bit
  // owns that executor until it sets the bit again, and wakes it if its
  // asleep bit was set. An executor marks itself asleep only while it is
  // free, so the one atomic step of the claim also tells whether it sleeps;
  // no fence and no second look are needed.
  struct alignas(64) TFreeWord {
    std::atomic<uint64_t> bits{0};
  };
  static constexpr int32_t kPerWord = 32;

  // Waits for a free executor and hands it the task.
  void SendTaskToExecutor(const ITaskPtr& task);
  // Claims one free executor, waiting for one; its index. asleep tells
  // whether it has to be woken.
  int32_t ClaimExecutor(bool& asleep);
  // Hands the sliced task to up to wanted free executors, lowest first,
  // never to executor avoid; returns how many took it.
  int32_t HandOut(const ITaskPtr& task, TSlicedTask& sliced, int32_t wanted, int32_t avoid);
  // The first executor bound to the CPU (an index into FExecutors); -1 for
  // none. Executors sit on the process's CPUs in order, so a CPU's number
  // is not its executor's index once the process is bound to a subset.
  int32_t ExecutorOnCpu(int cpu) const;
  void ReleaseExecutor(int32_t index);
  // Marks a free executor that found no work as asleep; false when it was
  // claimed meanwhile (a task is on its way).
  bool MarkAsleep(int32_t index);
  void DispatchLoop();
  // True on one of this pool's executor threads.
  bool OnOwnExecutor() const;
  // A synchronous run: hands the task's slices to free executors, works on
  // them itself and waits for every one.
  void RunHere(const ITaskPtr& task);

  std::vector<std::unique_ptr<TThreadedExecutor>> FExecutors;
  std::vector<int> executor_cpus_;  // the CPU each executor is bound to; -1: none
  std::vector<TFreeWord> free_;
  std::atomic<int32_t> free_waiters_{0};  // threads blocked in ClaimExecutor
  std::mutex free_lock_;
  std::condition_variable free_cv_;
  std::unique_ptr<TThreadedQueueLinkedList<ITaskPtr>> FTasks;
  std::thread FHandle;  // the dispatcher
  std::atomic<bool> Finitialized{false};
  std::mutex init_lock_;  // serialises DoInit, ClosePool and set_nb_thread
  std::atomic<int32_t> Fnb_thread;
};

}  // namespace qel
