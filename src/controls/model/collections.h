#pragma once
// Owned item collections with one selected item, as the timeline controls
// keep their sections, marks and zones.
//
// TCollection owns its items in index order; every item knows its collection
// and its index. An item is made by the collection (CreateItem), put in
// place, and then told so (Inserted), which is where an item takes what it
// needs from its collection (a running number, a palette entry, a default
// name). Before an item is deleted the collection is told (Notify), so that
// collections with a selection forget it first: a collection never keeps a
// reference to an item it no longer holds.
//
// TSelectableCollection adds the selected item (a plain reference, set
// without a membership check; Clear forgets it, subclasses forget it when
// the item goes) and the owner's reference counting: without an owner
// interface the collection's lifetime is its owner's, and the counting calls
// answer -1.
//
// TGenericCollection<T> gives the typed face. T needs a constructor without
// arguments.
//
// Indexes outside 0..Count-1 give none and change nothing.
//
// Thread rules: none; the GUI thread only.
#include <algorithm>
#include <memory>
#include <vector>

namespace qel {

class TCollection;

class TCollectionItem {
 public:
  TCollectionItem() = default;
  virtual ~TCollectionItem() = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  // -1 while the item belongs to no collection.
  int Index() const { return index_; }
  // Moves the item to index; an index outside the collection does nothing.
  void SetIndex(int index);

  // Takes source's settings. The base raises EConvertError, as assigning
  // unrelated classes does.
  virtual void Assign(const TCollectionItem& source);

 protected:
  // Called once the item is in its collection at its place.
  virtual void Inserted() {}

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int index_ = -1;
};

class TCollection {
 public:
  enum class TNotification { Added, Deleting, Moved };

  TCollection() = default;
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* ItemAt(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
  }
  TCollectionItem* AddItem() { return InsertItem(Count()); }
  // A new item at index (past the end: at the end); a negative index adds
  // nothing and gives none.
  TCollectionItem* InsertItem(int index);
  // Deletes the item at index; an index outside the collection does nothing.
  void Delete(int index);
  // Deletes every item for which drop is true, in one pass (each is
  // notified first); returns how many went.
  template <typename F>
  int DeleteWhere(F drop);
  virtual void Clear();
  // Moves the item at from to index to; the item is told through
  // Notify(Moved). An index outside the collection does nothing.
  void Move(int from, int to);
  // Puts the items in the order of a stable sort by less.
  template <typename F>
  void StableSort(F less);

 protected:
  virtual std::unique_ptr<TCollectionItem> CreateItem() const = 0;
  virtual void Notify(TCollectionItem* item, TNotification what) {
    (void)item;
    (void)what;
  }
  void Renumber(int from);
  // Whole-list edits in one pass: MakeItem gives a new item of this
  // collection that is not in it yet; SetItems replaces the list by items,
  // which must hold every present item (in any order) besides the new ones
  // named in added, and tells those they are in.
  std::unique_ptr<TCollectionItem> MakeItem();
  void SetItems(std::vector<std::unique_ptr<TCollectionItem>> items, const std::vector<TCollectionItem*>& added);
  // Deletes the items whose index is marked (one mark per item), as
  // DeleteWhere does but without gathering them first; for notifications
  // that move no item. Returns how many went.
  int DeleteMarked(const std::vector<char>& marks);
  std::vector<std::unique_ptr<TCollectionItem>>& ItemList() { return items_; }

 private:
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

// The reference counting of a collection's owner.
class IOwnerInterface {
 public:
  virtual ~IOwnerInterface() = default;
  virtual int AddRef() = 0;
  virtual int Release() = 0;
};

class TSelectableCollection : public TCollection {
 public:
  explicit TSelectableCollection(IOwnerInterface* owner = nullptr) : owner_(owner) {}

  void Clear() override;
  TCollectionItem* SelectedItem() const { return selected_; }
  void SetSelectedItem(TCollectionItem* item) { selected_ = item; }

  // The owner's counts, or -1 without an owner interface.
  int AddRef() { return owner_ ? owner_->AddRef() : -1; }
  int Release() { return owner_ ? owner_->Release() : -1; }

 protected:
  // Forgets the selection when the selected item goes.
  void Notify(TCollectionItem* item, TNotification what) override;

 private:
  IOwnerInterface* owner_;
  TCollectionItem* selected_ = nullptr;
};

class TSelectableCollectionItem : public TCollectionItem {
 public:
  bool Selected() const;
  // True selects this item; False clears the selection when it is this item.
  // Without a selectable collection nothing happens.
  void SetSelected(bool selected);

  // The neighbour by index; false (item untouched) at the ends.
  template <typename T>
  bool Next(T*& item) const {
    return Take(Neighbour(1), item);
  }
  template <typename T>
  bool Prev(T*& item) const {
    return Take(Neighbour(-1), item);
  }

 protected:
  TCollectionItem* Neighbour(int step) const { return Collection() ? Collection()->ItemAt(Index() + step) : nullptr; }
  template <typename T>
  static bool Take(TCollectionItem* found, T*& item) {
    if (!found) return false;
    item = static_cast<T*>(found);
    return true;
  }
};

template <typename T>
class TGenericCollection : public TSelectableCollection {
 public:
  using TSelectableCollection::TSelectableCollection;

  T* GetItem(int index) const { return static_cast<T*>(ItemAt(index)); }
  T* Items(int index) const { return GetItem(index); }
  // The item at index takes value's settings; an index outside the
  // collection does nothing.
  void SetItem(int index, const T& value) {
    if (T* item = GetItem(index)) item->Assign(value);
  }
  T* First() const { return GetItem(0); }
  T* Last() const { return GetItem(Count() - 1); }
  virtual T* GetSelected() const { return static_cast<T*>(SelectedItem()); }
  virtual void SetSelected(T* item) { SetSelectedItem(item); }
  T* Selected() const { return GetSelected(); }
  T* Add() { return static_cast<T*>(AddItem()); }
  T* Insert(int index) { return static_cast<T*>(InsertItem(index)); }

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() const override { return std::make_unique<T>(); }
};

template <typename F>
int TCollection::DeleteWhere(F drop) {
  // Decide and notify on the intact collection, then close the gaps at once.
  std::vector<TCollectionItem*> doomed;
  for (const auto& item : items_)
    if (drop(item.get())) doomed.push_back(item.get());
  if (doomed.empty()) return 0;
  for (TCollectionItem* item : doomed) Notify(item, TNotification::Deleting);
  std::vector<std::unique_ptr<TCollectionItem>> gone;
  size_t keep = 0, next = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (next < doomed.size() && items_[i].get() == doomed[next]) {
      ++next;
      gone.push_back(std::move(items_[i]));
    } else {
      items_[keep++] = std::move(items_[i]);
    }
  }
  items_.resize(keep);
  Renumber(0);
  for (auto& item : gone) {
    item->collection_ = nullptr;
    item->index_ = -1;
  }
  return static_cast<int>(gone.size());
}

template <typename F>
void TCollection::StableSort(F less) {
  std::stable_sort(items_.begin(), items_.end(),
                   [&](const std::unique_ptr<TCollectionItem>& a, const std::unique_ptr<TCollectionItem>& b) {
                     return less(a.get(), b.get());
                   });
  Renumber(0);
}

}  // namespace qel
