#pragma once
// The waitable objects the thread code is written against: a wait result, the
// "wait without limit" time-out, an event (manual or auto reset) and a
// counting semaphore, with the semantics of their Windows namesakes.
//
// Waits spin for up to a millisecond before they block: a task pool
// hands work over in far less time than a thread needs to fall asleep and be
// woken, and the spin keeps that hand-over off the kernel. A wait that has to
// block costs one mutex and condition-variable round trip.
//
// Thread rules: every operation may be called from any thread at any time;
// the objects must outlive every thread that waits on them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qel {

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// A time-out that never expires.
constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// Spins until pred() holds or the spin budget is used up; true when it held.
// Used where a hand-over is expected within microseconds.
template <typename Pred>
bool SpinUntil(Pred&& pred);

class TEvent {
 public:
  // A manual-reset event stays signalled until ResetEvent; an auto-reset one
  // lets exactly one waiter through per SetEvent.
  TEvent(bool manual_reset, bool initial_state);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Signalled, or timed out after timeout_ms (INFINITE: never). A time-out of
  // 0 only tests (and, for auto reset, consumes) the state.
  TWaitResult WaitFor(uint32_t timeout_ms);

 private:
  bool try_consume();

  const bool manual_;
  std::atomic<bool> state_;
  std::atomic<int> sleepers_{0};
  std::mutex lock_;
  std::condition_variable cv_;
};

class TSemaphore {
 public:
  TSemaphore(int32_t initial_count, int32_t maximum_count);
  TSemaphore(const TSemaphore&) = delete;
  TSemaphore& operator=(const TSemaphore&) = delete;

  // Adds n units; false (and nothing added) when the count would pass the
  // maximum or n is not positive.
  bool Release(int32_t n = 1);
  // Takes one unit when one is there; never waits.
  bool TryAcquire();
  // Takes one unit, waiting up to timeout_ms for it.
  TWaitResult WaitFor(uint32_t timeout_ms);
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  const int32_t maximum_;
  std::atomic<int32_t> count_;
  std::atomic<int> sleepers_{0};
  std::mutex lock_;
  std::condition_variable cv_;
};

// ---- implementation of SpinUntil ------------------------------------------------
void CpuRelax();
bool SpinBudgetLeft(uint32_t& round);

template <typename Pred>
bool SpinUntil(Pred&& pred) {
  uint32_t round = 0;
  do {
    for (int i = 0; i < 64; ++i) {
      if (pred()) return true;
      CpuRelax();
    }
  } while (SpinBudgetLeft(round));
  return pred();
}

}  // namespace qel
