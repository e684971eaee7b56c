// The scaler's built-in path against libswscale, both through the scaler
// and the project's loader (libswscale.so.6 opened by the scaler unit), on
// the same pictures in the same run:
//   BGRA 1920x1080 -> 1280x720 bicubic, BGRA 1280x720 -> 1920x1080 bicubic,
//   BGRA 1920x1080 -> 1280x720 Lanczos, YUV420P 1920x1080 -> 1280x720 bicubic,
//   YUV420P 1920x1080 -> BGRA 1280x720 bicubic, NV12 -> YUV420P 1920x1080.
// Each on one thread (a one-executor pool; libswscale's own context) and in
// parallel (the process pool; libswscale with as many slice threads, set up
// through the same loaded library). The summary prints each pair's ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/task_pool.h"
#include "imagery/imagery_units.h"
#include "imagery/scaler.h"
#include "imagery/scaler_libraries.h"
#include "ratio_reporter.h"

namespace {

using namespace qel;

struct TCase {
  const char* name;
  EPixelFormat src_fmt;
  int32_t sw, sh;
  EPixelFormat dst_fmt;
  int32_t dw, dh;
  EScaler ours, theirs;
};

const TCase kCases[] = {
    {"BGRA_1080p_720p_Bicubic", PFMT_BGRA32, 1920, 1080, PFMT_BGRA32, 1280, 720, SCALER_QEL_CUBIC, SCALER_SWS_BICUBIC},
    {"BGRA_720p_1080p_Bicubic", PFMT_BGRA32, 1280, 720, PFMT_BGRA32, 1920, 1080, SCALER_QEL_CUBIC, SCALER_SWS_BICUBIC},
    {"BGRA_1080p_720p_Lanczos", PFMT_BGRA32, 1920, 1080, PFMT_BGRA32, 1280, 720, SCALER_QEL_LANCZOS,
     SCALER_SWS_LANCZOS},
    {"YUV420P_1080p_720p", PFMT_YUV420P, 1920, 1080, PFMT_YUV420P, 1280, 720, SCALER_QEL_CUBIC, SCALER_SWS_BICUBIC},
    {"YUV420P_1080p_BGRA_720p", PFMT_YUV420P, 1920, 1080, PFMT_BGRA32, 1280, 720, SCALER_QEL_CUBIC,
     SCALER_SWS_BICUBIC},
    {"NV12_YUV420P_1080p", PFMT_NV12, 1920, 1080, PFMT_YUV420P, 1920, 1080, SCALER_QEL_CUBIC, SCALER_SWS_BICUBIC},
};

// A picture that frees itself, filled with a smooth pattern and some detail.
struct TPicture {
  TQelPictureBase p;
  TPicture(int32_t w, int32_t h, EPixelFormat f) {
    p.alloc(w, h, f);
    for (int plane = 0; plane < 3; ++plane)
      for (int32_t y = 0; y < p.plane_height(plane); ++y)
        for (int64_t x = 0; x < p.plane_row_bytes(plane); ++x)
          p.data[plane][y * int64_t{p.linesize[plane]} + x] =
              static_cast<uint8_t>(128 + 90 * std::sin(0.013 * x + 0.9 * plane) * std::cos(0.021 * y) + (x * y) % 7);
  }
  ~TPicture() { p.free(); }
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;
};

std::shared_ptr<ITaskPool> OneThread() {
  static const std::shared_ptr<ITaskPool> pool = [] {
    auto p = std::make_shared<TTaskPool>(1);
    p->DoInit();
    return p;
  }();
  return pool;
}

void Ours(benchmark::State& state, const TCase& c, std::shared_ptr<ITaskPool> pool) {
  TPicture src(c.sw, c.sh, c.src_fmt), dst(c.dw, c.dh, c.dst_fmt);
  TQelScaler scaler(src.p, dst.p, c.ours);
  scaler.SetTaskPool(pool);
  if (!scaler.Initialized()) return state.SkipWithError("no built-in scaler");
  for (auto _ : state) {
    scaler.scale();
    benchmark::DoNotOptimize(dst.p.data[0]);
  }
  state.counters["threads"] = pool->nb_thread();
}

// libswscale on one thread: the scaler's own library path.
void SwsOneThread(benchmark::State& state, const TCase& c) {
  TPicture src(c.sw, c.sh, c.src_fmt), dst(c.dw, c.dh, c.dst_fmt);
  TQelScaler scaler(src.p, dst.p, c.theirs);
  if (scaler.Path() != TQelScaler::TPath::Library) return state.SkipWithError("libswscale not loaded");
  for (auto _ : state) {
    scaler.scale();
    benchmark::DoNotOptimize(dst.p.data[0]);
  }
  state.counters["threads"] = 1;
}

// libswscale with its slice threads: a context set up through the entry
// points of the same loaded library.
void SwsThreads(benchmark::State& state, const TCase& c) {
  const TModule& lib = SwscaleLibrary().Module();
  const auto alloc_context = reinterpret_cast<void* (*)()>(lib.Symbol("sws_alloc_context"));
  const auto init_context = reinterpret_cast<int (*)(void*, void*, void*)>(lib.Symbol("sws_init_context"));
  const auto set_int = reinterpret_cast<int (*)(void*, const char*, int64_t, int)>(lib.Symbol("av_opt_set_int"));
  if (!SwscaleLoaded() || !alloc_context || !init_context || !set_int)
    return state.SkipWithError("libswscale not loaded");
  TPicture src(c.sw, c.sh, c.src_fmt), dst(c.dw, c.dh, c.dst_fmt);
  const int threads = global_task_pool->nb_thread();
  void* ctx = alloc_context();
  set_int(ctx, "srcw", c.sw, 0);
  set_int(ctx, "srch", c.sh, 0);
  set_int(ctx, "src_format", SwscalePixelFormat(c.src_fmt), 0);
  set_int(ctx, "dstw", c.dw, 0);
  set_int(ctx, "dsth", c.dh, 0);
  set_int(ctx, "dst_format", SwscalePixelFormat(c.dst_fmt), 0);
  set_int(ctx, "sws_flags", ScalerTable[c.theirs].Id, 0);
  set_int(ctx, "threads", threads, 0);
  if (init_context(ctx, nullptr, nullptr) < 0) {
    SwscaleLibrary().sws_freeContext(ctx);
    return state.SkipWithError("no swscale context");
  }
  const uint8_t* const sp[4] = {src.p.data[0], src.p.data[1], src.p.data[2], nullptr};
  for (auto _ : state) {
    SwscaleLibrary().sws_scale(ctx, sp, src.p.linesize, 0, c.sh, dst.p.data, dst.p.linesize);
    benchmark::DoNotOptimize(dst.p.data[0]);
  }
  SwscaleLibrary().sws_freeContext(ctx);
  state.counters["threads"] = threads;
}

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter("time as a ratio of libswscale's (one thread / its slice threads)",
                                      qel::bench::TRatioReporter::Ratio::OursOverReference);
  for (const TCase& c : kCases) {
    const std::string base = std::string("BM_") + c.name;
    benchmark::RegisterBenchmark((base + "/Qel_OneThread").c_str(), [&c](benchmark::State& s) { Ours(s, c, OneThread()); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/Sws_OneThread").c_str(), [&c](benchmark::State& s) { SwsOneThread(s, c); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/Qel_Pool").c_str(),
                                 [&c](benchmark::State& s) { Ours(s, c, global_task_pool); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/Sws_Threads").c_str(), [&c](benchmark::State& s) { SwsThreads(s, c); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    reporter.AddPair(base + "/Qel_OneThread/real_time", base + "/Sws_OneThread/real_time");
    reporter.AddPair(base + "/Qel_Pool/real_time", base + "/Sws_Threads/real_time");
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
