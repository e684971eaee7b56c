#include "common/cond_var.h"

#include <chrono>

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
    std::lock_guard<std::mutex> guard(cs_broadcast);
    waiter_count.fetch_add(1);
  }
  extern_cs.unlock();
  const bool woken = semaphore.WaitFor(timeout) == TWaitResult::wrSignaled;
  // Tell the waker we have left the wait, before taking extern_cs again: the
  // waker may still hold extern_cs while it waits for this.
  const int32_t left = waiter_count.fetch_sub(1) - 1;
  if (!(left != 0 && is_broadcast.load())) waiter_done.SetEvent();
  extern_cs.lock();
  return woken;
}

void TPreWin6CondVar::wake() {
  std::lock_guard<std::mutex> guard(cs_broadcast);
  if (waiter_count.load() > 0) {
    // A waiter that timed out earlier signalled waiter_done with nobody
    // waiting for it; that stale signal must not end this wait early.
    waiter_done.ResetEvent();
    semaphore.Release(1);
    waiter_done.WaitFor(INFINITE);
  }
}

void TPreWin6CondVar::wake_all() {
  std::lock_guard<std::mutex> guard(cs_broadcast);
  const int32_t n = waiter_count.load();
  if (n > 0) {
    waiter_done.ResetEvent();
    is_broadcast.store(true);
    semaphore.Release(n);
    waiter_done.WaitFor(INFINITE);
    is_broadcast.store(false);
  }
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
