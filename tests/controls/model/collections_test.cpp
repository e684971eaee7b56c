/*
 * Exercises a typed collection through a small item class that carries one integer. Items get
 * their index from the collection, reach their neighbours in it and share its single selection, so
 * removing items has to drop the selection too. Reference counting is passed on to an owner when
 * there is one.
 */
#include "controls/model/collections.h"

#include <gtest/gtest.h>

#include "rtl/exceptions.h"

namespace qel {
namespace {

class TItem : public TSelectableCollectionItem {
 public:
  int Value = 0;
  // Copies from another TItem; any other class falls through to the base, which raises the
  // EConvertError that a test below expects.
  void Assign(const TCollectionItem& source) override {
    if (const auto* other = dynamic_cast<const TItem*>(&source)) {
      Value = other->Value;
      return;
    }
    TCollectionItem::Assign(source);
  }
};

class TItems : public TGenericCollection<TItem> {
 public:
  using TGenericCollection::TGenericCollection;
};

// Hands back the new count, which shows whether the collection returns its owner's answer. Release
// deletes nothing, so an owner can live on the stack.
struct TCountingOwner : IOwnerInterface {
  int refs = 0;
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
};

TEST(GenericCollection, IndexesOutsideTheItemsGiveNoneAndChangeNothing) {
  TItems items;
  EXPECT_EQ(items.First(), nullptr);
  EXPECT_EQ(items.Last(), nullptr);
  TItem* a = items.Add();
  TItem* b = items.Add();
  a->Value = 1;
  b->Value = 2;
  // With two items, -1 and 2 are the nearest indexes outside on either side. Reads give null,
  // while deleting, setting and moving do nothing.
  for (int index : {-1, 2, 1000}) {
    EXPECT_EQ(items.GetItem(index), nullptr) << index;
    items.Delete(index);
    TItem source;
    source.Value = 9;
    items.SetItem(index, source);
    a->SetIndex(index);
  }
  // A refused insert adds no item either: the count below is still 2.
  EXPECT_EQ(items.Insert(-1), nullptr);
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.First()->Value, 1);
  EXPECT_EQ(items.Last()->Value, 2);
  TItem source;
  source.Value = 7;
  items.SetItem(1, source);
  EXPECT_EQ(b->Value, 7);
}

TEST(GenericCollection, NeighboursStopAtTheEndsAndLeaveTheVariable) {
  TItems items;
  TItem* a = items.Add();
  TItem* b = items.Insert(0);  // b, a
  EXPECT_EQ(b->Index(), 0);
  EXPECT_EQ(a->Index(), 1);
  TItem* v = nullptr;
  EXPECT_TRUE(b->Next(v));
  EXPECT_EQ(v, a);
  EXPECT_FALSE(a->Next(v));
  EXPECT_EQ(v, a);  // untouched
  EXPECT_FALSE(b->Prev(v));
  EXPECT_EQ(v, a);
  EXPECT_TRUE(a->Prev(v));
  EXPECT_EQ(v, b);
  // Moving a to the front pushes b from 0 to 1.
  a->SetIndex(0);
  EXPECT_EQ(items.First(), a);
  EXPECT_EQ(b->Index(), 1);
}

TEST(SelectableCollection, SelectionFollowsItemsAndNeverOutlivesThem) {
  TItems items;
  TItem* a = items.Add();
  TItem* b = items.Add();
  a->SetSelected(true);
  EXPECT_TRUE(a->Selected());
  b->SetSelected(false);  // another item: the selection stays
  EXPECT_EQ(items.Selected(), a);
  a->SetSelected(false);
  EXPECT_EQ(items.Selected(), nullptr);

  b->SetSelected(true);
  // Index 1 is b, the selected item; a selection left behind would point at a deleted item.
  // DeleteWhere and Clear must drop it as well.
  items.Delete(1);
  EXPECT_EQ(items.Selected(), nullptr);
  items.SetSelected(items.First());
  EXPECT_EQ(items.DeleteWhere([](TCollectionItem*) { return true; }), 1);
  EXPECT_EQ(items.Selected(), nullptr);
  items.SetSelected(items.Add());
  items.Clear();
  EXPECT_EQ(items.Selected(), nullptr);
  EXPECT_EQ(items.Count(), 0);

  // An item without a selectable collection has no selection to change.
  TItem loose;
  loose.SetSelected(true);
  EXPECT_FALSE(loose.Selected());
}

TEST(SelectableCollection, CountsThroughItsOwnerOrAnswersMinusOne) {
  TItems alone;
  EXPECT_EQ(alone.AddRef(), -1);
  EXPECT_EQ(alone.Release(), -1);
  TCountingOwner owner;
  TItems owned(&owner);
  EXPECT_EQ(owned.AddRef(), 1);
  EXPECT_EQ(owned.AddRef(), 2);
  EXPECT_EQ(owned.Release(), 1);
}

TEST(GenericCollection, AssigningAnotherClassIsAConversionError) {
  class TOther : public TCollectionItem {};
  TItems items;
  TOther other;
  EXPECT_THROW(items.Add()->Assign(other), EConvertError);
}

TEST(GenericCollection, StableSortKeepsTheOrderOfEqualItems) {
  TItems items;
  for (int v : {3, 1, 2, 1, 3}) items.Add()->Value = v;
  // The first of the two ones in 3, 1, 2, 1, 3. A sort that swapped equal items could put the
  // other one in front.
  TItem* first_one = items.GetItem(1);
  items.StableSort([](const TCollectionItem* a, const TCollectionItem* b) {
    return static_cast<const TItem*>(a)->Value < static_cast<const TItem*>(b)->Value;
  });
  std::vector<int> order;
  for (int i = 0; i < items.Count(); ++i) {
    order.push_back(items.GetItem(i)->Value);
    // Sorting has to leave each item's index matching its new place.
    EXPECT_EQ(items.GetItem(i)->Index(), i);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 1, 2, 3, 3}));
  EXPECT_EQ(items.First(), first_one);
}

}  // namespace
}  // namespace qel
