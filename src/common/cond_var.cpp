#include "common/cond_var.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace qel {

// ---- native ---------------------------------------------------------------------

void TPostWin6CondVar::wake() { cv.notify_one(); }

void TPostWin6CondVar::wake_all() { cv.notify_all(); }

bool TPostWin6CondVar::sleep(std::mutex& extern_cs, uint32_t timeout) {
  // The caller holds extern_cs; the lock object borrows it and gives it back.
  std::unique_lock<std::mutex> guard(extern_cs, std::adopt_lock);
  bool woken = true;
  if (timeout == INFINITE) {
    cv.wait(guard);
  } else {
    woken = cv.wait_for(guard, std::chrono::milliseconds(timeout)) == std::cv_status::no_timeout;
  }
  guard.release();
  return woken;
}

// ---- emulation ------------------------------------------------------------------

TPreWin6CondVar::TPreWin6CondVar(uint32_t /*spin_count*/) {}

bool TPreWin6CondVar::sleep(std::mutex& extern_cs, uint32_t timeout) {
  {
    std::lock_guard<std::mutex> registration(cs_broadcast);
    std::lock_guard<std::mutex> counts(counts_lock);
    ++waiter_count;
  }
  extern_cs.unlock();
  bool woken = semaphore.WaitFor(timeout) == TWaitResult::wrSignaled;
  bool picked = woken;
  if (!woken) {
    std::lock_guard<std::mutex> counts(counts_lock);
    if (waiter_count > 0)
      --waiter_count;  // a true time-out: nobody counts on this waiter
    else
      picked = true;  // a waker picked this waiter before it could leave
  }
  if (picked) {
    // The unit released for this waiter is there or on its way (the waker
    // releases right after picking); taking it keeps it from waking a later
    // sleeper.
    if (!woken) woken = semaphore.WaitFor(INFINITE) == TWaitResult::wrSignaled;
    bool last;
    {
      std::lock_guard<std::mutex> counts(counts_lock);
      last = --to_unblock == 0;
    }
    // Before taking extern_cs again: the waker may hold it while it waits.
    if (last) waiter_done.SetEvent();
  }
  extern_cs.lock();
  return woken;
}

int32_t TPreWin6CondVar::pick(int32_t n) {
  std::lock_guard<std::mutex> counts(counts_lock);
  n = std::min(n, waiter_count);
  waiter_count -= n;
  to_unblock = n;
  return n;
}

void TPreWin6CondVar::wake() {
  std::lock_guard<std::mutex> guard(cs_broadcast);
  if (pick(1) == 0) return;
  semaphore.Release(1);
  waiter_done.WaitFor(INFINITE);
}

void TPreWin6CondVar::wake_all() {
  std::lock_guard<std::mutex> guard(cs_broadcast);
  const int32_t n = pick(INT32_MAX);
  if (n == 0) return;
  semaphore.Release(n);
  waiter_done.WaitFor(INFINITE);
}

// ---- choice ---------------------------------------------------------------------

bool NativeCondVarAvailable() { return true; }

bool NewCondVar(std::shared_ptr<ICondVar>& cv) {
  cv.reset();
  if (NativeCondVarAvailable())
    cv = std::make_shared<TPostWin6CondVar>();
  else
    cv = std::make_shared<TPreWin6CondVar>(0);
  return cv != nullptr;
}

}  // namespace qel
