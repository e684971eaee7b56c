// The cost of making and committing one log event, against spdlog in the
// same run.
//   Ours_Commit/T:       T threads (1, 2, 4) AddLog a formatted text into one
//                        group of the root; the tree keeps every event, as it
//                        does in a program, and is never emptied during a batch
//                        (and 16 threads: more threads than cores, the lists'
//                        lock waiters leaving their cores to the others)
//   Spdlog_NullSinkMt/T: spdlog formatting the same message into its null
//                        sink for threads (null_sink_mt), the same threads.
//                        That sink takes no lock (its mutex type is spdlog's
//                        null_mutex): the threads share no written memory.
//   For reading the thread figures, not targets:
//   Spdlog_NullSinkLocked/T: the same into a null sink with a real lock
//                        (null_sink<std::mutex>), spdlog's own shared write
//   Floor_OneSharedWrite/T: the null_sink_mt call and then one atomic add
//                        on one word all threads share, the least a logger
//                        pays that puts the messages of all threads into one
//                        order, as a group's entries are
//   Ours_CommitGroupPerThread/T: the same messages, each thread into a group
//                        of its own (siblings under the root): what the
//                        threads cost each other beyond the one ordered
//                        list of entries they share in Ours_Commit
//   Floor_SharedOrder/T: Ours_CommitGroupPerThread and then one atomic add
//                        on a word all threads share: the least a commit
//                        into one shared group writes that other threads
//                        write too. Its ids come from the process-wide
//                        counters, which every commit writes already; the
//                        word stands for the group's order (its lock, or
//                        any word that orders its entries), here without
//                        any wait for another thread
//   and the time one cache line takes from one core to another (two
//   threads handing a word back and forth), the unit of every such write,
//   and the time of one system call (a futex wake that finds no waiter),
//   which a contended mutex pays at least twice: once to sleep, once to
//   wake the sleeper
//   Ours_KeptEventMemory: the heap one kept event costs, beyond its text
// Each case reports p50 and p99 of a single call and the throughput; the
// ratio lines at the end compare the two sides of each thread count.
#include <linux/futex.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/common_units.h"
#include "log/log_root.h"
#include "log_bench.h"
#include "platform/side_by_side.h"
#include "ratio_reporter.h"

namespace {

using namespace qel;
using qel::bench::TBatch;

constexpr int64_t kMessages = 200000;

struct Tree {
  Tree() {
    root = TLogRoot::Create();
    global_log_root.store(root);
    root->find_group("bench", group);
    group->start();
  }
  ~Tree() {
    global_log_root.store(nullptr);
    root->clear_all();
  }
  std::shared_ptr<TLogRoot> root;
  std::shared_ptr<ILogGroup> group;
};

void BM_Ours_Commit(benchmark::State& state) {
  bench::run_case(state, "Ours_Commit", kMessages, [] {
    auto tree = std::make_shared<Tree>();
    TBatch b;
    b.message = [g = tree->group.get()](int, int64_t i) {
      g->AddLog(LK_INFO, "Processed item %d of %s", {i, "batch"});
    };
    b.teardown = [tree]() mutable { tree.reset(); };
    return b;
  });
}

// A tree with a started group of its own for each thread.
struct TreeOfThreads : Tree {
  explicit TreeOfThreads(int threads) : groups(static_cast<size_t>(threads)) {
    for (int t = 0; t < threads; ++t) {
      root->find_group("bench " + std::to_string(t), groups[static_cast<size_t>(t)]);
      groups[static_cast<size_t>(t)]->start();
    }
  }
  std::vector<std::shared_ptr<ILogGroup>> groups;
};

void BM_Ours_CommitGroupPerThread(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  bench::run_case(state, "Ours_CommitGroupPerThread", kMessages, [threads] {
    auto tree = std::make_shared<TreeOfThreads>(threads);
    TBatch b;
    b.message = [tree = tree.get()](int t, int64_t i) {
      tree->groups[static_cast<size_t>(t)]->AddLog(LK_INFO, "Processed item %d of %s", {i, "batch"});
    };
    b.teardown = [tree]() mutable { tree.reset(); };
    return b;
  });
}

void BM_Floor_SharedOrder(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  bench::run_case(state, "Floor_SharedOrder", kMessages, [threads] {
    struct alignas(64) Word {
      std::atomic<uint64_t> value{0};
    };
    auto tree = std::make_shared<TreeOfThreads>(threads);
    auto shared = std::make_shared<Word>();
    TBatch b;
    b.message = [tree = tree.get(), w = shared.get()](int t, int64_t i) {
      tree->groups[static_cast<size_t>(t)]->AddLog(LK_INFO, "Processed item %d of %s", {i, "batch"});
      w->value.fetch_add(1, std::memory_order_relaxed);
    };
    b.teardown = [tree, shared]() mutable {
      tree.reset();
      shared.reset();
    };
    return b;
  });
}

void BM_Spdlog_NullSinkLocked(benchmark::State& state) {
  bench::run_case(state, "Spdlog_NullSinkLocked", kMessages, [] {
    auto logger = std::make_shared<spdlog::logger>("locked", std::make_shared<spdlog::sinks::null_sink<std::mutex>>());
    TBatch b;
    b.message = [l = logger.get()](int, int64_t i) { l->info("Processed item {} of {}", i, "batch"); };
    b.teardown = [logger]() mutable { logger.reset(); };
    return b;
  });
}

void BM_Floor_OneSharedWrite(benchmark::State& state) {
  bench::run_case(state, "Floor_OneSharedWrite", kMessages, [] {
    auto logger = std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>());
    auto order = std::make_shared<std::atomic<uint64_t>>(0);
    TBatch b;
    b.message = [l = logger.get(), o = order.get()](int, int64_t i) {
      l->info("Processed item {} of {}", i, "batch");
      o->fetch_add(1, std::memory_order_relaxed);
    };
    b.teardown = [logger, order]() mutable {
      logger.reset();
      order.reset();
    };
    return b;
  });
}

void BM_Spdlog_NullSinkMt(benchmark::State& state) {
  bench::run_case(state, "Spdlog_NullSinkMt", kMessages, [] {
    auto logger = std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>());
    TBatch b;
    b.message = [l = logger.get()](int, int64_t i) { l->info("Processed item {} of {}", i, "batch"); };
    b.teardown = [logger]() mutable { logger.reset(); };
    return b;
  });
}

// The memory a tree of kMessages events holds, per event (the growth of
// the resident set: the heap and the log arena alike), and the same less
// the characters of its text.
size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void BM_Ours_KeptEventMemory(benchmark::State& state) {
  double per_event = 0, text = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::trim_heaps();
    auto tree = std::make_unique<Tree>();
    const size_t before = resident_bytes();
    state.ResumeTiming();
    size_t chars = 0;
    for (int64_t i = 0; i < kMessages; ++i) {
      tree->group->AddLog(LK_INFO, "Processed item %d of %s", {i, "batch"});
      chars += 19 + std::to_string(i).size();  // "Processed item " + i + " of batch"
    }
    state.PauseTiming();
    const size_t after = resident_bytes();
    per_event = static_cast<double>(after - before) / kMessages;
    text = static_cast<double>(chars) / kMessages;
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_event"] = per_event;
  state.counters["text_chars"] = text;
  state.counters["beyond_text"] = per_event - text;
  std::printf("kept event: %.0f bytes, %.0f beyond its %.0f characters of text\n", per_event, per_event - text, text);
}

// One way of a word handed back and forth between two threads: what a
// write to a cache line that another core wrote last costs on this host.
void print_line_transfer_cost() {
  if (UsableProcessors() < 2) {
    std::printf("  one cache line from one core to another: not measured on one processor\n");
    return;
  }
  constexpr int kRounds = 100000;
  alignas(64) std::atomic<int> turn{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      while (turn.load(std::memory_order_acquire) != 2 * i + 1) {
      }
      turn.store(2 * i + 2, std::memory_order_release);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    turn.store(2 * i + 1, std::memory_order_release);
    while (turn.load(std::memory_order_acquire) != 2 * i + 2) {
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  other.join();
  std::printf("  one cache line from one core to another: %.0f ns\n", ns / (2.0 * kRounds));
}

// One futex wake on a word no thread waits on: the least a system call
// costs on this host.
void print_system_call_cost() {
  constexpr int kCalls = 100000;
  int word = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  std::printf("  one system call (a futex wake, no waiter): %.0f ns\n", ns / kCalls);
}

BENCHMARK(BM_Ours_Commit)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Ours_CommitGroupPerThread)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Floor_SharedOrder)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Spdlog_NullSinkMt)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Spdlog_NullSinkLocked)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Floor_OneSharedWrite)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Ours_KeptEventMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter(
      "time of a batch: ours to spdlog's null_sink_mt, then ours on 2 and 4 threads (one group, a group per thread, "
      "and a group per thread with the shared write of one group's order) to ours on 1",
      qel::bench::TRatioReporter::Ratio::OursOverReference);
  const auto name = [](const char* side, const char* threads) {
    return std::string("BM_") + side + threads + "/iterations:5/manual_time";
  };
  for (const char* t : {"/1", "/4"}) reporter.AddPair(name("Ours_Commit", t), name("Spdlog_NullSinkMt", t));
  for (const char* t : {"/2", "/4"}) reporter.AddPair(name("Ours_Commit", t), name("Ours_Commit", "/1"));
  for (const char* t : {"/2", "/4"}) reporter.AddPair(name("Ours_CommitGroupPerThread", t), name("Ours_Commit", "/1"));
  for (const char* t : {"/2", "/4"}) reporter.AddPair(name("Floor_SharedOrder", t), name("Ours_Commit", "/1"));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio to spdlog's null_sink_mt (single calls):\n");
  for (const char* t : {"/1", "/4"})
    bench::print_latency_ratio(std::string("Ours_Commit") + t, std::string("Spdlog_NullSinkMt") + t);
  std::printf("for reading the 4-thread figures (single calls):\n");
  bench::print_latency_ratio("Floor_OneSharedWrite/4", "Spdlog_NullSinkMt/4");
  bench::print_latency_ratio("Spdlog_NullSinkLocked/4", "Spdlog_NullSinkMt/4");
  bench::print_latency_ratio("Ours_Commit/4", "Spdlog_NullSinkLocked/4");
  for (const char* t : {"/2", "/4"})
    bench::print_latency_ratio(std::string("Floor_SharedOrder") + t, std::string("Ours_Commit") + t);
  print_line_transfer_cost();
  print_system_call_cost();
  bench::print_clock_cost();
  benchmark::Shutdown();
  return 0;
}
