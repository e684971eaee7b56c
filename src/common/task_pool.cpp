#include "common/task_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "common/cpu_affinity.h"
#include "common/debug_output.h"
#include "rtl/exceptions.h"

namespace qel {

namespace {
// The pool whose executor runs on this thread, if any.
thread_local const TTaskPool* tls_executor_pool = nullptr;

void report_raised(const char* where, int32_t id, int32_t count, const char* kind, const char* what) {
  DebugOutputFmt("raised in %s (id %d, count %d): %s: %s", where, id, count, kind, what);
}
}  // namespace

// ---- TBaseTask ------------------------------------------------------------------

TBaseTask::TBaseTask(int32_t id, int32_t count, TTaskProcRec proc)
    : Fid(id), FCount(count), FProc(std::move(proc)) {}

bool TBaseTask::get_private(std::vector<uint8_t>& priv) const {
  priv = Fpriv;
  return !Fpriv.empty();
}

void TBaseTask::set_private(const std::vector<uint8_t>& priv) { Fpriv = priv; }

bool TBaseTask::completed() { return FCompleted.WaitFor(0) == TWaitResult::wrSignaled; }

TWaitResult TBaseTask::waitfor(uint32_t TimeOutMs) { return FCompleted.WaitFor(TimeOutMs); }

void TBaseTask::complete(bool failed) {
  failed_.store(failed, std::memory_order_release);
  FCompleted.SetEvent();
  if (FOnComplete) {
    try {
      FOnComplete(*this);
    } catch (const std::exception& e) {
      report_raised("TBaseTask.OnComplete", Fid, FCount, ExceptionClassName(e), e.what());
    } catch (...) {
      report_raised("TBaseTask.OnComplete", Fid, FCount, "unknown exception", "");
    }
  }
}

void TBaseTask::run() {
  const int32_t count = getcount();
  bool raised = false;
  try {
    if (FProc) FProc(*this, Fid, count);
  } catch (const std::exception& e) {
    raised = true;
    report_raised("TBaseTask.execute", Fid, count, ExceptionClassName(e), e.what());
  } catch (...) {
    raised = true;
    report_raised("TBaseTask.execute", Fid, count, "unknown exception", "");
  }
  complete(raised);
}

TTaskArray TBaseTask::tasks() { return TTaskArray{shared_from_this()}; }

bool TBaseTask::reset() {
  FCompleted.ResetEvent();
  failed_.store(false, std::memory_order_release);
  return true;
}

// ---- TSlicedTask ----------------------------------------------------------------

// A slice handed to a thread is a ticket to work on its sliced task: it takes
// whatever slices are left, its own or others. It holds its task by a weak
// reference: a ticket that arrives after the task was freed does nothing.
class TSlicedTask::TSlice final : public TBaseTask {
 public:
  using TBaseTask::TBaseTask;
  void execute() override {
    if (auto owner = owner_.lock()) owner->RunAvailable();
  }
  void abandon() override {
    if (auto owner = owner_.lock()) owner->AbandonAvailable();
  }
  std::weak_ptr<TSlicedTask> owner_;
};

std::shared_ptr<TSlicedTask> TSlicedTask::Create(int32_t nb_split, TTaskProcRec proc) {
  auto task = std::make_shared<TSlicedTask>(Tag{}, nb_split, std::move(proc));
  for (auto& s : task->FSubTasks) static_cast<TSlice&>(*s).owner_ = task;
  return task;
}

TSlicedTask::TSlicedTask(Tag, int32_t nb_split, TTaskProcRec proc)
    : TBaseTask(0, std::max<int32_t>(nb_split, 0), std::move(proc)), next_slice_(0), finished_(FCount == 0) {
  NewCondVar(FCondvar);
  FSubTasks.reserve(static_cast<size_t>(FCount));
  slices_.reserve(static_cast<size_t>(FCount));
  for (int32_t id = 0; id < FCount; ++id) {
    auto slice = std::make_shared<TSlice>(id, FCount, FProc);
    // Called while a worker holds a counted reference to this task.
    slice->SetOnComplete([this](ITask& s) { SubTaskCompleted(s); });
    slices_.push_back(slice.get());
    FSubTasks.push_back(std::move(slice));
  }
}

bool TSlicedTask::RunOne() {
  // Cheap test first: once every slice is taken, the counter is only read.
  if (next_slice_.load(std::memory_order_relaxed) >= FCount) return false;
  const int32_t i = next_slice_.fetch_add(1, std::memory_order_acq_rel);
  if (i >= FCount) return false;
  slices_[static_cast<size_t>(i)]->run();
  return true;
}

void TSlicedTask::RunAvailable() {
  while (RunOne()) {
  }
}

void TSlicedTask::AbandonAvailable() {
  for (;;) {
    const int32_t i = next_slice_.fetch_add(1, std::memory_order_acq_rel);
    if (i >= FCount) return;
    slices_[static_cast<size_t>(i)]->TBaseTask::abandon();
  }
}

void TSlicedTask::abandon() { AbandonAvailable(); }

void TSlicedTask::SubTaskCompleted(ITask& slice) {
  if (slice.failed()) failed_any_.store(true, std::memory_order_release);
  const int32_t done = FCompletionCount.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (done == FCount) {
    // Only the last slice takes the lock: it publishes the end under it, so a
    // waiter that is about to sleep cannot miss the wake-up, and every waiter
    // is woken, not just one.
    std::lock_guard<std::mutex> guard(FCompletionCountProtect);
    finished_.store(true, std::memory_order_release);
    FCondvar->wake_all();
  }
}

bool TSlicedTask::completed() { return finished_.load(std::memory_order_acquire); }

TWaitResult TSlicedTask::waitfor(uint32_t TimeOutMs) {
  auto finished = [this] { return finished_.load(std::memory_order_acquire); };
  if (finished() || (TimeOutMs != 0 && SpinUntil(finished))) {
    // The last slice may still be inside its critical section, about to
    // leave it; once we have held the lock it is done with the mutex.
    std::lock_guard<std::mutex> guard(FCompletionCountProtect);
    return TWaitResult::wrSignaled;
  }
  std::unique_lock<std::mutex> guard(FCompletionCountProtect);
  while (!finished()) {
    guard.release();
    const bool woken = FCondvar->sleep(FCompletionCountProtect, TimeOutMs);
    guard = std::unique_lock<std::mutex>(FCompletionCountProtect, std::adopt_lock);
    if (!woken && !finished()) return TWaitResult::wrTimeout;
  }
  return TWaitResult::wrSignaled;
}

void TSlicedTask::SetProc(const TTaskProcRec& proc) {
  FProc = proc;
  for (auto& s : FSubTasks) s->SetProc(proc);
}

bool TSlicedTask::reset() {
  std::lock_guard<std::mutex> guard(FCompletionCountProtect);
  const bool done = finished_.load(std::memory_order_acquire);
  FCompletionCount.store(0, std::memory_order_relaxed);
  finished_.store(FCount == 0, std::memory_order_release);
  failed_any_.store(false, std::memory_order_release);
  if (done)
    for (auto& s : FSubTasks) s->reset();
  // Last: a ticket of the previous round that arrives late may take slices of
  // this round, which is what it should do, and sees everything set above.
  next_slice_.store(0, std::memory_order_release);
  return done;
}

// ---- TThreadedExecutor ----------------------------------------------------------

TThreadedExecutor::TThreadedExecutor(TTaskPool* aPool, int32_t aIndex)
    : FPool(aPool), FIndex(aIndex), FHandle([this] { ExecutorLoop(); }) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(FIndex % 32, &set);
  // Outside the process's CPUs the system refuses; the thread then runs
  // wherever the scheduler puts it.
  (void)pthread_setaffinity_np(FHandle.native_handle(), sizeof(set), &set);
}

TThreadedExecutor::~TThreadedExecutor() { Terminate(); }

bool TThreadedExecutor::Exec(const ITaskPtr& Task) {
  ITask* expected = nullptr;
  if (!FTask.compare_exchange_strong(expected, Task.get(), std::memory_order_acq_rel)) return false;
  held_ = Task;
  FStart.SetEvent();
  return true;
}

void TThreadedExecutor::Terminate() {
  if (!FHandle.joinable()) return;
  FTerminated.store(true, std::memory_order_release);
  FStart.SetEvent();
  FHandle.join();
}

void TThreadedExecutor::ExecutorLoop() {
  tls_executor_pool = FPool;
  for (;;) {
    if (FStart.WaitFor(INFINITE) != TWaitResult::wrSignaled) break;
    // A task handed over just before the pool closed still runs: its wake-up
    // and the termination may have come as one signal.
    ITaskPtr task = std::move(held_);
    if (task) {
      try {
        task->execute();
      } catch (const std::exception& e) {
        DebugOutputFmt("raised in TThreadedExecutor.ExecutorLoop (executor %d): %s: %s", FIndex,
                       ExceptionClassName(e), e.what());
      } catch (...) {
        DebugOutputFmt("raised in TThreadedExecutor.ExecutorLoop (executor %d): unknown exception", FIndex);
      }
      FTask.store(nullptr, std::memory_order_release);
      FPool->ReleaseExecutor();
      task.reset();
    }
    if (FTerminated.load(std::memory_order_acquire)) break;
  }
  tls_executor_pool = nullptr;
}

// ---- TTaskPool ------------------------------------------------------------------

TTaskPool::TTaskPool(int32_t anb_thread) : Fnb_thread(anb_thread > 0 ? anb_thread : DefaultThreadCount()) {}

TTaskPool::~TTaskPool() { ClosePool(); }

void TTaskPool::set_nb_thread(int32_t value) {
  std::lock_guard<std::mutex> guard(init_lock_);
  if (initialized()) return;
  Fnb_thread.store(value > 0 ? value : DefaultThreadCount(), std::memory_order_relaxed);
}

bool TTaskPool::DoInit() {
  if (initialized()) return true;
  std::lock_guard<std::mutex> guard(init_lock_);
  if (initialized()) return true;
  const int32_t n = nb_thread();
  FTasks = std::make_unique<TThreadedQueueLinkedList<ITaskPtr>>();
  FTaskRunning = std::make_unique<TSemaphore>(n, n);
  FExecutors.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) FExecutors.push_back(std::make_unique<TThreadedExecutor>(this, i));
  FCurrentExecutor.store(0, std::memory_order_relaxed);
  FHandle = std::thread([this] { DispatchLoop(); });
  Finitialized.store(true, std::memory_order_release);
  return true;
}

void TTaskPool::ClosePool() {
  std::lock_guard<std::mutex> guard(init_lock_);
  if (!initialized()) return;
  FTasks->Enqueue(nullptr);  // the dispatcher's stop marker
  FHandle.join();
  // A task queued behind the stop marker is not run; it completes as failed
  // so that nobody who waits for it waits forever.
  ITaskPtr task;
  while (FTasks->Dequeue(task, 0) == TWaitResult::wrSignaled) {
    if (auto* base = dynamic_cast<TBaseTask*>(task.get())) base->abandon();
    task.reset();
  }
  // Take every executor's unit: this waits for the tasks still running, and
  // afterwards nothing can be handed to an executor any more (a task that
  // nests work meanwhile runs it on its own thread).
  for (size_t i = 0; i < FExecutors.size(); ++i) FTaskRunning->WaitFor(INFINITE);
  FExecutors.clear();  // each one ends and joins its thread
  FTasks.reset();
  FTaskRunning.reset();
  Finitialized.store(false, std::memory_order_release);
}

bool TTaskPool::AddTask(const ITaskPtr& aTask) {
  const bool ok = DoInit();
  FTasks->Enqueue(aTask);
  return ok;
}

bool TTaskPool::AddTasks(const TTaskArray& aTasks) {
  const bool ok = DoInit();
  for (const auto& t : aTasks) FTasks->Enqueue(t);
  return ok;
}

ITaskPtr TTaskPool::ScheduleTask(const TTaskProcRec& proc, bool async) {
  ITaskPtr task = std::make_shared<TBaseTask>(0, 1, proc);
  if (!async && OnOwnExecutor()) {
    // Waiting here for the dispatcher could wait for this very executor.
    task->execute();
    return task;
  }
  AddTask(task);
  if (!async) task->waitfor(INFINITE);
  return task;
}

ITaskPtr TTaskPool::ScheduleSlicedTask(const TTaskProcRec& proc, int32_t nb_slice, bool async) {
  ITaskPtr task = TSlicedTask::Create(nb_slice == 0 ? nb_thread() : nb_slice, proc);
  if (!async && OnOwnExecutor()) {
    // Waiting here for the dispatcher could wait for this very executor.
    DoInit();
    RunHere(task);
    return task;
  }
  AddTasks(task->tasks());
  if (!async) task->waitfor(INFINITE);
  return task;
}

bool TTaskPool::exec_sliced(ITaskPtr& task, const TTaskProcRec& proc, int32_t nb_slice, bool async) {
  nb_slice = std::max<int32_t>(nb_slice, 0);
  bool result;
  if (task && task->getcount() == nb_slice) {
    task->SetProc(proc);
    result = task->reset();
  } else {
    task = TSlicedTask::Create(nb_slice, proc);
    result = task != nullptr;
  }
  if (async) {
    AddTasks(task->tasks());
    return result;
  }
  if (!DoInit()) return false;
  RunHere(task);
  return result && !task->failed();
}

bool TTaskPool::OnOwnExecutor() const { return tls_executor_pool == this; }

void TTaskPool::RunHere(const ITaskPtr& task) {
  if (auto* sliced = dynamic_cast<TSlicedTask*>(task.get())) {
    // Every ticket handed out lets an executor take slices; the calling
    // thread is the last worker, so at most n - 1 go out, and only to
    // executors that are free right now.
    // The ticket handed out is the sliced task itself: the executor's slot
    // then holds the counted reference that keeps it alive while it works.
    // Executors that are still finishing the previous run become free while
    // the caller works, so it looks for free ones again after each slice.
    int32_t wanted = sliced->getcount() - 1;
    auto hand_out = [&] {
      if (wanted <= 0) return;
      const int32_t free = FTaskRunning->TryAcquireUpTo(wanted);
      if (free <= 0) return;
      wanted -= free;
      const TTaskArray tickets(static_cast<size_t>(free), task);
      PlaceTasks(tickets, 0, tickets.size());
    };
    hand_out();
    while (sliced->RunOne()) hand_out();
  } else {
    for (const auto& t : task->tasks()) t->execute();
  }
  task->waitfor(INFINITE);
}

void TTaskPool::PlaceTask(const ITaskPtr& task) {
  const uint32_t n = static_cast<uint32_t>(FExecutors.size());
  for (;;) {
    const uint32_t i = FCurrentExecutor.fetch_add(1, std::memory_order_relaxed);
    if (FExecutors[i % n]->Exec(task)) return;
  }
}

void TTaskPool::PlaceTasks(const TTaskArray& tasks, size_t first, size_t count) {
  // The units taken from FTaskRunning guarantee as many free slots; busy
  // executors are skipped. The walk starts at the first executor, not at the
  // round-robin counter: the calling thread works along, so one executor
  // too many would share a processor with it, and always using the same
  // executors first lets the spare one fall asleep.
  const uint32_t n = static_cast<uint32_t>(FExecutors.size());
  uint32_t i = 0;
  for (size_t placed = 0; placed < count; ++i) {
    if (FExecutors[i % n]->Exec(tasks[first + placed])) ++placed;
  }
}

bool TTaskPool::SendTaskToExecutor(const ITaskPtr& task) {
  if (FTaskRunning->WaitFor(INFINITE) != TWaitResult::wrSignaled) return false;
  PlaceTask(task);
  return true;
}

void TTaskPool::ReleaseExecutor() { FTaskRunning->Release(1); }

void TTaskPool::DispatchLoop() {
  for (;;) {
    ITaskPtr task;
    if (FTasks->Dequeue(task, INFINITE) != TWaitResult::wrSignaled) {
      DebugOutput("Dequeue error signaled");
      break;
    }
    if (!task) break;  // the stop marker
    if (!SendTaskToExecutor(task)) {
      DebugOutput("raised in TTaskPool.DispatchLoop: EAssertionFailed: Couldn't send to task executor");
      if (auto* base = dynamic_cast<TBaseTask*>(task.get())) base->abandon();
      break;
    }
  }
}

// ---- process-wide state -------------------------------------------------------

std::shared_ptr<ITaskPool> global_task_pool;
uint32_t ProcessCpuMasks[32];
uint32_t SystemCpuMasks[32];
uint8_t ProcessCpuCount = 1;
uint8_t SystemCpuCount = 1;
uint8_t MaxDefaultThreads = 16;

void SetCpuMasks(bool ok, uint32_t process_mask, uint32_t system_mask) {
  std::fill(std::begin(ProcessCpuMasks), std::end(ProcessCpuMasks), 0xFFFFFFFFu);
  std::fill(std::begin(SystemCpuMasks), std::end(SystemCpuMasks), 0xFFFFFFFFu);
  if (!ok) {
    ProcessCpuCount = 1;
    SystemCpuCount = 1;
    return;
  }
  ProcessCpuCount = 0;
  SystemCpuCount = 0;
  for (uint32_t b = 0; b < 32; ++b) {
    if (process_mask & (1u << b)) ProcessCpuMasks[ProcessCpuCount++] = 1u << b;
    if (system_mask & (1u << b)) SystemCpuMasks[SystemCpuCount++] = 1u << b;
  }
}

int32_t DefaultThreadCountFor(int32_t process_cpu_count, int32_t max_default_threads) {
  int32_t n = process_cpu_count;
  if (max_default_threads > 0) n = std::min(n, max_default_threads);
  // A process bound only to CPUs past the first 32 counts none of them here,
  // and a pool without executors would wait forever.
  return std::max<int32_t>(n, 1);
}

int32_t DefaultThreadCount() { return DefaultThreadCountFor(ProcessCpuCount, MaxDefaultThreads); }

namespace {
// The unit's start-up and shutdown. Defined after global_task_pool, so it is
// destroyed first: the pool is closed while everything it uses still exists.
struct TaskPoolUnit {
  TaskPoolUnit() {
    uint32_t process_mask = 0, system_mask = 0;
    const bool ok = ReadAffinityMasks(process_mask, system_mask);
    SetCpuMasks(ok, process_mask, system_mask);
    global_task_pool = std::make_shared<TTaskPool>(0);
  }
  ~TaskPoolUnit() {
    if (global_task_pool) {
      global_task_pool->ClosePool();
      global_task_pool.reset();
    }
  }
} task_pool_unit;
}  // namespace

}  // namespace qel
