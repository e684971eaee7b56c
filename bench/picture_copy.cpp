// The picture record's copy of a 1080p picture (BGRA32 and YUV420P) into a
// picture of the same layout, against one memcpy of the same bytes between
// two buffers of that size, in one run.
//   build/release/bench/bench_picture_copy --benchmark_repetitions=5
// The summary prints copy's throughput as a ratio of memcpy's (goal >= 0.95).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "imagery/imagery_units.h"
#include "imagery/picture_base.h"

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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        std::string name = r.benchmark_name();
        if (r.run_type != Run::RT_Iteration) name = name.substr(0, name.rfind('_'));
        ns_[name] = r.GetAdjustedRealTime();
      }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nthroughput ratio, copy / memcpy (goal >= 0.95):\n");
    for (const char* f : {"BGRA32", "YUV420P"}) {
      const std::string ours = std::string("BM_Copy/") + f, peer = std::string("BM_Memcpy/") + f;
      if (ns_.count(ours) && ns_.count(peer) && ns_[ours] > 0)
        std::printf("  %-8s %5.2fx  (%.0f us vs %.0f us)\n", f, ns_[peer] / ns_[ours], ns_[ours], ns_[peer]);
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
