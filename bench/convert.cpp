// Colour-space conversion of a 1080p picture, on one thread, by this
// library's converters (from the registry, as the scaler gets them), by
// libswscale (sws_scale, unscaled, default flags) and by libyuv, on the same
// buffers in one run:
//   YUV420P -> BGRA (libyuv's I420ToARGB writes the same bytes order),
//   BGRA -> YUV420P (ARGBToI420), NV12 -> YUV420P (NV12ToI420).
//   build/release/bench/bench_convert --benchmark_repetitions=5
// The summaries print our time over each peer's (goals: YUV420P -> BGRA at
// most 1.0x libswscale, BGRA -> YUV420P at most 0.8x libswscale).
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <random>

#include "imagery/convert/color_converters.h"
#include "imagery/imagery_units.h"
#include "imagery/picture_base.h"
#include "ratio_reporter.h"

namespace {

using qel::EPixelFormat;
using qel::TQelPictureBase;

constexpr int32_t kW = 1920, kH = 1080;

// A source and a destination of the same layout for every side: our
// pictures, whose planes the peers read and write too.
struct TPictures {
  TQelPictureBase src, dst;
  TPictures(EPixelFormat s, EPixelFormat d) {
    src.alloc(kW, kH, s);
    dst.alloc(kW, kH, d);
    std::mt19937 rng(7);
    for (int32_t i = 0; i < src.buffer_size; ++i) src.data[0][i] = static_cast<uint8_t>(rng());
    std::memset(dst.data[0], 0, static_cast<size_t>(dst.buffer_size));
  }
  ~TPictures() {
    src.free();
    dst.free();
  }
};

void Ours(benchmark::State& state, EPixelFormat s, EPixelFormat d) {
  TPictures p(s, d);
  qel::TColorConverterBase* cc = nullptr;
  if (!qel::TColorConverters::get_cached(s, d, cc)) return state.SkipWithError("no converter");
  for (auto _ : state) {
    cc->Convert(p.src, p.dst, 0, kH);
    benchmark::ClobberMemory();
  }
}

void Swscale(benchmark::State& state, EPixelFormat s, EPixelFormat d, AVPixelFormat fs, AVPixelFormat fd) {
  TPictures p(s, d);
  SwsContext* ctx = sws_getContext(kW, kH, fs, kW, kH, fd, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!ctx) return state.SkipWithError("no swscale context");
  const uint8_t* in[4] = {p.src.data[0], p.src.data[1], p.src.data[2], nullptr};
  uint8_t* out[4] = {p.dst.data[0], p.dst.data[1], p.dst.data[2], nullptr};
  // Our YUV420P keeps plane 2 before plane 1 in its block; the pointers say
  // where each plane is, which is all libswscale needs.
  const int in_stride[4] = {p.src.linesize[0], p.src.linesize[1], p.src.linesize[2], 0};
  const int out_stride[4] = {p.dst.linesize[0], p.dst.linesize[1], p.dst.linesize[2], 0};
  for (auto _ : state) {
    sws_scale(ctx, in, in_stride, 0, kH, out, out_stride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
}

void BM_Yuv420ToBgra_Qel(benchmark::State& s) { Ours(s, qel::PFMT_YUV420P, qel::PFMT_BGRA32); }
void BM_Yuv420ToBgra_Swscale(benchmark::State& s) {
  Swscale(s, qel::PFMT_YUV420P, qel::PFMT_BGRA32, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
}
void BM_Yuv420ToBgra_Libyuv(benchmark::State& state) {
  TPictures p(qel::PFMT_YUV420P, qel::PFMT_BGRA32);
  for (auto _ : state) {
    libyuv::I420ToARGB(p.src.data[0], p.src.linesize[0], p.src.data[1], p.src.linesize[1], p.src.data[2],
                       p.src.linesize[2], p.dst.data[0], p.dst.linesize[0], kW, kH);
    benchmark::ClobberMemory();
  }
}

void BM_BgraToYuv420_Qel(benchmark::State& s) { Ours(s, qel::PFMT_BGRA32, qel::PFMT_YUV420P); }
void BM_BgraToYuv420_Swscale(benchmark::State& s) {
  Swscale(s, qel::PFMT_BGRA32, qel::PFMT_YUV420P, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P);
}
void BM_BgraToYuv420_Libyuv(benchmark::State& state) {
  TPictures p(qel::PFMT_BGRA32, qel::PFMT_YUV420P);
  for (auto _ : state) {
    libyuv::ARGBToI420(p.src.data[0], p.src.linesize[0], p.dst.data[0], p.dst.linesize[0], p.dst.data[1],
                       p.dst.linesize[1], p.dst.data[2], p.dst.linesize[2], kW, kH);
    benchmark::ClobberMemory();
  }
}

void BM_Nv12ToYuv420_Qel(benchmark::State& s) { Ours(s, qel::PFMT_NV12, qel::PFMT_YUV420P); }
void BM_Nv12ToYuv420_Swscale(benchmark::State& s) {
  Swscale(s, qel::PFMT_NV12, qel::PFMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P);
}
void BM_Nv12ToYuv420_Libyuv(benchmark::State& state) {
  TPictures p(qel::PFMT_NV12, qel::PFMT_YUV420P);
  for (auto _ : state) {
    libyuv::NV12ToI420(p.src.data[0], p.src.linesize[0], p.src.data[1], p.src.linesize[1], p.dst.data[0],
                       p.dst.linesize[0], p.dst.data[1], p.dst.linesize[1], p.dst.data[2], p.dst.linesize[2], kW, kH);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Yuv420ToBgra_Qel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Yuv420ToBgra_Swscale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Yuv420ToBgra_Libyuv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BgraToYuv420_Qel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BgraToYuv420_Swscale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BgraToYuv420_Libyuv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nv12ToYuv420_Qel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nv12ToYuv420_Swscale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nv12ToYuv420_Libyuv)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter("time, ours over the peer's (times in us)",
                                      qel::bench::TRatioReporter::Ratio::OursOverReference,
                                      qel::bench::TRatioReporter::Clock::Cpu);
  for (const char* conv : {"Yuv420ToBgra", "BgraToYuv420", "Nv12ToYuv420"})
    for (const char* peer : {"Swscale", "Libyuv"})
      reporter.AddPair(std::string("BM_") + conv + "_Qel", std::string("BM_") + conv + "_" + peer);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
