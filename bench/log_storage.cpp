// The cost of the log files, against spdlog and the file system in the same run.
//   Ours_FileStorage/T:        T threads (1, 4) log 200k messages in all into
//                              a root with a default file storage (it writes
//                              when the root stops); the final write is timed
//   Spdlog_BasicFileSinkMt/T:  the same messages through spdlog's locked file
//                              sink, its final flush timed
//   CrashLog_<n>MB:            one event into a crash log holding about n MB
//                              (newest first), which rewrites the file whole
//   Floor_Rewrite_<n>MB:       the same number of bytes written and cut by
//                              pwrite and ftruncate alone, the least any
//                              rewrite of that file can cost
//   Reader_Load10MB:           one log file of about 10 MB read back into a tree
// The ratio lines at the end compare each case with its peer.
#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "common/common_units.h"
#include "log/log_root.h"
#include "log/log_storage.h"
#include "log_bench.h"
#include "ratio_reporter.h"

namespace {

using namespace qel;
using qel::bench::TBatch;

// Split among the threads by run_case as messages / threads: 200000 calls on one thread, 50000
// each on four. Both counts divide evenly, so no message is lost to rounding.
constexpr int64_t kMessages = 200000;

std::string make_temp_dir() {
  // mkdtemp overwrites the six X in place, so the template must be a writable string that ends in
  // them. The caller removes the directory.
  std::string templ = (std::filesystem::temp_directory_path() / "qel-bench-log-XXXXXX").string();
  if (!mkdtemp(templ.data())) abort();
  return templ;
}

std::shared_ptr<TLogRoot> make_root(const std::string& dir) {
  auto root = TLogRoot::Create();
  // The root is also published globally, so each user of this helper clears the tree and stores
  // nullptr there before the next root is made.
  global_log_root.store(root);
  root->set_location(KF_ABSOLUTE);
  root->set_path(dir);
  return root;
}

void BM_Ours_FileStorage(benchmark::State& state) {
  const std::string dir = make_temp_dir();
  bench::run_case(state, "Ours_FileStorage", kMessages, [&dir] {
    auto root = make_root(dir);
    auto storage = TLogStorage::Create();
    storage->set_fq_filename(dir + "/ours.log");
    root->register_storage(storage);
    root->start();
    TBatch b;
    // The closure holds a raw pointer, so no reference count is touched inside the timed call; the
    // copies held by teardown keep root and storage alive until the batch is over.
    b.message = [r = root.get()](int, int64_t i) { r->AddLog(LK_INFO, "Processed item %d of %s", {i, "batch"}); };
    // run_batch calls this after joining the threads but before it reads the wall clock: the write
    // counts in ns_per_msg and msgs_per_s, not in p50 or p99.
    b.finish = [r = root.get()] { r->stop(); };
    b.teardown = [root, storage]() mutable {
      root->clear_all();
      global_log_root.store(nullptr);
      root.reset();
      storage.reset();
    };
    return b;
  });
  std::filesystem::remove_all(dir);
}

void BM_Spdlog_BasicFileSinkMt(benchmark::State& state) {
  const std::string dir = make_temp_dir();
  bench::run_case(state, "Spdlog_BasicFileSinkMt", kMessages, [&dir] {
    // The true argument truncates the file, so each batch starts from an empty one although all
    // batches use the same name.
    auto logger = std::make_shared<spdlog::logger>(
        "file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(dir + "/spdlog.log", true));
    TBatch b;
    b.message = [l = logger.get()](int, int64_t i) { l->info("Processed item {} of {}", i, "batch"); };
    b.finish = [l = logger.get()] { l->flush(); };
    b.teardown = [logger]() mutable { logger.reset(); };
    return b;
  });
  std::filesystem::remove_all(dir);
}

// Manual time takes what run_case passes to SetIterationTime, which leaves setup and teardown out.
// The iteration count and manual time become part of the benchmark's name, which main spells out
// again for its pairs.
BENCHMARK(BM_Ours_FileStorage)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Spdlog_BasicFileSinkMt)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// About 100 bytes per entry, some of them in a group and on two lines.
void fill(const std::shared_ptr<TLogRoot>& root, size_t target_bytes) {
  std::shared_ptr<ILogGroup> g;
  root->find_group("transfers", g);
  // The size is estimated from the text plus fixed allowances, not measured. Entry 0 has 61
  // characters and counts 60 + 61 + 30 = 151, entries 1 to 9 count 91 each, so the first ten add
  // 970. The loop ends with the entry that reaches the target, so the sum can pass it slightly.
  for (size_t i = 0, bytes = 0; bytes < target_bytes; ++i) {
    const std::string text = "request " + std::to_string(i) + " answered with status 200 after 12 ms from the cache";
    if (i % 10 == 0) {
      g->AddLog(LK_WARNING, text + "\r\nsecond line of the warning");
      bytes += 2 * 30 + text.size() + 30;
    } else {
      root->AddLog(LK_INFO, text);
      bytes += 30 + text.size();
    }
  }
}

// Filled by CrashLog_RewritePerEvent and read by Floor_Rewrite, which therefore has to be
// registered after it.
std::map<int64_t, double> g_crash_file_bytes;  // by MB, for the floor

// p50 and p99 of the timed calls, as counters and for the ratio lines.
void record_single_calls(benchmark::State& state, const std::string& name, std::vector<int64_t>& latencies) {
  bench::TRunFigures f;
  // percentile partly reorders the vector, so the order of the calls is lost here; the second call
  // still finds the right element.
  f.p50_ns = bench::percentile(latencies, 0.5);
  f.p99_ns = bench::percentile(latencies, 0.99);
  // There is no batch wall time for these cases, so the median stands in for the time per message.
  f.per_message_ns = f.p50_ns;
  state.counters["p50_ns"] = f.p50_ns;
  state.counters["p99_ns"] = f.p99_ns;
  bench::figures()[name] = f;
}

void CrashLog_RewritePerEvent(benchmark::State& state) {
  const int64_t mb = state.range(0);
  const std::string dir = make_temp_dir();
  bench::trim_heaps();
  auto root = make_root(dir);
  auto crash = TLogStorage::Create();
  crash->preset_crashlog("bench_crash_log");
  crash->set_enabled(false);  // filled without writing, then switched on
  root->register_storage(crash);
  fill(root, static_cast<size_t>(mb) << 20);
  crash->set_enabled(true);
  // Logged before the loop, so the cost of the first event after switching on stays out of the
  // latencies.
  root->AddLog(LK_INFO, "first event of the timed part");
  std::vector<int64_t> latencies;
  int64_t n = 0;
  for (auto _ : state) {
    const auto a = bench::Clock::now();
    // The counter makes each text differ from the one before it. Building the string is part of
    // the timed call.
    root->AddLog(LK_INFO, "event " + std::to_string(n++));
    latencies.push_back((bench::Clock::now() - a).count());
  }
  // Taken after the loop, so it includes the events just logged. The library may call this
  // function several times while it settles the iteration count; the last call's size and figures
  // replace the earlier ones.
  const double bytes = static_cast<double>(std::filesystem::file_size(crash->fq_filename()));
  g_crash_file_bytes[mb] = bytes;
  state.counters["file_bytes"] = bytes;
  state.counters["writes"] = static_cast<double>(crash->write_count());
  record_single_calls(state, "CrashLog_" + std::to_string(mb) + "MB", latencies);
  root->stop();
  root->clear_all();
  global_log_root.store(nullptr);
  std::filesystem::remove_all(dir);
}
BENCHMARK(CrashLog_RewritePerEvent)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void Floor_Rewrite(benchmark::State& state) {
  const int64_t mb = state.range(0);
  const std::string dir = make_temp_dir();
  const auto known = g_crash_file_bytes.find(mb);
  // If a filter left out the crash log case of this size, the nominal size is used: 10 gives 10 <<
  // 20 = 10485760 bytes.
  const size_t size =
      known != g_crash_file_bytes.end() ? static_cast<size_t>(known->second) : static_cast<size_t>(mb) << 20;
  const std::string content(size, 'x');
  const int fd = open((dir + "/floor.log").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<int64_t> latencies;
  for (auto _ : state) {
    const auto a = bench::Clock::now();
    // A short write aborts too, since it would time fewer bytes than file_bytes reports. Nothing
    // is synced, so the figure does not include a forced write to disk.
    if (pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) abort();
    // The file already has this length after the pwrite, so nothing is cut, but the call's cost is
    // still counted.
    if (ftruncate(fd, static_cast<off_t>(content.size())) != 0) abort();
    latencies.push_back((bench::Clock::now() - a).count());
  }
  close(fd);
  state.counters["file_bytes"] = static_cast<double>(size);
  record_single_calls(state, "Floor_Rewrite_" + std::to_string(mb) + "MB", latencies);
  std::filesystem::remove_all(dir);
}
BENCHMARK(Floor_Rewrite)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void Reader_Load10MB(benchmark::State& state) {
  const std::string dir = make_temp_dir();
  std::string file;
  {
    auto root = make_root(dir);
    auto s = TLogStorage::Create();
    s->set_fq_filename(dir + "/big.20141204.101112.123.log");
    root->register_storage(s);
    fill(root, 10 << 20);
    root->stop();
    // Asked of the storage after the stop, so the loop below loads the name the storage itself
    // reports.
    file = s->fq_filename();
    root->clear_all();
    global_log_root.store(nullptr);
  }
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
  int64_t events = 0;
  for (auto _ : state) {
    // Each iteration loads into a fresh tree; making the root and its reader group is timed along
    // with the load, while dropping them is not.
    auto root = make_root(dir);
    std::shared_ptr<ILogGroup> reader;
    root->add_seeded_group(reader, GK_READER);
    if (!reader->LoadFromFile(file)) abort();
    events = reader->entry_count();
    state.PauseTiming();
    root->clear_all();
    global_log_root.store(nullptr);
    root.reset();
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["top_entries"] = static_cast<double>(events);
  // bytes is the size of one file, so the product over all iterations gives the library its bytes
  // per second.
  state.SetBytesProcessed(state.iterations() * bytes);
  std::filesystem::remove_all(dir);
}
BENCHMARK(Reader_Load10MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Declared first so that it outlives the benchmark runs and the printing below.
  qel::TUnitsScope units(qel::CommonUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter(
      "ratio to spdlog's basic_file_sink_mt and to the rewrite floor (time per message)",
      qel::bench::TRatioReporter::Ratio::OursOverReference);
  // These strings must equal the registered names, suffix included: changing Iterations(5) above
  // means changing them here.
  for (const char* t : {"/1", "/4"})
    reporter.AddPair(std::string("BM_Ours_FileStorage") + t + "/iterations:5/manual_time",
                     std::string("BM_Spdlog_BasicFileSinkMt") + t + "/iterations:5/manual_time");
  // No suffix here, because these two cases fix neither the iterations nor manual time.
  for (const char* mb : {"/1", "/10"})
    reporter.AddPair(std::string("CrashLog_RewritePerEvent") + mb, std::string("Floor_Rewrite") + mb);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio to spdlog's basic_file_sink_mt and to the rewrite floor (single calls):\n");
  // These keys are the names stored in figures(), without BM_ or suffix, and are filled by the run
  // above. A pair with a side that did not run prints nothing.
  for (const char* t : {"/1", "/4"})
    bench::print_latency_ratio(std::string("Ours_FileStorage") + t, std::string("Spdlog_BasicFileSinkMt") + t);
  for (const char* mb : {"1MB", "10MB"})
    bench::print_latency_ratio(std::string("CrashLog_") + mb, std::string("Floor_Rewrite_") + mb);
  bench::print_clock_cost();
  benchmark::Shutdown();
  return 0;
}
