// The scaler's built-in path against libswscale, both through the scaler
// and the project's loader (libswscale.so.6 opened by the scaler unit), on
// the same pictures in the same run:
//   BGRA 1920x1080 -> 1280x720 bicubic, BGRA 1280x720 -> 1920x1080 bicubic,
//   BGRA 1920x1080 -> 1280x720 Lanczos, YUV420P 1920x1080 -> 1280x720 bicubic,
//   YUV420P 1920x1080 -> BGRA 1280x720 bicubic, NV12 -> YUV420P 1920x1080.
// Each on one thread (a one-executor pool; libswscale's own context) and in
// parallel (the process pool; libswscale with as many slice threads, through
// its frame calls: sws_scale, the scaler's call, never uses them, so before
// this pair set the pool against one thread of libswscale). The YUV420P
// reduction also runs through libyuv's I420Scale with its box filter, its
// best for a reduction, on one thread (libyuv has no threads of its own).
// The summary prints each pair's ratio and the pool's speed-up over one
// thread.
//   taskset -c 4-7 build/release/bench/bench_scaler --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (the pool takes one executor per processor of the process's mask: four
// free processors make the four-thread figure)
#include <benchmark/benchmark.h>
#include <libyuv/scale.h>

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
#include "swscale_threads.h"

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
    {"YUV420P_1080p_BGRA_720p", PFMT_YUV420P, 1920, 1080, PFMT_BGRA32, 1280, 720, SCALER_QEL_CUBIC, SCALER_SWS_BICUBIC},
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

// libswscale with its slice threads.
void SwsThreads(benchmark::State& state, const TCase& c) {
  TPicture src(c.sw, c.sh, c.src_fmt), dst(c.dw, c.dh, c.dst_fmt);
  const int threads = global_task_pool->nb_thread();
  qel::bench::TSwscaleThreads sws(src.p, dst.p, ScalerTable[c.theirs].Id, threads);
  if (!sws.Ready()) return state.SkipWithError("libswscale not loaded or no context");
  for (auto _ : state) {
    if (!sws.Scale()) return state.SkipWithError("sws_scale_frame failed");
    benchmark::DoNotOptimize(dst.p.data[0]);
  }
  state.counters["threads"] = threads;
}

// libyuv's I420Scale with its box filter (YUV420P to YUV420P only).
void LibyuvBox(benchmark::State& state, const TCase& c) {
  TPicture src(c.sw, c.sh, c.src_fmt), dst(c.dw, c.dh, c.dst_fmt);
  const TQelPictureBase& s = src.p;
  TQelPictureBase& d = dst.p;
  for (auto _ : state) {
    libyuv::I420Scale(s.data[0], s.linesize[0], s.data[1], s.linesize[1], s.data[2], s.linesize[2], c.sw, c.sh,
                      d.data[0], d.linesize[0], d.data[1], d.linesize[1], d.data[2], d.linesize[2], c.dw, c.dh,
                      libyuv::kFilterBox);
    benchmark::DoNotOptimize(d.data[0]);
  }
  state.counters["threads"] = 1;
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
  for (const TCase& c : kCases) {
    const std::string base = std::string("BM_") + c.name;
    const bool i420 = c.src_fmt == PFMT_YUV420P && c.dst_fmt == PFMT_YUV420P;
    benchmark::RegisterBenchmark((base + "/Qel_OneThread").c_str(),
                                 [&c](benchmark::State& s) { Ours(s, c, OneThread()); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/Sws_OneThread").c_str(), [&c](benchmark::State& s) { SwsOneThread(s, c); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    if (i420)
      benchmark::RegisterBenchmark((base + "/Libyuv_Box").c_str(), [&c](benchmark::State& s) { LibyuvBox(s, c); })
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
    if (i420) reporter.AddPair(base + "/Qel_OneThread/real_time", base + "/Libyuv_Box/real_time");
    reporter.AddPair(base + "/Qel_Pool/real_time", base + "/Sws_Threads/real_time");
    reporter.AddPair(base + "/Qel_Pool/real_time", base + "/Qel_OneThread/real_time");
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
