// Registry hives of Wine prefixes with many installed programs: reading a
// generated system.reg of 2, 22 and 200 MB on one thread and on every core
// it may use (time, and heap bytes per byte of hive at the peak and held
// afterwards) beside a floor that reads the same bytes and splits them into
// lines; and the whole program's start-up to its painted main window, with
// its peak resident size, with prefixes holding the 22 and 200 MB hives, each
// run in turn with a small prefix, so that the host's changing load bears on
// both alike.
//
// Parse and floor run on a heap that keeps its memory from one iteration to
// the next (see main), the 200 MB cases excepted, which run once on fresh
// pages. The heap bytes are what the hive asks for: its large tables ask for
// up to 2 MiB more each, room to start on a huge-page boundary that is never
// written, so the resident figures of the start-up are the memory it costs.
//
// The start-up runs this binary again as the program (QelRepMain, offscreen,
// its own runtime folder and an update server that refuses), from exec to
// the main window painted after its start work; the peak resident size is
// the one the child reads of itself (VmHWM) before it ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "common/common_units.h"
#include "components/reg_hive.h"
#include "platform/side_by_side.h"
#include "ratio_reporter.h"
#include "rtl/units.h"
#include "support/reg_hive_generator.h"
#include "support_tool/main_form.h"
#include "support_tool/qelrep_program.h"

extern char** environ;

// ---- heap accounting: every operator new of this process ----------------------
namespace {
std::atomic<int64_t> g_live{0}, g_peak{0};
void* Counted(void* p) {
  if (!p) throw std::bad_alloc();
  const int64_t now =
      g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) + static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void Uncounted(void* p) {
  if (!p) return;
  g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace
void* operator new(size_t n) { return Counted(std::malloc(n ? n : 1)); }
void* operator new[](size_t n) { return Counted(std::malloc(n ? n : 1)); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path& WorkDir() {
  static const fs::path dir = [] {
    char name[] = "/tmp/qel-bench-hive-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return fs::path(name);
  }();
  return dir;
}

std::string ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return bytes;
}

// A prefix whose system.reg is a generated hive of about mb megabytes (0: the
// small prefix, a hive of a few keys), made once per run.
std::string Prefix(int mb) {
  const fs::path prefix = WorkDir() / ("prefix" + std::to_string(mb));
  if (!fs::exists(prefix / "system.reg")) {
    fs::create_directories(prefix / "drive_c");
    std::ofstream(prefix / "system.reg", std::ios::binary) << qel::test::GenerateRegHive(size_t(mb) << 20);
    std::ofstream(prefix / "user.reg", std::ios::binary)
        << "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
           "[Software\\\\QEL\\\\QelRep] 1700000000\n\"Language\"=dword:00000000\n";
    // On disk and in the page cache before anything is timed: every run
    // reads it from memory, as a program started a second time does.
    const int fd = ::open((prefix / "system.reg").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fdatasync(fd) != 0) std::abort();
    ::close(fd);
    ReadFile((prefix / "system.reg").string());
  }
  return prefix.string();
}

void MemoryCounters(benchmark::State& state, int64_t before, int64_t peak, int64_t held, double size) {
  state.counters["hive_MB"] = size / (1 << 20);
  state.counters["peak_B/B"] = static_cast<double>(peak - before) / size;
  state.counters["held_B/B"] = static_cast<double>(held - before) / size;
}

// Reads the hive file of the prefix for state.range(0) megabytes and hands
// the bytes to work, which returns what it keeps of them; the heap is
// measured at its fullest and with only that kept.
template <typename Work>
void MeasureHive(benchmark::State& state, Work work) {
  const std::string file = Prefix(static_cast<int>(state.range(0))) + "/system.reg";
  int64_t before = 0, peak = 0, held = 0;
  double size = 0;
  for (auto _ : state) {
    before = g_live.load();
    g_peak.store(before);
    std::string bytes = ReadFile(file);
    size = static_cast<double>(bytes.size());
    auto kept = work(std::move(bytes));
    peak = g_peak.load();
    held = g_live.load();
    state.PauseTiming();
    kept = {};
    state.ResumeTiming();
  }
  MemoryCounters(state, before, peak, held, size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// The floor: the file's bytes read and split into lines.
void BM_ReadAndSplit(benchmark::State& state) {
  MeasureHive(state, [](std::string bytes) {
    size_t lines = 0, sum = 0;
    for (const char* p = bytes.data(); p < bytes.data() + bytes.size(); ++lines) {
      sum += static_cast<unsigned char>(*p);
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(bytes.data() + bytes.size() - p));
      p = nl ? static_cast<const char*>(nl) + 1 : bytes.data() + bytes.size();
    }
    benchmark::DoNotOptimize(lines + sum);
    return bytes;
  });
}

// Read a hive file and parse it on one thread.
void BM_ReadAndParse(benchmark::State& state) {
  MeasureHive(state, [](std::string bytes) {
    auto hive = qel::RegHive::Parse(std::move(bytes), qel::RegHiveRoot::kMachine, "system.reg");
    if (hive->damaged()) std::abort();
    return hive;
  });
}

// What the registry does with a hive file: read it and parse it on every
// processor the process may run on.
void BM_ReadAndParseOnAllCores(benchmark::State& state) {
  const unsigned threads = qel::UsableProcessors();
  MeasureHive(state, [threads](std::string bytes) {
    auto hive = qel::RegHive::Parse(std::move(bytes), qel::RegHiveRoot::kMachine, "system.reg", threads);
    if (hive->damaged()) std::abort();
    return hive;
  });
  state.counters["threads"] = threads;
}

// One start of the program with that prefix, from exec to its main window
// painted after the start work.
struct StartUp {
  bool ok = false;
  double ms = 0;
  double peak_mb = 0;  // resident, as the program read it of itself
};

StartUp StartProgram(const std::string& prefix) {
  const fs::path runtime = WorkDir() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> env = {"QEL_PREFIX=" + prefix,
                                  "QT_QPA_PLATFORM=offscreen",
                                  "XDG_RUNTIME_DIR=" + runtime.string(),
                                  "QEL_UPDATE_URL=http://127.0.0.1:9/",
                                  "HOME=" + (WorkDir() / "home").string(),
                                  "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe", flag[] = "--startup-child";
  char* argv[] = {self, flag, nullptr};
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char c = 0;
  const bool painted = read(out[0], &c, 1) == 1 && c == 'P';
  StartUp run;
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  char report[64] = {};
  for (size_t got = 0; got + 1 < sizeof report;) {
    const ssize_t n = read(out[0], report + got, sizeof report - 1 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ok = painted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peak_mb = std::atof(report) / 1024.0;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The program with the small prefix and with the large one in turn (which
// goes first alternates), so that both meet the machine in the same state:
// the iteration's time is the large one's, the counters the medians of each.
void BM_ProgramStartUp(benchmark::State& state) {
  const std::string small = Prefix(0), large = Prefix(static_cast<int>(state.range(0)));
  std::vector<double> small_ms, large_ms;
  double small_peak = 0, large_peak = 0;
  for (auto _ : state) {
    StartUp s, l;
    if (small_ms.size() % 2) {
      l = StartProgram(large);
      s = StartProgram(small);
    } else {
      s = StartProgram(small);
      l = StartProgram(large);
    }
    if (!s.ok || !l.ok) {
      state.SkipWithError("the program did not start");
      return;
    }
    state.SetIterationTime(l.ms / 1000);
    small_ms.push_back(s.ms);
    large_ms.push_back(l.ms);
    small_peak = std::max(small_peak, s.peak_mb);
    large_peak = std::max(large_peak, l.peak_mb);
  }
  state.counters["small_ms"] = Median(small_ms);
  state.counters["large_ms"] = Median(large_ms);
  state.counters["small_RSS_MB"] = small_peak;
  state.counters["large_RSS_MB"] = large_peak;
}

BENCHMARK(BM_ReadAndSplit)->Arg(2)->Arg(22)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ReadAndParse)->Arg(2)->Arg(22)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ReadAndParse)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadAndParseOnAllCores)->Arg(2)->Arg(22)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ReadAndParseOnAllCores)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProgramStartUp)->Arg(22)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_ProgramStartUp)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints parse time against the floor (the shared pairs), then start-up and
// peak resident size against the small prefix.
class HiveReporter : public qel::bench::TRatioReporter {
 public:
  HiveReporter()
      : TRatioReporter("read and parse against read and split, time per iteration", Ratio::OursOverReference) {
    AddPair("BM_ReadAndParse/2/min_time:0.500", "BM_ReadAndSplit/2/min_time:0.500");
    AddPair("BM_ReadAndParse/22/min_time:0.500", "BM_ReadAndSplit/22/min_time:0.500");
    AddPair("BM_ReadAndParse/200/iterations:1", "BM_ReadAndSplit/200/min_time:0.500");
    AddPair("BM_ReadAndParseOnAllCores/2/min_time:0.500", "BM_ReadAndSplit/2/min_time:0.500");
    AddPair("BM_ReadAndParseOnAllCores/22/min_time:0.500", "BM_ReadAndSplit/22/min_time:0.500");
    AddPair("BM_ReadAndParseOnAllCores/200/iterations:1", "BM_ReadAndSplit/200/min_time:0.500");
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    TRatioReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.counters.count("large_ms"))
        start_up_[r.benchmark_name()] = r.counters;
  }
  void Finalize() override {
    TRatioReporter::Finalize();
    std::printf("start-up, the small prefix and the large one in turn (medians):\n");
    for (const auto& [mb, name] : {std::pair{22, "BM_ProgramStartUp/22/iterations:15/manual_time"},
                                   std::pair{200, "BM_ProgramStartUp/200/iterations:1/manual_time"}}) {
      const auto it = start_up_.find(name);
      if (it == start_up_.end()) continue;
      const double small = it->second.at("small_ms"), large = it->second.at("large_ms");
      const double small_rss = it->second.at("small_RSS_MB"), large_rss = it->second.at("large_RSS_MB");
      std::printf("  %3d MB hive: %6.0f ms against %4.0f ms  %5.2fx;  peak resident +%.0f MB = %.2fx the hive\n", mb,
                  large, small, large / small, large_rss - small_rss, (large_rss - small_rss) / mb);
    }
  }

 private:
  std::map<std::string, benchmark::UserCounters> start_up_;
};

// The program itself, for the start-up runs: it says "P" on its standard
// output once the main window has painted after its start work (which the
// window begins from the event loop after its first paint), then ends.
class PaintWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      if (auto* main = dynamic_cast<qel::TfrmMain*>(watched)) {
        seen_ = true;
        // Two turns of the event loop: the start work was posted by this
        // paint, so it runs between them.
        QTimer::singleShot(0, main, [main] {
          QTimer::singleShot(0, main, [main] {
            main->repaint();
            std::fputc('P', stdout);
            std::fflush(stdout);
            QCoreApplication::exit(0);
            // The peak resident size comes from the program itself: a spawned
            // child's rusage may carry its parent's peak from before the exec.
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
              if (line.rfind("VmHWM:", 0) == 0) std::printf("%ld\n", std::atol(line.c_str() + 6));
            std::fflush(stdout);
          });
        });
      }
    }
    return false;
  }

 private:
  bool seen_ = false;
};

// The program makes its application itself, after the work it begins
// before (the machine hive's load): the watch goes in as the application is
// made, so the start-up is the program's own, in its own order.
int StartUpChild() {
  qAddPreRoutine([] {
    static PaintWatch watch;
    QCoreApplication::instance()->installEventFilter(&watch);
  });
  char name[] = "qelrep";
  char* program_argv[] = {name, nullptr};
  return qel::QelRepMain(1, program_argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--startup-child") == 0) return StartUpChild();
  // Parse and floor alike run on a heap that keeps the memory of the
  // iteration before: blocks up to 32 MiB come from the heap, which is never
  // trimmed, so neither side pays, in some iterations and not in others, the
  // system's cost of making fresh pages (on some virtual machines more than
  // the work itself). The start-up, a new process, pays it as the program does.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  qel::TUnitsScope units(qel::CommonUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  HiveReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(WorkDir(), ignored);
  return 0;
}
