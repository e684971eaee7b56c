#pragma once
// The framework's four lists (events, groups, storages, contexts) and their
// enumerators, over the self-locking list of common/thread_list.h. Items
// compare by identity. Thread rules: as TQelList; an enumerator keeps its
// list alive and is used by one thread.
#include <memory>

#include "common/thread_list.h"
#include "log/log_interfaces.h"

namespace qel {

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
template <typename I, typename IList, typename IEnum>
class TLogListBase : public IList, public std::enable_shared_from_this<TLogListBase<I, IList, IEnum>> {
 public:
  using Item = std::shared_ptr<I>;
  using Enumerator = TLogListEnumerator<I, IEnum, TLogListBase>;

  int32_t Count() const { return items_.Count(); }
  Item Items(int32_t index) const { return items_.GetItems(index); }
  std::shared_ptr<IEnum> GetEnumerator() const { return std::make_shared<Enumerator>(this->shared_from_this()); }
  void clear() { items_.clear(); }
  int32_t Add(const Item& item) { return items_.Add(item); }
  int32_t Remove(const Item& item) { return items_.Remove(item); }
  int32_t IndexOf(const Item& item) const { return items_.IndexOf(item); }
  Item First() const { return items_.First(); }
  Item Last() const { return items_.Last(); }

  // The list itself, for lock/unlock, locked_enum and capacity.
  TQelInterfaceList<Item>& items() { return items_; }
  const TQelInterfaceList<Item>& items() const { return items_; }

 protected:
  TQelInterfaceList<Item> items_;
};

class TLogEventList final : public TLogListBase<ILogEvent, ILogEventList, ILogEventEnumerator> {};
class TLogGroupList final : public TLogListBase<ILogGroup, ILogGroupList, ILogGroupEnumerator> {};
class TLogStorageList final : public TLogListBase<ILogStorage, ILogStorageList, ILogStorageEnumerator> {};

class TLogContextList final : public TLogListBase<ILogContext, ILogContextList, ILogcontextEnumerator> {
 public:
  bool find_by_data(const void* adata, std::shared_ptr<ILogContext>& ctx) const;
};

using TLogEventEnumerator = TLogEventList::Enumerator;
using TLogGroupEnumerator = TLogGroupList::Enumerator;
using TLogStorageEnumerator = TLogStorageList::Enumerator;
using TLogContextEnumerator = TLogContextList::Enumerator;

}  // namespace qel
