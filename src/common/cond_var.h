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
//
// A waker picks the waiters it wakes when it releases the semaphore: it moves
// them from waiter_count to to_unblock, under counts_lock. A waiter whose wait
// times out gives up its place only while an unpicked one is left; when every
// remaining waiter has been picked, a unit meant for it is in the semaphore,
// so it takes that unit and counts as woken. So the last picked waiter to
// leave always tells the waker, no unit outlives its wake, and a waiter that
// timed out can never leave the waker waiting for it.
class TPreWin6CondVar final : public ICondVar {
 public:
  // spin_count is accepted for the callers' sake; a std::mutex needs none.
  explicit TPreWin6CondVar(uint32_t spin_count = 0);
  void wake() override;
  void wake_all() override;
  bool sleep(std::mutex& extern_cs, uint32_t timeout) override;

 private:
  // Picks up to n registered waiters; the number picked.
  int32_t pick(int32_t n);

  // Held by a waker from its count to the end of its wait, and by a waiter
  // while it registers: nobody joins a wake that is going on.
  std::mutex cs_broadcast;
  // Guards the two counts; held for a few instructions only, never while
  // waiting. Lock order: extern_cs, cs_broadcast, counts_lock.
  std::mutex counts_lock;
  int32_t waiter_count = 0;  // registered waiters not picked by a waker
  int32_t to_unblock = 0;    // picked waiters that have not left their wait
  TSemaphore semaphore{0, 2147483647};
  TEvent waiter_done{false, false};  // auto reset: the last picked waiter left
};

// Whether NewCondVar hands out the native variant (always, on this platform).
bool NativeCondVarAvailable();

// Clears cv, then stores a new condition variable of the chosen kind; true
// when cv is assigned.
bool NewCondVar(std::shared_ptr<ICondVar>& cv);

}  // namespace qel
