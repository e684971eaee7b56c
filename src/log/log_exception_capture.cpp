#include "log/log_exception_capture.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "log/log_diagnostics.h"
#include "log/log_exception_codes.h"
#include "log/log_module.h"

namespace qel {

EExternal::EExternal(const TExceptionRecord& record) : Exception(log_exception_description(&record)), record_(record) {}

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kSlotCount = 64;
constexpr int kMaxMirroredRoots = 64;
constexpr size_t kAltStackSize = 64 * 1024;

uint64_t current_tid() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

// ---- the slots ------------------------------------------------------------------------------

}  // namespace

struct TCrashSlot {
  std::atomic<int> state{0};      // 0 free, 1 taken by a storage
  std::atomic<uint64_t> busy{0};  // the thread reading or changing the fields below
  int fd = -1;
  bool ready = false;
  const void* root_key = nullptr;
  bool for_root = false;
  // The file as its storage last wrote it, in two parts, and the template
  // of an entry; all owned by the storage, which changes them only while
  // it holds the slot.
  std::string_view head, body;
  size_t insert_at = 0;
  const TCrashEntryTemplate* tmpl = nullptr;
};

namespace {

// Built in place once and never destroyed: the handler may run while the
// process's static objects are being torn down.
TCrashSlot* slot_table() {
  alignas(TCrashSlot) static unsigned char storage[sizeof(TCrashSlot) * kSlotCount];
  static TCrashSlot* table = [] {
    auto* t = reinterpret_cast<TCrashSlot*>(storage);
    for (size_t i = 0; i < kSlotCount; ++i) ::new (&t[i]) TCrashSlot();
    return t;
  }();
  return table;
}

std::atomic<uint64_t> g_crash_owner{0};  // the thread writing a crash
std::atomic<int64_t> g_local_offset_seconds{0};

void lock_slot(TCrashSlot* slot) {
  const uint64_t tid = current_tid();
  uint64_t expected = 0;
  while (!slot->busy.compare_exchange_weak(expected, tid, std::memory_order_acquire)) {
    expected = 0;
    std::this_thread::yield();
  }
}

void unlock_slot(TCrashSlot* slot) { slot->busy.store(0, std::memory_order_release); }

void note_local_offset() {
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local)) g_local_offset_seconds.store(local.tm_gmtoff, std::memory_order_relaxed);
}

// ---- the registered roots --------------------------------------------------------------------

struct TRootMirror {
  std::atomic<const void*> key{nullptr};
  std::atomic<uint64_t> thread{0};
};
TRootMirror g_mirror[kMaxMirroredRoots];
std::atomic<int> g_mirror_count{0};

struct TRegistry {
  std::mutex lock;
  std::vector<std::shared_ptr<ILogRoot>> roots;
  bool installed = false;
};
TRegistry& registry() {
  // Never destroyed, as the slots: the roots it holds are released by the
  // module's shutdown, not by the end of the process.
  alignas(TRegistry) static unsigned char storage[sizeof(TRegistry)];
  static TRegistry* r = ::new (storage) TRegistry();
  return *r;
}

// Caller holds the registry's lock.
void mirror_roots(const std::vector<std::shared_ptr<ILogRoot>>& roots) {
  g_mirror_count.store(0, std::memory_order_release);
  int n = 0;
  for (const auto& root : roots) {
    if (n == kMaxMirroredRoots) break;
    g_mirror[n].key.store(root.get(), std::memory_order_relaxed);
    g_mirror[n].thread.store(root->thread_id(), std::memory_order_relaxed);
    ++n;
  }
  g_mirror_count.store(n, std::memory_order_release);
}

// ---- the handler -------------------------------------------------------------------------------

struct sigaction g_previous[kSignalCount];
std::atomic<bool> g_installed{false};
std::atomic<uint32_t> g_install_generation{0};
char g_entry_buffer[64 * 1024];

size_t signal_index(int sig) {
  for (size_t i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig) return i;
  return 0;
}

void sleep_ms(long ms) {
  struct timespec ts {
    ms / 1000, (ms % 1000) * 1000000L
  };
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool write_all(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

TDateTime crash_time(int64_t ticks) {
  TDateTime when;
  int64_t anchor_ticks;
  if (global_log_root.anchor_nowait(when, anchor_ticks)) return log_time_from_anchor(when, anchor_ticks, ticks);
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  const double seconds = static_cast<double>(ts.tv_sec + g_local_offset_seconds.load(std::memory_order_relaxed)) +
                         static_cast<double>(ts.tv_nsec) / 1e9;
  return seconds / kSecsPerDay + kUnixDateDelta;
}

const void* pick_root(uint64_t tid) {
  const int n = g_mirror_count.load(std::memory_order_acquire);
  for (int i = n - 1; i >= 1; --i)
    if (g_mirror[i].thread.load(std::memory_order_relaxed) == tid)
      return g_mirror[i].key.load(std::memory_order_relaxed);
  return n > 0 ? g_mirror[0].key.load(std::memory_order_relaxed) : nullptr;
}

// Takes the slot for the handler, waiting up to a second for its storage.
bool take_slot_for_crash(TCrashSlot& slot, uint64_t tid) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    uint64_t expected = 0;
    if (slot.busy.compare_exchange_strong(expected, tid, std::memory_order_acquire)) return true;
    if (expected == tid) return true;  // this thread faulted while it updated the slot
    sleep_ms(1);
  }
  return false;
}

void write_crash(int sig, siginfo_t* info, void* uctx, uint64_t tid) {
  const TExceptionRecord record = log_record_from_signal(sig, info, uctx);
  const void* root = pick_root(tid);
  if (!root) return;
  TCrashMoment moment;
  moment.ticks = log_performance_counter();
  moment.when = crash_time(moment.ticks);
  moment.event_id = next_log_event_id();
  moment.thread_id = tid;
  TCrashSlot* slots = slot_table();
  for (size_t i = 0; i < kSlotCount; ++i) {
    TCrashSlot& slot = slots[i];
    if (slot.state.load(std::memory_order_acquire) != 1) continue;
    const bool own = slot.busy.load(std::memory_order_relaxed) == tid;
    if (!take_slot_for_crash(slot, tid)) continue;
    if (slot.ready && slot.root_key == root && slot.for_root && slot.fd >= 0) {
      TCrashText entry(g_entry_buffer, sizeof g_entry_buffer);
      if (slot.tmpl && render_crash_entry(*slot.tmpl, record, moment, entry)) {
        // The file's bytes with the entry at insert_at: the head, then the body.
        const size_t total = slot.head.size() + slot.body.size();
        const size_t at = slot.insert_at <= total ? slot.insert_at : total;
        auto write_range = [&slot](size_t from, size_t to, off_t offset) {
          bool ok = true;
          if (from < slot.head.size()) {
            const size_t end = to < slot.head.size() ? to : slot.head.size();
            ok = write_all(slot.fd, slot.head.data() + from, end - from, offset);
            offset += static_cast<off_t>(end - from);
            from = end;
          }
          if (ok && from < to) ok = write_all(slot.fd, slot.body.data() + (from - slot.head.size()), to - from, offset);
          return ok;
        };
        const bool ok = write_range(0, at, 0) &&
                        write_all(slot.fd, entry.data(), entry.size(), static_cast<off_t>(at)) &&
                        write_range(at, total, static_cast<off_t>(at + entry.size()));
        if (ok) (void)ftruncate(slot.fd, static_cast<off_t>(total + entry.size()));
      }
    }
    if (!own) slot.busy.store(0, std::memory_order_release);
  }
}

// Hands the signal on to what was installed before: the default action
// (the fault repeats when the handler returns; a signal sent by a process
// is sent again), or the earlier handler, which may end the process or
// carry on.
void pass_on(int sig, siginfo_t* info, void* uctx) {
  const struct sigaction& previous = g_previous[signal_index(sig)];
  const bool has_function = (previous.sa_flags & SA_SIGINFO)
                                ? previous.sa_sigaction != nullptr
                                : (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN);
  if (!has_function) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (info == nullptr || info->si_code <= 0) syscall(SYS_tgkill, getpid(), static_cast<pid_t>(current_tid()), sig);
    return;
  }
  if (previous.sa_flags & SA_SIGINFO)
    previous.sa_sigaction(sig, info, uctx);
  else
    previous.sa_handler(sig);
  // The earlier handler carried on: the process lives, the capture stays.
  g_crash_owner.store(0, std::memory_order_release);
}

void crash_handler(int sig, siginfo_t* info, void* uctx) {
  const int saved_errno = errno;
  const uint64_t tid = current_tid();
  uint64_t expected = 0;
  if (g_crash_owner.compare_exchange_strong(expected, tid, std::memory_order_acq_rel)) {
    write_crash(sig, info, uctx, tid);
  } else if (expected != tid) {
    // Another thread is recording its crash; it ends the process after that.
    for (int i = 0; i < 3000 && g_crash_owner.load(std::memory_order_acquire) != 0; ++i) sleep_ms(1);
  }
  pass_on(sig, info, uctx);
  errno = saved_errno;
}

bool install_handler() {
  struct sigaction sa {};
  sa.sa_sigaction = crash_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (sigaction(kSignals[i], &sa, &g_previous[i]) != 0) {
      for (size_t k = 0; k < i; ++k) sigaction(kSignals[k], &g_previous[k], nullptr);
      return false;
    }
  }
  note_local_offset();
  g_installed.store(true, std::memory_order_release);
  g_install_generation.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

void uninstall_handler() {
  g_installed.store(false, std::memory_order_release);
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
        current.sa_sigaction == crash_handler)
      sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

// ---- alternate stacks --------------------------------------------------------------------------

struct TAltStack {
  void* memory = nullptr;
  size_t size = 0;
  ~TAltStack() {
    if (!memory) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory && !(current.ss_flags & SS_ONSTACK)) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(memory, size);
  }
};

thread_local uint32_t t_prepared_generation = 0;
// Noted in ordinary context, read by the handler (the executable's own
// thread-local data needs no allocation to reach).
thread_local TThreadStack t_stack;

void note_thread_stack() {
  if (t_stack.low != 0) return;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size) {
    t_stack.low = reinterpret_cast<uintptr_t>(addr);
    t_stack.high = t_stack.low + size;
  }
  pthread_attr_destroy(&attr);
}

// How far below its stack a thread's overflow may touch: the guard page of a
// thread made by the run time, or the kernel's gap below the main thread's
// stack (256 pages), with room for a frame that skips part of it.
constexpr uintptr_t kStackGuardReach = 2u << 20;
// How far below the stack pointer a fault still belongs to the frame being
// pushed.
constexpr uintptr_t kStackPointerReach = 64u << 10;
constexpr uintptr_t kStackPage = 4096;

bool is_stack_overflow(uintptr_t fault, uintptr_t sp, const TThreadStack& stack) {
  if (stack.low == 0 || stack.high <= stack.low) return false;
  // The fault lies in the guard zone just below the stack (or in its last page).
  if (fault < stack.low + kStackPage && fault + kStackGuardReach >= stack.low) return true;
  // The stack pointer itself has run past the stack's end, and the fault is
  // in the frame it was making.
  return sp != 0 && sp < stack.low + kStackPage && fault + kStackPointerReach >= sp && fault < stack.high;
}

}  // namespace

// ---- records -------------------------------------------------------------------------------------

TThreadStack log_noted_thread_stack() { return t_stack; }

TExceptionRecord log_record_from_signal(int sig, const void* siginfo, const void* uctx) {
  return log_record_from_signal(sig, siginfo, uctx, t_stack);
}

TExceptionRecord log_record_from_signal(int sig, const void* siginfo, const void* uctx, const TThreadStack& stack) {
  TExceptionRecord r;
  const auto* info = static_cast<const siginfo_t*>(siginfo);
  const uintptr_t fault = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  const int code = info ? info->si_code : 0;
  const bool from_kernel = code > 0;
  uintptr_t pc = 0, sp = 0;
  uint64_t error = 0;
  if (uctx) {
    const auto* uc = static_cast<const ucontext_t*>(uctx);
#if defined(__x86_64__)
    pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    error = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
#elif defined(__i386__)
    pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
    sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
    error = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
#elif defined(__aarch64__)
    pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
    sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)uc;
#endif
  }
  switch (sig) {
    case SIGSEGV:
      // Windows raises its stack overflow with the parameters of the access
      // violation that caused it.
      r.ExceptionCode =
          from_kernel && is_stack_overflow(fault, sp, stack) ? kExceptionStackOverflow : kExceptionAccessViolation;
      r.NumberParameters = 2;
      // Windows' first parameter: 0 read, 1 write, 8 execution (x86 page-fault error bits 1 and 4).
      r.ExceptionInformation[0] = (error & 16) ? 8 : ((error & 2) ? 1 : 0);
      r.ExceptionInformation[1] = from_kernel ? fault : 0;
      break;
    case SIGBUS:
      if (code == BUS_ADRALN) {
        r.ExceptionCode = kExceptionDatatypeMisalignment;
      } else {
        r.ExceptionCode = kExceptionInPageError;
        r.NumberParameters = 2;
        r.ExceptionInformation[0] = (error & 2) ? 1 : 0;
        r.ExceptionInformation[1] = from_kernel ? fault : 0;
      }
      break;
    case SIGILL:
      r.ExceptionCode =
          (code == ILL_PRVOPC || code == ILL_PRVREG) ? kExceptionPrivilegedInstruction : kExceptionIllegalInstruction;
      break;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV:
          r.ExceptionCode = kExceptionIntDivideByZero;
          break;
        case FPE_INTOVF:
          r.ExceptionCode = kExceptionIntOverflow;
          break;
        case FPE_FLTDIV:
          r.ExceptionCode = kExceptionFltDivideByZero;
          break;
        case FPE_FLTOVF:
          r.ExceptionCode = kExceptionFltOverflow;
          break;
        case FPE_FLTUND:
          r.ExceptionCode = kExceptionFltUnderflow;
          break;
        case FPE_FLTRES:
          r.ExceptionCode = kExceptionFltInexactResult;
          break;
        case FPE_FLTSUB:
          r.ExceptionCode = kExceptionArrayBoundsExceeded;
          break;
        default:
          r.ExceptionCode = kExceptionFltInvalidOperation;
          break;
      }
      break;
    default:
      r.ExceptionCode = 0;
      break;
  }
  // The faulting instruction; a fault raised by kill() has none but the context's.
  r.ExceptionAddress = pc ? pc : (sig == SIGSEGV || sig == SIGBUS ? 0 : fault);
  return r;
}

// ---- registration ----------------------------------------------------------------------------------

bool register_exception_root(const std::shared_ptr<ILogRoot>& root) {
  if (!root) return false;
  TRegistry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  for (const auto& known : r.roots)
    if (known == root) return true;
  if (!r.installed) {
    if (!install_handler()) return false;
    r.installed = true;
  }
  r.roots.push_back(root);
  mirror_roots(r.roots);
  log_crash_prepare_thread();
  return true;
}

bool unregister_exception_root(const std::shared_ptr<ILogRoot>& root) {
  TRegistry& r = registry();
  std::vector<std::shared_ptr<ILogRoot>> released;  // let go outside the lock
  bool removed = false;
  {
    std::lock_guard<std::mutex> g(r.lock);
    if (!root) {
      removed = !r.roots.empty();
      released.swap(r.roots);
    } else {
      for (auto it = r.roots.begin(); it != r.roots.end(); ++it) {
        if (*it == root) {
          released.push_back(*it);
          r.roots.erase(it);
          removed = true;
          break;
        }
      }
    }
    mirror_roots(r.roots);
    if (r.roots.empty() && r.installed) {
      uninstall_handler();
      r.installed = false;
    }
  }
  return removed;
}

bool exception_capture_installed() { return g_installed.load(std::memory_order_acquire); }

void log_crash_prepare_thread() {
  const uint32_t generation = g_install_generation.load(std::memory_order_acquire);
  if (t_prepared_generation == generation || !g_installed.load(std::memory_order_relaxed)) return;
  t_prepared_generation = generation;
  note_thread_stack();
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // one is set already
  thread_local TAltStack alt;
  if (!alt.memory) {
    void* m = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (m == MAP_FAILED) return;
    alt.memory = m;
    alt.size = kAltStackSize;
  }
  stack_t ss{};
  ss.ss_sp = alt.memory;
  ss.ss_size = alt.size;
  sigaltstack(&ss, nullptr);
}

// ---- slots -------------------------------------------------------------------------------------------

TCrashSlot* crash_slot_acquire(int fd) {
  if (fd < 0) return nullptr;
  TCrashSlot* slots = slot_table();
  for (size_t i = 0; i < kSlotCount; ++i) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) continue;
    TCrashSlot& slot = slots[i];
    lock_slot(&slot);
    slot.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    slot.ready = false;
    unlock_slot(&slot);
    if (slot.fd < 0) {
      slot.state.store(0, std::memory_order_release);
      return nullptr;
    }
    slot.state.store(1, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

void crash_slot_release(TCrashSlot* slot) {
  if (!slot) return;
  lock_slot(slot);
  slot->state.store(2, std::memory_order_release);
  if (slot->fd >= 0) close(slot->fd);
  slot->fd = -1;
  slot->ready = false;
  slot->head = {};
  slot->body = {};
  slot->tmpl = nullptr;
  unlock_slot(slot);
  slot->state.store(0, std::memory_order_release);
}

bool crash_write_begin(TCrashSlot* slot) {
  if (slot) lock_slot(slot);
  if (g_crash_owner.load(std::memory_order_acquire) != 0) {
    if (slot) unlock_slot(slot);
    return false;
  }
  // The storage changes what the slot points to from here on.
  if (slot) slot->ready = false;
  return true;
}

void crash_write_end(TCrashSlot* slot) {
  if (slot) unlock_slot(slot);
}

void crash_slot_update(TCrashSlot* slot, const void* root_key, bool for_root, std::string_view head,
                       std::string_view body, size_t insert_at, const TCrashEntryTemplate* tmpl) {
  if (!slot) return;
  note_local_offset();
  slot->head = head;
  slot->body = body;
  slot->insert_at = insert_at;
  slot->tmpl = tmpl;
  slot->root_key = root_key;
  slot->for_root = for_root;
  slot->ready = true;
}

}  // namespace qel
