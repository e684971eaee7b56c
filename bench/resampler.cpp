// One picture of 1920 x 1080 to 1280 x 720 with the bicubic kernel
// (Catmull-Rom), BGRA and YUV420P: the resampler context on one thread and
// on the task pool, libswscale's bicubic with the same coefficients (through
// the project's loader) on one thread and on as many slice threads as the
// pool has (through its frame calls: sws_scale never uses its threads), and
// libyuv's scaling with its best filter for a reduction (box): ARGBScale and
// I420Scale. Same source, same destination buffers, same run.
//   taskset -c 4-7 build/release/bench/bench_resampler --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// After the timings the summary prints the ratios and each result's PSNR
// against a double-precision rescale with the same kernel (the luma plane of
// the YUV420P pictures; libyuv's box filter is another kernel, so its PSNR
// shows how far its pictures lie from the bicubic ones, not an error).
#include <benchmark/benchmark.h>
#include <libyuv/scale.h>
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
#include "swscale_threads.h"

namespace {

using namespace qel;

constexpr int kSw = 1920, kSh = 1080, kDw = 1280, kDh = 720;

// The first plane of each result (BGRA, or the luma plane), by benchmark.
struct TResult {
  EPixelFormat Format;
  std::vector<uint8_t> Bytes;
};
std::map<std::string, TResult> g_out;

double Pattern(int x, int y, int c) {
  const double t = 0.5 + 0.3 * std::sin(0.05 * x + c) * std::cos(0.031 * y) + 0.15 * std::sin(0.7 * x + 0.9 * y);
  return 255 * std::clamp(t, 0.0, 1.0);
}

// A picture that frees itself. The source is painted with the pattern: its
// channels or planes are channel c of it.
struct TPicture {
  TQelPictureBase p;
  TPicture(int32_t w, int32_t h, EPixelFormat f, bool paint) {
    p.alloc(w, h, f);
    if (!paint) return;
    const int planes = f == PFMT_BGRA32 ? 1 : 3, channels = f == PFMT_BGRA32 ? 4 : 1;
    for (int plane = 0; plane < planes; ++plane)
      for (int32_t y = 0; y < p.plane_height(plane); ++y)
        for (int64_t x = 0; x < p.plane_row_bytes(plane); ++x)
          p.data[plane][y * int64_t{p.linesize[plane]} + x] =
              static_cast<uint8_t>(std::lround(Pattern(static_cast<int>(x / channels), y, plane + x % channels)));
  }
  ~TPicture() { p.free(); }
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;
};

const TPicture& Source(EPixelFormat f) {
  static const TPicture bgra(kSw, kSh, PFMT_BGRA32, true), yuv(kSw, kSh, PFMT_YUV420P, true);
  return f == PFMT_BGRA32 ? bgra : yuv;
}

void Keep(const std::string& name, const TQelPictureBase& dst) {
  if (g_out.count(name)) return;
  g_out[name].Format = dst.pixel_format;
  std::vector<uint8_t>& v = g_out[name].Bytes;
  const int64_t row = dst.plane_row_bytes(0);
  for (int32_t y = 0; y < dst.height; ++y) {
    const uint8_t* r = dst.data[0] + y * int64_t{dst.linesize[0]};
    v.insert(v.end(), r, r + row);
  }
}

std::string Name(const char* what, EPixelFormat f) {
  return std::string("BM_") + what + (f == PFMT_BGRA32 ? "_BGRA" : "_YUV420P");
}

void Ours(benchmark::State& state, EPixelFormat f, std::shared_ptr<ITaskPool> pool, const char* what) {
  const TPicture& src = Source(f);
  TPicture dst(kDw, kDh, f, false);
  TQelCubicKernel cubic;
  TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), cubic);
  ctx.SetTaskPool(std::move(pool));
  for (auto _ : state) {
    ctx.Scale(src.p, dst.p);
    benchmark::DoNotOptimize(dst.p.data[0]);
  }
  state.counters["slices"] = ctx.SliceCount();
  Keep(Name(what, f), dst.p);
}

void Resampler_OneThread(benchmark::State& state, EPixelFormat f) {
  auto pool = std::make_shared<TTaskPool>(1);
  pool->DoInit();
  Ours(state, f, pool, "Resampler_OneThread");
}
void Resampler_Pool(benchmark::State& state, EPixelFormat f) { Ours(state, f, global_task_pool, "Resampler_Pool"); }

// libswscale as the scaler unit loaded it (libswscale.so.6 by soname, its
// pixel formats by name), its context set up through the same library's
// option calls so that its bicubic gets our kernel's coefficients (B = 0,
// C = 0.5: Catmull-Rom).
void Swscale_OneThread(benchmark::State& state, EPixelFormat f) {
  const TModule& lib = SwscaleLibrary().Module();
  const auto alloc_context = reinterpret_cast<void* (*)()>(lib.Symbol("sws_alloc_context"));
  const auto init_context = reinterpret_cast<int (*)(void*, void*, void*)>(lib.Symbol("sws_init_context"));
  const auto set_int = reinterpret_cast<int (*)(void*, const char*, int64_t, int)>(lib.Symbol("av_opt_set_int"));
  const auto set_double = reinterpret_cast<int (*)(void*, const char*, double, int)>(lib.Symbol("av_opt_set_double"));
  if (!SwscaleLoaded() || !alloc_context || !init_context || !set_int || !set_double)
    return state.SkipWithError("libswscale not loaded");
  const TPicture& src = Source(f);
  TPicture dst(kDw, kDh, f, false);
  const int32_t format = SwscalePixelFormat(f);
  void* ctx = alloc_context();
  set_int(ctx, "srcw", kSw, 0);
  set_int(ctx, "srch", kSh, 0);
  set_int(ctx, "src_format", format, 0);
  set_int(ctx, "dstw", kDw, 0);
  set_int(ctx, "dsth", kDh, 0);
  set_int(ctx, "dst_format", format, 0);
  set_int(ctx, "sws_flags", ScalerTable[SCALER_SWS_BICUBIC].Id, 0);
  set_double(ctx, "param0", 0.0, 0);
  set_double(ctx, "param1", 0.5, 0);
  set_int(ctx, "threads", 1, 0);
  if (init_context(ctx, nullptr, nullptr) < 0) {
    SwscaleLibrary().sws_freeContext(ctx);
    return state.SkipWithError("no swscale context");
  }
  const uint8_t* const sp[4] = {src.p.data[0], src.p.data[1], src.p.data[2], nullptr};
  for (auto _ : state) {
    SwscaleLibrary().sws_scale(ctx, sp, src.p.linesize, 0, kSh, dst.p.data, dst.p.linesize);
    benchmark::DoNotOptimize(dst.p.data[0]);
  }
  SwscaleLibrary().sws_freeContext(ctx);
  state.counters["threads"] = 1;
  Keep(Name("Swscale_OneThread", f), dst.p);
}

void Swscale_Threads(benchmark::State& state, EPixelFormat f) {
  const TPicture& src = Source(f);
  TPicture dst(kDw, kDh, f, false);
  const int threads = global_task_pool->nb_thread();
  qel::bench::TSwscaleThreads sws(src.p, dst.p, ScalerTable[SCALER_SWS_BICUBIC].Id, threads, 0.0, 0.5);
  if (!sws.Ready()) return state.SkipWithError("libswscale not loaded or no context");
  for (auto _ : state) {
    if (!sws.Scale()) return state.SkipWithError("sws_scale_frame failed");
    benchmark::DoNotOptimize(dst.p.data[0]);
  }
  state.counters["threads"] = threads;
  Keep(Name("Swscale_Threads", f), dst.p);
}

void Libyuv_Box(benchmark::State& state, EPixelFormat f) {
  const TQelPictureBase& s = Source(f).p;
  TPicture dst(kDw, kDh, f, false);
  TQelPictureBase& d = dst.p;
  for (auto _ : state) {
    if (f == PFMT_BGRA32)
      libyuv::ARGBScale(s.data[0], s.linesize[0], kSw, kSh, d.data[0], d.linesize[0], kDw, kDh, libyuv::kFilterBox);
    else
      libyuv::I420Scale(s.data[0], s.linesize[0], s.data[1], s.linesize[1], s.data[2], s.linesize[2], kSw, kSh,
                        d.data[0], d.linesize[0], d.data[1], d.linesize[1], d.data[2], d.linesize[2], kDw, kDh,
                        libyuv::kFilterBox);
    benchmark::DoNotOptimize(d.data[0]);
  }
  Keep(Name("Libyuv_Box", f), d);
}

// The double-precision rescale of the first plane with the cubic kernel,
// separable, edges repeated: the reference every result is measured
// against.
std::vector<double> Reference(EPixelFormat f) {
  TQelCubicKernel k;
  auto filters = [&k](int n, int m) {
    const double scale = double(m) / n, radius = k.GetWidth() / scale;
    std::vector<std::vector<std::pair<int, double>>> out(m);
    for (int i = 0; i < m; ++i) {
      const double c = (i + 0.5) / scale - 0.5;
      double sum = 0;
      for (int j = int(std::floor(c - radius)); j <= int(std::ceil(c + radius)); ++j) {
        const double w = k.Filter(float((c - j) * scale));
        out[i].push_back({std::clamp(j, 0, n - 1), w});
        sum += w;
      }
      for (auto& t : out[i]) t.second /= sum;
    }
    return out;
  };
  const int ch = f == PFMT_BGRA32 ? 4 : 1;
  const TQelPictureBase& src = Source(f).p;
  const auto fx = filters(kSw, kDw), fy = filters(kSh, kDh);
  std::vector<double> rows(size_t{4} * kDw * kSh), out(size_t(ch) * kDw * kDh);
  for (int y = 0; y < kSh; ++y)
    for (int x = 0; x < kDw; ++x)
      for (int c = 0; c < ch; ++c) {
        double v = 0;
        for (auto [sx, w] : fx[x]) v += w * src.data[0][int64_t{src.linesize[0]} * y + ch * sx + c];
        rows[size_t(ch) * kDw * y + ch * x + c] = v;
      }
  for (int y = 0; y < kDh; ++y)
    for (int x = 0; x < ch * kDw; ++x) {
      double v = 0;
      for (auto [sy, w] : fy[y]) v += w * rows[size_t(ch) * kDw * sy + x];
      out[size_t(ch) * kDw * y + x] = std::clamp(v, 0.0, 255.0);
    }
  return out;
}

double Psnr(const std::vector<uint8_t>& got, const std::vector<double>& want) {
  double se = 0;
  for (size_t i = 0; i < got.size(); ++i) se += (got[i] - want[i]) * (got[i] - want[i]);
  return 10 * std::log10(255.0 * 255.0 * got.size() / se);
}

void PrintPsnr() {
  std::printf("\nPSNR against the double-precision bicubic rescale (BGRA; luma of YUV420P):\n");
  std::map<EPixelFormat, std::vector<double>> want;
  for (const auto& [name, out] : g_out) {
    if (!want.count(out.Format)) want[out.Format] = Reference(out.Format);
    std::printf("  %-38s %6.2f dB\n", name.c_str(), Psnr(out.Bytes, want[out.Format]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter(
      "time as a ratio of the peer's: libswscale on one thread and on its slice threads, libyuv's box on one "
      "thread; and the pool's time as a ratio of one thread's",
      qel::bench::TRatioReporter::Ratio::OursOverReference);
  using TRun = void (*)(benchmark::State&, EPixelFormat);
  const std::pair<const char*, TRun> runs[] = {
      {"Resampler_OneThread", Resampler_OneThread},
      {"Resampler_Pool", Resampler_Pool},
      {"Swscale_OneThread", Swscale_OneThread},
      {"Swscale_Threads", Swscale_Threads},
      {"Libyuv_Box", Libyuv_Box},
  };
  for (EPixelFormat f : {PFMT_BGRA32, PFMT_YUV420P}) {
    for (const auto& [what, run] : runs)
      benchmark::RegisterBenchmark(Name(what, f).c_str(), [run = run, f](benchmark::State& s) { run(s, f); })
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    const auto rt = [f](const char* what) { return Name(what, f) + "/real_time"; };
    reporter.AddPair(rt("Resampler_OneThread"), rt("Swscale_OneThread"));
    reporter.AddPair(rt("Resampler_OneThread"), rt("Libyuv_Box"));
    reporter.AddPair(rt("Resampler_Pool"), rt("Swscale_Threads"));
    reporter.AddPair(rt("Resampler_Pool"), rt("Resampler_OneThread"));
    reporter.AddPair(rt("Swscale_Threads"), rt("Swscale_OneThread"));
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintPsnr();
  benchmark::Shutdown();
  return 0;
}
