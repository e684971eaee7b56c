#pragma once
// The framework's four lists (events, groups, storages, contexts) and their
// enumerators, over the self-locking list of common/thread_list.h. Items
// compare by identity. Thread rules: as TQelList; an enumerator keeps its
// list alive and is used by one thread.
#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "common/thread_list.h"
#include "log/log_interfaces.h"

namespace qel {

class TLogEvent;
class TLogGroup;

template <typename I, typename IEnum, typename Owner>
class TLogListEnumerator final : public IEnum {
 public:
  explicit TLogListEnumerator(std::shared_ptr<const Owner> owner) : owner_(std::move(owner)), e_(owner_->items()) {}
  std::shared_ptr<I> Current() override { return e_.Current(); }
  bool MoveNext() override { return e_.MoveNext(); }

 private:
  std::shared_ptr<const Owner> owner_;  // declared first: outlives the walk
  TQelEnumerator<std::shared_ptr<I>> e_;
};

// The members shared by the four lists; each list interface names the ones it offers.
template <typename I, typename IList, typename IEnum, typename Store = TQelInterfaceList<std::shared_ptr<I>>>
class TLogListBase : public IList, public std::enable_shared_from_this<TLogListBase<I, IList, IEnum, Store>> {
 public:
  using Item = std::shared_ptr<I>;
  using Enumerator = TLogListEnumerator<I, IEnum, TLogListBase>;

  int32_t Count() const { return items_.Count(); }
  Item Items(int32_t index) const { return items_.GetItems(index); }
  std::shared_ptr<IEnum> GetEnumerator() const { return std::make_shared<Enumerator>(this->shared_from_this()); }
  void clear() { items_.clear(); }
  int32_t Add(const Item& item) { return items_.Add(item); }
  int32_t Add(Item&& item) { return items_.Add(std::move(item)); }
  int32_t Remove(const Item& item) { return items_.Remove(item); }
  int32_t IndexOf(const Item& item) const { return items_.IndexOf(item); }
  Item First() const { return items_.First(); }
  Item Last() const { return items_.Last(); }

  // The list itself, for lock/unlock, locked_enum and capacity.
  Store& items() { return items_; }
  const Store& items() const { return items_; }

 protected:
  Store items_;
};

// Grows on every change of a group's entries other than the group's own
// appending (removals, clearing, replacing, appending from outside), and on
// the changes of events that no commit announces: a storage that follows
// its subtree by the deliveries it gets walks the whole tree again when it
// moved. Thread-safe.
uint64_t log_tree_silent_changes();
void note_log_tree_silent_change();

// While true on a thread, the entries list it appends to is its group's own
// append, which the group announces by delivering the event.
inline thread_local bool t_log_group_appending = false;
// While true on a thread, the items it takes out of a list are held once
// more by the caller, which releases them later (a group's clearing).
inline thread_local bool t_log_list_draining = false;

// On a cache line of its own: a busy group's appends take its lock and
// count in turn, and nothing else written shares the line.
class alignas(64) TLogEventItems final : public TQelInterfaceList<std::shared_ptr<ILogEvent>> {
 public:
  // Set once by the group that owns the list as its entries.
  void set_tree_entries() { tree_entries_ = true; }

  // The event the owning group appended last, which a repeat folds into:
  // its slot, forgotten as soon as any item leaves the list, and its
  // creating thread as it was when it came, so that the commits of other
  // threads are told apart without reading the event (while no event's
  // thread was ever restored, TLogEvent::thread_id_restores() 0). On the
  // cache line of the list's lock and count. Under the list's lock.
  struct TLastAdded {
    uint32_t thread = 0;
    int32_t index = -1;
  };
  TLastAdded last_added;
  // The latest last change of the events committed into the owning group
  // (appended, folded or committed again): raised under the list's lock, on
  // the line the commit writes anyway. The group's own last change adds
  // this and its sub-groups' when it is read, so a commit writes no line of
  // any ancestor.
  std::atomic<int64_t> delivered_ticks{0};
  std::atomic<TDateTime> delivered_when{0};
  // Under the list's lock.
  void raise_delivered(int64_t ticks, TDateTime when) {
    if (ticks > delivered_ticks.load(std::memory_order_relaxed)) delivered_ticks.store(ticks, std::memory_order_relaxed);
    if (when > delivered_when.load(std::memory_order_relaxed)) delivered_when.store(when, std::memory_order_relaxed);
  }
  // That event, null when there is none; the slot holds it while the lock is held.
  TLogEvent* last_added_event() const;
  // The same as a reference of its own; empty when there is none.
  std::shared_ptr<TLogEvent> last_added_ref() const;

 protected:
  // An event of the tree that leaves the list while someone else holds it
  // keeps a reference to itself, for its next commit.
  void Notify(const std::shared_ptr<ILogEvent>& item, TListNotification action) override;

 private:
  bool tree_entries_ = false;
};

// The sub-groups of a group. A group that leaves the list (cleared, or
// taken out through the list itself) still sends its events up to the
// group, which reads its sub-groups' last changes from this list: the list
// tells its owner, which keeps what the group changed so far and has it
// raise its ancestors itself from then on.
class TLogGroupItems final : public TQelInterfaceList<std::shared_ptr<ILogGroup>> {
 public:
  void set_owner(const std::weak_ptr<TLogGroup>& owner) { owner_ = owner; }

 protected:
  void Notify(const std::shared_ptr<ILogGroup>& item, TListNotification action) override;

 private:
  std::weak_ptr<TLogGroup> owner_;
};

// The storages of a group. A delivery reads them without a shared write:
// every change of the list publishes a new immutable copy of its items,
// which a delivery announces in a slot of its own thread (one word on that
// thread's own line) and walks with no lock held. A copy replaced while a
// delivery still walks it is kept until no thread's slot names it, then
// released by the next change or by the last such delivery, outside the
// list's lock, so a storage removed meanwhile lives until the deliveries
// that saw it are done.
class TLogStorageItems final : public TQelInterfaceList<std::shared_ptr<ILogStorage>> {
 public:
  using Snapshot = std::vector<std::shared_ptr<ILogStorage>>;
  TLogStorageItems() = default;
  ~TLogStorageItems() override;

  // The storages as one change left them, for the time it lives; used on
  // one thread, by the thread that made it.
  class TReading {
   public:
    explicit TReading(const TLogStorageItems& list);
    ~TReading();
    TReading(const TReading&) = delete;
    TReading& operator=(const TReading&) = delete;
    std::span<const std::shared_ptr<ILogStorage>> storages() const {
      return snapshot_ ? std::span<const std::shared_ptr<ILogStorage>>(*snapshot_)
                       : std::span<const std::shared_ptr<ILogStorage>>(copy_);
    }

   private:
    const TLogStorageItems& list_;
    std::atomic<const void*>* slot_ = nullptr;
    const Snapshot* snapshot_ = nullptr;
    Snapshot copy_;  // where the thread has no slot left: a copy taken under the lock
  };

 protected:
  void Notify(const std::shared_ptr<ILogStorage>& item, TListNotification action) override;

 private:
  // Under the list's lock: the copies no delivery reads any more are moved
  // to `freed` (released by the caller, best outside the lock).
  void reclaim_locked(std::vector<const Snapshot*>& freed) const;

  std::atomic<const Snapshot*> current_{nullptr};
  mutable std::vector<const Snapshot*> retired_;  // under the list's lock
  mutable std::atomic<bool> has_retired_{false};
};

class TLogEventList final : public TLogListBase<ILogEvent, ILogEventList, ILogEventEnumerator, TLogEventItems> {};
class TLogGroupList final : public TLogListBase<ILogGroup, ILogGroupList, ILogGroupEnumerator, TLogGroupItems> {};
class TLogStorageList final
    : public TLogListBase<ILogStorage, ILogStorageList, ILogStorageEnumerator, TLogStorageItems> {};

class TLogContextList final : public TLogListBase<ILogContext, ILogContextList, ILogcontextEnumerator> {
 public:
  bool find_by_data(const void* adata, std::shared_ptr<ILogContext>& ctx) const;
};

using TLogEventEnumerator = TLogEventList::Enumerator;
using TLogGroupEnumerator = TLogGroupList::Enumerator;
using TLogStorageEnumerator = TLogStorageList::Enumerator;
using TLogContextEnumerator = TLogContextList::Enumerator;

}  // namespace qel
