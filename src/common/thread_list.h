#pragma once
// A growable list of shared references that locks itself, its enumerator, and
// the variant with removal by item. The logging framework keeps its events,
// groups, storages and contexts in these lists.
//
// Thread rules: every operation takes the list's re-entrant lock for its own
// duration and is atomic on its own; Count is a plain (atomic) read. A walk by
// index (Count, then GetItems) is only atomic while the caller holds lock();
// a read out of range then yields an empty reference instead of failing.
// Items are compared by identity (the object they point to), never by content.
//
// The enumerator has two modes, copied from the list when it is created:
//   locked   (locked_enum true): holds the list's lock from creation to
//            destruction, keeping other threads out for the whole walk;
//   unlocked (the default): MoveNext takes the lock and, when it answers true,
//            keeps it until the following Current releases it. Items added or
//            removed between two steps are seen or missed by their index.
// An enumerator must not outlive its list and is used by one thread.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "common/monitor_lock.h"

namespace qel {

enum class TListNotification { lnAdded, lnRemoved };

// The capacity that follows `capacity` when a list is full:
// 0, 4, 8, 12, 28, 44, 60, 76, 95, ...
int32_t qel_list_grow_capacity(int32_t capacity);

// The memory of a list's slots: a block of a page or more has each of its
// pages written once when it is taken, so that the first writes of a page
// (slow on a virtual machine) are paid at once by the growth, not by the
// one Add among hundreds that happens to reach a new page.
void* qel_list_block_allocate(size_t bytes);
void qel_list_block_free(void* block, size_t bytes) noexcept;

template <typename T>
class TQelEnumerator;

// T is a shared reference type (std::shared_ptr<I>).
template <typename T>
class TQelList {
 public:
  TQelList() = default;
  TQelList(const TQelList&) = delete;
  TQelList& operator=(const TQelList&) = delete;
  virtual ~TQelList() {
    clear();
    for (size_t k = 0; k < blocks_.size(); ++k) free_block(blocks_[k], static_cast<int>(k));
  }

  int32_t Count() const { return count_.load(std::memory_order_acquire); }
  int32_t Capacity() const {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    return capacity_;
  }

  // The item, or an empty reference when index is out of range.
  T GetItems(int32_t index) const {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    if (index < 0 || index >= Count()) return T();
    return slot(index);
  }
  // The slot itself, without a copy, for a walk under lock(): the caller
  // holds the lock and index is in range.
  const T& ItemRef(int32_t index) const { return slot(index); }
  // Out of range, or the reference already there: nothing happens.
  void SetItems(int32_t index, T value) {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    if (index < 0 || index >= Count()) return;
    if (slot(index).get() == value.get()) return;
    T old = std::exchange(slot(index), value);
    Notify(old, TListNotification::lnRemoved);
    Notify(value, TListNotification::lnAdded);
  }

  // The capacity becomes c when c is not below the count and differs from
  // it. The slots live in blocks that never move: growing allocates the
  // blocks that are missing, shrinking frees those past the capacity.
  void SetCapacity(int32_t c) {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    if (c < Count() || c == capacity_) return;
    capacity_ = c;
    int needed = 0;  // the blocks that the capacity reaches into
    while (needed < kBlocks && block_first(needed) < c) ++needed;
    for (int k = static_cast<int>(blocks_.size()); k > needed; --k) free_block(blocks_[k - 1], k - 1);
    blocks_.resize(static_cast<size_t>(needed), nullptr);
    for (int k = 0; k < needed; ++k)
      if (!blocks_[k]) blocks_[k] = static_cast<T*>(qel_list_block_allocate(sizeof(T) * block_size(k)));
  }

  // A larger count fills new slots with empty references; a smaller one
  // releases the items from the end one by one.
  void SetCount(int32_t c) {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    if (c < 0) c = 0;
    if (c == Count()) return;
    if (c > Count()) {
      if (c > capacity_) SetCapacity(c);
      for (int32_t i = Count(); i < c; ++i) ::new (&slot(i)) T();
      count_.store(c, std::memory_order_release);
      return;
    }
    while (Count() > c) {
      const int32_t last = Count() - 1;
      T item = std::move(slot(last));
      slot(last).~T();
      count_.store(last, std::memory_order_release);
      Notify(item, TListNotification::lnRemoved);
    }
  }

  // Appends the item and answers its index. The item moves into its slot:
  // a reference the caller hands over is not counted up and down again.
  int32_t Add(T item) {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    if (Count() == capacity_) Grow();
    const int32_t index = Count();
    ::new (&slot(index)) T(std::move(item));
    count_.store(index + 1, std::memory_order_release);
    Notify(slot(index), TListNotification::lnAdded);
    return index;
  }

  T First() const { return GetItems(0); }
  T Last() const {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    return GetItems(Count() - 1);
  }

  // The first index holding that very object, -1 when none does.
  virtual int32_t IndexOf(const T& item) const {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    for (int32_t i = 0; i < Count(); ++i)
      if (slot(i).get() == item.get()) return i;
    return -1;
  }

  // Releases every item, then the whole array.
  void clear() {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    SetCount(0);
    SetCapacity(0);
  }

  bool locked_enum() const {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    return locked_enum_;
  }
  void set_locked_enum(bool value) {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    locked_enum_ = value;
  }

  // For callers that need several operations to be atomic.
  void lock() const { lock_.lock(); }
  void unlock() const { lock_.unlock(); }

  TQelEnumerator<T> GetEnumerator() const { return TQelEnumerator<T>(*this); }

 protected:
  virtual void Grow() { SetCapacity(qel_list_grow_capacity(capacity_)); }
  // Called after every insertion and removal, under the lock.
  virtual void Notify(const T& /*item*/, TListNotification /*action*/) {}

  // The item is held while the count drops, the later items move down and
  // the freed last slot is emptied; then it is notified as removed.
  void DeleteAt(int32_t index) {
    std::lock_guard<TQelRecursiveLock> g(lock_);
    const int32_t count = Count();
    if (index < 0 || index >= count) return;
    T item = std::move(slot(index));
    count_.store(count - 1, std::memory_order_release);
    for (int32_t i = index; i < count - 1; ++i) slot(i) = std::move(slot(i + 1));
    slot(count - 1).~T();
    Notify(item, TListNotification::lnRemoved);
  }

 private:
  // Blocks 0 to 5 hold 16 << k slots (16 to 512, from index 16 * (2^k - 1)
  // on), the later ones 1024 each: an index finds its block by its highest
  // bit or by division, no slot ever moves, and a long list grows by equal
  // steps.
  static constexpr int kSmallBlocks = 6;
  static constexpr int64_t kSmallSlots = 16 * ((int64_t{1} << kSmallBlocks) - 1);  // 1008
  static constexpr int64_t kLargeBlock = 1024;
  static constexpr int kBlocks = kSmallBlocks + static_cast<int>((int64_t{1} << 31) / kLargeBlock) + 1;
  static constexpr size_t block_size(int k) {
    return k < kSmallBlocks ? size_t{16} << k : static_cast<size_t>(kLargeBlock);
  }
  static constexpr int64_t block_first(int k) {
    return k < kSmallBlocks ? 16 * ((int64_t{1} << k) - 1) : kSmallSlots + (k - kSmallBlocks) * kLargeBlock;
  }
  T& slot(int32_t index) const {
    if (index < kSmallSlots) {
      const uint64_t n = static_cast<uint64_t>(index) + 16;
      const int k = std::bit_width(n) - 5;
      return blocks_[k][n - (uint64_t{16} << k)];
    }
    const int64_t rest = index - kSmallSlots;
    return blocks_[kSmallBlocks + rest / kLargeBlock][rest % kLargeBlock];
  }
  static void free_block(T*& block, int k) {
    if (block) qel_list_block_free(block, sizeof(T) * block_size(k));
    block = nullptr;
  }

  // What every Add reads and writes, side by side.
  mutable TQelRecursiveLock lock_;
  std::atomic<int32_t> count_{0};
  int32_t capacity_ = 0;
  bool locked_enum_ = false;
  // Raw slots: those below the count hold items; the blocks that the
  // capacity reaches into, in order.
  std::vector<T*> blocks_;
};

template <typename T>
class TQelInterfaceList : public TQelList<T> {
 public:
  // The item's former index, or -1 when it was not in the list.
  int32_t Remove(const T& item) {
    std::lock_guard<TQelInterfaceList> g(*this);
    const int32_t index = this->IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }

  // Out of range does nothing; otherwise the later items move down one slot.
  void Delete(int32_t index) { this->DeleteAt(index); }
};

template <typename T>
class TQelEnumerator {
 public:
  explicit TQelEnumerator(const TQelList<T>& list) : list_(&list) {
    list_->lock();
    locked_enum_ = list_->locked_enum();
    if (!locked_enum_) list_->unlock();
  }
  TQelEnumerator(TQelEnumerator&& other) noexcept
      : list_(std::exchange(other.list_, nullptr)),
        index_(other.index_),
        locked_enum_(other.locked_enum_),
        step_held_(std::exchange(other.step_held_, false)) {}
  TQelEnumerator(const TQelEnumerator&) = delete;
  TQelEnumerator& operator=(const TQelEnumerator&) = delete;
  TQelEnumerator& operator=(TQelEnumerator&&) = delete;
  ~TQelEnumerator() {
    if (!list_) return;
    // A MoveNext that was not followed by its Current still holds the lock.
    if (step_held_) list_->unlock();
    if (locked_enum_) list_->unlock();
  }

  bool MoveNext() {
    if (locked_enum_) return ++index_ < list_->Count();
    if (!step_held_) {
      list_->lock();
      step_held_ = true;
    }
    if (++index_ < list_->Count()) return true;
    step_held_ = false;
    list_->unlock();
    return false;
  }

  T Current() {
    T item = list_->GetItems(index_);
    if (step_held_) {
      step_held_ = false;
      list_->unlock();
    }
    return item;
  }

 private:
  const TQelList<T>* list_;
  int32_t index_ = -1;
  bool locked_enum_ = false;
  bool step_held_ = false;
};

}  // namespace qel
