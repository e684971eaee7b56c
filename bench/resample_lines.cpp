// The resampler's building blocks: a filter bank build, the Planar8 vertical
// pass on its tiers, and one 1920-pixel row scaled to 1280 with the bicubic
// kernel (a luma row and a BGRA row), in the same run as:
//  - libyuv's best horizontal row of the same layout (bilinear: it has no
//    bicubic one), against our horizontal pass alone: both take a row and
//    make its horizontal reduction, nothing else;
//  - libswscale's bicubic, rows of a 1920x16 -> 1280x16 scale, per row,
//    against our whole row: libswscale cannot run its horizontal pass alone,
//    so it makes each row through its one-tap vertical pass and the output
//    packing, and ours through its one-tap vertical pass into the 16-bit
//    line and the horizontal pass. (Before, our horizontal pass alone stood
//    against libswscale's whole rows.)
// Same widths, same run; the summary prints the speed-ups.
//   taskset -c 6 build/release/bench/bench_resample_lines --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <libyuv/scale_row.h>

#include <chrono>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "imagery/imagery_units.h"
#include "imagery/resample/resamplers.h"
#include "imagery/row/line_loops_tiers.h"
#include "ratio_reporter.h"

namespace {

using namespace qel;

constexpr int kSrcWidth = 1920, kDstWidth = 1280;

std::vector<uint8_t> RandomBytes(size_t n) {
  std::mt19937 rng(7);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The width bank of a BGRA 1920 -> 1280 reduction (goal: under 0.3 ms), and
// of 1920 -> 1279, whose centres never repeat their fractions, so that every
// kernel value is computed afresh.
void BuildLanczos(benchmark::State& state, int32_t dst_width) {
  TQelLanczosKernel lanczos;
  for (auto _ : state) {
    TFilterBank bank;
    BuildFilterBank(0, kSrcWidth - 1, dst_width, float(dst_width) / kSrcWidth, lanczos, 4, 2, bank, 6);
    benchmark::DoNotOptimize(bank.filters);
  }
}
void BM_BuildFilterBank_Lanczos_1920_1280(benchmark::State& state) { BuildLanczos(state, kDstWidth); }
void BM_BuildFilterBank_Lanczos_1920_1279(benchmark::State& state) { BuildLanczos(state, kDstWidth - 1); }
BENCHMARK(BM_BuildFilterBank_Lanczos_1920_1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildFilterBank_Lanczos_1920_1279)->Unit(benchmark::kMicrosecond);

// Six source rows of 1920 bytes into one intermediate line.
void Vertical6(benchmark::State& state, THLineProc proc) {
  const std::vector<uint8_t> plane = RandomBytes(6 * kSrcWidth);
  alignas(16) static int16_t line[kSrcWidth];
  TFilterBank bank;
  bank.alloc(1, 6, 1, true);
  const int32_t w[6] = {-2, 9, 25, 25, 9, -2};
  for (int k = 0; k < 6; ++k) {
    bank.Position(0, k, 0) = k * kSrcWidth;
    bank.Weight(0, k, 0) = w[k];
  }
  bank.filters[0].max_tap = 6;
  for (auto _ : state) {
    proc(plane.data(), line, kSrcWidth, bank.filters);
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSrcWidth);
}
void BM_Planar8Vertical6_Plain(benchmark::State& state) { Vertical6(state, Planar8HLine_C); }
void BM_Planar8Vertical6_SSE41(benchmark::State& state) {
  if (!DetectedCpuFeatures().Has(cfSse41)) return state.SkipWithError("no SSE4.1");
  Vertical6(state, Planar8HLine_SSE41);
}
void BM_Planar8Vertical6_AVX2(benchmark::State& state) {
  if (!DetectedCpuFeatures().HasAll(cfAvx | cfAvx2)) return state.SkipWithError("no AVX2");
  Vertical6(state, Planar8HLine_AVX2);
}
BENCHMARK(BM_Planar8Vertical6_Plain);
BENCHMARK(BM_Planar8Vertical6_SSE41);
BENCHMARK(BM_Planar8Vertical6_AVX2);

// One luma line of a 1920 -> 1280 bicubic reduction through the width bank:
// the gathering passes and the passes over tap runs.
void Horizontal8(benchmark::State& state, TVLineProc gather, TVLineRunsProc runs, int32_t lanes) {
  const std::vector<uint8_t> bytes = RandomBytes(kSrcWidth);
  std::vector<int16_t> line(bytes.begin(), bytes.end());
  std::vector<uint8_t> dst(kDstWidth);
  TQelCubicKernel cubic;
  TFilterBank bank;
  BuildFilterBank(0, kSrcWidth - 1, kDstWidth, float(kDstWidth) / kSrcWidth, cubic, 1, lanes, bank, 6);
  TTapRuns tap_runs;
  if (runs != nullptr && !BuildTapRuns(bank, kSrcWidth, tap_runs)) return state.SkipWithError("no tap runs");
  for (auto _ : state) {
    if (runs != nullptr)
      runs(line.data(), dst.data(), kDstWidth, tap_runs, 16, 235);
    else
      gather(line.data(), dst.data(), kDstWidth, bank.filters, 16, 235);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth);
}
void BM_Planar8HorizontalBicubic_Plain(benchmark::State& state) { Horizontal8(state, Planar8VLine_C, nullptr, 1); }
void BM_Planar8HorizontalBicubic_SSE2Gather(benchmark::State& state) {
  Horizontal8(state, Planar8VLine_SSE2, nullptr, 8);
}
void BM_Planar8HorizontalBicubic_SSE2Runs(benchmark::State& state) {
  Horizontal8(state, nullptr, Planar8VLineRuns_SSE2, 8);
}
void BM_Planar8HorizontalBicubic_AVX2Runs(benchmark::State& state) {
  if (!DetectedCpuFeatures().HasAll(cfAvx | cfAvx2)) return state.SkipWithError("no AVX2");
  Horizontal8(state, nullptr, Planar8VLineRuns_AVX2, 8);
}
void BM_Planar8HorizontalBicubic_Selected(benchmark::State& state) {
  const TLineLoopTable& t = LineLoops();
  Horizontal8(state, t.Planar8VLineProc, t.Planar8VLineRunsProc, t.Planar8Interleave);
}
BENCHMARK(BM_Planar8HorizontalBicubic_Plain);
BENCHMARK(BM_Planar8HorizontalBicubic_SSE2Gather);
BENCHMARK(BM_Planar8HorizontalBicubic_SSE2Runs);
BENCHMARK(BM_Planar8HorizontalBicubic_AVX2Runs);
BENCHMARK(BM_Planar8HorizontalBicubic_Selected);

// A whole luma row as the resampler makes it when the height stays: the
// selected vertical pass with one tap (the row into the 16-bit line), then
// the selected horizontal pass.
void BM_Planar8RowBicubic_Selected(benchmark::State& state) {
  const TLineLoopTable& t = LineLoops();
  const std::vector<uint8_t> src = RandomBytes(kSrcWidth);
  alignas(16) static int16_t line[kSrcWidth];
  std::vector<uint8_t> dst(kDstWidth);
  TQelCubicKernel cubic;
  TFilterBank rows, bank;
  rows.alloc(1, 1, 1, true);
  rows.Weight(0, 0, 0) = 64;
  rows.filters[0].max_tap = 1;
  BuildFilterBank(0, kSrcWidth - 1, kDstWidth, float(kDstWidth) / kSrcWidth, cubic, 1, t.Planar8Interleave, bank, 6);
  TTapRuns runs;
  const bool over_runs = t.Planar8VLineRunsProc != nullptr && BuildTapRuns(bank, kSrcWidth, runs);
  for (auto _ : state) {
    t.Planar8HLineProc(src.data(), line, kSrcWidth, rows.filters);
    if (over_runs)
      t.Planar8VLineRunsProc(line, dst.data(), kDstWidth, runs, 0, 255);
    else
      t.Planar8VLineProc(line, dst.data(), kDstWidth, bank.filters, 0, 255);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth);
}
BENCHMARK(BM_Planar8RowBicubic_Selected);

// One BGRA line: the intermediate 16-bit line through the width bank.
void Horizontal32(benchmark::State& state, TVLineProc proc, int32_t lanes) {
  const std::vector<uint8_t> bytes = RandomBytes(4 * kSrcWidth);
  std::vector<int16_t> line(bytes.begin(), bytes.end());
  std::vector<uint8_t> dst(4 * kDstWidth);
  TQelCubicKernel cubic;
  TFilterBank bank;
  BuildFilterBank(0, kSrcWidth - 1, kDstWidth, float(kDstWidth) / kSrcWidth, cubic, 4, lanes, bank, 6);
  for (auto _ : state) {
    proc(line.data(), dst.data(), kDstWidth, bank.filters, 0, 255);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth);
}
void BM_Packed32HorizontalBicubic_Plain(benchmark::State& state) { Horizontal32(state, Packed32VLine_C, 1); }
void BM_Packed32HorizontalBicubic_Selected(benchmark::State& state) {
  const TLineLoopTable& t = LineLoops();
  Horizontal32(state, t.Packed32VLineProc, t.Packed32Interleave);
}
BENCHMARK(BM_Packed32HorizontalBicubic_Plain);
BENCHMARK(BM_Packed32HorizontalBicubic_Selected);

// A whole BGRA row as the resampler makes it when the height stays.
void BM_Packed32RowBicubic_Selected(benchmark::State& state) {
  const TLineLoopTable& t = LineLoops();
  const std::vector<uint8_t> src = RandomBytes(4 * kSrcWidth);
  alignas(16) static int16_t line[4 * kSrcWidth];
  std::vector<uint8_t> dst(4 * kDstWidth);
  TQelCubicKernel cubic;
  TFilterBank rows, bank;
  rows.alloc(1, 1, 1, true);
  rows.Weight(0, 0, 0) = 64;
  rows.filters[0].max_tap = 1;
  BuildFilterBank(0, kSrcWidth - 1, kDstWidth, float(kDstWidth) / kSrcWidth, cubic, 4, t.Packed32Interleave, bank, 6);
  for (auto _ : state) {
    t.Packed32HLineProc(src.data(), line, kSrcWidth, rows.filters);
    t.Packed32VLineProc(line, dst.data(), kDstWidth, bank.filters, 0, 255);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth);
}
BENCHMARK(BM_Packed32RowBicubic_Selected);

// libswscale's bicubic over 16 rows of the same width (its vertical filter
// is then one tap); the time kept is per row.
void SwscaleRows(benchmark::State& state, AVPixelFormat format, int bytes_per_pixel) {
  constexpr int kRows = 16;
  const std::vector<uint8_t> src = RandomBytes(size_t{4} * kSrcWidth * kRows);
  std::vector<uint8_t> dst(size_t{4} * kDstWidth * kRows);
  SwsContext* ctx =
      sws_getContext(kSrcWidth, kRows, format, kDstWidth, kRows, format, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (ctx == nullptr) return state.SkipWithError("no swscale context");
  const uint8_t* src_planes[] = {src.data()};
  const int src_strides[] = {bytes_per_pixel * kSrcWidth};
  uint8_t* dst_planes[] = {dst.data()};
  const int dst_strides[] = {bytes_per_pixel * kDstWidth};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sws_scale(ctx, src_planes, src_strides, 0, kRows, dst_planes, dst_strides);
    benchmark::DoNotOptimize(dst.data());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRows);
  }
  sws_freeContext(ctx);
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth);
}
void BM_Planar8RowBicubic_Swscale(benchmark::State& state) { SwscaleRows(state, AV_PIX_FMT_GRAY8, 1); }
void BM_Packed32RowBicubic_Swscale(benchmark::State& state) { SwscaleRows(state, AV_PIX_FMT_BGRA, 4); }
BENCHMARK(BM_Planar8RowBicubic_Swscale)->UseManualTime();
BENCHMARK(BM_Packed32RowBicubic_Swscale)->UseManualTime();

// libyuv's horizontal luma row with its filter (bilinear, 16.16 steps).
void BM_Planar8HorizontalBilinear_Libyuv(benchmark::State& state) {
  const std::vector<uint8_t> src = RandomBytes(kSrcWidth);
  std::vector<uint8_t> dst(kDstWidth);
  if (!DetectedCpuFeatures().Has(cfSsse3)) return state.SkipWithError("no SSSE3");
  const int dx = (kSrcWidth << 16) / kDstWidth;
  const int x = (dx >> 1) - 32768;
  for (auto _ : state) {
    libyuv::ScaleFilterCols_SSSE3(dst.data(), src.data(), kDstWidth, x, dx);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth);
}
BENCHMARK(BM_Planar8HorizontalBilinear_Libyuv);

// libyuv's horizontal ARGB row with its filter (bilinear, 16.16 steps).
void BM_Packed32HorizontalBilinear_Libyuv(benchmark::State& state) {
  const std::vector<uint8_t> src = RandomBytes(4 * kSrcWidth);
  std::vector<uint8_t> dst(4 * kDstWidth);
  if (!DetectedCpuFeatures().Has(cfSsse3)) return state.SkipWithError("no SSSE3");
  const int dx = (kSrcWidth << 16) / kDstWidth;
  const int x = (dx >> 1) - 32768;
  for (auto _ : state) {
    libyuv::ScaleARGBFilterCols_SSSE3(dst.data(), src.data(), kDstWidth, x, dx);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth);
}
BENCHMARK(BM_Packed32HorizontalBilinear_Libyuv);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter(
      "speed-up (reference time per row / ours): tiers, our horizontal pass against libyuv's, our whole "
      "row against libswscale's",
      qel::bench::TRatioReporter::Ratio::ReferenceOverOurs);
  reporter.AddPair("BM_Planar8Vertical6_SSE41", "BM_Planar8Vertical6_Plain");
  reporter.AddPair("BM_Planar8Vertical6_AVX2", "BM_Planar8Vertical6_Plain");
  reporter.AddPair("BM_Planar8HorizontalBicubic_Selected", "BM_Planar8HorizontalBicubic_Plain");
  reporter.AddPair("BM_Planar8HorizontalBicubic_Selected", "BM_Planar8HorizontalBicubic_SSE2Gather");
  reporter.AddPair("BM_Planar8HorizontalBicubic_Selected", "BM_Planar8HorizontalBilinear_Libyuv");
  reporter.AddPair("BM_Planar8RowBicubic_Selected", "BM_Planar8RowBicubic_Swscale/manual_time");
  reporter.AddPair("BM_Packed32HorizontalBicubic_Selected", "BM_Packed32HorizontalBicubic_Plain");
  reporter.AddPair("BM_Packed32HorizontalBicubic_Selected", "BM_Packed32HorizontalBilinear_Libyuv");
  reporter.AddPair("BM_Packed32RowBicubic_Selected", "BM_Packed32RowBicubic_Swscale/manual_time");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
