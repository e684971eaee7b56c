/*
 * Checks a lockable list of shared references, first on one thread for growth, bounds, identity,
 * notifications and release, then with competing threads for its locking. The enumerator has two
 * modes: one keeps the lock for its whole lifetime, the other takes it in MoveNext and gives it
 * back in Current. The threaded tests therefore depend on the order of those two calls and on the
 * scope in which the enumerator is destroyed.
 */
#include "common/thread_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace qel {
namespace {

struct Item {
  int value = 0;
};
using Ref = std::shared_ptr<Item>;

// Each call allocates a new object, so two items with the same value are still different
// references.
Ref make(int v) { return std::make_shared<Item>(Item{v}); }

// Records every notification with the count the list had at that moment.
class RecordingList : public TQelInterfaceList<Ref> {
 public:
  struct Note {
    int value;
    TListNotification action;
    int32_t count;
  };
  std::vector<Note> notes;

 protected:
  // An empty reference is recorded as -1. Count() runs inside the notification, so the list must
  // let the thread that is changing it call back in without blocking.
  void Notify(const Ref& item, TListNotification action) override {
    notes.push_back({item ? item->value : -1, action, Count()});
  }
};

// Capacity grows by 4 up to 12, then by 16 up to 76, and after that by a quarter rounded down: 76
// + 19 = 95, then 95 + 23 = 118.
TEST(ThreadList, GrowsInTheFixedSequence) {
  // After the n-th Add the capacity is ...
  const std::vector<std::pair<int, int>> expected = {{1, 4},   {4, 4},   {5, 8},   {8, 8},   {9, 12},
                                                     {12, 12}, {13, 28}, {29, 44}, {45, 60}, {61, 76},
                                                     {76, 76}, {77, 95}, {96, 118}};
  TQelInterfaceList<Ref> list;
  EXPECT_EQ(list.Capacity(), 0);
  size_t next = 0;
  for (int n = 1; n <= 96; ++n) {
    EXPECT_EQ(list.Add(make(n)), n - 1);
    if (next < expected.size() && expected[next].first == n) {
      EXPECT_EQ(list.Capacity(), expected[next].second) << "after add " << n;
      ++next;
    }
  }
  // Rows are consumed in ascending order, so this shows that none was skipped.
  EXPECT_EQ(next, expected.size());
}

TEST(ThreadList, ReadsOutOfRangeGiveEmptyReferences) {
  TQelInterfaceList<Ref> list;
  EXPECT_FALSE(list.First());
  EXPECT_FALSE(list.Last());
  list.Add(make(1));
  list.Add(make(2));
  EXPECT_FALSE(list.GetItems(-1));
  EXPECT_FALSE(list.GetItems(2));
  EXPECT_EQ(list.First()->value, 1);
  EXPECT_EQ(list.Last()->value, 2);
  list.SetItems(5, make(9));  // out of range: nothing
  EXPECT_EQ(list.Count(), 2);
}

TEST(ThreadList, ComparesByIdentityNotContent) {
  TQelInterfaceList<Ref> list;
  // The twin equals a in content but is a separate object; the alias made later shares a's object
  // and must be found as a.
  Ref a = make(7), twin = make(7), stranger = make(1);
  list.Add(a);
  list.Add(twin);
  Ref alias = a;
  EXPECT_EQ(list.IndexOf(alias), 0);
  EXPECT_EQ(list.IndexOf(twin), 1);
  EXPECT_EQ(list.Remove(stranger), -1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Remove(alias), 0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.First(), twin);
}

TEST(ThreadList, NotifiesEveryInsertionAndRemoval) {
  RecordingList list;
  Ref a = make(1), b = make(2), c = make(3);
  list.Add(a);
  list.Add(b);
  list.Add(c);
  list.SetItems(1, b);  // the same reference: nothing
  // A replacement reports the old item as removed and then the new one as added, both with the
  // count still at 3.
  list.SetItems(1, make(20));
  list.Delete(0);  // later items move down
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItems(0)->value, 20);
  EXPECT_EQ(list.GetItems(1)->value, 3);
  list.SetCount(0);  // released from the end, the count dropping before each note

  using N = TListNotification;
  // The last two rows come from SetCount(0): item 3 leaves with one item remaining, then item 20
  // with none.
  const std::vector<std::tuple<int, N, int32_t>> expected = {
      {1, N::lnAdded, 1},  {2, N::lnAdded, 2},   {3, N::lnAdded, 3},   {2, N::lnRemoved, 3},
      {20, N::lnAdded, 3}, {1, N::lnRemoved, 2}, {3, N::lnRemoved, 1}, {20, N::lnRemoved, 0}};
  ASSERT_EQ(list.notes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(list.notes[i].value, std::get<0>(expected[i])) << i;
    EXPECT_EQ(list.notes[i].action, std::get<1>(expected[i])) << i;
    EXPECT_EQ(list.notes[i].count, std::get<2>(expected[i])) << i;
  }
}

TEST(ThreadList, CountAndCapacityChanges) {
  TQelInterfaceList<Ref> list;
  list.SetCount(3);  // new slots are empty references
  EXPECT_EQ(list.Count(), 3);
  EXPECT_FALSE(list.GetItems(2));
  list.SetCapacity(1);  // below the count: ignored
  // SetCount allocated exactly the 3 slots asked for, unlike Add, whose first step is 4.
  EXPECT_EQ(list.Capacity(), 3);
  // A negative count is treated as 0.
  list.SetCount(-5);
  EXPECT_EQ(list.Count(), 0);
  list.Delete(0);  // out of range: nothing
  EXPECT_EQ(list.Count(), 0);
}

TEST(ThreadList, ClearReleasesEveryItemAndTheArray) {
  Ref a = make(1), b = make(2);
  {
    TQelInterfaceList<Ref> list;
    list.Add(a);
    list.Add(b);
    list.Add(a);
    // Three owners: the local variable and the two slots that hold a.
    EXPECT_EQ(a.use_count(), 3);
    list.clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(b.use_count(), 1);
    // The list needs an item again so that its destructor has something to release.
    list.Add(b);
  }
  EXPECT_EQ(b.use_count(), 1);  // destruction clears
}

TEST(ThreadList, EnumeratorWalksInOrderInBothModes) {
  for (bool locked : {false, true}) {
    TQelInterfaceList<Ref> list;
    for (int i = 0; i < 10; ++i) list.Add(make(i));
    list.set_locked_enum(locked);
    std::vector<int> seen;
    // Declared after the list, the enumerator is destroyed first and gives back a lock it may hold
    // while the list still exists.
    auto e = list.GetEnumerator();
    while (e.MoveNext()) seen.push_back(e.Current()->value);
    ASSERT_EQ(seen.size(), 10u) << locked;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
  }
}

// Whether another thread can take the list's lock now: it adds an item and
// must be done within a generous wait. (A lock that is never given back
// hangs the join, and the test fails on its time-out.)
bool lock_is_free(TQelInterfaceList<Ref>& list) {
  std::atomic<bool> added{false};
  std::thread t([&] {
    list.Add(make(99));
    added = true;
  });
  for (int i = 0; i < 2000 && !added; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Read before the join, because the join waits until the add has gone through and would make a
  // late success look like a free lock. The added item 99 stays in the list.
  const bool result = added;
  t.join();
  return result;
}

TEST(ThreadListThreads, LockedEnumeratorKeepsOthersOutForTheWholeWalk) {
  TQelInterfaceList<Ref> list;
  list.Add(make(1));
  list.Add(make(2));
  list.set_locked_enum(true);
  std::atomic<bool> added{false};
  std::thread writer;
  {
    auto e = list.GetEnumerator();
    // If this assertion fails, the test returns before the writer thread starts, so no joinable
    // thread is destroyed, which would end the program.
    ASSERT_TRUE(e.MoveNext());
    e.Current();
    writer = std::thread([&] {
      list.Add(make(3));
      added = true;
    });
    // Gives the writer time to reach the lock; without the pause the next check could pass merely
    // because the thread had not run yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(added);  // blocked while the enumerator lives
    EXPECT_TRUE(e.MoveNext());
    e.Current();
    EXPECT_FALSE(e.MoveNext());
  }
  // The join must come after the enumerator's scope has closed, otherwise the writer would wait
  // for a lock held by the thread that is joining it.
  writer.join();
  EXPECT_TRUE(added);
  EXPECT_EQ(list.Count(), 3);
}

TEST(ThreadListThreads, UnlockedEnumeratorHoldsTheLockOnlyBetweenMoveNextAndCurrent) {
  TQelInterfaceList<Ref> list;
  list.Add(make(1));
  list.Add(make(2));
  auto e = list.GetEnumerator();
  // Creating the enumerator does not take the lock in this mode.
  EXPECT_TRUE(lock_is_free(list));
  ASSERT_TRUE(e.MoveNext());
  e.Current();
  EXPECT_TRUE(lock_is_free(list));  // items added between steps are seen by their index
  int rest = 0;
  while (e.MoveNext()) {
    e.Current();
    ++rest;
  }
  // Item 2 and the two items added by the lock checks are left to visit.
  EXPECT_EQ(rest, 3);
}

TEST(ThreadListThreads, AbandonedStepReleasesTheLock) {
  TQelInterfaceList<Ref> list;
  list.Add(make(1));
  {
    auto e = list.GetEnumerator();
    // MoveNext leaves the lock held, and only the enumerator's destruction at the end of this
    // block can release it.
    ASSERT_TRUE(e.MoveNext());  // no Current follows
  }
  EXPECT_TRUE(lock_is_free(list));
}

TEST(ThreadListThreads, ConcurrentAddsAndRemovesKeepEveryItemOnce) {
  TQelInterfaceList<Ref> list;
  constexpr int kThreads = 8, kPerThread = 500;
  // The outer vector has its full size before the threads start and each thread touches only its
  // own inner vector, so this bookkeeping needs no lock.
  std::vector<std::vector<Ref>> mine(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        mine[static_cast<size_t>(t)].push_back(make(t * kPerThread + i));
        list.Add(mine[static_cast<size_t>(t)].back());
      }
      // Every second own item goes again, while the others keep adding.
      for (int i = 0; i < kPerThread; i += 2)
        EXPECT_GE(list.Remove(mine[static_cast<size_t>(t)][static_cast<size_t>(i)]), 0);
      // Other threads may still add and remove during this walk, so it checks only that no
      // reference is empty. That holds because the lock is kept from MoveNext to Current.
      auto e = list.GetEnumerator();
      while (e.MoveNext()) EXPECT_TRUE(e.Current());
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(list.Count(), kThreads * kPerThread / 2);
  std::vector<bool> present(kThreads * kPerThread, false);
  for (int32_t i = 0; i < list.Count(); ++i) {
    const int v = list.GetItems(i)->value;
    EXPECT_FALSE(present[static_cast<size_t>(v)]);
    present[static_cast<size_t>(v)] = true;
    // The value modulo 500 gives back the thread's own item number, and the even ones were
    // removed: 1503 is item 3 of thread 3 and must remain.
    EXPECT_EQ(v % kPerThread % 2, 1);
  }
}

}  // namespace
}  // namespace qel
