// Write and read throughput of the RTP streams, in 16 KiB calls, against
// memcpy (memory streams) and against dd with the same block size on the
// same file system (file streams), all in one run. The files go to
// $QEL_BENCH_DIR, else the system's temporary folder. After the benchmarks
// a summary prints each stream's throughput as a ratio of its reference.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/common_units.h"
#include "rtl/memory_stream.h"
#include "web/rtp_stream.h"

// Times 256 MiB moved in 16 KiB calls through memory and file RTP streams and through their
// references, each pass measured by Seconds and reported to the benchmark library as manual time.
// Record keeps the fastest pass under a text key, and Summary looks those keys up after the run to
// form the ratios. The benchmarks share that map, one source chunk and one temporary folder, which
// is created on first use and removed at the end of main.
extern char** environ;

namespace {

using namespace qel;
namespace fs = std::filesystem;

// The dd runs spell this size out as bs=16k, so a change here has to be made there too. With these
// values kChunks is 268435456 / 16384 = 16384 calls per pass.
constexpr int32_t kChunk = 16 * 1024;
constexpr int64_t kTotal = 256LL * 1024 * 1024;
constexpr int64_t kChunks = kTotal / kChunk;

// The keys are the literals passed to Record, and Summary must repeat them exactly, since an
// unknown key prints as zero.
std::map<std::string, double> g_best;  // bytes per second, best iteration

void Record(const std::string& name, double seconds) {
  const double rate = static_cast<double>(kTotal) / seconds;
  // Indexing creates a missing entry as 0.0, so the first pass of a name is stored and later ones
  // replace it only when faster.
  if (rate > g_best[name]) g_best[name] = rate;
}

const std::vector<uint8_t>& Chunk() {
  static const std::vector<uint8_t> chunk = [] {
    std::vector<uint8_t> c(kChunk);
    // The cast keeps the low eight bits, so the pattern repeats every 256 bytes: i = 37 gives 259,
    // stored as 3.
    for (int32_t i = 0; i < kChunk; ++i) c[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    return c;
  }();
  return chunk;
}

// The folder is made once, by the first caller, and later calls return the same path. An empty
// QEL_BENCH_DIR counts as unset.
fs::path BenchDir() {
  static const fs::path dir = [] {
    const char* env = getenv("QEL_BENCH_DIR");
    fs::path base = env && *env ? fs::path(env) : fs::temp_directory_path();
    std::string templ = (base / "qel-bench-rtp-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so templ holds the real folder name
    // afterwards.
    if (!mkdtemp(templ.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    return fs::path(templ);
  }();
  return dir;
}

// Whatever f destroys before it returns is timed as well, so callers choose what counts by placing
// objects inside or outside the lambda.
template <typename F>
double Seconds(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs dd with an argument vector; false when it cannot run or fails.
bool RunDd(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> all = {"dd"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("status=none");
  // The pointers refer to the strings' own buffers, so they are taken only once the list is
  // complete; a later push_back could move the strings and leave them dangling.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Waiting reaps the child and makes the timing cover its whole run. The status is examined only
  // if waitpid returned this child.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WriteAll(IRTPStreamWriter& w) {
  const auto& chunk = Chunk();
  for (int64_t i = 0; i < kChunks; ++i) w.Write(chunk.data(), kChunk, -1);
  // Ending the write is part of the timed work in the write benchmarks.
  w.write_end();
}

// Reads kTotal bytes from the current position, so callers seek back to the start before each
// pass.
void ReadAll(IRTPStreamReader& r, std::vector<uint8_t>& buf) {
  for (int64_t i = 0; i < kChunks; ++i) benchmark::DoNotOptimize(r.Read(buf.data(), kChunk, -1, 0));
}

// ---- memory ----------------------------------------------------------------
// "fresh": every iteration starts with new memory, as a new stream does, so
// the kernel's page faults are part of both figures; "warm": the memory was
// touched before (a stream that is emptied and written again).

// The reference writes into memory mapped as the memory stream maps it.
struct Mapping {
  explicit Mapping(size_t n) : size(n) {
    p = static_cast<uint8_t*>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // Huge pages are only a hint to the kernel; they change how many page faults the first writes
    // cause.
    madvise(p, n, MADV_HUGEPAGE);
  }
  ~Mapping() { munmap(p, size); }
  uint8_t* p;
  size_t size;
};

void CopyChunks(uint8_t* dst) {
  const auto& chunk = Chunk();
  for (int64_t i = 0; i < kChunks; ++i) std::memcpy(dst + i * kChunk, chunk.data(), kChunk);
  // These two calls make the compiler treat the copied bytes as observed, so it can't drop the
  // copies.
  benchmark::DoNotOptimize(dst);
  benchmark::ClobberMemory();
}

void BM_MemcpyFresh(benchmark::State& state) {
  for (auto _ : state) {
    const double s = Seconds([&] {
      // Built inside the lambda, so mapping, page faults and unmapping all count in each pass.
      Mapping m(kTotal);
      CopyChunks(m.p);
    });
    state.SetIterationTime(s);
    Record("memcpy fresh", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_MemcpyWarm(benchmark::State& state) {
  Mapping m(kTotal);
  // This untimed copy touches every page, leaving no first-touch faults for the timed passes.
  CopyChunks(m.p);
  for (auto _ : state) {
    const double s = Seconds([&] { CopyChunks(m.p); });
    state.SetIterationTime(s);
    Record("memcpy warm", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_MemcpyRead(benchmark::State& state) {
  Mapping m(kTotal);
  CopyChunks(m.p);
  std::vector<uint8_t> buf(kChunk);
  for (auto _ : state) {
    const double s = Seconds([&] {
      for (int64_t i = 0; i < kChunks; ++i) {
        std::memcpy(buf.data(), m.p + i * kChunk, kChunk);
        benchmark::DoNotOptimize(buf.data());
        // Each copy overwrites the same buffer, so without a barrier per chunk the earlier copies
        // could be removed as dead stores.
        benchmark::ClobberMemory();
      }
    });
    state.SetIterationTime(s);
    Record("memcpy read", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_RtpMemoryWriteFresh(benchmark::State& state) {
  for (auto _ : state) {
    const double s = Seconds([&] {
      // Creating and releasing the stream falls inside the timing, matching the mapping made and
      // dropped in the memcpy reference.
      auto stream = NewRtpStream(new TMemoryStream, true);
      WriteAll(*std::dynamic_pointer_cast<IRTPStreamWriter>(stream));
    });
    state.SetIterationTime(s);
    Record("rtp memory write fresh", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_RtpMemoryWriteWarm(benchmark::State& state) {
  TMemoryStream memory;
  memory.SetSize(kTotal);  // touches the block once
  for (auto _ : state) {
    memory.SetSize(0);  // keeps the block
    const double s = Seconds([&] {
      // Each pass gets a new RTP stream over the same memory object, which outlives them all.
      auto stream = NewRtpStream(&memory, false);
      WriteAll(*std::dynamic_pointer_cast<IRTPStreamWriter>(stream));
    });
    state.SetIterationTime(s);
    Record("rtp memory write warm", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_RtpMemoryRead(benchmark::State& state) {
  auto stream = NewRtpStream(new TMemoryStream, true);
  WriteAll(*std::dynamic_pointer_cast<IRTPStreamWriter>(stream));
  auto rtp = std::dynamic_pointer_cast<TRTPStream>(stream);
  std::vector<uint8_t> buf(kChunk);
  for (auto _ : state) {
    // Rewinding stays outside the timing; the data was written once, before the loop.
    rtp->Seek(0, TSeekOrigin::soBeginning);
    const double s = Seconds([&] { ReadAll(*rtp, buf); });
    state.SetIterationTime(s);
    Record("rtp memory read", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

// ---- files ---------------------------------------------------------------------

void BM_DdWrite(benchmark::State& state) {
  const std::string file = (BenchDir() / "dd.bin").string();
  for (auto _ : state) {
    // Removing the old file untimed makes each pass create a new one rather than overwrite
    // existing data.
    fs::remove(file);
    bool ok = true;
    const double s = Seconds([&] {
      // The time includes starting the dd process. The count of 16384 blocks of 16k gives the same
      // 256 MiB as the streams.
      ok = RunDd({"if=/dev/zero", "of=" + file, "bs=16k", "count=" + std::to_string(kChunks)});
    });
    if (!ok) {
      state.SkipWithError("dd failed");
      break;
    }
    state.SetIterationTime(s);
    Record("dd write", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_RtpFileWrite(benchmark::State& state) {
  const std::string file = (BenchDir() / "rtp.bin").string();
  for (auto _ : state) {
    fs::remove(file);
    const double s = Seconds([&] {
      // The stream is destroyed inside the lambda, so its teardown is timed too. The file of the
      // last pass stays for the read benchmarks.
      auto stream = TRTPStream::Create(nullptr, file);
      WriteAll(*stream);
    });
    state.SetIterationTime(s);
    Record("rtp file write", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_DdRead(benchmark::State& state) {
  const std::string file = (BenchDir() / "rtp.bin").string();
  for (auto _ : state) {
    bool ok = true;
    // Without a count dd reads to the end of the file. If the file is missing dd fails, and the
    // benchmark is skipped with an error.
    const double s = Seconds([&] { ok = RunDd({"if=" + file, "of=/dev/null", "bs=16k"}); });
    if (!ok) {
      state.SkipWithError("dd failed");
      break;
    }
    state.SetIterationTime(s);
    Record("dd read", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_RtpFileRead(benchmark::State& state) {
  const std::string file = (BenchDir() / "rtp.bin").string();
  // Opened once, outside the timing, whereas each dd pass also pays for process start and opening
  // the file.
  auto stream = TRTPStream::Create(nullptr, file);
  std::vector<uint8_t> buf(kChunk);
  for (auto _ : state) {
    stream->Seek(0, TSeekOrigin::soBeginning);
    const double s = Seconds([&] { ReadAll(*stream, buf); });
    state.SetIterationTime(s);
    Record("rtp file read", s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

// The file reads use the file the file-write benchmark left behind, so the
// order matters.
#define QEL_RTP_BENCH(f) BENCHMARK(f)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)
// Each benchmark runs a fixed five iterations, so one run of it moves 1.25 GiB, and the reported
// time is the one given to SetIterationTime.
QEL_RTP_BENCH(BM_MemcpyFresh);
QEL_RTP_BENCH(BM_RtpMemoryWriteFresh);
QEL_RTP_BENCH(BM_MemcpyWarm);
QEL_RTP_BENCH(BM_RtpMemoryWriteWarm);
QEL_RTP_BENCH(BM_MemcpyRead);
QEL_RTP_BENCH(BM_RtpMemoryRead);
QEL_RTP_BENCH(BM_DdWrite);
QEL_RTP_BENCH(BM_RtpFileWrite);
QEL_RTP_BENCH(BM_DdRead);
QEL_RTP_BENCH(BM_RtpFileRead);

void Summary() {
  // Checking count first avoids adding empty entries for benchmarks that a filter left out; those
  // show 0.00. Units are decimal: 256 MiB in 0.1 s is 2.68 GB/s.
  auto gbs = [](const std::string& k) { return g_best.count(k) ? g_best[k] / 1e9 : 0.0; };
  auto line = [&](const char* what, const char* ours, const char* ref) {
    const double a = gbs(ours), b = gbs(ref);
    // A ratio above 1 means the stream beat its reference: 3 GB/s against 2 GB/s prints 1.50. A
    // reference that didn't run gives 0.00 instead of a division by zero.
    std::printf("%-20s %6.2f GB/s   %-12s %6.2f GB/s   ratio %.2f\n", what, a, ref, b, b > 0 ? a / b : 0.0);
  };
  std::printf("\nBest iterations, %lld MiB in %d KiB calls (%s):\n", static_cast<long long>(kTotal >> 20),
              kChunk / 1024, BenchDir().c_str());
  line("memory write, fresh", "rtp memory write fresh", "memcpy fresh");
  line("memory write, warm", "rtp memory write warm", "memcpy warm");
  line("memory read", "rtp memory read", "memcpy read");
  line("file stream write", "rtp file write", "dd write");
  line("file stream read", "rtp file read", "dd read");
}

}  // namespace

int main(int argc, char** argv) {
  // Declared first so that it stays alive through every benchmark and the cleanup, until main
  // returns.
  qel::TUnitsScope units(qel::CommonUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Must come after the benchmarks have filled the map and before the folder is removed, as it
  // prints the folder's path.
  Summary();
  std::error_code ec;
  // The error_code overload reports a failed removal through ec instead of throwing, so leftover
  // files don't change the exit code.
  fs::remove_all(BenchDir(), ec);
  return 0;
}
