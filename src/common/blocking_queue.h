#pragma once
// TThreadedQueueLinkedList<T>: a first-in first-out queue whose readers block
// on a counting semaphore until an element is there. Any value of T is a
// legal element, an empty one included (the task pool uses a null task as its
// stop marker). Elements are held by value (a shared_ptr element keeps its
// object alive while queued).
//
// Thread rules: any number of producers and consumers. The list is guarded by
// a mutex; the semaphore, whose count equals the number of elements, is
// released and waited on outside it. Nobody may wait on a queue that is being
// destroyed; the elements still queued are released with it.
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "common/sync_objects.h"

namespace qel {

template <typename T>
class TThreadedQueueLinkedList {
 public:
  TThreadedQueueLinkedList() = default;
  TThreadedQueueLinkedList(const TThreadedQueueLinkedList&) = delete;
  TThreadedQueueLinkedList& operator=(const TThreadedQueueLinkedList&) = delete;

  void Enqueue(const T& item) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      items_.push_back(item);
    }
    semaphore_.Release(1);
  }

  // Waits up to timeout ms (INFINITE: no limit) for an element. On wrSignaled
  // item holds the oldest element, which left the queue; on any other result
  // item is untouched.
  TWaitResult Dequeue(T& item, uint32_t timeout) {
    const TWaitResult r = semaphore_.WaitFor(timeout);
    if (r != TWaitResult::wrSignaled) return r;
    T taken;
    {
      std::lock_guard<std::mutex> guard(lock_);
      taken = std::move(items_.front());
      items_.pop_front();
    }
    item = std::move(taken);
    return r;
  }

 private:
  std::mutex lock_;
  std::deque<T> items_;
  TSemaphore semaphore_{0, 2147483647};
};

}  // namespace qel
