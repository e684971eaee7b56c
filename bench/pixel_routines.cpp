// Cost of the row primitives: every tier this processor runs against the
// plain routine, and the blends against pixman's compositing of the same job,
// on the same buffers in one run (one row of 1920 pixels, or 1920 bytes for
// the 8-bit routines, warm in the cache like a row inside a picture loop).
//   build/release/bench/bench_pixel_routines [--benchmark_filter=Blend]
// The summary after the run prints each variant's speed-up over plain and
// pixman's time over ours.
//
// pixman's peers composite premultiplied pixels, ours blend straight ones;
// the work per pixel is alike (two products per channel and a pack), so the
// times compare the implementations:
//   BlendOver32Msb       - OVER, a8r8g8b8 onto a8r8g8b8
//   BlendOverConst32Msb  - OVER, a8r8g8b8 through a solid mask
//   BlendConst32         - OVER, x8r8g8b8 through a solid mask
//   MaskFill32           - OVER, a solid colour through an a8 mask
// The alpha-in-byte-0 blends and MaskFillAlpha32 run beside plain only
// (pixman's formats with alpha there have no fast paths to compare with).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "imagery/row/imagery_row_units.h"
#include "imagery/row/pixel_variants.h"
#include "ratio_reporter.h"

namespace {

using namespace qel;

constexpr int kWidth = 1920;

struct TTierName {
  const char* Name;
  uint32_t Needs;
};
constexpr TTierName kPlain{"plain", 0}, kMmx{"mmx", cfMmx}, kSse2{"sse2", cfSse2}, kSsse3{"ssse3", cfSsse3},
    kSse41{"sse41", cfSse41}, kAvx2{"avx2", cfAvx | cfAvx2};

// Buffers every benchmark shares, filled once from a fixed seed.
struct TBuffers {
  std::vector<uint8_t> src, dst, mask, rows[5];
  TBuffers() : src(4 * kWidth + 64), dst(4 * kWidth + 64), mask(kWidth + 64) {
    std::mt19937 rng(7);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    for (auto& b : dst) b = static_cast<uint8_t>(rng());
    for (auto& b : mask) b = static_cast<uint8_t>(rng());
    for (auto& r : rows) {
      r.resize(kWidth);
      for (auto& b : r) b = static_cast<uint8_t>(rng());
    }
  }
};
TBuffers& Buf() {
  static TBuffers b;
  return b;
}

std::vector<std::pair<std::string, std::string>> g_pairs;  // (ours, reference) to print

// Registers one benchmark of `routine` in `tier` (when the processor runs
// it), compared with the routine's plain tier.
void Add(const std::string& routine, const TTierName& tier, std::function<void()> call, int64_t bytes) {
  if (!DetectedCpuFeatures().HasAll(tier.Needs)) return;
  const std::string name = routine + "/" + tier.Name;
  benchmark::RegisterBenchmark(name.c_str(), [call, bytes](benchmark::State& state) {
    for (auto _ : state) {
      call();
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
  });
  if (tier.Needs != 0) g_pairs.push_back({name, routine + "/plain"});
}

// A peer's benchmark of the same job, compared with each of our tiers.
void AddPeer(const std::string& routine, const std::string& peer, std::function<void()> call) {
  const std::string name = routine + "/" + peer;
  benchmark::RegisterBenchmark(name.c_str(), [call](benchmark::State& state) {
    for (auto _ : state) {
      call();
      benchmark::ClobberMemory();
    }
  });
  for (const auto* t : {&kPlain, &kMmx, &kSse2, &kSse41, &kAvx2})
    if (DetectedCpuFeatures().HasAll(t->Needs)) g_pairs.push_back({routine + "/" + t->Name, name});
}

// ---- pixman's images over the shared buffers
struct TPixman {
  pixman_image_t *src, *srcX, *dst, *mask, *solid, *solidMask;
  TPixman() {
    TBuffers& b = Buf();
    auto* s = reinterpret_cast<uint32_t*>(b.src.data());
    src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, 1, s, 4 * kWidth);
    srcX = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, 1, s, 4 * kWidth);
    dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, 1, reinterpret_cast<uint32_t*>(b.dst.data()), 4 * kWidth);
    mask = pixman_image_create_bits(PIXMAN_a8, kWidth, 1, reinterpret_cast<uint32_t*>(b.mask.data()),
                                    (kWidth + 3) / 4 * 4);
    const pixman_color_t colour{0x2020, 0x8080, 0xE0E0, 0xFFFF}, half{0, 0, 0, 0xC8C8};
    solid = pixman_image_create_solid_fill(&colour);
    solidMask = pixman_image_create_solid_fill(&half);
  }
  ~TPixman() {
    for (auto* i : {src, srcX, dst, mask, solid, solidMask}) pixman_image_unref(i);
  }
  void Over(pixman_image_t* s, pixman_image_t* m) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, dst, 0, 0, 0, 0, 0, 0, kWidth, 1);
  }
};

// Registers each tier of one routine; call(fn) runs one row with it.
template <class TFn, class TCall>
void AddTiers(const std::string& routine, std::initializer_list<std::pair<TTierName, TFn*>> tiers, int64_t bytes,
              TCall call) {
  for (const auto& [tier, fn] : tiers)
    Add(
        routine, tier, [fn = fn, call] { call(fn); }, bytes);
}

void RegisterAll(TPixman& px) {
  TBuffers& b = Buf();
  uint8_t *s = b.src.data(), *d = b.dst.data(), *m = b.mask.data();
  const int64_t px4 = 4 * kWidth;

  // Blends with pixman peers.
  AddTiers<TBlendFn>("BlendOver32Msb",
                     {{kPlain, BlendOver32Msb_C},
                      {kMmx, BlendOver32Msb_MMX},
                      {kSse2, BlendOver32Msb_SSE2},
                      {kSse41, BlendOver32Msb_SSE41},
                      {kAvx2, BlendOver32Msb_AVX2}},
                     px4, [=](TBlendFn* fn) { fn(s, d, kWidth); });
  AddPeer("BlendOver32Msb", "pixman", [&px] { px.Over(px.src, nullptr); });
  AddTiers<TBlendFn>("BlendOver32Lsb",
                     {{kPlain, BlendOver32Lsb_C},
                      {kMmx, BlendOver32Lsb_MMX},
                      {kSse2, BlendOver32Lsb_SSE2},
                      {kSse41, BlendOver32Lsb_SSE41},
                      {kAvx2, BlendOver32Lsb_AVX2}},
                     px4, [=](TBlendFn* fn) { fn(s, d, kWidth); });

  AddTiers<TBlendConstFn>("BlendOverConst32Msb",
                          {{kPlain, BlendOverConst32Msb_C},
                           {kMmx, BlendOverConst32Msb_MMX},
                           {kSse2, BlendOverConst32Msb_SSE2},
                           {kSse41, BlendOverConst32Msb_SSE41},
                           {kAvx2, BlendOverConst32Msb_AVX2}},
                          px4, [=](TBlendConstFn* fn) { fn(s, d, kWidth, 200); });
  AddPeer("BlendOverConst32Msb", "pixman", [&px] { px.Over(px.src, px.solidMask); });
  AddTiers<TBlendConstFn>("BlendOverConst32Lsb",
                          {{kPlain, BlendOverConst32Lsb_C},
                           {kMmx, BlendOverConst32Lsb_MMX},
                           {kSse2, BlendOverConst32Lsb_SSE2},
                           {kSse41, BlendOverConst32Lsb_SSE41},
                           {kAvx2, BlendOverConst32Lsb_AVX2}},
                          px4, [=](TBlendConstFn* fn) { fn(s, d, kWidth, 200); });

  AddTiers<TBlendConstFn>("BlendConst32",
                          {{kPlain, BlendConst32_C},
                           {kMmx, BlendConst32_MMX},
                           {kSse2, BlendConst32_SSE2},
                           {kSse41, BlendConst32_SSE41},
                           {kAvx2, BlendConst32_AVX2}},
                          px4, [=](TBlendConstFn* fn) { fn(s, d, kWidth, 200); });
  AddPeer("BlendConst32", "pixman", [&px] { px.Over(px.srcX, px.solidMask); });

  AddTiers<TMaskFillFn>("MaskFill32", {{kPlain, MaskFill32_C}, {kSse2, MaskFill32_SSE2}, {kSse41, MaskFill32_SSE41}},
                        px4, [=](TMaskFillFn* fn) { fn(255, 0x00E08020, 1, kWidth, px4, d, kWidth, m); });
  AddPeer("MaskFill32", "pixman", [&px] { px.Over(px.solid, px.mask); });
  AddTiers<TMaskFillFn>("MaskFillAlpha32",
                        {{kPlain, MaskFillAlpha32_C}, {kSse2, MaskFillAlpha32_SSE2}, {kSse41, MaskFillAlpha32_SSE41}},
                        px4, [=](TMaskFillFn* fn) { fn(255, 0x00E08020, 1, kWidth, px4, d, kWidth, m); });

  AddTiers<TBlendMaskFn>("BlendMask8",
                         {{kPlain, BlendMask8_C},
                          {kMmx, BlendMask8_MMX},
                          {kSse2, BlendMask8_SSE2},
                          {kSse41, BlendMask8_SSE41},
                          {kAvx2, BlendMask8_AVX2}},
                         kWidth, [=](TBlendMaskFn* fn) { fn(s, d, kWidth, m); });
  AddTiers<TBlendConstFn>("BlendConst8",
                          {{kPlain, BlendConst8_C},
                           {kMmx, BlendConst8_MMX},
                           {kSse2, BlendConst8_SSE2},
                           {kSse41, BlendConst8_SSE41},
                           {kAvx2, BlendConst8_AVX2}},
                          kWidth, [=](TBlendConstFn* fn) { fn(s, d, kWidth, 200); });
  AddTiers<TBlendMaskConstFn>("BlendMaskConst8",
                              {{kPlain, BlendMaskConst8_C},
                               {kMmx, BlendMaskConst8_MMX},
                               {kSse2, BlendMaskConst8_SSE2},
                               {kSse41, BlendMaskConst8_SSE41},
                               {kAvx2, BlendMaskConst8_AVX2}},
                              kWidth, [=](TBlendMaskConstFn* fn) { fn(s, d, kWidth, m, 200); });

  // The pixel routines.
  static std::vector<uint8_t> big(8 << 20), bigDst(8 << 20);  // a copy far larger than the caches
  AddTiers<TMoveFn>("Move/7680", {{kPlain, Move_C}, {kSse2, Move_SSE2}}, px4, [=](TMoveFn* fn) { fn(s, d, px4); });
  AddTiers<TMoveFn>("Move/8M", {{kPlain, Move_C}, {kSse2, Move_SSE2}}, 8 << 20,
                    [](TMoveFn* fn) { fn(big.data(), bigDst.data(), 8 << 20); });
  const std::initializer_list<std::pair<TTierName, TFillFn*>> words{
      {kPlain, FillWords_C}, {kMmx, FillWords_MMX}, {kSse2, FillWords_SSE2}};
  AddTiers<TFillFn>("FillWords", words, 2 * kWidth, [=](TFillFn* fn) { fn(d, kWidth, 0x12341234); });
  AddTiers<TFillFn>("FillTriples", {{kPlain, FillTriples_C}, {kMmx, FillTriples_MMX}, {kSse2, FillTriples_SSE2}},
                    3 * kWidth, [=](TFillFn* fn) { fn(d, kWidth, 0x123456); });
  AddTiers<TFillFn>("FillDWords", {{kPlain, FillDWords_C}, {kMmx, FillDWords_MMX}, {kSse2, FillDWords_SSE2}}, px4,
                    [=](TFillFn* fn) { fn(d, kWidth, 0x12345678); });
  AddTiers<TFillByteLaneFn>("FillByteLane",
                            {{kPlain, FillByteLane_C}, {kMmx, FillByteLane_MMX}, {kSse2, FillByteLane_SSE2}}, px4,
                            [=](TFillByteLaneFn* fn) { fn(d, kWidth, 3, 0x80); });
  const std::initializer_list<std::pair<TTierName, TSubSampleFn*>> subsample{
      {kPlain, SubSample_C}, {kMmx, SubSample_MMX}, {kSsse3, SubSample_SSSE3}, {kSse41, SubSample_SSE41}};
  AddTiers<TSubSampleFn>("SubSample/1x1", subsample, 4 * kWidth,
                         [=](TSubSampleFn* fn) { fn(s, d, kWidth, 2 * kWidth, 1, 1); });
  AddTiers<TSubSampleFn>("SubSample/2x2", subsample, px4,
                         [=](TSubSampleFn* fn) { fn(s, d, kWidth / 4, kWidth, 2, 2); });
  AddTiers<TSplitUVFn>("SplitUV",
                       {{kPlain, SplitUV_C}, {kMmx, SplitUV_MMX}, {kSse2, SplitUV_SSE2}, {kSsse3, SplitUV_SSSE3}},
                       2 * kWidth, [=](TSplitUVFn* fn) { fn(s, d, d + kWidth + 32, kWidth); });
  AddTiers<TMergeUVFn>("MergeUV", {{kPlain, MergeUV_C}, {kMmx, MergeUV_MMX}, {kSse2, MergeUV_SSE2}}, 2 * kWidth,
                       [=](TMergeUVFn* fn) { fn(d, s, s + kWidth, kWidth); });
  auto* r = b.rows;
  AddTiers<TDeinterlaceLineFn>("DeinterlaceLine",
                               {{kPlain, DeinterlaceLine_C},
                                {kMmx, DeinterlaceLine_MMX},
                                {kSse2, DeinterlaceLine_SSE2},
                                {kSse41, DeinterlaceLine_SSE41}},
                               kWidth, [=](TDeinterlaceLineFn* fn) {
                                 fn(r[0].data(), r[1].data(), r[2].data(), r[3].data(), r[4].data(), d, kWidth, 0, 255);
                               });
}

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::ImageryRowUnits());
  TPixman pixman;
  RegisterAll(pixman);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter("speed-up (reference time / ours, processor time)",
                                      qel::bench::TRatioReporter::Ratio::ReferenceOverOurs,
                                      qel::bench::TRatioReporter::Clock::Cpu);
  for (const auto& [ours, ref] : g_pairs) reporter.AddPair(ours, ref);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
