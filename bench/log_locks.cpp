// The log tree's own locks (common/monitor_lock.h) against the standard
// ones where the tree uses them, under the two workloads of the tree, on 1,
// 2 and 4 threads:
//   Commit_<leaf>/T:      T threads make, fill and keep 200k items in all,
//                         each of an event's size and holding the leaf lock
//                         (from the log arena, as events are): the item's
//                         lock is taken to fill it, the same thread's
//                         previous item's to compare it (the repeat check),
//                         and the item is appended to one shared list under
//                         the list's lock
//   FileStorage_<leaf>/T: the same, then one thread reads every item under
//                         its lock into one text, as the file written when a
//                         group stops; that read is timed with the batch
// The leaf lock is TQelLock against std::mutex, with the lists' lock of the
// tree (TQelRecursiveLock); the List cases set TQelRecursiveLock against
// std::recursive_mutex as the lists' lock, with the tree's leaf lock. Each
// case reports p50 and p99 of a single call and the throughput; the ratio
// lines compare the own lock with the standard one (below 1: the own lock
// is faster). The groups' and storages' locks were measured in the whole
// tree and are std::recursive_mutex (the figures are in monitor_lock.h).
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/monitor_lock.h"
#include "log/log_arena.h"
#include "log/log_event.h"
#include "log_bench.h"
#include "ratio_reporter.h"

namespace {

using namespace qel;
using qel::bench::TBatch;

constexpr int64_t kMessages = 200000;
constexpr int kMaxThreads = 4;

// An event's fixed part with the lock it is made with.
template <typename Lock>
struct TItem {
  mutable Lock lock;
  char fields[sizeof(TLogEvent) - sizeof(TQelLock)] = {};
};

template <typename Lock, typename ListLock>
struct TTree {
  ListLock list_lock;
  std::vector<std::shared_ptr<TItem<Lock>>> items;
  TItem<Lock>* last[kMaxThreads] = {};
  std::string file;
};

template <typename Lock, typename ListLock = TQelRecursiveLock>
TBatch make_batch(bool write_file) {
  auto tree = std::make_shared<TTree<Lock, ListLock>>();
  tree->items.reserve(kMessages);
  if (write_file) tree->file.reserve(static_cast<size_t>(kMessages) * 40);
  TBatch b;
  b.message = [t = tree.get()](int thread, int64_t i) {
    auto item = std::allocate_shared<TItem<Lock>>(TLogArenaAllocator<TItem<Lock>>());
    {
      std::lock_guard<Lock> g(item->lock);
      std::snprintf(item->fields, sizeof(item->fields), "Processed item %lld of %s", static_cast<long long>(i),
                    "batch");
    }
    std::lock_guard<ListLock> g(t->list_lock);
    if (TItem<Lock>* last = t->last[thread]) {
      std::lock_guard<Lock> l(last->lock);
      if (std::strcmp(last->fields, item->fields) == 0) return;
    }
    t->last[thread] = item.get();
    t->items.push_back(std::move(item));
  };
  if (write_file)
    b.finish = [t = tree.get()] {
      std::lock_guard<ListLock> g(t->list_lock);
      for (const auto& item : t->items) {
        std::lock_guard<Lock> l(item->lock);
        t->file.append(item->fields, std::strlen(item->fields));
        t->file += "\r\n";
      }
      benchmark::DoNotOptimize(t->file.data());
    };
  b.teardown = [tree]() mutable { tree.reset(); };
  return b;
}

// The cases, each on 1, 2 and 4 threads: the workload, then the own lock
// and the standard one it is set against.
struct TCase {
  const char* workload;
  bool write_file;
  std::function<TBatch(bool)> own, standard;
};

void register_cases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases)
    for (const auto& [lock, make] : {std::pair{"_OwnLock", &c.own}, std::pair{"_StdMutex", &c.standard}}) {
      const std::string name = std::string(c.workload) + lock;
      benchmark::RegisterBenchmark(("BM_" + name).c_str(),
                                   [name, make = *make, file = c.write_file](benchmark::State& state) {
                                     bench::run_case(state, name, kMessages, [&] { return make(file); });
                                   })
          ->Arg(1)
          ->Arg(2)
          ->Arg(4)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("the event's fixed part: %zu bytes with the own lock, %zu with std::mutex\n", sizeof(TItem<TQelLock>),
              sizeof(TItem<std::mutex>));
  const std::vector<TCase> cases = {
      {"Commit", false, make_batch<TQelLock>, make_batch<std::mutex>},
      {"FileStorage", true, make_batch<TQelLock>, make_batch<std::mutex>},
      {"CommitList", false, make_batch<TQelLock, TQelRecursiveLock>, make_batch<TQelLock, std::recursive_mutex>},
      {"FileStorageList", true, make_batch<TQelLock, TQelRecursiveLock>, make_batch<TQelLock, std::recursive_mutex>},
  };
  register_cases(cases);
  qel::bench::TRatioReporter reporter("ratio of the own lock to the standard one (time per message)",
                                      qel::bench::TRatioReporter::Ratio::OursOverReference);
  for (const TCase& c : cases)
    for (const char* t : {"/1", "/2", "/4"})
      reporter.AddPair(std::string("BM_") + c.workload + "_OwnLock" + t + "/iterations:5/manual_time",
                       std::string("BM_") + c.workload + "_StdMutex" + t + "/iterations:5/manual_time");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of the own lock to the standard one (single calls):\n");
  for (const TCase& c : cases)
    for (const char* t : {"/1", "/2", "/4"})
      bench::print_latency_ratio(std::string(c.workload) + "_OwnLock" + t, std::string(c.workload) + "_StdMutex" + t);
  bench::print_clock_cost();
  benchmark::Shutdown();
  return 0;
}
