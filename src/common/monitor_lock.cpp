#include "common/monitor_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qel {

void TQelLock::slow_lock() noexcept {
  for (int spin = 0; spin < 100; ++spin) {
    uint32_t free = 0;
    if (state_.load(std::memory_order_relaxed) == 0 &&
        state_.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
      return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Marked as slept on; whoever unlocks wakes one sleeper. The word is
  // slept on directly (a futex), so a wake-up is never lost between the
  // exchange and the sleep: the kernel sleeps only while the word is 2.
  while (state_.exchange(2, std::memory_order_acquire) != 0)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, 2u, nullptr, nullptr, 0);
}

void TQelLock::wake_one() noexcept {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

uint32_t TQelRecursiveLock::current_thread_tag() noexcept {
  static std::atomic<uint32_t> next{1};
  thread_local const uint32_t tag = [] {
    uint32_t t = next.fetch_add(1, std::memory_order_relaxed);
    if (t == 0) t = next.fetch_add(1, std::memory_order_relaxed);  // wrapped: 0 means no owner
    return t;
  }();
  return tag;
}

}  // namespace qel
