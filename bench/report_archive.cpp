// The report archive, like with like against libzip in the same process:
//
// - 200 log files (40 MB in all) into a 10 MiB budget: one folder's turn of
//   the build (list, sort newest first, add within the budget) beside libzip
//   adding the same files. Both read the same files from the page cache,
//   deflate at level 1 and write the archive into memory.
// - One log of 4 GiB less 2 bytes, sparse (zeros, which deflate at level 1
//   packs into 19 MB): without a budget beside libzip, both packing the
//   whole file; and within the 10 MiB budget as Send builds the report (the
//   file then never fits). Time and the rise of the peak resident size over
//   the start of each run.
// - Logs that never fit: 1 GiB (and 4 GiB) of incompressible bytes, and a log
//   that another program keeps appending to (from 1 MiB, 900 MiB more at
//   full speed) while the build reads it. Only the report archive runs here,
//   as libzip knows no budget: it would pack the whole file into memory.
//   These give the time from the start of the turn to its end and the peak
//   resident rise.
//
// The big files are made once per process under $TMPDIR (or /tmp) and
// removed at its end. Run with --benchmark_repetitions and quote medians and
// spreads; the huge cases run one iteration per repetition. The ratios are
// of processor time (one thread on each side).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/common_units.h"
#include "common/various_utils.h"
#include "components/zip_writer.h"
#include "ratio_reporter.h"
#include "rtl/datetime.h"
#include "rtl/memory_stream.h"
#include "support/peak_memory.h"
#include "support_tool/report_archive.h"

namespace {

constexpr int kFiles = 200;
constexpr size_t kFileSize = 200 * 1000;  // 200 files of 200 kB: 40 MB
constexpr int64_t kBudget = 10 * 1024 * 1024;
constexpr int64_t kMiB = 1024 * 1024;

// Log lines as the maker's products write them: time stamps, thread ids,
// kinds, a vocabulary of messages and varying numbers.
std::string LogText(size_t size, unsigned seed) {
  static const char* kKinds[] = {"info     ", "verbose  ", "warning  ", "debug    ", "error    "};
  static const char* kWords[] = {"decoder",  "frame",   "queue",   "buffer",  "device", "opened", "closed",
                                 "seek",     "stream",  "packet",  "audio",   "video",  "render", "timeout",
                                 "progress", "written", "reading", "skipped", "format", "resize", "cache"};
  std::mt19937 gen(seed);
  std::string out;
  out.reserve(size + 200);
  int ms = 0;
  while (out.size() < size) {
    ms += static_cast<int>(gen() % 900);
    char head[96];
    snprintf(head, sizeof head, "2026-12-%02d %02d:%02d:%02d.%03d  [T %5u]  %s", 1 + (ms / 86400000) % 28,
             (ms / 3600000) % 24, (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000,
             static_cast<unsigned>(1000 + gen() % 4), kKinds[gen() % 100 < 80 ? 0 : gen() % 5]);
    out += head;
    // Most lines repeat one of a few messages with a changing number.
    const unsigned pattern = gen() % 16;
    for (unsigned w = 0; w < 4 + pattern % 5; ++w) {
      out += kWords[(pattern * 7 + w * 3) % (sizeof kWords / sizeof *kWords)];
      out += ' ';
    }
    out += std::to_string(gen() % 1000);
    out += "\r\n";
  }
  out.resize(size);
  return out;
}

// Bytes deflate cannot shrink (xorshift, fast enough to make a GiB in a second).
void FillIncompressible(std::vector<uint8_t>& block, uint64_t& state) {
  for (size_t i = 0; i + 8 <= block.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    memcpy(block.data() + i, &state, 8);
  }
}

class BenchFolder {
 public:
  BenchFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/qel-bench-XXXXXX";
    if (!mkdtemp(templ.data())) abort();
    root_ = templ;
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = root_ + "/logs/" + (i % 4 ? "" : "old/") + "product_" + std::to_string(i) + ".log";
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      FILE* f = fopen(path.c_str(), "wb");
      const std::string text = LogText(kFileSize, static_cast<unsigned>(i));
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
      files_.push_back(path);
    }
  }
  ~BenchFolder() { std::filesystem::remove_all(root_); }
  std::string logs() const { return root_ + "/logs/"; }
  const std::vector<std::string>& files() const { return files_; }

  // A folder holding one big log of that kind, made on first use.
  std::string BigLog(const std::string& kind, int64_t size) {
    const std::string key = kind + std::to_string(size);
    auto it = big_.find(key);
    if (it != big_.end()) return it->second;
    const std::string folder = root_ + "/" + key + "/";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "big.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    if (kind == "sparse") {
      if (::ftruncate(fd, size) != 0) abort();
    } else {
      std::vector<uint8_t> block(4 * kMiB);
      uint64_t state = 0x9E3779B97F4A7C15ull;
      for (int64_t done = 0; done < size;) {
        FillIncompressible(block, state);
        const size_t n = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(block.size())));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) abort();
        done += static_cast<int64_t>(n);
      }
    }
    ::close(fd);
    big_[key] = path;
    return path;
  }
  std::string Scratch(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
  std::vector<std::string> files_;
  std::map<std::string, std::string> big_;
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

// One folder's turn of the build: list, sort newest first, add within the budget.
uint8_t OneTurn(qel::TZipWriter& zip, const std::string& folder, int64_t budget = kBudget) {
  qel::TStringList files;
  int32_t folders = 0;
  qel::ListFilesInTree(files, folder, "*.log", 0, true, 0, "", folders);
  qel::SortLogFilesNewestFirst(files);
  return qel::AddLogFilesToArchive(zip, files, nullptr, budget, nullptr, qel::Now());
}

// libzip with the same files, deflate level 1, the archive built in memory.
int64_t LibzipArchive(const std::vector<std::string>& files, benchmark::State& state) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* za = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  if (!za) {
    state.SkipWithError("libzip cannot open an archive in memory");
    if (buffer) zip_source_free(buffer);
    return 0;
  }
  zip_source_keep(buffer);
  for (const std::string& path : files) {
    zip_source_t* file = zip_source_file(za, path.c_str(), 0, -1);
    const std::string name = std::filesystem::path(path).filename().string();
    const zip_int64_t index = file ? zip_file_add(za, name.c_str(), file, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0) {
      state.SkipWithError("libzip cannot add a file");
      if (file && index < 0) zip_source_free(file);
      break;
    }
  }
  if (zip_close(za) != 0) {
    state.SkipWithError("libzip cannot write the archive");
    zip_discard(za);
  }
  zip_stat_t st;
  zip_stat_init(&st);
  const int64_t size = zip_source_stat(buffer, &st) == 0 ? static_cast<int64_t>(st.size) : 0;
  zip_source_free(buffer);
  return size;
}

void BM_LogFolder_Ours(benchmark::State& state) {
  BenchFolder& folder = Folder();
  int64_t archive_size = 0;
  int files_in = 0;
  for (auto _ : state) {
    qel::TMemoryStream stream;
    qel::TZipWriter zip(stream);
    zip.CreateArchive();
    if (OneTurn(zip, folder.logs()) != qel::kZipBuildDone) state.SkipWithError("the logs did not fit the budget");
    zip.CloseArchive();
    archive_size = stream.Size();
    files_in = zip.Count();
    benchmark::DoNotOptimize(stream.Memory());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFiles * kFileSize));
  state.counters["archive_bytes"] = static_cast<double>(archive_size);
  state.counters["files"] = files_in;
}

void BM_LogFolder_Libzip(benchmark::State& state) {
  BenchFolder& folder = Folder();
  int64_t archive_size = 0;
  for (auto _ : state) archive_size = LibzipArchive(folder.files(), state);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFiles * kFileSize));
  state.counters["archive_bytes"] = static_cast<double>(archive_size);
  state.counters["files"] = kFiles;
}

constexpr int64_t kSparseSize = qel::kZipMaxSize;  // 4 GiB less 2 bytes, the largest entry there is

// The turn of the folder holding one big log, timed, with the peak resident
// rise over the start of each run.
void BigLogTurn(benchmark::State& state, const std::string& path, int64_t budget, uint8_t expected) {
  const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
  int64_t archive_size = 0, growth = 0;
  for (auto _ : state) {
    const qel::test::PeakRss peak;
    qel::TMemoryStream stream;
    qel::TZipWriter zip(stream);
    zip.CreateArchive();
    if (OneTurn(zip, folder, budget) != expected) state.SkipWithError("the turn ended otherwise than it must");
    zip.CloseArchive();
    archive_size = stream.Size();
    growth = std::max(growth, peak.Growth());
  }
  state.counters["archive_bytes"] = static_cast<double>(archive_size);
  state.counters["peak_rss_rise_MiB"] = static_cast<double>(growth) / kMiB;
}

// range(0): the budget (0: none, which the whole file fits).
void BM_SparseLog_Ours(benchmark::State& state) {
  const int64_t budget = state.range(0);
  BigLogTurn(state, Folder().BigLog("sparse", kSparseSize), budget, budget ? qel::kZipBuildTooBig : qel::kZipBuildDone);
  state.SetBytesProcessed(state.iterations() * kSparseSize);
}

void BM_SparseLog_Libzip(benchmark::State& state) {
  const std::string path = Folder().BigLog("sparse", kSparseSize);
  int64_t archive_size = 0, growth = 0;
  for (auto _ : state) {
    const qel::test::PeakRss peak;
    archive_size = LibzipArchive({path}, state);
    growth = std::max(growth, peak.Growth());
  }
  state.SetBytesProcessed(state.iterations() * kSparseSize);
  state.counters["archive_bytes"] = static_cast<double>(archive_size);
  state.counters["peak_rss_rise_MiB"] = static_cast<double>(growth) / kMiB;
}

// range(0): the log's size in MiB.
void BM_IncompressibleLog_Ours(benchmark::State& state) {
  const int64_t size = std::min<int64_t>(state.range(0) * kMiB, qel::kZipMaxSize);
  BigLogTurn(state, Folder().BigLog("random", size), kBudget, qel::kZipBuildTooBig);
}

// A log that another program appends to while the turn reads it.
void BM_GrowingLog_Ours(benchmark::State& state) {
  constexpr int64_t kStart = kMiB, kMore = 900 * kMiB;
  const std::string folder = Folder().Scratch("growing/");
  std::filesystem::create_directories(folder);
  const std::string path = folder + "app.log";
  int64_t archive_size = 0, growth = 0, appended = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<uint8_t> block(kMiB);
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      FillIncompressible(block, seed);
      if (fd < 0 || ::write(fd, block.data(), kStart) != kStart) abort();
      ::close(fd);
    }
    std::atomic<bool> stop{false};
    std::atomic<int64_t> written{0};
    std::thread writer([&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      std::vector<uint8_t> more(kMiB);
      uint64_t s = seed;
      while (fd >= 0 && !stop.load() && written.load() < kMore) {
        FillIncompressible(more, s);
        if (::write(fd, more.data(), more.size()) != static_cast<ssize_t>(more.size())) break;
        written += static_cast<int64_t>(more.size());
      }
      if (fd >= 0) ::close(fd);
    });
    state.ResumeTiming();
    const qel::test::PeakRss peak;
    qel::TMemoryStream stream;
    qel::TZipWriter zip(stream);
    zip.CreateArchive();
    OneTurn(zip, folder);
    zip.CloseArchive();
    archive_size = stream.Size();
    growth = std::max(growth, peak.Growth());
    state.PauseTiming();
    stop = true;
    writer.join();
    appended = written.load();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.counters["archive_bytes"] = static_cast<double>(archive_size);
  state.counters["appended_MiB"] = static_cast<double>(appended) / kMiB;
  state.counters["peak_rss_rise_MiB"] = static_cast<double>(growth) / kMiB;
}

BENCHMARK(BM_LogFolder_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogFolder_Libzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SparseLog_Ours)->Arg(0)->Arg(kBudget)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SparseLog_Libzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IncompressibleLog_Ours)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GrowingLog_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  printf("Like with like: both sides read the same files from the page cache, deflate at level 1 and build the\n"
         "archive in memory; ours also lists and sorts the folder and checks the budget after each file.\n");
  // Processor time: both sides run on this one thread, and a machine shared
  // with other work disturbs it less than the wall clock.
  qel::bench::TRatioReporter reporter("processor time, ours over libzip's (below 1: ours is faster)",
                                      qel::bench::TRatioReporter::Ratio::OursOverReference,
                                      qel::bench::TRatioReporter::Clock::Cpu);
  reporter.AddPair("BM_LogFolder_Ours/real_time", "BM_LogFolder_Libzip/real_time");
  reporter.AddPair("BM_SparseLog_Ours/0/iterations:1/real_time", "BM_SparseLog_Libzip/iterations:1/real_time");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
