// Saving a 1080p RGB24 picture as the zip form of the picture stream (the
// graphic's SaveToStream into a memory stream), against zlib's compress2 of
// the same bytes (record and rows) at the same level 9, in one run.
//   build/release/bench/bench_picture_stream --benchmark_repetitions=3
// The summary prints the stream's time over compress2's (goal <= 1.05).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imagery_qt/imagery_qt_units.h"
#include "imagery_qt/qel_graphic.h"
#include "ratio_reporter.h"
#include "rtl/memory_stream.h"

namespace {

// Smooth gradients with a little noise: what a video frame gives deflate.
void Paint(qel::TQelPictureBase& pic) {
  std::mt19937 rng(7);
  for (int32_t y = 0; y < pic.height; ++y) {
    uint8_t* row = pic.data[0] + int64_t{y} * pic.linesize[0];
    for (int32_t x = 0; x < pic.width; ++x) {
      const uint32_t n = rng() & 7;
      row[3 * x] = static_cast<uint8_t>(x / 8 + n);
      row[3 * x + 1] = static_cast<uint8_t>(y / 5 + n);
      row[3 * x + 2] = static_cast<uint8_t>((x + y) / 12 + n);
    }
  }
}

qel::TQelGraphic& Graphic() {
  static qel::TQelGraphic g;
  if (g.Empty()) {
    g.Picture().alloc(1920, 1080, qel::PFMT_RGB24);
    Paint(g.Picture().picture());
  }
  return g;
}

void BM_SaveToStream(benchmark::State& state) {
  qel::TQelGraphic& g = Graphic();
  g.SaveFormat = qel::VGF_BZIP;
  qel::TMemoryStream s;
  g.SaveToStream(s);  // the stream keeps its capacity from here on
  for (auto _ : state) {
    g.SaveToStream(s);
    benchmark::DoNotOptimize(s.Memory());
  }
  state.counters["bytes"] = static_cast<double>(s.Size());
}

void BM_Compress2(benchmark::State& state) {
  // The same bytes the zip form compresses: the stream's raw form less its
  // header.
  qel::TQelGraphic& g = Graphic();
  g.SaveFormat = qel::VGF_RAW;
  qel::TMemoryStream raw;
  g.SaveToStream(raw);
  const std::vector<uint8_t> in(raw.Memory() + 21, raw.Memory() + raw.Size());
  std::vector<uint8_t> out(compressBound(in.size()));
  uLongf n = 0;
  for (auto _ : state) {
    n = out.size();
    compress2(out.data(), &n, in.data(), in.size(), Z_BEST_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(n + 21);
}

BENCHMARK(BM_SaveToStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryQtUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter("time, zip picture stream over compress2 at level 9 (goal <= 1.05)",
                                      qel::bench::TRatioReporter::Ratio::OursOverReference,
                                      qel::bench::TRatioReporter::Clock::Cpu);
  reporter.AddPair("BM_SaveToStream", "BM_Compress2");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
