#pragma once
// TQelLock: one word, the taken bit and the count of threads asleep on it
// (or about to sleep), not re-entrant; a waiter looks at it again for a
// while before it sleeps, as at an object monitor, and an unlock wakes a
// sleeper only when there is one, so a lock that was contended once costs
// no system call on every later unlock. Lockable (std::lock_guard,
// std::scoped_lock). Thread-safe by definition.
//
// Where it is used: the leaf lock of every log event, and re-entrant (the
// waiters looking seldom), the lock of every list. Each lock of
// the log tree was measured against the standard one, the whole tree built
// with each (bench_log_event, bench_log_storage: 200k messages, 4 cores of
// a loaded 8-core virtual machine, 9 interleaved rounds, median
// [min - max]); it is kept only where it wins throughput or p99 by 20% or
// more without losing p50:
//   the events' leaf lock, against std::mutex: p50 equal everywhere
//     (190 ns commit, 220 ns file storage); file storage on 1 thread
//     243 [170 - 362] against 288 [196 - 554] ms, p99 291 against 401 ns
//     (27% better); on 4 threads 229 against 263 ms, p99 3.3 against
//     3.5 us; commit within noise (1 thread 141 against 116 ms with wide
//     spreads, 4 threads 118 against 127 ms). And std::mutex grows the
//     event from 104 to 144 bytes: a kept event 151 -> 183 bytes beyond
//     its text. Kept.
//   the lists' lock (TQelRecursiveLock below), against
//     std::recursive_mutex: before, the same lock with waiters that looked
//     again and again lost p50 everywhere it won (2 threads on 2 cores 87
//     - 92 against 123 - 144 ms, p50 661 - 851 against 341 - 461 ns): the
//     threads took the lock in turn and its line moved at every turn. Its
//     waiters now look seldom (first after 8 us, then up to every 32 us,
//     asleep after 100 us) and yield their core in between, so one thread
//     commits many times running with the line in its cache, no unlock
//     makes a system call while nobody sleeps, and where threads outnumber
//     cores the waiters leave the cores to the others; the standard lock's
//     waiters sleep at once, and every unlock then wakes one (a system call
//     of about 1.1 us on this paravirtual machine). 5 interleaved rounds
//     [min - max]: 2 threads on 2 cores 58 - 62 against 82 - 85 ms, p50
//     230 - 241 against 250 - 290 ns, p99 8.7 - 9.7 against 3.4 - 3.6 us
//     (a waiter's first look); 4 threads on 4 cores 72 - 77 against 149 -
//     154 ms, p50 251 - 260 against 752 - 851 ns, p99 equal (27 us); 4
//     threads on 2 cores 60 - 63 against 102 - 108 ms, p50 180 - 190
//     against 191 - 320 ns, p99 17 - 27 against 3.7 us; file storage on 4
//     threads 125 - 130 against 201 - 212 ms (4 cores), 117 - 120 against
//     167 - 170 ms (2 cores), p50 260 - 271 against 771 - 852 ns; 1 thread
//     equal. 16 threads (3 rounds): on 2 cores 77 - 84 against 117 - 123
//     ms, p50 181 - 261 against 300 - 321 ns, p99 99 - 113 against 3.7 -
//     4.1 us (a waiter that misses its looks sleeps after 100 us); on 8
//     cores 108 - 112 against 183 - 187 ms, p50 371 - 381 against 2475 -
//     2514 ns, p99 111 - 113 against 155 - 157 us. Kept: 30 - 50% less
//     time at a lower p50.
//     The 2-thread commit now takes 1.07 - 1.57x the time of
//     bench_log_event's Floor_SharedOrder (a group per thread and one
//     shared write per message, no wait; 6 rounds), at a p50 as low or
//     lower.
//   the groups' and storages' locks, this lock against
//     std::recursive_mutex: equal (no commit contends on them; file
//     storage on 4 threads 126 - 149 against 125 - 145 ms). The standard
//     lock stays.
// bench_log_locks sets each pair side by side in the tree's commit and
// file-writing patterns alone. The leaf locks: own/std time 0.97, 1.01,
// 0.90 (commit, 1/2/4 threads), 1.00, 0.92, 0.85 (file), p50 equal within
// 10 ns; what the tree gains from the small lock is mostly its size. The
// lists' locks (2 rounds): time 0.89 - 1.19 (1 thread), 0.48 - 0.54 and
// 0.48 - 0.50 (commit, 2/4 threads), 0.68 and 0.57 - 0.60 (file); p50
// 0.67 - 0.75 and 0.42 - 0.45, p99 2.0 - 2.4 and 0.82 on 2 and 4 threads.
#include <atomic>
#include <cstdint>

namespace qel {

class TQelLock {
 public:
  void lock() noexcept {
    if (!take_free()) slow_lock(kShortHolds);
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
  friend class TQelRecursiveLock;
  // How a waiter looks at a taken lock before it sleeps: after `first_ns`,
  // then after twice as long each time up to `longest_ns`, for `budget_ns`
  // in all (0: look again at once, every time); in between it spins, or
  // gives its core to another thread where `yields`.
  struct TWaiting {
    int64_t first_ns, longest_ns, budget_ns;
    bool yields;
  };
  // An event is held briefly (a storage reading it): looked at again and
  // again for some tens of microseconds, less than a sleep and its wake-up.
  static constexpr TWaiting kShortHolds{0, 0, 25000, false};
  // A list is held over and over by one busy thread: a waiter that looks
  // seldom lets it keep the lock's line in its cache for many commits,
  // where one that looks all the time takes the line from it at every
  // turn, and one that sleeps costs it a system call at every unlock. The
  // waiter yields its core meanwhile, which the holder or another thread
  // needs where there are more threads than cores.
  static constexpr TWaiting kBusyHolds{8000, 32000, 100000, true};

  static constexpr uint32_t kTaken = 1;
  static constexpr uint32_t kSleeper = 2;  // one sleeper in the count above the bit
  bool take_free() noexcept {
    uint32_t free = 0;
    return state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void slow_lock(TWaiting how) noexcept;
  void wake_one() noexcept;
  std::atomic<uint32_t> state_{0};
};

// TQelRecursiveLock: TQelLock taken again by the thread that holds it, for
// the log tree's lists, whose notifications and callers come back to them.
// Its waiters look seldom (kBusyHolds). Lockable. Thread-safe by
// definition.
class TQelRecursiveLock {
 public:
  void lock() noexcept {
    const void* me = thread_tag();
    if (take_again(me)) return;
    if (!word_.take_free()) word_.slow_lock(TQelLock::kBusyHolds);
    hold(me);
  }
  bool try_lock() noexcept {
    const void* me = thread_tag();
    if (take_again(me)) return true;
    if (!word_.try_lock()) return false;
    hold(me);
    return true;
  }
  void unlock() noexcept {
    if (--depth_) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    word_.unlock();
  }

 private:
  // Only the holder ever finds its own tag in owner_: it writes it after
  // taking the word (hold) and clears it before giving the word back.
  static const void* thread_tag() noexcept {
    static thread_local const char tag = 0;
    return &tag;
  }
  bool take_again(const void* me) noexcept {
    if (owner_.load(std::memory_order_relaxed) != me) return false;
    ++depth_;
    return true;
  }
  void hold(const void* me) noexcept {
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  TQelLock word_;
  std::atomic<const void*> owner_{nullptr};
  uint32_t depth_ = 0;  // the holder's
};

}  // namespace qel
