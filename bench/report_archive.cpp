// Building the report archive from a log folder (200 log files, 40 MB in
// all, into a 10 MiB budget) against Info-ZIP's `zip -1` on the same files
// in the same run. Both read the files from the page cache; zip writes its
// archive to a file, the report archive goes into memory as in the program.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/common_units.h"
#include "common/various_utils.h"
#include "platform/zip_writer.h"
#include "rtl/datetime.h"
#include "rtl/memory_stream.h"
#include "support_tool/report_archive.h"

extern char** environ;

namespace {

constexpr int kFiles = 200;
constexpr size_t kFileSize = 200 * 1000;  // 200 files of 200 kB: 40 MB
constexpr int64_t kBudget = 10 * 1024 * 1024;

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

class LogFolder {
 public:
  LogFolder() {
    char templ[] = "/tmp/qel-bench-XXXXXX";
    if (!mkdtemp(templ)) abort();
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
  ~LogFolder() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }
  std::string logs() const { return root_ + "/logs/"; }
  const std::vector<std::string>& files() const { return files_; }

 private:
  std::string root_;
  std::vector<std::string> files_;
};

LogFolder& Folder() {
  static LogFolder folder;
  return folder;
}

double g_ours_seconds = 0, g_zip_seconds = 0;

void BM_ReportArchive(benchmark::State& state) {
  LogFolder& folder = Folder();
  int64_t archive_size = 0;
  int files_in = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    qel::TMemoryStream stream;
    qel::TZipWriter zip(stream);
    zip.CreateArchive();
    // One folder's turn of the build: list, sort newest first, add within the budget.
    qel::TStringList files;
    int32_t folders = 0;
    qel::ListFilesInTree(files, folder.logs(), "*.log", 0, true, 0, "", folders);
    qel::SortLogFilesNewestFirst(files);
    const uint8_t result = qel::AddLogFilesToArchive(zip, files, nullptr, kBudget, nullptr, qel::Now());
    if (result != qel::kZipBuildDone) state.SkipWithError("the logs did not fit the budget");
    zip.CloseArchive();
    archive_size = stream.Size();
    files_in = zip.Count();
    benchmark::DoNotOptimize(stream.Memory());
  }
  g_ours_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFiles * kFileSize));
  state.counters["archive_bytes"] = static_cast<double>(archive_size);
  state.counters["files"] = files_in;
}

void BM_ZipMinus1(benchmark::State& state) {
  LogFolder& folder = Folder();
  const std::string out = folder.root() + "/out.zip";
  std::vector<std::string> args = {"zip", "-1", "-q", "-j", "-X", out};
  for (const std::string& f : folder.files()) args.push_back(f);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int64_t archive_size = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ::unlink(out.c_str());
    pid_t pid;
    if (posix_spawnp(&pid, "zip", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("zip cannot be started");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("zip failed");
    struct stat st;
    if (::stat(out.c_str(), &st) == 0) archive_size = st.st_size;
  }
  g_zip_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFiles * kFileSize));
  state.counters["archive_bytes"] = static_cast<double>(archive_size);
}

BENCHMARK(BM_ReportArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ZipMinus1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ours_seconds > 0 && g_zip_seconds > 0)
    printf("report archive throughput / zip -1 throughput: %.2f\n", g_zip_seconds / g_ours_seconds);
  return 0;
}
