#include "common/monitor_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qel {

void TQelLock::slow_lock() noexcept {
  // Long enough (some tens of microseconds) to wait out another thread's
  // short hold of an event (a storage reading it) without a sleep: a sleep
  // and its wake-up cost more than that.
  for (int spin = 0; spin < 1000; ++spin) {
    uint32_t now = state_.load(std::memory_order_relaxed);
    if (!(now & kTaken) &&
        state_.compare_exchange_weak(now, now | kTaken, std::memory_order_acquire, std::memory_order_relaxed))
      return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Counted as a sleeper, then asleep on the word itself (a futex) for as
  // long as it is taken and unchanged: an unlock between the count and the
  // sleep changes the word, so its wake-up is never lost. The lock is taken
  // and the count given back in one step.
  uint32_t now = state_.fetch_add(kSleeper, std::memory_order_relaxed) + kSleeper;
  for (;;) {
    if (!(now & kTaken)) {
      if (state_.compare_exchange_weak(now, (now | kTaken) - kSleeper, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return;
      continue;
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, now, nullptr, nullptr, 0);
    now = state_.load(std::memory_order_relaxed);
  }
}

void TQelLock::wake_one() noexcept {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace qel
