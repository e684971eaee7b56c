#include "common/task_pool.h"

#include "common/task_pool_internal.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

#include "common/cpu_affinity.h"
#include "common/debug_output.h"
#include "common/guarded.h"

namespace qel {

namespace {
// How long an executor handed a synchronous run leaves it to the caller.
constexpr auto kHeadStart = std::chrono::microseconds(1);

// The pool whose executor runs on this thread, if any.
thread_local const TTaskPoolCore* tls_executor_pool = nullptr;

// The task's place in the report line, made only when something raised.
void report_raised(const char* where, int32_t id, int32_t count, const std::exception* e) {
  ReportRaisedIn(Format("%s (id %d, count %d)", where, id, count), e);
}
}  // namespace

// ---- TBaseTask ------------------------------------------------------------------

TBaseTask::TBaseTask(int32_t id, int32_t count, TTaskProcRec proc) : Fid(id), FCount(count), FProc(std::move(proc)) {}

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
      report_raised("TBaseTask.OnComplete", Fid, FCount, &e);
    } catch (...) {
      report_raised("TBaseTask.OnComplete", Fid, FCount, nullptr);
    }
  }
}

void TBaseTask::run_with(const TTaskProcRec& proc) {
  const int32_t count = getcount();
  bool raised = false;
  try {
    if (proc) proc(*this, Fid, count);
  } catch (const std::exception& e) {
    raised = true;
    report_raised("TBaseTask.execute", Fid, count, &e);
  } catch (...) {
    raised = true;
    report_raised("TBaseTask.execute", Fid, count, nullptr);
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
// Aligned to a cache line, so that the slices' completion marks never share
// one.
class alignas(64) TSlicedTask::TSlice final : public TBaseTask {
 public:
  using TBaseTask::TBaseTask;
  void execute() override {
    if (auto owner = owner_.lock()) owner->RunAvailable();
  }
  void abandon() override {
    if (auto owner = owner_.lock()) owner->AbandonAvailable();
  }
  void abandon_here() { TBaseTask::abandon(); }
  std::weak_ptr<TSlicedTask> owner_;
};

std::shared_ptr<TSlicedTask> TSlicedTask::Create(int32_t nb_split, TTaskProcRec proc) {
  auto task = std::make_shared<TSlicedTask>(Tag{}, nb_split, std::move(proc));
  for (auto* s : task->slices_) s->owner_ = task;
  return task;
}

TSlicedTask::TSlicedTask(Tag, int32_t nb_split, TTaskProcRec proc)
    : TBaseTask(0, std::max<int32_t>(nb_split, 0), std::move(proc)) {
  NewCondVar(FCondvar);
  FSubTasks.reserve(static_cast<size_t>(FCount));
  slices_.reserve(static_cast<size_t>(FCount));
  for (int32_t id = 0; id < FCount; ++id) {
    auto slice = std::make_shared<TSlice>(id, FCount, TTaskProcRec());
    slices_.push_back(slice.get());
    FSubTasks.push_back(std::move(slice));
  }
}

int32_t TSlicedTask::Take() {
  // Cheap test first: once every slice is taken, the counter is only read.
  if (AllTaken()) return -1;
  const int32_t i = next_slice_.fetch_add(1, std::memory_order_acq_rel);
  return i < FCount ? i : -1;
}

void TSlicedTask::Run(int32_t i) { slices_[static_cast<size_t>(i)]->run_with(FProc); }

void TSlicedTask::RunAvailable() {
  while (RunOne()) {
  }
}

void TSlicedTask::AbandonAvailable() {
  for (int32_t i; (i = Take()) >= 0;) {
    slices_[static_cast<size_t>(i)]->abandon_here();
    SubTaskCompleted(i);
  }
}

void TSlicedTask::abandon() { AbandonAvailable(); }

void TSlicedTask::SubTaskCompleted(int32_t i) {
  if (slices_[static_cast<size_t>(i)]->failed()) failed_any_.store(true, std::memory_order_release);
  // A waiter counts itself as a sleeper before it tests the end one last
  // time, and the count is raised before the sleepers are read: either the
  // waiter sees the end or this sees the waiter. Every waiter is woken, not
  // just one. Whoever runs a slice holds a counted reference to the task, so
  // it is still there after the step that may let the caller go.
  if (FCompletionCount.fetch_add(1, std::memory_order_seq_cst) + 1 == FCount &&
      sleepers_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> guard(FCompletionCountProtect);
    FCondvar->wake_all();
  }
}

bool TSlicedTask::completed() { return finished(); }

TWaitResult TSlicedTask::waitfor(uint32_t TimeOutMs) {
  auto done = [this] { return finished(); };
  if (done() || (TimeOutMs != 0 && SpinUntil(done))) return TWaitResult::wrSignaled;
  std::unique_lock<std::mutex> guard(FCompletionCountProtect);
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  TWaitResult result = TWaitResult::wrSignaled;
  while (!done()) {
    guard.release();
    const bool woken = FCondvar->sleep(FCompletionCountProtect, TimeOutMs);
    guard = std::unique_lock<std::mutex>(FCompletionCountProtect, std::adopt_lock);
    if (!woken && !done()) {
      result = TWaitResult::wrTimeout;
      break;
    }
  }
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
  return result;
}

bool TSlicedTask::reset() {
  std::lock_guard<std::mutex> guard(FCompletionCountProtect);
  if (!finished()) return false;
  FCompletionCount.store(0, std::memory_order_relaxed);
  failed_any_.store(false, std::memory_order_relaxed);
  for (auto* slice : slices_) slice->reset();
  // Last: a ticket of the previous run that arrives late may take slices of
  // this one, which is what it should do, and sees everything set above
  // (the procedure too).
  next_slice_.store(0, std::memory_order_release);
  return true;
}

// ---- TThreadedExecutor ----------------------------------------------------------

TThreadedExecutor::TThreadedExecutor(TTaskPoolCore* aPool, int32_t aIndex, int cpu)
    : FPool(aPool), FIndex(aIndex), FHandle([this] { ExecutorLoop(); }) {
  if (cpu < 0) return;
  const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(cpu) + 1);
  cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(cpu) + 1);
  if (!set) return;
  CPU_ZERO_S(bytes, set);
  CPU_SET_S(static_cast<size_t>(cpu), bytes, set);
  // A refusal (the CPU went offline meanwhile) leaves the thread on the
  // CPUs it inherited.
  (void)pthread_setaffinity_np(FHandle.native_handle(), bytes, set);
  CPU_FREE(set);
}

TThreadedExecutor::~TThreadedExecutor() { Terminate(); }

void TThreadedExecutor::Hand(const ITaskPtr& Task, TSlicedTask* sliced, bool asleep) {
  auto store = [&] {
    if (held_ != Task) held_ = Task;
    sliced_ = sliced;
    FTask.store(Task.get(), std::memory_order_release);
  };
  if (!asleep) {
    store();
    return;
  }
  // A sleeping thread may be dropping its references: the slot is written
  // under its lock.
  std::lock_guard<std::mutex> guard(sleep_lock_);
  store();
  sleep_cv_.notify_one();
}

void TThreadedExecutor::Terminate() {
  if (!FHandle.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(sleep_lock_);
    FTerminated.store(true, std::memory_order_release);
    sleep_cv_.notify_one();
  }
  FHandle.join();
}

ITask* TThreadedExecutor::WaitForTask() {
  auto ready = [this] {
    return FTask.load(std::memory_order_acquire) != nullptr || FTerminated.load(std::memory_order_acquire);
  };
  while (!SpinUntil(ready)) {
    // Claimed meanwhile: the task is on its way.
    if (!FPool->MarkAsleep(FIndex)) continue;
    // From here on a thread that claims this executor hands it the task
    // under the lock.
    std::unique_lock<std::mutex> guard(sleep_lock_);
    if (!ready()) {
      // Nothing kept for long: an idle pool holds no task alive. Let go of
      // the references outside the lock, as the last one runs the task's
      // destructor.
      ITaskPtr held = std::move(held_), mine = std::move(mine_);
      guard.unlock();
      held.reset();
      mine.reset();
      guard.lock();
      while (!ready()) sleep_cv_.wait(guard);
    }
    break;
  }
  return FTask.load(std::memory_order_acquire);
}

void TThreadedExecutor::RunSlices(TSlicedTask& sliced) {
  // The caller works on the same run. Give it a head start: when the slices
  // are so short that it takes them all within a hand-over's time, joining
  // in would only make it wait for this thread's slice to be seen done.
  // Slices that take longer lose next to nothing. The wait looks at nothing
  // the caller writes: a look at the run's counter would take its cache line
  // away from the caller at every slice.
  const auto until = std::chrono::steady_clock::now() + kHeadStart;
  while (std::chrono::steady_clock::now() < until) CpuRelax();
  // The executor gives itself back before it counts its last slice: the
  // caller, let go by the count, may hand out its next run at once, and
  // should find every executor of this run free. From the release on, the
  // slot is no longer this thread's; its own reference keeps the task alive.
  for (int32_t i; (i = sliced.Take()) >= 0;) {
    sliced.Run(i);
    if (sliced.AllTaken()) {
      FPool->ReleaseExecutor(FIndex);
      sliced.SubTaskCompleted(i);
      return;
    }
    sliced.SubTaskCompleted(i);
  }
  FPool->ReleaseExecutor(FIndex);
}

void TThreadedExecutor::ExecutorLoop() {
  tls_executor_pool = FPool;
  // The pool hands nothing to an executor it has not claimed, and it claims
  // every one before it terminates them: a terminated executor has no task.
  while (ITask* task = WaitForTask()) {
    TSlicedTask* const sliced = sliced_;
    FTask.store(nullptr, std::memory_order_relaxed);
    if (sliced) {
      if (mine_ != held_) mine_ = held_;
      RunSlices(*sliced);
      continue;
    }
    try {
      task->execute();
    } catch (const std::exception& e) {
      ReportRaisedIn(Format("TThreadedExecutor.ExecutorLoop (executor %d)", FIndex), &e);
    } catch (...) {
      ReportRaisedIn(Format("TThreadedExecutor.ExecutorLoop (executor %d)", FIndex), nullptr);
    }
    held_.reset();
    FPool->ReleaseExecutor(FIndex);
  }
  tls_executor_pool = nullptr;
}

// ---- TTaskPoolCore ------------------------------------------------------------------

TTaskPoolCore::TTaskPoolCore(int32_t anb_thread) : Fnb_thread(anb_thread > 0 ? anb_thread : DefaultThreadCount()) {}

TTaskPoolCore::~TTaskPoolCore() { ClosePool(); }

void TTaskPoolCore::set_nb_thread(int32_t value) {
  std::lock_guard<std::mutex> guard(init_lock_);
  if (initialized()) return;
  Fnb_thread.store(value > 0 ? value : DefaultThreadCount(), std::memory_order_relaxed);
}

bool TTaskPoolCore::DoInit() {
  if (initialized()) return true;
  std::lock_guard<std::mutex> guard(init_lock_);
  if (initialized()) return true;
  const int32_t n = nb_thread();
  FTasks = std::make_unique<TThreadedQueueLinkedList<ITaskPtr>>();
  free_ = std::vector<TFreeWord>(static_cast<size_t>((n + kPerWord - 1) / kPerWord));
  for (int32_t i = 0; i < n; ++i) free_[static_cast<size_t>(i / kPerWord)].bits.fetch_or(uint64_t{1} << (i % kPerWord));
  FExecutors.reserve(static_cast<size_t>(n));
  // One executor per CPU the process may use, in their order, from the
  // first again when there are more executors; unbound when the set
  // cannot be read.
  const std::vector<int> cpus = UsableCpus();
  executor_cpus_.assign(static_cast<size_t>(n), -1);
  for (int32_t i = 0; i < n; ++i) {
    const int cpu = cpus.empty() ? -1 : cpus[static_cast<size_t>(i) % cpus.size()];
    executor_cpus_[static_cast<size_t>(i)] = cpu;
    FExecutors.push_back(std::make_unique<TThreadedExecutor>(this, i, cpu));
  }
  FHandle = std::thread([this] { DispatchLoop(); });
  Finitialized.store(true, std::memory_order_release);
  return true;
}

void TTaskPoolCore::ClosePool() {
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
  // Claim every executor: this waits for the tasks still running, and
  // afterwards nothing can be handed to an executor any more (a task that
  // nests work meanwhile runs it on its own thread).
  for (size_t i = 0; i < FExecutors.size(); ++i) {
    bool asleep;
    ClaimExecutor(asleep);
  }
  FExecutors.clear();  // each one ends and joins its thread
  executor_cpus_.clear();
  FTasks.reset();
  free_.clear();
  Finitialized.store(false, std::memory_order_release);
}

bool TTaskPoolCore::AddTask(const ITaskPtr& aTask) {
  const bool ok = DoInit();
  FTasks->Enqueue(aTask);
  return ok;
}

bool TTaskPoolCore::AddTasks(const TTaskArray& aTasks) {
  const bool ok = DoInit();
  for (const auto& t : aTasks) FTasks->Enqueue(t);
  return ok;
}

ITaskPtr TTaskPoolCore::ScheduleTask(const TTaskProcRec& proc, bool async) {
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

ITaskPtr TTaskPoolCore::ScheduleSlicedTask(const TTaskProcRec& proc, int32_t nb_slice, bool async) {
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

bool TTaskPoolCore::exec_sliced(ITaskPtr& task, const TTaskProcRec& proc, int32_t nb_slice, bool async) {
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

bool TTaskPoolCore::OnOwnExecutor() const { return tls_executor_pool == this; }

void TTaskPoolCore::RunHere(const ITaskPtr& task) {
  if (auto* sliced = dynamic_cast<TSlicedTask*>(task.get())) {
    // Every executor handed the task works on it, taking slices; the calling
    // thread is one of the workers, so at most n - 1 executors get it, and
    // only ones that are free right now. The executor bound to the caller's
    // processor is left out: it would only take turns with the caller.
    // Executors that are still finishing the previous run become free while
    // the caller works, so it looks for free ones again after each slice.
    const int32_t avoid = ExecutorOnCpu(sched_getcpu());
    int32_t wanted = std::min<int32_t>(sliced->getcount(), static_cast<int32_t>(FExecutors.size())) - 1;
    if (wanted > 0) wanted -= HandOut(task, *sliced, wanted, avoid);
    while (sliced->RunOne())
      if (wanted > 0) wanted -= HandOut(task, *sliced, wanted, avoid);
  } else {
    for (const auto& t : task->tasks()) t->execute();
  }
  task->waitfor(INFINITE);
}

int32_t TTaskPoolCore::ExecutorOnCpu(int cpu) const {
  if (cpu < 0) return -1;
  const auto it = std::find(executor_cpus_.begin(), executor_cpus_.end(), cpu);
  return it == executor_cpus_.end() ? -1 : static_cast<int32_t>(it - executor_cpus_.begin());
}

int32_t TTaskPoolCore::HandOut(const ITaskPtr& task, TSlicedTask& sliced, int32_t wanted, int32_t avoid) {
  int32_t handed = 0;
  for (size_t w = 0; w < free_.size() && handed < wanted; ++w) {
    std::atomic<uint64_t>& word = free_[w].bits;
    const uint64_t keep =
        avoid >= 0 && static_cast<size_t>(avoid / kPerWord) == w ? uint64_t{1} << (avoid % kPerWord) : 0;
    uint64_t bits = word.load(std::memory_order_relaxed);
    uint64_t mine;
    do {
      mine = 0;
      uint64_t rest = bits & 0xFFFFFFFFu & ~keep;
      for (int32_t k = handed; k < wanted && rest; ++k) {
        mine |= rest & -rest;
        rest &= rest - 1;
      }
      if (!mine) break;
    } while (!word.compare_exchange_weak(bits, bits & ~(mine | mine << kPerWord), std::memory_order_acquire,
                                         std::memory_order_relaxed));
    const uint64_t asleep = bits >> kPerWord & mine;
    for (uint64_t m = mine; m; m &= m - 1) {
      TThreadedExecutor& executor = *FExecutors[w * kPerWord + static_cast<size_t>(__builtin_ctzll(m))];
      executor.Hand(task, &sliced, (asleep & m & -m) != 0);
      ++handed;
    }
  }
  return handed;
}

int32_t TTaskPoolCore::ClaimExecutor(bool& asleep) {
  auto claim = [&]() -> int32_t {
    for (size_t w = 0; w < free_.size(); ++w) {
      std::atomic<uint64_t>& word = free_[w].bits;
      uint64_t bits = word.load(std::memory_order_seq_cst);
      while (bits & 0xFFFFFFFFu) {
        const uint64_t mine = bits & -bits;
        if (word.compare_exchange_weak(bits, bits & ~(mine | mine << kPerWord), std::memory_order_seq_cst)) {
          asleep = (bits & mine << kPerWord) != 0;
          return static_cast<int32_t>(w) * kPerWord + __builtin_ctzll(mine);
        }
      }
    }
    return -1;
  };
  int32_t index = claim();
  if (index >= 0) return index;
  if (SpinUntil([&] { return (index = claim()) >= 0; })) return index;
  // See ReleaseExecutor: the waiter counts itself before it looks again.
  std::unique_lock<std::mutex> guard(free_lock_);
  free_waiters_.fetch_add(1, std::memory_order_seq_cst);
  while ((index = claim()) < 0) free_cv_.wait(guard);
  free_waiters_.fetch_sub(1, std::memory_order_relaxed);
  return index;
}

void TTaskPoolCore::ReleaseExecutor(int32_t index) {
  free_[static_cast<size_t>(index / kPerWord)].bits.fetch_or(uint64_t{1} << (index % kPerWord),
                                                             std::memory_order_seq_cst);
  if (free_waiters_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> guard(free_lock_);
    free_cv_.notify_all();
  }
}

bool TTaskPoolCore::MarkAsleep(int32_t index) {
  std::atomic<uint64_t>& word = free_[static_cast<size_t>(index / kPerWord)].bits;
  const uint64_t bit = uint64_t{1} << (index % kPerWord);
  uint64_t bits = word.load(std::memory_order_relaxed);
  do {
    if (!(bits & bit)) return false;
  } while (!word.compare_exchange_weak(bits, bits | bit << kPerWord, std::memory_order_relaxed));
  return true;
}

void TTaskPoolCore::SendTaskToExecutor(const ITaskPtr& task) {
  bool asleep;
  TThreadedExecutor& executor = *FExecutors[static_cast<size_t>(ClaimExecutor(asleep))];
  executor.Hand(task, nullptr, asleep);
}

void TTaskPoolCore::DispatchLoop() {
  for (;;) {
    ITaskPtr task;
    if (FTasks->Dequeue(task, INFINITE) != TWaitResult::wrSignaled) {
      DebugOutput("Dequeue error signaled");
      break;
    }
    if (!task) break;  // the stop marker
    SendTaskToExecutor(task);
  }
}

// ---- TTaskPool ------------------------------------------------------------------

TTaskPool::TTaskPool(int32_t anb_thread) : core_(std::make_unique<TTaskPoolCore>(anb_thread)) {}
TTaskPool::~TTaskPool() = default;
bool TTaskPool::DoInit() { return core_->DoInit(); }
void TTaskPool::ClosePool() { core_->ClosePool(); }
void TTaskPool::set_nb_thread(int32_t value) { core_->set_nb_thread(value); }
int32_t TTaskPool::nb_thread() const { return core_->nb_thread(); }
bool TTaskPool::AddTask(const ITaskPtr& aTask) { return core_->AddTask(aTask); }
bool TTaskPool::AddTasks(const TTaskArray& aTasks) { return core_->AddTasks(aTasks); }
ITaskPtr TTaskPool::ScheduleTask(const TTaskProcRec& proc, bool async) { return core_->ScheduleTask(proc, async); }
bool TTaskPool::exec_sliced(ITaskPtr& task, const TTaskProcRec& proc, int32_t nb_slice, bool async) {
  return core_->exec_sliced(task, proc, nb_slice, async);
}
ITaskPtr TTaskPool::ScheduleSlicedTask(const TTaskProcRec& proc, int32_t nb_slice, bool async) {
  return core_->ScheduleSlicedTask(proc, nb_slice, async);
}
bool TTaskPool::initialized() const { return core_->initialized(); }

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

namespace detail {
void StartTaskPoolUnit() {
  uint32_t process_mask = 0, system_mask = 0;
  const bool ok = ReadAffinityMasks(process_mask, system_mask);
  SetCpuMasks(ok, process_mask, system_mask);
  global_task_pool = std::make_shared<TTaskPool>(0);
}

void FinishTaskPoolUnit() {
  if (global_task_pool) {
    global_task_pool->ClosePool();
    global_task_pool.reset();
  }
}
}  // namespace detail

}  // namespace qel
