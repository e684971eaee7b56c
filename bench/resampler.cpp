// One BGRA picture of 1920 x 1080 to 1280 x 720 with the bicubic kernel
// (Catmull-Rom): the resampler context on one thread and on the task pool,
// libswscale's bicubic with the same coefficients (through the project's
// loader) on one thread and with as many slice threads as the pool has, and
// libyuv's ARGBScale with its best filter for a reduction (box). Same source,
// same destination buffers, same run. After the timings the summary prints the ratios and each result's PSNR
// against a double-precision rescale with the same kernel.
#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "imagery/imagery_units.h"
#include "imagery/resample/resampler_context.h"
#include "imagery/resample/resamplers.h"
#include "imagery/scaler.h"
#include "imagery/scaler_libraries.h"
#include "ratio_reporter.h"

namespace {

using namespace qel;

constexpr int kSw = 1920, kSh = 1080, kDw = 1280, kDh = 720;

std::map<std::string, std::vector<uint8_t>> g_out;

const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> src = [] {
    std::vector<uint8_t> v(size_t{4} * kSw * kSh);
    for (int y = 0; y < kSh; ++y)
      for (int x = 0; x < kSw; ++x)
        for (int c = 0; c < 4; ++c) {
          const double t =
              0.5 + 0.3 * std::sin(0.05 * x + c) * std::cos(0.031 * y) + 0.15 * std::sin(0.7 * x + 0.9 * y);
          v[(size_t{4} * kSw * y) + 4 * x + c] = static_cast<uint8_t>(std::lround(255 * std::clamp(t, 0.0, 1.0)));
        }
    return v;
  }();
  return src;
}

TQelPictureBase View(const std::vector<uint8_t>& bytes, int w, int h) {
  TQelPictureBase p;
  p.data[0] = const_cast<uint8_t*>(bytes.data());
  p.linesize[0] = 4 * w;
  p.width = w;
  p.height = h;
  p.pixel_format = PFMT_BGRA32;
  return p;
}

void Keep(const std::string& name, const std::vector<uint8_t>& dst) {
  if (!g_out.count(name)) g_out[name] = dst;
}

void Ours(benchmark::State& state, std::shared_ptr<ITaskPool> pool, const char* name) {
  std::vector<uint8_t> dst(size_t{4} * kDw * kDh);
  const TQelPictureBase src = View(Source(), kSw, kSh);
  TQelPictureBase out = View(dst, kDw, kDh);
  TQelCubicKernel cubic;
  TResampler_Context ctx(src.Rect(), out.Rect(), cubic);
  ctx.SetTaskPool(std::move(pool));
  for (auto _ : state) {
    ctx.Scale(src, out);
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["slices"] = ctx.SliceCount();
  Keep(name, dst);
}

void BM_Resampler_OneThread(benchmark::State& state) {
  auto pool = std::make_shared<TTaskPool>(1);
  pool->DoInit();
  Ours(state, pool, "BM_Resampler_OneThread");
}
void BM_Resampler_Pool(benchmark::State& state) { Ours(state, global_task_pool, "BM_Resampler_Pool"); }

// libswscale as the scaler unit loaded it (libswscale.so.6 by soname, its
// pixel formats by name), its context set up through the same library's
// option calls so that its bicubic gets our kernel's coefficients.
void Swscale(benchmark::State& state, int threads, const char* name) {
  const TModule& lib = SwscaleLibrary().Module();
  const auto alloc_context = reinterpret_cast<void* (*)()>(lib.Symbol("sws_alloc_context"));
  const auto init_context = reinterpret_cast<int (*)(void*, void*, void*)>(lib.Symbol("sws_init_context"));
  const auto set_int = reinterpret_cast<int (*)(void*, const char*, int64_t, int)>(lib.Symbol("av_opt_set_int"));
  const auto set_double = reinterpret_cast<int (*)(void*, const char*, double, int)>(lib.Symbol("av_opt_set_double"));
  if (!SwscaleLoaded() || !alloc_context || !init_context || !set_int || !set_double)
    return state.SkipWithError("libswscale not loaded");
  const int32_t bgra = SwscalePixelFormat(PFMT_BGRA32);
  std::vector<uint8_t> dst(size_t{4} * kDw * kDh);
  void* ctx = alloc_context();
  set_int(ctx, "srcw", kSw, 0);
  set_int(ctx, "srch", kSh, 0);
  set_int(ctx, "src_format", bgra, 0);
  set_int(ctx, "dstw", kDw, 0);
  set_int(ctx, "dsth", kDh, 0);
  set_int(ctx, "dst_format", bgra, 0);
  set_int(ctx, "sws_flags", ScalerTable[SCALER_SWS_BICUBIC].Id, 0);
  set_double(ctx, "param0", 0.0, 0);  // B = 0, C = 0.5: Catmull-Rom, our kernel
  set_double(ctx, "param1", 0.5, 0);
  set_int(ctx, "threads", threads, 0);
  if (init_context(ctx, nullptr, nullptr) < 0) {
    SwscaleLibrary().sws_freeContext(ctx);
    return state.SkipWithError("no swscale context");
  }
  const uint8_t* const sp[4] = {Source().data(), nullptr, nullptr, nullptr};
  const int ss[4] = {4 * kSw, 0, 0, 0};
  uint8_t* const dp[4] = {dst.data(), nullptr, nullptr, nullptr};
  const int ds[4] = {4 * kDw, 0, 0, 0};
  for (auto _ : state) {
    SwscaleLibrary().sws_scale(ctx, sp, ss, 0, kSh, dp, ds);
    benchmark::DoNotOptimize(dst.data());
  }
  SwscaleLibrary().sws_freeContext(ctx);
  state.counters["threads"] = threads;
  Keep(name, dst);
}
void BM_Swscale_OneThread(benchmark::State& state) { Swscale(state, 1, "BM_Swscale_OneThread"); }
void BM_Swscale_Threads(benchmark::State& state) {
  Swscale(state, global_task_pool->nb_thread(), "BM_Swscale_Threads");
}

void BM_LibyuvARGBScale_Box(benchmark::State& state) {
  std::vector<uint8_t> dst(size_t{4} * kDw * kDh);
  for (auto _ : state) {
    libyuv::ARGBScale(Source().data(), 4 * kSw, kSw, kSh, dst.data(), 4 * kDw, kDw, kDh, libyuv::kFilterBox);
    benchmark::DoNotOptimize(dst.data());
  }
  Keep("BM_LibyuvARGBScale_Box", dst);
}

BENCHMARK(BM_Resampler_OneThread)->UseRealTime();
BENCHMARK(BM_Resampler_Pool)->UseRealTime();
BENCHMARK(BM_Swscale_OneThread)->UseRealTime();
BENCHMARK(BM_Swscale_Threads)->UseRealTime();
BENCHMARK(BM_LibyuvARGBScale_Box)->UseRealTime();

// The double-precision rescale with the cubic kernel, separable, edges
// repeated: the reference every result is measured against.
std::vector<double> Reference() {
  TQelCubicKernel k;
  auto filters = [&k](int n, int m) {
    const double scale = double(m) / n, radius = k.GetWidth() / scale;
    std::vector<std::vector<std::pair<int, double>>> f(m);
    for (int i = 0; i < m; ++i) {
      const double c = (i + 0.5) / scale - 0.5;
      double sum = 0;
      for (int j = int(std::floor(c - radius)); j <= int(std::ceil(c + radius)); ++j) {
        const double w = k.Filter(float((c - j) * scale));
        f[i].push_back({std::clamp(j, 0, n - 1), w});
        sum += w;
      }
      for (auto& t : f[i]) t.second /= sum;
    }
    return f;
  };
  const auto fx = filters(kSw, kDw), fy = filters(kSh, kDh);
  std::vector<double> rows(size_t{4} * kDw * kSh), out(size_t{4} * kDw * kDh);
  const std::vector<uint8_t>& src = Source();
  for (int y = 0; y < kSh; ++y)
    for (int x = 0; x < kDw; ++x)
      for (int c = 0; c < 4; ++c) {
        double v = 0;
        for (auto [sx, w] : fx[x]) v += w * src[size_t{4} * kSw * y + 4 * sx + c];
        rows[size_t{4} * kDw * y + 4 * x + c] = v;
      }
  for (int y = 0; y < kDh; ++y)
    for (int x = 0; x < 4 * kDw; ++x) {
      double v = 0;
      for (auto [sy, w] : fy[y]) v += w * rows[size_t{4} * kDw * sy + x];
      out[size_t{4} * kDw * y + x] = std::clamp(v, 0.0, 255.0);
    }
  return out;
}

double Psnr(const std::vector<uint8_t>& got, const std::vector<double>& want) {
  double se = 0;
  for (size_t i = 0; i < got.size(); ++i) se += (got[i] - want[i]) * (got[i] - want[i]);
  return 10 * std::log10(255.0 * 255.0 * got.size() / se);
}

void PrintPsnr() {
  const std::vector<double> want = Reference();
  std::printf("\nPSNR against the double-precision bicubic rescale:\n");
  for (const auto& [name, out] : g_out) std::printf("  %-38s %6.2f dB\n", name.c_str(), Psnr(out, want));
}

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter(
      "time as a ratio of libswscale's on one thread (goals: <= 0.5 on one thread, "
      "<= 0.12 on the pool)",
      qel::bench::TRatioReporter::Ratio::OursOverReference);
  const char* base = "BM_Swscale_OneThread/real_time";
  for (const char* name : {"BM_Resampler_OneThread/real_time", "BM_Resampler_Pool/real_time",
                           "BM_Swscale_Threads/real_time", "BM_LibyuvARGBScale_Box/real_time"})
    reporter.AddPair(name, base);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintPsnr();
  benchmark::Shutdown();
  return 0;
}
