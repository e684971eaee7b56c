// Colour-space conversion of a picture on one thread, by this library's
// converters (from the registry, as the scaler gets them), by libswscale
// (sws_scale, unscaled, SWS_BILINEAR as the scaler asks) and by libyuv, all
// three on the same source and destination buffers in one run:
//   YUV420P -> BGRA at 1080p and 4K (libyuv's I420ToARGB writes the same
//   byte order), BGRA -> YUV420P at 1080p and 4K (ARGBToI420),
//   NV12 -> YUV420P at 1080p (NV12ToI420).
//   taskset -c 5 build/release/bench/bench_convert --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// The summaries print our time over each peer's, medians of processor time
// with each side's spread (goals at 1080p: BGRA -> YUV420P at most 1.2x
// libyuv and 0.4x libswscale, YUV420P -> BGRA at most 1.0x libyuv).
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "imagery/convert/color_converters.h"
#include "imagery/imagery_units.h"
#include "imagery/picture_base.h"
#include "ratio_reporter.h"

namespace {

using qel::EPixelFormat;
using qel::TQelPictureBase;

// A source and a destination of one size and layout: our pictures, whose
// planes the peers read and write too.
struct TPictures {
  TQelPictureBase src, dst;
  int32_t W, H;
  TPictures(EPixelFormat s, EPixelFormat d, int32_t w, int32_t h) : W(w), H(h) {
    src.alloc(w, h, s);
    dst.alloc(w, h, d);
    std::mt19937 rng(7);
    for (int32_t i = 0; i < src.buffer_size; ++i) src.data[0][i] = static_cast<uint8_t>(rng());
    std::memset(dst.data[0], 0, static_cast<size_t>(dst.buffer_size));
  }
  ~TPictures() {
    src.free();
    dst.free();
  }
  TPictures(const TPictures&) = delete;
  TPictures& operator=(const TPictures&) = delete;
};

// The one pair of pictures of a conversion at a size, which every side of
// it uses (made at its first use, freed at exit).
TPictures& PicturesOf(EPixelFormat s, EPixelFormat d, const benchmark::State& state) {
  static std::map<std::tuple<int, int, int64_t, int64_t>, std::unique_ptr<TPictures>> made;
  const int64_t w = state.range(0), h = state.range(1);
  auto& p = made[{s, d, w, h}];
  if (!p) p = std::make_unique<TPictures>(s, d, static_cast<int32_t>(w), static_cast<int32_t>(h));
  return *p;
}

void Ours(benchmark::State& state, EPixelFormat s, EPixelFormat d) {
  TPictures& p = PicturesOf(s, d, state);
  qel::TColorConverterBase* cc = nullptr;
  if (!qel::TColorConverters::get_cached(s, d, cc)) return state.SkipWithError("no converter");
  for (auto _ : state) {
    cc->Convert(p.src, p.dst, 0, p.H);
    benchmark::ClobberMemory();
  }
}

void Swscale(benchmark::State& state, EPixelFormat s, EPixelFormat d, AVPixelFormat fs, AVPixelFormat fd) {
  TPictures& p = PicturesOf(s, d, state);
  SwsContext* ctx = sws_getContext(p.W, p.H, fs, p.W, p.H, fd, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!ctx) return state.SkipWithError("no swscale context");
  const uint8_t* in[4] = {p.src.data[0], p.src.data[1], p.src.data[2], nullptr};
  uint8_t* out[4] = {p.dst.data[0], p.dst.data[1], p.dst.data[2], nullptr};
  // Our YUV420P keeps plane 2 before plane 1 in its block; the pointers say
  // where each plane is, which is all libswscale needs.
  const int in_stride[4] = {p.src.linesize[0], p.src.linesize[1], p.src.linesize[2], 0};
  const int out_stride[4] = {p.dst.linesize[0], p.dst.linesize[1], p.dst.linesize[2], 0};
  for (auto _ : state) {
    sws_scale(ctx, in, in_stride, 0, p.H, out, out_stride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
}

void BM_Yuv420ToBgra_Qel(benchmark::State& s) { Ours(s, qel::PFMT_YUV420P, qel::PFMT_BGRA32); }
void BM_Yuv420ToBgra_Swscale(benchmark::State& s) {
  Swscale(s, qel::PFMT_YUV420P, qel::PFMT_BGRA32, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
}
void BM_Yuv420ToBgra_Libyuv(benchmark::State& state) {
  TPictures& p = PicturesOf(qel::PFMT_YUV420P, qel::PFMT_BGRA32, state);
  for (auto _ : state) {
    libyuv::I420ToARGB(p.src.data[0], p.src.linesize[0], p.src.data[1], p.src.linesize[1], p.src.data[2],
                       p.src.linesize[2], p.dst.data[0], p.dst.linesize[0], p.W, p.H);
    benchmark::ClobberMemory();
  }
}

void BM_BgraToYuv420_Qel(benchmark::State& s) { Ours(s, qel::PFMT_BGRA32, qel::PFMT_YUV420P); }
void BM_BgraToYuv420_Swscale(benchmark::State& s) {
  Swscale(s, qel::PFMT_BGRA32, qel::PFMT_YUV420P, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P);
}
void BM_BgraToYuv420_Libyuv(benchmark::State& state) {
  TPictures& p = PicturesOf(qel::PFMT_BGRA32, qel::PFMT_YUV420P, state);
  for (auto _ : state) {
    libyuv::ARGBToI420(p.src.data[0], p.src.linesize[0], p.dst.data[0], p.dst.linesize[0], p.dst.data[1],
                       p.dst.linesize[1], p.dst.data[2], p.dst.linesize[2], p.W, p.H);
    benchmark::ClobberMemory();
  }
}

void BM_Nv12ToYuv420_Qel(benchmark::State& s) { Ours(s, qel::PFMT_NV12, qel::PFMT_YUV420P); }
void BM_Nv12ToYuv420_Swscale(benchmark::State& s) {
  Swscale(s, qel::PFMT_NV12, qel::PFMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P);
}
void BM_Nv12ToYuv420_Libyuv(benchmark::State& state) {
  TPictures& p = PicturesOf(qel::PFMT_NV12, qel::PFMT_YUV420P, state);
  for (auto _ : state) {
    libyuv::NV12ToI420(p.src.data[0], p.src.linesize[0], p.src.data[1], p.src.linesize[1], p.dst.data[0],
                       p.dst.linesize[0], p.dst.data[1], p.dst.linesize[1], p.dst.data[2], p.dst.linesize[2], p.W, p.H);
    benchmark::ClobberMemory();
  }
}

// The sizes: 1080p, and 4K where a destination no longer fits the caches.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080});
  b->Args({3840, 2160});
  b->Unit(benchmark::kMicrosecond);
}
void Hd(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Yuv420ToBgra_Qel)->Apply(Sizes);
BENCHMARK(BM_Yuv420ToBgra_Swscale)->Apply(Sizes);
BENCHMARK(BM_Yuv420ToBgra_Libyuv)->Apply(Sizes);
BENCHMARK(BM_BgraToYuv420_Qel)->Apply(Sizes);
BENCHMARK(BM_BgraToYuv420_Swscale)->Apply(Sizes);
BENCHMARK(BM_BgraToYuv420_Libyuv)->Apply(Sizes);
BENCHMARK(BM_Nv12ToYuv420_Qel)->Apply(Hd);
BENCHMARK(BM_Nv12ToYuv420_Swscale)->Apply(Hd);
BENCHMARK(BM_Nv12ToYuv420_Libyuv)->Apply(Hd);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter(
      "processor time on one thread, ours over the peer's, every side on the same buffers with the same "
      "sizes (libswscale unscaled with SWS_BILINEAR)",
      qel::bench::TRatioReporter::Ratio::OursOverReference, qel::bench::TRatioReporter::Clock::Cpu);
  for (const char* conv : {"Yuv420ToBgra", "BgraToYuv420", "Nv12ToYuv420"})
    for (const char* size : {"/1920/1080", "/3840/2160"})
      for (const char* peer : {"Swscale", "Libyuv"})
        reporter.AddPair(std::string("BM_") + conv + "_Qel" + size, std::string("BM_") + conv + "_" + peer + size);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
