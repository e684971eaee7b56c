#include "common/sync_objects.h"

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qel {

namespace {
using Clock = std::chrono::steady_clock;

// How long a waiter spins before it blocks: long enough to span the gap
// between two stripes of work handed out back to back.
constexpr auto kSpinTime = std::chrono::microseconds(1000);

// Blocks on cv until ready() holds or the deadline passes. The sleeper count is
// raised under the lock before ready() is tested, and the waker stores its
// state before it reads the count, so a waker either sees the sleeper and
// takes the lock to notify, or the sleeper sees the state: no lost wake-up.
template <typename Ready>
bool block_until(std::mutex& lock, std::condition_variable& cv, std::atomic<int>& sleepers, uint32_t timeout_ms,
                 Ready&& ready) {
  std::unique_lock<std::mutex> guard(lock);
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  bool ok = true;
  if (timeout_ms == INFINITE) {
    while (!ready()) cv.wait(guard);
  } else {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
      if (cv.wait_until(guard, deadline) == std::cv_status::timeout) {
        ok = ready();
        break;
      }
    }
  }
  sleepers.fetch_sub(1, std::memory_order_seq_cst);
  return ok;
}
// What is left of a time-out after the spin (the spin counts against it).
uint32_t remaining(Clock::time_point start, uint32_t timeout_ms) {
  if (timeout_ms == INFINITE) return INFINITE;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return spent >= timeout_ms ? 0 : timeout_ms - static_cast<uint32_t>(spent);
}
}  // namespace

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

bool SpinBudgetLeft(uint32_t& round) {
  static thread_local Clock::time_point start;
  if (round == 0) start = Clock::now();
  ++round;
  // Give the processor to another runnable thread now and then: a spinning
  // waiter must not hold off the very thread it waits for (an executor bound
  // to this processor).
  std::this_thread::yield();
  return Clock::now() - start < kSpinTime;
}

// ---- TEvent ---------------------------------------------------------------------

TEvent::TEvent(bool manual_reset, bool initial_state) : manual_(manual_reset), state_(initial_state) {}

bool TEvent::try_consume() {
  // Sequentially consistent, like the sleeper count: see block_until.
  // A plain read first: a spinning waiter must not keep taking the cache
  // line away from the thread that is about to set the event.
  if (!state_.load(std::memory_order_seq_cst)) return false;
  if (manual_) return true;
  bool expected = true;
  return state_.compare_exchange_strong(expected, false, std::memory_order_seq_cst);
}

void TEvent::SetEvent() {
  state_.store(true, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> guard(lock_);
    if (manual_)
      cv_.notify_all();
    else
      cv_.notify_one();
  }
}

void TEvent::ResetEvent() { state_.store(false, std::memory_order_release); }

TWaitResult TEvent::WaitFor(uint32_t timeout_ms) {
  if (try_consume()) return TWaitResult::wrSignaled;
  if (timeout_ms == 0) return TWaitResult::wrTimeout;
  const auto start = Clock::now();
  if (SpinUntil([this] { return try_consume(); })) return TWaitResult::wrSignaled;
  return block_until(lock_, cv_, sleepers_, remaining(start, timeout_ms), [this] { return try_consume(); })
             ? TWaitResult::wrSignaled
             : TWaitResult::wrTimeout;
}

// ---- TSemaphore -----------------------------------------------------------------

TSemaphore::TSemaphore(int32_t initial_count, int32_t maximum_count) : maximum_(maximum_count), count_(initial_count) {}

bool TSemaphore::Release(int32_t n) {
  if (n <= 0) return false;
  int32_t c = count_.load(std::memory_order_relaxed);
  do {
    if (c > maximum_ - n) return false;
  } while (!count_.compare_exchange_weak(c, c + n, std::memory_order_seq_cst));
  if (sleepers_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> guard(lock_);
    if (n == 1)
      cv_.notify_one();
    else
      cv_.notify_all();
  }
  return true;
}

bool TSemaphore::TryAcquire() {
  int32_t c = count_.load(std::memory_order_seq_cst);
  while (c > 0) {
    if (count_.compare_exchange_weak(c, c - 1, std::memory_order_seq_cst)) return true;
  }
  return false;
}

TWaitResult TSemaphore::WaitFor(uint32_t timeout_ms) {
  if (TryAcquire()) return TWaitResult::wrSignaled;
  if (timeout_ms == 0) return TWaitResult::wrTimeout;
  const auto start = Clock::now();
  if (SpinUntil([this] { return TryAcquire(); })) return TWaitResult::wrSignaled;
  return block_until(lock_, cv_, sleepers_, remaining(start, timeout_ms), [this] { return TryAcquire(); })
             ? TWaitResult::wrSignaled
             : TWaitResult::wrTimeout;
}

}  // namespace qel
