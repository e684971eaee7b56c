// Logging from many threads at once; built and run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <set>
#include <thread>

#include "log_fixture.h"
#include "rtl/format.h"

namespace qel {
namespace {

using test::CountingStorage;
using test::LogTest;

class LogThreads : public LogTest {};

TEST_F(LogThreads, EveryEventArrivesOnceAtEveryStorage) {
  constexpr int kThreads = 8, kPerThread = 1500, kShared = 50;
  const std::vector<std::string> paths = {"a", "a.b", "a.b.c", "d"};
  std::vector<std::shared_ptr<ILogGroup>> groups;
  for (const auto& p : paths) groups.push_back(group(p));
  // Storages that read every event as a log file does, while it may still grow.
  std::map<std::string, std::shared_ptr<CountingStorage>> storages = {{"root", storage_on(root, true)}};
  for (size_t i = 0; i < paths.size(); ++i) storages[paths[i]] = storage_on(groups[i], true);
  for (auto& [name, s] : storages) s->forget();

  auto shared = groups[2]->new_event(LK_WARNING);
  std::vector<std::shared_ptr<ILogGroup>> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const size_t where = static_cast<size_t>(t + i) % groups.size();
        groups[where]->AddLog(LK_INFO, "%d/%d %s", {t, i, paths[where]});
        if (i % (kPerThread / kShared) == 0) shared->Add("piece %d", {t});
        if (i == kPerThread / 2) {
          ASSERT_TRUE(root->find_group("x.y", found[static_cast<size_t>(t)]));
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  // Which storages must see an event logged into each group.
  const std::map<std::string, std::vector<std::string>> seen_by = {{"a", {"root", "a"}},
                                                                   {"a.b", {"root", "a", "a.b"}},
                                                                   {"a.b.c", {"root", "a", "a.b", "a.b.c"}},
                                                                   {"d", {"root", "d"}}};
  for (const auto& [name, storage] : storages) {
    std::map<std::string, int> times;
    for (const auto& e : storage->delivered())
      if (e->log_type() == LK_INFO) ++times[e->text()];
    size_t expected = 0;
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string& p = paths[static_cast<size_t>(t + i) % paths.size()];
        const auto& readers = seen_by.at(p);
        if (std::find(readers.begin(), readers.end(), name) == readers.end()) continue;
        ++expected;
        EXPECT_EQ(times[Format("%d/%d %s", t, i, p)], 1) << name << " " << t << "/" << i;
      }
    }
    EXPECT_EQ(times.size(), expected) << name;
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    const int32_t subgroups = i < 2 ? 1 : 0;  // a holds b, b holds c
    EXPECT_EQ(groups[i]->entry_count(), kThreads * kPerThread / 4 + subgroups + (i == 2 ? 1 : 0)) << paths[i];
  }

  EXPECT_EQ(shared->add_count(), kThreads * kShared);
  EXPECT_GE(shared->index(), 0);
  const std::string pieces = shared->text();
  EXPECT_EQ(std::count(pieces.begin(), pieces.end(), '\n'), kThreads * kShared - 1);

  for (const auto& g : found) EXPECT_EQ(g, found[0]);  // one group for one new path
  int named_x = 0;
  for (int32_t i = 0; i < root->groups()->Count(); ++i) named_x += root->groups()->Items(i)->name() == "x";
  EXPECT_EQ(named_x, 1);
}

// One text from several threads at once: a call folds only into the entry
// just before it when that entry is its own thread's, and every call is
// counted once.
TEST_F(LogThreads, RepeatsFoldPerThreadAndEveryCallIsCounted) {
  constexpr int kThreads = 4, kPerThread = 5000;
  auto g = group("same");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) g->AddLog(LK_INFO, "the same text");
    });
  for (auto& th : threads) th.join();
  int64_t counted = 0;
  std::shared_ptr<ILogEvent> before;
  for (int32_t i = 0; i < g->entry_count(); ++i) {
    const auto e = g->get_entry(i);
    if (e->log_type() != LK_INFO) continue;  // the group's header
    counted += e->repeat_count() + 1;
    if (before) {
      EXPECT_NE(before->thread_id(), e->thread_id()) << "entry " << i << " should have been folded";
    }
    before = e;
  }
  EXPECT_EQ(counted, kThreads * kPerThread);
}

// The latest last change of what a group's subtree holds, and the group's
// own creation: what its last change must be, walked here through the
// entries.
TDateTime latest_in(ILogGroup& g) {
  TDateTime latest = g.when();
  for (int32_t i = 0; i < g.entry_count(); ++i) {
    const auto e = g.get_entry(i);
    const auto sub = std::dynamic_pointer_cast<ILogGroup>(e);
    latest = std::max(latest, sub ? latest_in(*sub) : e->last_when());
  }
  return latest;
}

// Threads committing into a group and into a group below it: in each
// group, ids and commit ids grow with the position of the entries, and the
// last change of every group is the latest of its subtree.
TEST_F(LogThreads, IdsGrowInCommitOrderAndLastChangesCoverTheSubtree) {
  constexpr int kThreads = 4, kPerThread = 3000;
  auto top = group("top");
  std::shared_ptr<ILogGroup> below;
  ASSERT_TRUE(root->find_group("top.below", below));
  std::latch go(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i) (i % 3 == 0 ? below : top)->AddLog(LK_INFO, "%d %d", {t, i});
    });
  for (auto& th : threads) th.join();
  for (const auto& g : {top, below}) {
    uint32_t id = 0, commit = 0;
    int32_t events = 0;
    for (int32_t i = 0; i < g->entry_count(); ++i) {
      const auto e = g->get_entry(i);
      if (e->log_type() == LK_GROUP) continue;  // made by find_group, before the threads
      EXPECT_GT(e->id(), id) << g->name() << " entry " << i;
      EXPECT_GT(e->commit_id(), commit) << g->name() << " entry " << i;
      id = e->id();
      commit = e->commit_id();
      ++events;
    }
    EXPECT_EQ(events, g == top ? kThreads * (kPerThread - kPerThread / 3) : kThreads * kPerThread / 3);
  }
  EXPECT_EQ(below->last_when(), latest_in(*below));
  EXPECT_EQ(top->last_when(), latest_in(*top));
  EXPECT_EQ(root->last_when(), latest_in(*root));
}

// Threads that log into a group with a header at the same moment: one of
// them starts it, and no event comes before the header.
TEST_F(LogThreads, TheHeaderComesFirstWhenThreadsStartTheGroupTogether) {
  constexpr int kThreads = 6, kPerThread = 20, kGroups = 40;
  for (int n = 0; n < kGroups; ++n) {
    auto g = root->new_group(Format("g%d", n));
    g->set_header(Format("head of g%d", n));
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        go.arrive_and_wait();
        for (int i = 0; i < kPerThread; ++i) g->AddLog(LK_INFO, "%d %d", {t, i});
      });
    for (auto& th : threads) th.join();
    ASSERT_EQ(g->entry_count(), 1 + kThreads * kPerThread) << n;
    EXPECT_EQ(g->get_entry(0)->log_type(), LK_DECORATION) << n;
    EXPECT_EQ(g->get_entry(0)->text(), Format("head of g%d", n));
    for (int32_t i = 0; i < g->entry_count(); ++i) EXPECT_EQ(g->get_entry(i)->index(), i);
  }
}

TEST_F(LogThreads, StartStopAndClearingWhileLogging) {
  auto g = group("busy");
  auto storage = storage_on(root, true);
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; !done; ++i) {
        g->AddLog(LK_INFO, "%d %d", {t, i});
        if (i % 64 == 0) g->new_group("child")->AddLog(LK_INFO, "inner");
      }
    });
  }
  auto other_root = TLogRoot::Create();
  for (int round = 0; round < 50; ++round) {
    root->stop();
    root->start();
    if (round % 10 == 0) g->clear_entries();
    std::shared_ptr<ILogGroup> any;
    root->find_group("busy.child", any);
    // Event times follow whichever root is the global one.
    global_log_root.store(round % 2 ? std::shared_ptr<ILogRoot>(other_root) : root);
  }
  done = true;
  for (auto& w : writers) w.join();
  global_log_root.store(root);
  EXPECT_GT(storage->delivered_count(), 0u);
}

// Storages registered and removed while four threads deliver into their
// group, one of them removing itself from inside a delivery: a storage a
// delivery still walks stays alive until that delivery ends (the sanitizer
// builds report the use otherwise), and every removed storage is released
// once no delivery walks it any more.
class SelfRemovingStorage : public CountingStorage {
 public:
  void on_event_added(const std::shared_ptr<ILogEvent>& event) override {
    // The first call comes from the registration itself, the second from a writer.
    if (const auto g = group(); g && calls_.fetch_add(1) == 1) g->storages()->Remove(self_.lock());
    CountingStorage::on_event_added(event);  // after the list let go of it
  }
  std::weak_ptr<ILogStorage> self_;

 private:
  std::atomic<int> calls_{0};
};

TEST_F(LogThreads, StoragesComeAndGoWhileEventsAreDelivered) {
  auto g = group("busy");
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; !done; ++i) g->AddLog(LK_INFO, "%d %d", {t, i});
    });
  auto kept = storage_on(g);
  std::vector<std::weak_ptr<ILogStorage>> gone;
  for (int round = 0; round < 300; ++round) {
    std::shared_ptr<ILogStorage> s;
    if (round % 3 == 0) {
      auto self_removing = std::make_shared<SelfRemovingStorage>();
      self_removing->self_ = self_removing;
      s = self_removing;
    } else {
      s = std::make_shared<CountingStorage>();
    }
    g->register_storage(s);
    gone.push_back(s);
    std::this_thread::yield();
    if (round % 3 == 1) g->storages()->Remove(s);
    s.reset();
    if (round % 3 == 2) {
      g->clear_storages();
      g->register_storage(kept);
    }
  }
  done = true;
  for (auto& w : writers) w.join();
  g->clear_storages();
  for (size_t i = 0; i < gone.size(); ++i) EXPECT_TRUE(gone[i].expired()) << "storage " << i;
  EXPECT_GT(kept->delivered_count(), 0u);
}

}  // namespace
}  // namespace qel
