// The library's byte fill (FillBytesProc, as the fill unit selected it for
// this processor) against the C run-time's memset, on the same buffer at the
// same offset, from 1 byte to 16 MiB. memset is called through its resolved
// address, without the linkage table's jump a call by name takes, so the
// pair's only difference is the routine variable ours is called through and
// what it does. Both fill the same buffer again and again: sizes beyond the
// caches meet the memory the other programs of the machine share.
//   taskset -c 6 build/release/bench/bench_fill --benchmark_filter='Qel|Memset'
//     --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true --benchmark_min_time=0.05
// (interleaved, so that both sides of a pair meet the same load on a busy
// machine). The summary prints each size's throughput ratio (memset's time
// over ours, by CPU time, which a busy machine disturbs less) with each
// side's spread; the goal is at least 1 at every size. BM_Fill_AVX2 (the
// tier below AVX-512) and BM_Fill_Plain show those forms for reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "imagery/row/fill.h"
#include "imagery/row/imagery_row_units.h"
#include "ratio_reporter.h"

namespace {

// The memset the program would call, through a pointer so that the compiler
// cannot turn it into inline stores for a size it knows.
void* (*volatile g_memset)(void*, int, size_t) = ::memset;

// One 64-byte aligned buffer for both sides, grown (and touched) once.
uint8_t* Buffer(size_t bytes) {
  static uint8_t* p = nullptr;
  static size_t cap = 0;
  if (cap < bytes + 64) {
    std::free(p);
    cap = (bytes + 127) / 64 * 64;
    p = static_cast<uint8_t*>(std::aligned_alloc(64, cap));
    std::memset(p, 1, cap);
  }
  return p;
}

template <typename F>
void Run(benchmark::State& state, F fill) {
  const size_t n = static_cast<size_t>(state.range(0));
  uint8_t* d = Buffer(n) + static_cast<size_t>(state.range(1));
  uint8_t v = 0;
  for (auto _ : state) {
    fill(d, n, v++);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Fill_Qel(benchmark::State& state) {
  Run(state, [](uint8_t* d, size_t n, uint8_t v) { qel::fast_fill::FillBytesProc(d, n, v); });
}
void BM_Fill_Memset(benchmark::State& state) {
  Run(state, [](uint8_t* d, size_t n, uint8_t v) { g_memset(d, v, n); });
}
void BM_Fill_AVX2(benchmark::State& state) {
  if (!qel::DetectedCpuFeatures().HasAll(qel::cfAvx | qel::cfAvx2)) return state.SkipWithError("no AVX2");
  Run(state, [](uint8_t* d, size_t n, uint8_t v) { qel::fast_fill::FillBytes_AVX2(d, n, v); });
}
void BM_Fill_Plain(benchmark::State& state) {
  Run(state, [](uint8_t* d, size_t n, uint8_t v) { qel::fast_fill::FillBytes_C(d, n, v); });
}

// Every size class of the fills: the straight-line forms, the C library's
// share (up to 2 KiB) and both sides of its end, the caches and beyond.
constexpr int64_t kSizes[] = {1,       2,       3,       5,       8,       13,      16,      17,      32,
                              33,      64,      100,     256,     257,     1000,    1536,    2048,    2049,
                              3000,    4096,    16384,   65536,   1 << 18, 3 << 17, 1 << 19, 3 << 18, 7 << 17,
                              1 << 20, 2 << 20, 7 << 19, 4 << 20, 8 << 20, 16 << 20};
constexpr int64_t kOffsets[] = {0, 3};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t offset : kOffsets)
    for (int64_t n : kSizes) b->Args({n, offset});
}
BENCHMARK(BM_Fill_Qel)->Apply(Sizes);
BENCHMARK(BM_Fill_Memset)->Apply(Sizes);
BENCHMARK(BM_Fill_AVX2)->Apply(Sizes);
BENCHMARK(BM_Fill_Plain)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryRowUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter("throughput, FillBytesProc over memset (goal >= 1.00 at every size)",
                                      qel::bench::TRatioReporter::Ratio::ReferenceOverOurs,
                                      qel::bench::TRatioReporter::Clock::Cpu);
  for (int64_t offset : kOffsets)
    for (int64_t n : kSizes) {
      const std::string args = "/" + std::to_string(n) + "/" + std::to_string(offset);
      reporter.AddPair("BM_Fill_Qel" + args, "BM_Fill_Memset" + args);
    }
  namespace ff = qel::fast_fill;
  const char* tier = ff::FillBytesProc == ff::FillBytes_AVX512BW ? "AVX-512"
                     : ff::FillBytesProc == ff::FillBytes_AVX2   ? "AVX2"
                     : ff::FillBytesProc == ff::FillBytes_SSE2   ? "SSE2"
                                                                 : "plain";
  std::printf(
      "FillBytesProc: the %s form; memset band from %zu bytes (L2 %u KiB) to FillThreshold %zu bytes "
      "(non-temporal stores above it; L3 %u KiB)\n",
      tier, ff::LibraryFillFrom, qel::CpuIdentity.L2Size, ff::FillThreshold, qel::CpuIdentity.L3Size);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
