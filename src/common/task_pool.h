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
// and nb_thread executors, executor i bound to the i-th of the CPUs the
// process may use when the pool starts (again from the first when there are
// more executors than CPUs).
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
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/sync_objects.h"

namespace qel {

class ITask;
class TTaskPoolCore;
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

// The pool: one dispatcher and nb_thread executors, started at the first use.
// Its workings (executors, their free word, the queue) live behind it in
// task_pool_internal.h.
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
  int32_t nb_thread() const override;
  bool AddTask(const ITaskPtr& aTask) override;
  bool AddTasks(const TTaskArray& aTasks) override;
  ITaskPtr ScheduleTask(const TTaskProcRec& proc, bool async) override;
  bool exec_sliced(ITaskPtr& task, const TTaskProcRec& proc, int32_t nb_slice, bool async) override;

  // nb_slice 0 stands for nb_thread; the slices go through the queue.
  ITaskPtr ScheduleSlicedTask(const TTaskProcRec& proc, int32_t nb_slice, bool async);
  bool initialized() const;

 private:
  std::unique_ptr<TTaskPoolCore> core_;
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
