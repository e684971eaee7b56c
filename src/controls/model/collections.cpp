/*
 * Keeps owned items in a list whose positions match the index stored in each item, and tells
 * subclasses of changes through Notify. Edits change the list, renumber it from the first place
 * affected, and only then report an added or moved item; a deletion is reported beforehand, while
 * the item is still in place. The selectable classes use that early report to drop their
 * selection.
 */
#include "controls/model/collections.h"

#include <algorithm>
#include <string>
#include <typeinfo>

#include "rtl/exceptions.h"

namespace qel {

void TCollectionItem::SetIndex(int index) {
  if (collection_) collection_->Move(index_, index);
}

void TCollectionItem::Assign(const TCollectionItem& source) {
  throw EConvertError(std::string("Cannot assign a ") + typeid(source).name() + " to a " + typeid(*this).name());
}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::InsertItem(int index) {
  // A negative index is refused before an item is made; one past the end is cut to Count.
  if (index < 0) return nullptr;
  index = std::min(index, Count());
  std::unique_ptr<TCollectionItem> item = CreateItem();
  TCollectionItem* p = item.get();
  p->collection_ = this;
  items_.insert(items_.begin() + index, std::move(item));
  // Numbering comes before Inserted, so the item can already rely on its collection and index
  // there.
  Renumber(index);
  p->Inserted();
  Notify(p, TNotification::Added);
  return p;
}

void TCollection::Delete(int index) {
  TCollectionItem* p = ItemAt(index);
  if (!p) return;
  Notify(p, TNotification::Deleting);
  // The notification may have moved items: find the item again.
  index = p->index_;
  // Holding the item here delays its destruction until the function returns, when the list is
  // whole and numbered again.
  std::unique_ptr<TCollectionItem> gone = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  Renumber(index);
  gone->collection_ = nullptr;
  gone->index_ = -1;
}

// Deleting from the end leaves no later items to renumber.
void TCollection::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

void TCollection::Move(int from, int to) {
  if (!ItemAt(from) || !ItemAt(to) || from == to) return;
  std::unique_ptr<TCollectionItem> item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  TCollectionItem* p = item.get();
  // The erase has closed the gap, so to is the final index: moving 1 to 3 in A B C D E gives A C D
  // B E.
  items_.insert(items_.begin() + to, std::move(item));
  Renumber(std::min(from, to));
  Notify(p, TNotification::Moved);
}

std::unique_ptr<TCollectionItem> TCollection::MakeItem() {
  std::unique_ptr<TCollectionItem> item = CreateItem();
  item->collection_ = this;
  return item;
}

void TCollection::SetItems(std::vector<std::unique_ptr<TCollectionItem>> items,
                           const std::vector<TCollectionItem*>& added) {
  items_ = std::move(items);
  Renumber(0);
  for (TCollectionItem* item : added) {
    item->Inserted();
    Notify(item, TNotification::Added);
  }
}

int TCollection::DeleteMarked(const std::vector<char>& marks) {
  // Surplus marks are ignored, and items beyond the last mark stay.
  const size_t n = std::min(marks.size(), items_.size());
  int count = 0;
  for (size_t i = 0; i < n; ++i)
    if (marks[i]) {
      // All notifications go out before anything moves, because the marks refer to the present
      // indexes.
      Notify(items_[i].get(), TNotification::Deleting);
      ++count;
    }
  if (count == 0) return 0;
  size_t keep = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i < n && marks[i]) {
      items_[i]->collection_ = nullptr;
      items_[i]->index_ = -1;
      items_[i].reset();
    } else {
      // Before the first gap keep equals i, and a unique_ptr moved onto itself keeps its item.
      // With B marked in A B C, C moves to place 1.
      items_[keep++] = std::move(items_[i]);
    }
  }
  items_.resize(keep);
  Renumber(0);
  return count;
}

void TCollection::Renumber(int from) {
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < items_.size(); ++i) {
    items_[i]->index_ = static_cast<int>(i);
  }
}

void TSelectableCollection::Clear() {
  TCollection::Clear();
  // The selection may be an item that was never in this list, which no Deleting notification would
  // have cleared.
  SetSelectedItem(nullptr);
}

void TSelectableCollection::Notify(TCollectionItem* item, TNotification what) {
  if (what == TNotification::Deleting && item == selected_) selected_ = nullptr;
}

bool TSelectableCollectionItem::Selected() const {
  const auto* c = dynamic_cast<const TSelectableCollection*>(Collection());
  return c && c->SelectedItem() == this;
}

void TSelectableCollectionItem::SetSelected(bool selected) {
  auto* c = dynamic_cast<TSelectableCollection*>(Collection());
  if (!c) return;
  if (selected)
    c->SetSelectedItem(this);
  else if (c->SelectedItem() == this)
    c->SetSelectedItem(nullptr);
}

}  // namespace qel
