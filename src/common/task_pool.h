#pragma once
// The task pool: work run on a fixed set of worker threads (executors).
//
// A task (ITask) wraps a procedure; a sliced task splits one procedure into n
// slices that run side by side, each told its index 0..n-1 and n, and lets
// the caller wait until all n have finished. The imaging code cuts its
// scaling and conversion work into horizontal stripes this way.
//
// The process-wide pool, global_task_pool, is created at start-up with one
// executor per usable CPU (at most MaxDefaultThreads) and closed at shutdown.
// Threads start at the first use: one dispatcher that hands queued tasks on,
// and nb_thread executors, executor i bound to logical processor i mod 32.
// A synchronous exec_sliced hands its slices to the free executors itself,
// without the queue and the dispatcher, and works on them too: one atomic
// step claims every free executor it wants, and each gets the task in its
// slot with a plain store.
//
// A procedure that raises does not escape: the executor reports
// "raised in TBaseTask.execute ..." to the debugger output, the task still
// completes (its event is set, OnComplete runs, a sliced task counts the
// slice) and failed() reports it.
//
// Thread rules:
// - ITaskPool operations may be called from any thread, also from inside a
//   task. A synchronous exec_sliced never waits for a free executor: the
//   calling thread runs whatever slices no executor takes, so nested parallel
//   work from inside a task cannot dead-lock the pool. A synchronous
//   ScheduleTask or ScheduleSlicedTask from one of the pool's own executors
//   runs on that executor for the same reason.
// - ClosePool lets the tasks queued before it and the tasks running finish,
//   then ends the threads. It must not run while other threads still hand
//   work to the pool; a task that slips into the queue behind the stop marker
//   is completed unrun and marked failed, so nobody waits for it forever.
// - A task's name, procedure and OnComplete are set before it is handed to
//   the pool or after it completed. The caller keeps an asynchronous sliced
//   task until it completed (once nobody holds it, slices not started yet
//   are dropped), and does not reuse it in exec_sliced while an asynchronous
//   run of it is still going.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/blocking_queue.h"
#include "common/cond_var.h"
#include "common/sync_objects.h"

namespace qel {

class ITask;
using ITaskPtr = std::shared_ptr<ITask>;
using TTaskArray = std::vector<ITaskPtr>;

// A shared reference to a procedure (a closure with captured state), called
// as (task, id, count); for a slice id is its index and count the number of
// slices. Copies share one closure.
class TTaskProcRec {
 public:
  using Proc = std::function<void(ITask& task, int32_t id, int32_t count)>;

  TTaskProcRec() = default;
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TTaskProcRec> &&
                                                    std::is_invocable_v<F&, ITask&, int32_t, int32_t>>>
  TTaskProcRec(F&& f)  // NOLINT: implicit, so that a lambda can be passed directly
      : fn_(std::make_shared<const Proc>(std::forward<F>(f))) {}

  explicit operator bool() const { return fn_ && *fn_; }
  void operator()(ITask& task, int32_t id, int32_t count) const { (*fn_)(task, id, count); }

 private:
  std::shared_ptr<const Proc> fn_;
};

// Called after a task's procedure has run (also when it raised).
using TTaskCompletionEvent = std::function<void(ITask& Sender)>;

class ITask {
 public:
  virtual ~ITask() = default;
  // A private data block that travels with the task; get_private copies it
  // and returns whether one is held.
  virtual bool get_private(std::vector<uint8_t>& priv) const = 0;
  virtual void set_private(const std::vector<uint8_t>& priv) = 0;
  virtual std::string getname() const = 0;
  virtual void setname(const std::string& name) = 0;
  // True when the last run has finished.
  virtual bool completed() = 0;
  virtual int32_t getid() const = 0;
  virtual int32_t getcount() const = 0;
  // Waits up to TimeOutMs (INFINITE: no limit) for the run to finish; a
  // time-out leaves the task running.
  virtual TWaitResult waitfor(uint32_t TimeOutMs) = 0;
  virtual void SetProc(const TTaskProcRec& proc) = 0;
  // Runs the procedure on the calling thread. Never raises for the procedure.
  virtual void execute() = 0;
  // The units the pool schedules: the task itself, or a sliced task's slices.
  virtual TTaskArray tasks() = 0;
  // Prepares another run; true when the previous run had finished.
  virtual bool reset() = 0;
  virtual TTaskCompletionEvent GetOnComplete() const = 0;
  virtual void SetOnComplete(TTaskCompletionEvent handler) = 0;
  // True when the procedure (of any slice) raised in the last run, or the
  // task was dropped unrun when its pool closed.
  virtual bool failed() const = 0;
};

class ITaskPool {
 public:
  virtual ~ITaskPool() = default;
  // Starts the threads unless they run; always true.
  virtual bool DoInit() = 0;
  // Ends the threads (after the tasks they are running); the next use starts
  // them again. A pool that never ran is left alone.
  virtual void ClosePool() = 0;
  // Takes effect only while the pool's threads are not running; a value
  // below 1 stands for DefaultThreadCount.
  virtual void set_nb_thread(int32_t value) = 0;
  virtual int32_t nb_thread() const = 0;
  // Queue tasks for the dispatcher; true.
  virtual bool AddTask(const ITaskPtr& aTask) = 0;
  virtual bool AddTasks(const TTaskArray& aTasks) = 0;
  // Runs proc as one task (id 0, count 1); unless async, returns after it ran.
  virtual ITaskPtr ScheduleTask(const TTaskProcRec& proc, bool async) = 0;
  // Runs proc over nb_slice slices. task is reused when it has nb_slice
  // slices, else replaced by a new sliced task. Unless async, returns after
  // every slice ran; then false also when a slice raised. With async the
  // slices go through the queue and the caller waits on task itself.
  virtual bool exec_sliced(ITaskPtr& task, const TTaskProcRec& proc, int32_t nb_slice, bool async) = 0;
};

// One procedure run once.
class TBaseTask : public ITask, public std::enable_shared_from_this<TBaseTask> {
 public:
  TBaseTask(int32_t id, int32_t count, TTaskProcRec proc);

  bool get_private(std::vector<uint8_t>& priv) const override;
  void set_private(const std::vector<uint8_t>& priv) override;
  std::string getname() const override { return Fname; }
  void setname(const std::string& name) override { Fname = name; }
  bool completed() override;
  int32_t getid() const override { return Fid; }
  int32_t getcount() const override { return FCount; }
  TWaitResult waitfor(uint32_t TimeOutMs) override;
  void SetProc(const TTaskProcRec& proc) override { FProc = proc; }
  void execute() override { run(); }
  TTaskArray tasks() override;
  bool reset() override;
  TTaskCompletionEvent GetOnComplete() const override { return FOnComplete; }
  void SetOnComplete(TTaskCompletionEvent handler) override { FOnComplete = std::move(handler); }
  bool failed() const override { return failed_.load(std::memory_order_acquire); }

  // Runs the procedure, reports a raise, sets the completion event and calls
  // OnComplete.
  void run() { run_with(FProc); }
  void run_with(const TTaskProcRec& proc);
  // Completes the task without running it and marks it failed (a pool that
  // closes with the task still queued).
  virtual void abandon() { complete(true); }

 protected:
  void complete(bool failed);

  std::string Fname;
  const int32_t Fid;
  const int32_t FCount;
  // Next to each other: the two that every run writes.
  std::atomic<bool> failed_{false};
  TEvent FCompleted{true, false};
  TTaskProcRec FProc;
  std::vector<uint8_t> Fpriv;
  TTaskCompletionEvent FOnComplete;
};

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

class TTaskPool;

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
  TThreadedExecutor(TTaskPool* aPool, int32_t aIndex);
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

  TTaskPool* const FPool;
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

class TTaskPool final : public ITaskPool {
 public:
  // anb_thread below 1 stands for DefaultThreadCount. Starts nothing.
  explicit TTaskPool(int32_t anb_thread = 0);
  ~TTaskPool() override;
  TTaskPool(const TTaskPool&) = delete;
  TTaskPool& operator=(const TTaskPool&) = delete;

  bool DoInit() override;
  void ClosePool() override;
  void set_nb_thread(int32_t value) override;
  int32_t nb_thread() const override { return Fnb_thread.load(std::memory_order_relaxed); }
  bool AddTask(const ITaskPtr& aTask) override;
  bool AddTasks(const TTaskArray& aTasks) override;
  ITaskPtr ScheduleTask(const TTaskProcRec& proc, bool async) override;
  bool exec_sliced(ITaskPtr& task, const TTaskProcRec& proc, int32_t nb_slice, bool async) override;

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

// ---- process-wide state -------------------------------------------------------

// The pool of the process; created at start-up, closed and released at shutdown.
extern std::shared_ptr<ITaskPool> global_task_pool;

// Single-bit masks of the usable CPUs among the first 32, in order; entries
// past the count are all ones. Filled at start-up from the affinity masks.
extern uint32_t ProcessCpuMasks[32];
extern uint32_t SystemCpuMasks[32];
extern uint8_t ProcessCpuCount;
extern uint8_t SystemCpuCount;
// Upper bound of DefaultThreadCount; 0 for none.
extern uint8_t MaxDefaultThreads;

// Fills the tables above from two masks; ok false (masks unreadable) gives
// counts of 1.
void SetCpuMasks(bool ok, uint32_t process_mask, uint32_t system_mask);
// The smaller of ProcessCpuCount and MaxDefaultThreads (when that is set),
// at least 1.
int32_t DefaultThreadCount();
int32_t DefaultThreadCountFor(int32_t process_cpu_count, int32_t max_default_threads);

}  // namespace qel
