// The cost of committing one log event, against spdlog in the same run.
//   Ours_NoStorage:         AddLog of a formatted text into a group of the root
//   Ours_CountingStorage:   the same with a storage at the root (delivery up two levels)
//   Ours_Repeat:            the same text again, folded into a repeat
//   Ours_FreshPages:        Ours_CountingStorage on memory the process has to
//                           get from the system (a tree that only grows)
//   Spdlog_NullSink, Spdlog_FileSink: spdlog formatting the same message
// The tree keeps every event in memory; the benchmark empties it every
// kClearEvery events outside the timing. The process keeps its freed heap
// (mallopt below), so that the figures are the cost of the event and not of
// the allocator handing pages back and forth at each emptying, except in
// Ours_FreshPages, which gives them back on purpose.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "common/common_units.h"
#include "log/counting_storage.h"
#include "log/log_root.h"

namespace {

using namespace qel;

constexpr int64_t kClearEvery = 1 << 14;

class CountOnly : public test::CountingStorage {
 public:
  void on_event_added(const std::shared_ptr<ILogEvent>&) override { count.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int64_t> count{0};
};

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

void run_ours(benchmark::State& state, bool with_storage, bool repeat, bool fresh_pages = false) {
  Tree tree;
  auto storage = std::make_shared<CountOnly>();
  if (with_storage) tree.root->register_storage(storage);
  int64_t i = 0;
  for (auto _ : state) {
    if (repeat)
      tree.group->AddLog(LK_INFO, "Processed another item");
    else
      tree.group->AddLog(LK_INFO, "Processed item %d of %s", {i, "batch"});
    if (++i % kClearEvery == 0) {
      state.PauseTiming();
      tree.group->clear_entries();
      if (fresh_pages) malloc_trim(0);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  if (with_storage) state.counters["delivered"] = static_cast<double>(storage->count.load());
}

void BM_Ours_NoStorage(benchmark::State& state) { run_ours(state, false, false); }
void BM_Ours_CountingStorage(benchmark::State& state) { run_ours(state, true, false); }
void BM_Ours_Repeat(benchmark::State& state) { run_ours(state, true, true); }
void BM_Ours_FreshPages(benchmark::State& state) { run_ours(state, true, false, true); }

void BM_Spdlog_NullSink(benchmark::State& state) {
  spdlog::logger logger("null", std::make_shared<spdlog::sinks::null_sink_st>());
  int64_t i = 0;
  for (auto _ : state) logger.info("Processed item {} of {}", i++, "batch");
  state.SetItemsProcessed(state.iterations());
}

void BM_Spdlog_FileSink(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / ("qel_bench_spdlog_" + std::to_string(getpid()) + ".log");
  {
    spdlog::logger logger("file", std::make_shared<spdlog::sinks::basic_file_sink_st>(path.string(), true));
    int64_t i = 0;
    for (auto _ : state) logger.info("Processed item {} of {}", i++, "batch");
    logger.flush();
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Ours_NoStorage);
BENCHMARK(BM_Ours_CountingStorage);
BENCHMARK(BM_Ours_Repeat);
BENCHMARK(BM_Ours_FreshPages);
BENCHMARK(BM_Spdlog_NullSink);
BENCHMARK(BM_Spdlog_FileSink);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
