#pragma once
// ICondVar: a condition variable over a caller's mutex, with one contract
// whatever implementation stands behind it. Two implementations exist: the
// native one (std::condition_variable), and an emulation made of a counting
// semaphore, an auto-reset event and a mutex for platforms that have no
// native condition variable. NewCondVar picks one, chosen once per process.
//
// Thread rules: any thread may call wake, wake_all and sleep; sleep requires
// the caller to hold extern_cs (locked with lock()), and returns with it held
// again. Waiters re-test their condition after sleep returns: a wake-up may
// be spurious.
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/sync_objects.h"

namespace qel {

class ICondVar {
 public:
  virtual ~ICondVar() = default;
  // Wakes one waiting thread; with no waiter nothing is remembered.
  virtual void wake() = 0;
  // Wakes every thread that waits at the moment of the call.
  virtual void wake_all() = 0;
  // Releases extern_cs, waits to be woken or for timeout ms (INFINITE: no
  // limit), takes extern_cs again. True when woken, false on time-out.
  virtual bool sleep(std::mutex& extern_cs, uint32_t timeout) = 0;
};

// The native condition variable.
class TPostWin6CondVar final : public ICondVar {
 public:
  void wake() override;
  void wake_all() override;
  bool sleep(std::mutex& extern_cs, uint32_t timeout) override;

 private:
  std::condition_variable cv;
};

// The emulation. Wakers are serialised on cs_broadcast and each one blocks
// until the thread it woke (for wake_all: the last of them) has left its wait.
class TPreWin6CondVar final : public ICondVar {
 public:
  // spin_count is accepted for the callers' sake; a std::mutex needs none.
  explicit TPreWin6CondVar(uint32_t spin_count = 0);
  void wake() override;
  void wake_all() override;
  bool sleep(std::mutex& extern_cs, uint32_t timeout) override;

 private:
  std::mutex cs_broadcast;
  std::atomic<int32_t> waiter_count{0};
  TSemaphore semaphore{0, 2147483647};
  TEvent waiter_done{false, false};
  std::atomic<bool> is_broadcast{false};
};

// Whether NewCondVar hands out the native variant (always, on this platform).
bool NativeCondVarAvailable();

// Clears cv, then stores a new condition variable of the chosen kind; true
// when cv is assigned.
bool NewCondVar(std::shared_ptr<ICondVar>& cv);

}  // namespace qel
