#include "common/monitor_lock.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace qel {

namespace {
inline void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

void TQelLock::slow_lock(TWaiting how) noexcept {
  using Clock = std::chrono::steady_clock;
  auto now_time = Clock::now();
  const auto give_up = now_time + std::chrono::nanoseconds(how.budget_ns);
  int64_t wait_ns = how.first_ns;
  while (now_time < give_up) {
    const auto until = now_time + std::chrono::nanoseconds(wait_ns);
    do {
      if (how.yields)
        sched_yield();
      else
        pause();
      now_time = Clock::now();
    } while (now_time < until);
    if (try_lock()) return;
    wait_ns = std::min(wait_ns * 2, how.longest_ns);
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
