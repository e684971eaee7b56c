// The picture record's copy of a 1080p picture (BGRA32 and YUV420P) into a
// picture of the same layout, against one memcpy of the same bytes between
// two buffers of that size, in one run.
//   build/release/bench/bench_picture_copy --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// The summary prints copy's throughput as a ratio of memcpy's (goal >= 0.95).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "imagery/imagery_units.h"
#include "imagery/picture_base.h"
#include "ratio_reporter.h"

namespace {

using qel::EPixelFormat;
using qel::TQelPictureBase;

// The bytes copy moves for a picture: every row of every plane.
int64_t PixelBytes(const TQelPictureBase& p) {
  int64_t n = 0;
  for (int i = 0; i < 4; ++i) n += p.plane_row_bytes(i) * p.plane_height(i);
  return n;
}

void BM_Copy(benchmark::State& state, EPixelFormat f) {
  TQelPictureBase src, dst;
  src.alloc(1920, 1080, f);
  std::memset(src.data[0], 0x3C, static_cast<size_t>(src.buffer_size));
  dst.copy(src);  // the same layout: later copies reuse the planes
  for (auto _ : state) {
    dst.copy(src);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PixelBytes(src));
  src.free();
  dst.free();
}

void BM_Memcpy(benchmark::State& state, EPixelFormat f) {
  TQelPictureBase layout;
  layout.alloc(1920, 1080, f);
  const size_t n = static_cast<size_t>(PixelBytes(layout));
  layout.free();
  auto* a = static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64));
  auto* b = static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64));
  std::memset(a, 0x3C, n);
  std::memcpy(b, a, n);
  for (auto _ : state) {
    std::memcpy(b, a, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
  std::free(a);
  std::free(b);
}

BENCHMARK_CAPTURE(BM_Copy, BGRA32, qel::PFMT_BGRA32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, BGRA32, qel::PFMT_BGRA32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Copy, YUV420P, qel::PFMT_YUV420P)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, YUV420P, qel::PFMT_YUV420P)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter("throughput, copy over one memcpy (goal >= 0.95)",
                                      qel::bench::TRatioReporter::Ratio::ReferenceOverOurs);
  reporter.AddPair("BM_Copy/BGRA32", "BM_Memcpy/BGRA32");
  reporter.AddPair("BM_Copy/YUV420P", "BM_Memcpy/YUV420P");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
