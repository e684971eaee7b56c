#pragma once
// TQelLock: one word, the taken bit and the count of threads asleep on it
// (or about to sleep), not re-entrant; it spins a little before it sleeps,
// as an object monitor does, and an unlock wakes a sleeper only when there
// is one, so a lock that was contended once costs no system call on every
// later unlock. Lockable (std::lock_guard, std::scoped_lock). Thread-safe
// by definition.
//
// Where it is used: the leaf lock of every log event only. Each lock of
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
//   the lists', groups' and storages' locks, this lock made re-entrant
//     against std::recursive_mutex: p50 equal (190 ns), 4 threads commit
//     178 [146 - 196] against 118 [95 - 161] ms, file storage 320
//     [251 - 400] against 229 [165 - 346] ms; p99 of a 4-thread commit
//     2.5 against 3.3 us is the one figure it won, at a third less
//     throughput (its waiters spin where the standard one's sleep).
//     Replaced by std::recursive_mutex, and the re-entrant variant removed.
//     Measured again on the same machine when quiet (5 interleaved rounds,
//     the entries lists' lock alone, [min - max]): its waiters spin where
//     the standard one's sleep, so the threads take the lock in turn
//     instead of one thread taking it many times running. 2 threads on 2
//     cores 87 - 92 against 123 - 144 ms, p99 1.2 - 1.3 against 4.0 -
//     4.6 us, but p50 661 - 851 against 341 - 461 ns; 4 threads on 4
//     cores 132 - 171 against 161 - 183 ms, p50 1.2 - 1.8 against 0.84 -
//     1.05 us. It loses p50 everywhere it wins: the standard lock stays.
//     No waiting at all does not win it back either: bench_log_event's
//     Floor_SharedOrder (a group per thread and one shared write per
//     message, no wait) has p50 0.96 - 1.87x the standard lock's on 2
//     threads on 2 cores (10 interleaved rounds, above 1.2x in 9).
// bench_log_locks sets the two leaf locks side by side in the tree's
// commit and file-writing patterns alone: own/std time 0.97, 1.01, 0.90
// (commit, 1/2/4 threads), 1.00, 0.92, 0.85 (file), p50 equal within
// 10 ns; what the tree gains from the small lock is mostly its size.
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

}  // namespace qel
