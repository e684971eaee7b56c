// The cost of the log files.
//   CrashLog_RewritePerEvent:  a crash log of about 1 MB (newest first), rewritten
//                              whole for each new event, as the crash-log preset does
//   Floor_Rewrite1MB:          the same bytes written and cut by pwrite and
//                              ftruncate alone, the least any rewrite can cost
//   Reader_Load10MB:           one log file of about 10 MB read back into a tree
// Targets: at most 1 ms per event for the crash log, under 1 s for 10 MB read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/common_units.h"
#include "log/log_root.h"
#include "log/log_storage.h"

namespace {

using namespace qel;

std::string make_temp_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "qel-bench-log-XXXXXX").string();
  if (!mkdtemp(templ.data())) abort();
  return templ;
}

std::shared_ptr<TLogRoot> make_root(const std::string& dir) {
  auto root = TLogRoot::Create();
  global_log_root.store(root);
  root->set_location(KF_ABSOLUTE);
  root->set_path(dir);
  return root;
}

// About 100 bytes per entry, some of them in groups and on two lines.
void fill(const std::shared_ptr<TLogRoot>& root, size_t target_bytes) {
  std::shared_ptr<ILogGroup> g;
  root->find_group("transfers", g);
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

void CrashLog_RewritePerEvent(benchmark::State& state) {
  const std::string dir = make_temp_dir();
  auto root = make_root(dir);
  auto crash = TLogStorage::Create();
  crash->preset_crashlog("bench_crash_log");
  crash->set_enabled(false);  // filled without writing, then switched on
  root->register_storage(crash);
  fill(root, 1 << 20);
  crash->set_enabled(true);
  root->AddLog(LK_INFO, "first event of the timed part");
  int64_t n = 0;
  for (auto _ : state) root->AddLog(LK_INFO, "event " + std::to_string(n++));
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(crash->fq_filename()));
  state.counters["writes"] = static_cast<double>(crash->write_count());
  root->stop();
  root->clear_all();
  global_log_root.store(nullptr);
  std::filesystem::remove_all(dir);
}
BENCHMARK(CrashLog_RewritePerEvent)->Unit(benchmark::kMicrosecond);

void Floor_Rewrite1MB(benchmark::State& state) {
  const std::string dir = make_temp_dir();
  const std::string content(1 << 20, 'x');
  const int fd = open((dir + "/floor.log").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  for (auto _ : state) {
    if (pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) abort();
    if (ftruncate(fd, static_cast<off_t>(content.size())) != 0) abort();
  }
  close(fd);
  std::filesystem::remove_all(dir);
}
BENCHMARK(Floor_Rewrite1MB)->Unit(benchmark::kMicrosecond);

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
    file = s->fq_filename();
    root->clear_all();
    global_log_root.store(nullptr);
  }
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
  int64_t events = 0;
  for (auto _ : state) {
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
  state.SetBytesProcessed(state.iterations() * bytes);
  std::filesystem::remove_all(dir);
}
BENCHMARK(Reader_Load10MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
