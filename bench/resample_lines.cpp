// The resampler's building blocks: a filter bank build, the Planar8 vertical
// pass on its plain and SSE4.1 tiers, and one 1920-pixel BGRA line scaled
// horizontally to 1280 with the bicubic kernel, beside the same line through
// libswscale (its bicubic, rows of a 1920x16 -> 1280x16 scale, per row) and
// libyuv's best horizontal ARGB row (bilinear; it has no bicubic one). Same
// buffers, same widths, same run; the summary prints the speed-ups.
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
BENCHMARK(BM_Planar8HorizontalBicubic_Plain);
BENCHMARK(BM_Planar8HorizontalBicubic_SSE2Gather);
BENCHMARK(BM_Planar8HorizontalBicubic_SSE2Runs);
BENCHMARK(BM_Planar8HorizontalBicubic_AVX2Runs);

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

// libswscale's bicubic over 16 rows of the same width; the time kept is per
// row.
void BM_Packed32HorizontalBicubic_Swscale(benchmark::State& state) {
  constexpr int kRows = 16;
  const std::vector<uint8_t> src = RandomBytes(size_t{4} * kSrcWidth * kRows);
  std::vector<uint8_t> dst(size_t{4} * kDstWidth * kRows);
  SwsContext* ctx = sws_getContext(kSrcWidth, kRows, AV_PIX_FMT_BGRA, kDstWidth, kRows, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
  if (ctx == nullptr) return state.SkipWithError("no swscale context");
  const uint8_t* src_planes[] = {src.data()};
  const int src_strides[] = {4 * kSrcWidth};
  uint8_t* dst_planes[] = {dst.data()};
  const int dst_strides[] = {4 * kDstWidth};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sws_scale(ctx, src_planes, src_strides, 0, kRows, dst_planes, dst_strides);
    benchmark::DoNotOptimize(dst.data());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRows);
  }
  sws_freeContext(ctx);
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth);
}
BENCHMARK(BM_Packed32HorizontalBicubic_Swscale)->UseManualTime();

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
  qel::bench::TRatioReporter reporter("speed-up (reference time per line / ours)",
                                      qel::bench::TRatioReporter::Ratio::ReferenceOverOurs);
  reporter.AddPair("BM_Planar8Vertical6_SSE41", "BM_Planar8Vertical6_Plain");
  reporter.AddPair("BM_Packed32HorizontalBicubic_Selected", "BM_Packed32HorizontalBicubic_Plain");
  reporter.AddPair("BM_Packed32HorizontalBicubic_Selected", "BM_Packed32HorizontalBicubic_Swscale/manual_time");
  reporter.AddPair("BM_Packed32HorizontalBicubic_Selected", "BM_Packed32HorizontalBilinear_Libyuv");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
