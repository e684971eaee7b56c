#include <algorithm>
#include <mutex>

#include "log/log_lists.h"

namespace qel {

namespace {

// The slots of one thread: the copies its deliveries walk now, innermost
// last (a storage that logs from a delivery nests one more). On a line of
// its own, so that announcing a walk writes nothing another thread writes.
// Records are never freed: a thread that ends gives its record to the next
// one that starts, and their number stays that of the threads alive at once.
constexpr int kSlots = 6;
struct alignas(64) TReaderRecord {
  std::atomic<const void*> slot[kSlots] = {};
  std::atomic<bool> in_use{false};
  TReaderRecord* next = nullptr;
};
std::atomic<TReaderRecord*> g_records{nullptr};

TReaderRecord* take_record() {
  for (TReaderRecord* r = g_records.load(std::memory_order_acquire); r; r = r->next) {
    bool free = false;
    if (!r->in_use.load(std::memory_order_relaxed) &&
        r->in_use.compare_exchange_strong(free, true, std::memory_order_acquire))
      return r;
  }
  auto* r = new TReaderRecord;
  r->in_use.store(true, std::memory_order_relaxed);
  TReaderRecord* head = g_records.load(std::memory_order_relaxed);
  do r->next = head;
  while (!g_records.compare_exchange_weak(head, r, std::memory_order_release, std::memory_order_relaxed));
  return r;
}

// Plain thread-locals (no destructor, readable at any time of the thread)
// and an owner that gives the record back when the thread ends; a delivery
// made after that (from another thread-local's destructor) takes a copy.
thread_local TReaderRecord* t_record = nullptr;
thread_local int t_depth = 0;
thread_local bool t_ended = false;
struct TRecordOwner {
  bool armed = false;
  ~TRecordOwner() {
    if (t_record) t_record->in_use.store(false, std::memory_order_release);
    t_record = nullptr;
    t_ended = true;
  }
};
thread_local TRecordOwner t_owner;

std::atomic<const void*>* claim_slot() {
  if (t_ended || t_depth >= kSlots) return nullptr;
  if (!t_record) {
    t_record = take_record();
    t_owner.armed = true;  // its first use makes the thread destroy it at the end
  }
  return &t_record->slot[t_depth++];
}

}  // namespace

TLogStorageItems::~TLogStorageItems() {
  // No delivery runs any more: whoever delivers holds the group, which holds the list.
  delete current_.load(std::memory_order_relaxed);
  for (const Snapshot* old : retired_) delete old;
}

void TLogStorageItems::Notify(const std::shared_ptr<ILogStorage>&, TListNotification) {
  Snapshot* next = nullptr;
  if (Count() > 0) {
    next = new Snapshot;
    next->reserve(static_cast<size_t>(Count()));
    for (int32_t i = 0; i < Count(); ++i)
      if (ItemRef(i)) next->push_back(ItemRef(i));
  }
  if (const Snapshot* old = current_.exchange(next, std::memory_order_seq_cst)) retired_.push_back(old);
  // Released here, under the lock the list's own removal holds its item
  // under; the copies a delivery still walks go later.
  std::vector<const Snapshot*> freed;
  reclaim_locked(freed);
  for (const Snapshot* one : freed) delete one;
}

void TLogStorageItems::reclaim_locked(std::vector<const Snapshot*>& freed) const {
  if (retired_.empty()) return;
  // Raised before the slots are read: a delivery that ends after this
  // read either cleared its slot before it, or finds the flag and comes
  // back to release what it held.
  has_retired_.store(true, std::memory_order_seq_cst);
  std::vector<const void*> walked;
  for (TReaderRecord* r = g_records.load(std::memory_order_acquire); r; r = r->next)
    for (const auto& s : r->slot)
      if (const void* p = s.load(std::memory_order_seq_cst)) walked.push_back(p);
  auto kept = std::partition(retired_.begin(), retired_.end(), [&](const Snapshot* old) {
    return std::find(walked.begin(), walked.end(), old) != walked.end();
  });
  freed.insert(freed.end(), kept, retired_.end());
  retired_.erase(kept, retired_.end());
  if (retired_.empty()) has_retired_.store(false, std::memory_order_seq_cst);
}

TLogStorageItems::TReading::TReading(const TLogStorageItems& list) : list_(list), slot_(claim_slot()) {
  if (!slot_) {
    std::lock_guard<const TLogStorageItems> g(list_);
    if (const Snapshot* now = list_.current_.load(std::memory_order_acquire)) copy_ = *now;
    return;
  }
  // Announced, then read again: a change that came in between may have
  // missed the slot, and its copy is never walked.
  const Snapshot* now = list_.current_.load(std::memory_order_acquire);
  for (;;) {
    slot_->store(now, std::memory_order_seq_cst);
    const Snapshot* again = list_.current_.load(std::memory_order_seq_cst);
    if (again == now) break;
    now = again;
  }
  snapshot_ = now;
}

TLogStorageItems::TReading::~TReading() {
  if (!slot_) return;
  slot_->store(nullptr, std::memory_order_seq_cst);
  --t_depth;
  if (!list_.has_retired_.load(std::memory_order_seq_cst)) return;
  std::vector<const Snapshot*> freed;
  {
    std::lock_guard<const TLogStorageItems> g(list_);
    list_.reclaim_locked(freed);
  }
  for (const Snapshot* one : freed) delete one;
}

}  // namespace qel
