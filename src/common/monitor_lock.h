#pragma once
// Small locks for objects that many threads touch briefly (the log tree's
// events, groups and lists): they spin a little before they sleep, as an
// object monitor does, so that a short hold by another thread costs no
// system call.
//
// TQelLock: one word, the taken bit and the count of threads asleep on it
// (or about to sleep), not re-entrant: an unlock wakes a sleeper only when
// there is one, so a lock that was contended once costs no system call on
// every later unlock. TQelRecursiveLock: the same with an owner and a
// depth, taken again by the thread that holds it. Both are Lockable
// (std::lock_guard, std::scoped_lock). Thread-safe by definition.
#include <atomic>
#include <cstdint>

namespace qel {

class TQelLock {
 public:
  void lock() noexcept {
    uint32_t free = 0;
    if (!state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
      slow_lock();
  }
  bool try_lock() noexcept {
    uint32_t now = state_.load(std::memory_order_relaxed);
    while (!(now & kTaken))
      if (state_.compare_exchange_weak(now, now | kTaken, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    return false;
  }
  void unlock() noexcept {
    // The bit and the sleepers in one step: a sleeper counted after it finds the lock free.
    if (state_.fetch_and(~kTaken, std::memory_order_release) >= kSleeper) wake_one();
  }

 private:
  static constexpr uint32_t kTaken = 1;
  static constexpr uint32_t kSleeper = 2;  // one sleeper in the count above the bit
  void slow_lock() noexcept;
  void wake_one() noexcept;
  std::atomic<uint32_t> state_{0};
};

class TQelRecursiveLock {
 public:
  void lock() noexcept {
    const uint32_t me = current_thread_tag();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    lock_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() noexcept {
    const uint32_t me = current_thread_tag();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    if (!lock_.try_lock()) return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() noexcept {
    if (--depth_ > 0) return;
    owner_.store(0, std::memory_order_relaxed);
    lock_.unlock();
  }

 private:
  // A tag of the calling thread, never 0.
  static uint32_t current_thread_tag() noexcept;
  TQelLock lock_;
  std::atomic<uint32_t> owner_{0};
  uint32_t depth_ = 0;  // only the owner reads and writes it
};

}  // namespace qel
