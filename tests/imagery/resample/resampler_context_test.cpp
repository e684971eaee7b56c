// The resampler context on real pictures: every format group against a
// double-precision rescale with the same kernel, the slicing, the blend
// modes, the tiers on whole pictures, and the pictures and rectangles it
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imagery/resample/resampler_context.h"
#include "imagery/resample/resamplers.h"
#include "imagery/row/bit_rows.h"
#include "rtl/exceptions.h"

namespace qel {
namespace {

// A picture that frees itself.
struct TPicture {
  TQelPictureBase p;
  TPicture(int32_t w, int32_t h, EPixelFormat f, bool alpha = false) { EXPECT_TRUE(p.alloc(w, h, f, alpha)); }
  ~TPicture() { p.free(); }
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;
};

// Sample c of pixel (x, y): planar planes by index, packed channels by byte
// (bytes of the pixel, or the 5-bit fields of 15-bit RGB), 16-bit samples
// as little-endian words.
struct TAccess {
  const TQelPictureBase& pic;
  int Plane;  // planar: the plane; packed: 0
  uint8_t* At(int32_t x, int32_t y) const {
    const TPixelFormatInformation& fi = pic.infos();
    if (fi.pixel_type == PT_PACKED) return pic.data[0] + int64_t{y} * pic.linesize[0] + int64_t{x} * fi.bpp / 8;
    return pic.data[Plane] + int64_t{y} * pic.linesize[Plane] + int64_t{x} * SampleBytes(fi);
  }
};

int32_t Get(const TQelPictureBase& pic, int plane, int c, int32_t x, int32_t y) {
  const uint8_t* p = TAccess{pic, plane}.At(x, y);
  if (pic.pixel_format == PFMT_RGB555LE) return ((p[0] | (p[1] << 8)) >> (10 - 5 * c)) & 31;
  if (pic.infos().pixel_type == PT_PACKED) return p[c];
  if (SampleBytes(pic.infos()) == 1) return p[0];
  return pic.infos().be ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
}

void Put(TQelPictureBase& pic, int plane, int c, int32_t x, int32_t y, int32_t v) {
  uint8_t* p = TAccess{pic, plane}.At(x, y);
  if (pic.pixel_format == PFMT_RGB555LE) {
    const int shift = 10 - 5 * c;
    const int w = ((p[0] | (p[1] << 8)) & ~(31 << shift)) | (v << shift);
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
  } else if (pic.infos().pixel_type == PT_PACKED || SampleBytes(pic.infos()) == 1) {
    p[c] = static_cast<uint8_t>(v);
  } else {
    const bool be = pic.infos().be;
    p[be ? 1 : 0] = static_cast<uint8_t>(v);
    p[be ? 0 : 1] = static_cast<uint8_t>(v >> 8);
  }
}

// The planes (planar) or channels (packed) of a format, each with its size.
struct TComponent {
  int Plane, Channel;
  int32_t W, H;
  int32_t Max;
};

std::vector<TComponent> Components(const TQelPictureBase& pic) {
  const TPixelFormatInformation& fi = pic.infos();
  const int32_t max = pic.pixel_format == PFMT_RGB555LE ? 31 : (1 << fi.cbits) - 1;
  std::vector<TComponent> out;
  if (fi.pixel_type == PT_PACKED) {
    const int channels = pic.pixel_format == PFMT_RGB555LE ? 3 : fi.bpp / 8;
    for (int c = 0; c < channels; ++c) out.push_back({0, c, pic.width, pic.height, max});
  } else {
    out.push_back({0, 0, pic.width, pic.height, max});
    for (int p = 1; p < 3; ++p)
      out.push_back({p, 0, pic.width >> fi.x_chroma_shift, pic.height >> fi.y_chroma_shift, max});
  }
  return out;
}

// Smooth content with some fine detail, different per component.
void Paint(TQelPictureBase& pic, int salt = 0) {
  for (const TComponent& c : Components(pic))
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const double v = 0.5 + 0.3 * std::sin(0.31 * x + c.Plane + c.Channel + salt) * std::cos(0.23 * y) +
                         0.1 * std::sin(0.9 * x + 0.7 * y);
        Put(pic, c.Plane, c.Channel, x, y, static_cast<int32_t>(std::lround(v * c.Max)));
      }
}

// The filters of a double-precision rescale of n samples to m: the kernel at
// the distances from each centre, stretched when shrinking, normalised, edge
// samples repeated.
std::vector<std::vector<std::pair<int, double>>> ReferenceFilters(int n, int m, const TQelKernelBase& k) {
  const double scale = double(m) / n, stretch = std::min(scale, 1.0), radius = k.GetWidth() / stretch;
  std::vector<std::vector<std::pair<int, double>>> f(m);
  for (int i = 0; i < m; ++i) {
    const double c = (i + 0.5) / scale - 0.5;
    double sum = 0;
    for (int j = static_cast<int>(std::floor(c - radius)); j <= static_cast<int>(std::ceil(c + radius)); ++j) {
      const double w = k.Filter(static_cast<float>((c - j) * stretch));
      f[i].push_back({std::clamp(j, 0, n - 1), w});
      sum += w;
    }
    for (auto& t : f[i]) t.second /= sum;
  }
  return f;
}

// PSNR of pic (the destination) against the reference rescale of src.
double Psnr(const TQelPictureBase& src, const TQelPictureBase& dst, const TQelKernelBase& k) {
  double se = 0;
  int64_t count = 0;
  const std::vector<TComponent> sc = Components(src), dc = Components(dst);
  for (size_t i = 0; i < sc.size(); ++i) {
    const auto fx = ReferenceFilters(sc[i].W, dc[i].W, k), fy = ReferenceFilters(sc[i].H, dc[i].H, k);
    for (int32_t y = 0; y < dc[i].H; ++y)
      for (int32_t x = 0; x < dc[i].W; ++x) {
        double v = 0;
        for (auto [sy, wy] : fy[y])
          for (auto [sx, wx] : fx[x]) v += wy * wx * Get(src, sc[i].Plane, sc[i].Channel, sx, sy);
        const double want = std::clamp(v, 0.0, double(sc[i].Max));
        const double d = (Get(dst, dc[i].Plane, dc[i].Channel, x, y) - want) / sc[i].Max;
        se += d * d;
        ++count;
      }
  }
  const double mse = se / count;
  return mse == 0 ? 99 : 10 * std::log10(1 / mse);
}

TEST(ResamplerContext, EveryFormatGroupMatchesADoublePrecisionRescale) {
  struct Case {
    EPixelFormat Format;
    double MinPsnr;
  };
  const Case cases[] = {
      // Measured: 51, 51, 63, 67, 58, 47, 47 and 29.6 dB. The 8-bit packed passes
      // truncate twice; 15-bit RGB keeps 5 bits after the vertical pass.
      {PFMT_YUVJ420P, 48},   {PFMT_YUVJ444P, 48}, {PFMT_YUV420P10LE, 58}, {PFMT_YUV420P16LE, 62},
      {PFMT_YUV420P9BE, 55}, {PFMT_BGRA32, 44},   {PFMT_RGB24, 44},       {PFMT_RGB555LE, 27},
  };
  TQelCubicKernel cubic;
  for (const Case& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.Format));
    TPicture src(68, 46, c.Format), dst(40, 62, c.Format);
    Paint(src.p);
    TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), cubic);
    ASSERT_TRUE(ctx.Scale(src.p, dst.p));
    const double psnr = Psnr(src.p, dst.p, cubic);
    EXPECT_GE(psnr, c.MinPsnr);
  }
}

// A fixed pool of n executors for one test.
std::shared_ptr<ITaskPool> ContextPool(int n) {
  auto pool = std::make_shared<TTaskPool>(n);
  pool->DoInit();
  return pool;
}

bool SamePixels(const TQelPictureBase& a, const TQelPictureBase& b, int max_diff = 0) {
  for (const TComponent& c : Components(a))
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x)
        if (std::abs(Get(a, c.Plane, c.Channel, x, y) - Get(b, c.Plane, c.Channel, x, y)) > max_diff) return false;
  return true;
}

TEST(ResamplerContext, SlicesAreAtLeast120RowsAndFollowTheChromaRows) {
  struct Case {
    const char* What;
    EPixelFormat Format;
    int32_t Height, Threads;
    std::vector<std::pair<int32_t, int32_t>> Slices;  // start, count
  };
  const Case cases[] = {
      {"479 rows, 4 threads, no vertical subsampling", PFMT_BGRA32, 479, 4, {{0, 239}, {239, 240}}},
      {"479 rows, 4 threads, 4:2:0", PFMT_YUV420P, 479, 4, {{0, 240}, {240, 239}}},
      {"100 rows, 16 threads", PFMT_YUV420P, 100, 16, {{0, 100}}},
      {"1080 rows, 8 threads",
       PFMT_RGB24,
       1080,
       8,
       {{0, 135}, {135, 135}, {270, 135}, {405, 135}, {540, 135}, {675, 135}, {810, 135}, {945, 135}}},
  };
  TQelLinearKernel linear;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TPicture src(32, 64, c.Format), dst(16, c.Height, c.Format);
    TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), linear);
    ctx.SetTaskPool(ContextPool(c.Threads));
    std::vector<std::pair<int32_t, int32_t>> seen(c.Slices.size());
    ASSERT_TRUE(ctx.Scale(src.p, dst.p, [&](int32_t id, int32_t count, int32_t start, int32_t lines) {
      EXPECT_EQ(count, static_cast<int32_t>(c.Slices.size()));
      seen[id] = {start, lines};
    }));
    EXPECT_EQ(seen, c.Slices);
    ASSERT_EQ(ctx.SliceCount(), static_cast<int32_t>(c.Slices.size()));
    // Chroma rows follow the luma rows; the last slice takes the last one of
    // an odd height too.
    const int shift = c.Format == PFMT_YUV420P ? 1 : 0;
    int32_t chroma = 0;
    for (const TBufferContext& b : ctx.Buffers()) {
      EXPECT_EQ(b.ss_start_line, b.start_line >> shift);
      if (&b != &ctx.Buffers().back()) {
        EXPECT_EQ(b.ss_line_count, b.line_count >> shift);
      }
      chroma += b.ss_line_count;
    }
    EXPECT_EQ(chroma, (c.Height + shift) >> shift);
  }
}

// Eight executors take the bands of eight slices; a slice is reported once
// its last band is written, so its rows are already those of one thread
// (the scaler converts them right then). 999 rows: the last band holds the
// chroma row of the odd height. Alpha over: each band's chroma rows are
// weighed by the alpha rows that band rescaled.
TEST(ResamplerContextThreads, OneAndEightExecutorsGiveTheSamePicture) {
  TQelCubicKernel cubic;
  for (const std::pair<EPixelFormat, bool>& c :
       {std::pair{PFMT_YUV420P, false}, {PFMT_BGRA32, false}, {PFMT_YUV420P, true}}) {
    const EPixelFormat f = c.first;
    const bool over = c.second;
    SCOPED_TRACE(std::string(PixelFormatName(f)) + (over ? " alpha over" : ""));
    TPicture src(72, 1100, f, over), one(50, 999, f), eight(50, 999, f);
    Paint(src.p);
    if (over) {
      for (int32_t y = 0; y < 1100; ++y)
        for (int32_t x = 0; x < 72; ++x) src.p.plane_ptr(3, x, y)[0] = static_cast<uint8_t>(x * 37 + y * 11);
      src.p.blend_mode = BM_ALPHAOVER;
      src.p.main_alpha = 200;
    }
    TResampler_Context a(src.p.Rect(), one.p.Rect(), cubic), b(src.p.Rect(), eight.p.Rect(), cubic);
    a.SetTaskPool(ContextPool(1));
    b.SetTaskPool(ContextPool(8));
    // The destination as it was before each turn (the blends read it),
    // the chroma row of the odd height included.
    const int32_t last = (999 + 1) / 2 - 1;
    auto reset = [&](TQelPictureBase& p) {
      Paint(p, 5);
      for (int plane = 1; f == PFMT_YUV420P && plane < 3; ++plane)
        std::memset(p.data[plane] + int64_t{last} * p.linesize[plane], 77, 25);
    };
    reset(one.p);
    ASSERT_TRUE(a.Scale(src.p, one.p));
    for (int turn = 0; turn < 2; ++turn) {
      reset(eight.p);
      std::vector<int> reported(8, 0), whole(8, 0);
      ASSERT_TRUE(b.Scale(src.p, eight.p, [&](int32_t id, int32_t, int32_t start, int32_t lines) {
        ++reported[id];
        bool same = true;
        for (int32_t y = start; y < start + lines; ++y)
          same = same && std::memcmp(one.p.data[0] + int64_t{y} * one.p.linesize[0],
                                     eight.p.data[0] + int64_t{y} * eight.p.linesize[0],
                                     static_cast<size_t>(one.p.plane_row_bytes(0))) == 0;
        whole[id] = same;
      }));
      EXPECT_EQ(reported, std::vector<int>(8, 1));
      EXPECT_EQ(whole, std::vector<int>(8, 1));
      EXPECT_TRUE(SamePixels(one.p, eight.p));
      if (f == PFMT_YUV420P) {
        for (int p = 1; p < 3; ++p)
          EXPECT_EQ(0, std::memcmp(one.p.data[p] + int64_t{last} * one.p.linesize[p],
                                   eight.p.data[p] + int64_t{last} * eight.p.linesize[p], 25));
      }
    }
    EXPECT_EQ(b.SliceCount(), 8);
  }
}

// The same pictures with the plain loops and with the processor's: the
// exact tiers give the same pixels; the Planar8 vertical pass of SSE4.1
// rounds where the plain one truncates, one level in the intermediate line,
// which the horizontal lobes (weights of both signs) can make two. A cubic
// sharpened far beyond any usual setting has weights and sums that 16-bit
// lanes cannot hold: those pictures too must be the plain ones.
TEST(ResamplerContext, TiersGiveThePlainPicturesWhereTheyAreExact) {
  TQelLanczosKernel lanczos;
  TQelCubicKernel sharp;
  sharp.SetCoeff(-30);
  struct Case {
    EPixelFormat Format;
    uint32_t Features;
    int MaxDiff;
    TQelKernelBase* Kernel;
  };
  const uint32_t all = DetectedCpuFeatures().Flags, sse2 = all & (cfMmx | cfSse | cfSse2);
  const Case cases[] = {
      {PFMT_BGRA32, all, 0, &lanczos},      {PFMT_RGB24, all, 0, &lanczos},     {PFMT_RGB555LE, all, 0, &lanczos},
      {PFMT_YUV420P10LE, all, 0, &lanczos}, {PFMT_YUVJ420P, sse2, 0, &lanczos}, {PFMT_YUVJ420P, all, 2, &lanczos},
      {PFMT_BGRA32, all, 0, &sharp},        {PFMT_RGB24, all, 0, &sharp},       {PFMT_YUVJ444P, sse2, 0, &sharp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << PixelFormatName(c.Format) << " " << CpuFeatureText(c.Features) << " "
                                      << c.Kernel->GetName());
    TPicture src(90, 70, c.Format), plain(61, 97, c.Format), tier(61, 97, c.Format);
    Paint(src.p);
    const TLineLoopTable before = SetLineLoops(SelectLineLoops({}));
    TResampler_Context a(src.p.Rect(), plain.p.Rect(), *c.Kernel);
    ASSERT_TRUE(a.Scale(src.p, plain.p));
    SetLineLoops(SelectLineLoops(TCpuFeatureSet{c.Features}));
    TResampler_Context b(src.p.Rect(), tier.p.Rect(), *c.Kernel);
    ASSERT_TRUE(b.Scale(src.p, tier.p));
    SetLineLoops(before);
    EXPECT_TRUE(SamePixels(plain.p, tier.p, c.MaxDiff));
  }
}

// The Planar8 tiers that read taps as runs of neighbouring samples, and the
// 32-column vertical pass, change no pixel: SSE2 gives the plain pictures and
// AVX2 those of the SSE4.1 selection (whose vertical pass it stands in for,
// rounding as it does), over reductions whose runs are 8, 16, 32 and 80
// samples long, an enlargement, and one row with alpha.
TEST(ResamplerContext, TierSelectionsWithRunsGiveTheSamePictures) {
  TQelLanczosKernel lanczos;
  struct Case {
    EPixelFormat Format;
    int32_t SrcW, SrcH, DstW, DstH;
    bool Alpha;
  };
  const Case cases[] = {
      {PFMT_YUV420P, 90, 70, 61, 47, false},  {PFMT_YUV420P, 90, 70, 41, 33, false},
      {PFMT_YUVJ444P, 90, 70, 20, 16, false}, {PFMT_YUVJ444P, 190, 12, 7, 5, false},
      {PFMT_YUV420P, 61, 47, 90, 70, false},  {PFMT_YUV420P, 93, 2, 62, 1, true},
  };
  constexpr uint32_t kSse2 = cfMmx | cfSse | cfSse2;
  const uint32_t all = DetectedCpuFeatures().Flags, sse41 = all & ~(cfAvx | cfAvx2);
  const std::pair<uint32_t, uint32_t> pairs[] = {{0, kSse2}, {sse41, all}};
  for (const Case& c : cases) {
    for (auto [a, b] : pairs) {
      if (!DetectedCpuFeatures().HasAll(b)) continue;
      SCOPED_TRACE(::testing::Message() << PixelFormatName(c.Format) << " " << c.SrcW << "x" << c.SrcH << " -> "
                                        << c.DstW << "x" << c.DstH << ": " << CpuFeatureText(a) << " / "
                                        << CpuFeatureText(b));
      TPicture src(c.SrcW, c.SrcH, c.Format, c.Alpha), one(c.DstW, c.DstH, c.Format, c.Alpha),
          two(c.DstW, c.DstH, c.Format, c.Alpha);
      Paint(src.p);
      const TLineLoopTable before = SetLineLoops(SelectLineLoops(TCpuFeatureSet{a}));
      TResampler_Context ca(src.p.Rect(), one.p.Rect(), lanczos);
      ASSERT_TRUE(ca.Scale(src.p, one.p));
      SetLineLoops(SelectLineLoops(TCpuFeatureSet{b}));
      TResampler_Context cb(src.p.Rect(), two.p.Rect(), lanczos);
      ASSERT_TRUE(cb.Scale(src.p, two.p));
      SetLineLoops(before);
      EXPECT_FALSE(cb.RunsWy().Empty());
      EXPECT_FALSE(cb.RunsWu().Empty());
      EXPECT_TRUE(SamePixels(one.p, two.p));
    }
  }
}

// A cubic sharpened hundreds of times past its usual setting (and a
// Hermite of tension -2000), on black and white bands enlarged in height:
// every 8-bit group either gives the double precision rescale, clamped
// (lobes far past white stay white, never wrap to black), or, where the
// sums would leave the 16-bit intermediate samples, refuses the banks and
// leaves the destination alone.
TEST(ResamplerContext, SharpenedKernelsNeverWrapEightBitSamples) {
  int scaled = 0, refused = 0;
  TQelHermiteKernel hermite;
  hermite.SetTension(-2000);
  for (const float coeff : {0.0f, -30.0f, -120.0f, -300.0f, -600.0f, -1000.0f})
    for (const EPixelFormat f : {PFMT_YUVJ444P, PFMT_BGRA32, PFMT_RGB24}) {
      TQelCubicKernel cubic;
      cubic.SetCoeff(coeff);
      TQelKernelBase& sharp = coeff != 0 ? static_cast<TQelKernelBase&>(cubic) : hermite;
      SCOPED_TRACE(::testing::Message() << PixelFormatName(f) << " " << sharp.GetName() << " " << coeff);
      TPicture src(8, 12, f), dst(8, 31, f);
      for (const TComponent& c : Components(src.p))
        for (int32_t y = 0; y < c.H; ++y)
          for (int32_t x = 0; x < c.W; ++x) Put(src.p, c.Plane, c.Channel, x, y, (y / 3) % 2 ? 255 : 0);
      std::memset(dst.p.data[0], 0xA5, static_cast<size_t>(dst.p.buffer_size));
      TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), sharp);
      if (!ctx.Scale(src.p, dst.p)) {
        for (int32_t i = 0; i < dst.p.buffer_size; ++i) ASSERT_EQ(dst.p.data[0][i], 0xA5);
        ++refused;
        continue;
      }
      ++scaled;
      const auto fy = ReferenceFilters(12, 31, sharp);
      for (int32_t y = 0; y < 31; ++y) {
        double v = 0;
        for (auto [sy, wy] : fy[y]) v += wy * ((sy / 3) % 2 ? 255 : 0);
        // Weights rounded to 1/64 each move the sum by up to 2 levels a tap.
        for (const TComponent& c : Components(dst.p))
          for (int32_t x = 0; x < c.W; ++x)
            ASSERT_NEAR(Get(dst.p, c.Plane, c.Channel, x, y), std::clamp(v, 0.0, 255.0), 12) << x << "," << y;
      }
    }
  EXPECT_GT(scaled, 0);
  EXPECT_GT(refused, 0);
}

TEST(ResamplerContext, UnscaledRectanglesAreCopiedWithoutAKernel) {
  TPicture src(100, 100, PFMT_YUV420P), dst(120, 110, PFMT_YUV420P);
  Paint(src.p);
  TResampler_Context ctx(TRect{0, 0, 100, 100}, TRect{20, 10, 120, 110});
  EXPECT_TRUE(ctx.NoScaling());
  EXPECT_FALSE(ctx.OwnsKernel());
  ASSERT_TRUE(ctx.Scale(src.p, dst.p));
  for (int32_t y = 0; y < 100; y += 7)
    for (int32_t x = 0; x < 100; x += 3) ASSERT_EQ(Get(dst.p, 0, 0, x + 20, y + 10), Get(src.p, 0, 0, x, y));
  EXPECT_EQ(Get(dst.p, 1, 0, 10 + 17, 5 + 9), Get(src.p, 1, 0, 17, 9));
}

// Odd sizes end in a chroma row and column (or a packed pixel group) that
// cover fewer luma samples; the picture holds them and they are made like the
// others: copied, scaled, and blended with weights from the alpha samples
// they do cover.
TEST(ResamplerContext, OddSizesMakeTheLastChromaRowAndColumn) {
  struct Case {
    const char* What;
    EPixelFormat Format;
    int32_t SrcW, SrcH, DstW, DstH;
    EBlendingMode Mode;
  };
  const Case cases[] = {
      {"4:2:0 copied", PFMT_YUV420P, 63, 47, 63, 47, BM_ALPHAIGNORE},
      {"4:2:0 copied with alpha over", PFMT_YUV420P, 63, 47, 63, 47, BM_ALPHAOVER},
      {"4:2:0 scaled", PFMT_YUV420P, 64, 48, 41, 33, BM_ALPHAIGNORE},
      {"4:2:0 scaled with alpha over", PFMT_YUV420P, 64, 48, 41, 33, BM_ALPHAOVER},
      {"4:1:0 scaled with alpha over", PFMT_YUV410P, 64, 48, 42, 35, BM_ALPHAOVER},
      {"YUYV copied", PFMT_YUYV422, 63, 5, 63, 5, BM_ALPHAIGNORE},
      {"YUYV scaled", PFMT_YUYV422, 64, 6, 41, 5, BM_ALPHAIGNORE},
  };
  TQelBoxKernel box;
  const uint8_t value[] = {80, 100, 150, 255};  // Y, U, V, alpha: opaque everywhere
  const uint8_t yuyv[] = {80, 100, 80, 150};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const bool alpha = c.Mode == BM_ALPHAOVER;
    TPicture src(c.SrcW, c.SrcH, c.Format, alpha), dst(c.DstW, c.DstH, c.Format);
    const TPixelFormatInformation& fi = src.p.infos();
    const bool packed = fi.pixel_type == PT_PACKED;
    const int xs = fi.x_chroma_shift, ys = fi.y_chroma_shift;
    // Every sample the picture holds, the last chroma ones of odd sizes too.
    auto rows = [&](const TQelPictureBase& p, int plane) {
      return plane == 0 || plane == 3 ? p.height : (p.height + (1 << ys) - 1) >> ys;
    };
    auto bytes = [&](const TQelPictureBase& p, int plane) {
      const int32_t groups = (p.width + (1 << xs) - 1) >> xs;
      return packed ? groups * 4 : plane == 0 || plane == 3 ? p.width : groups;
    };
    auto want = [&](int plane, int32_t x) { return packed ? yuyv[x % 4] : value[plane]; };
    for (int plane : {0, 1, 2, 3})
      for (int32_t y = 0; src.p.data[plane] != nullptr && y < rows(src.p, plane); ++y)
        for (int32_t x = 0; x < bytes(src.p, plane); ++x)
          src.p.data[plane][int64_t{y} * src.p.linesize[plane] + x] = want(plane, x);
    for (int plane : {0, 1, 2})
      if (dst.p.data[plane] != nullptr)
        std::memset(dst.p.data[plane], 0, static_cast<size_t>(dst.p.linesize[plane]) * rows(dst.p, plane));
    src.p.blend_mode = c.Mode;
    src.p.main_alpha = 255;
    TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), box);
    ASSERT_TRUE(ctx.Scale(src.p, dst.p));
    for (int plane : packed ? std::vector<int>{0} : std::vector<int>{1, 2})
      for (int32_t y = 0; y < rows(dst.p, plane); ++y)
        for (int32_t x = 0; x < bytes(dst.p, plane); ++x)
          ASSERT_EQ(dst.p.data[plane][int64_t{y} * dst.p.linesize[plane] + x], want(plane, x))
              << "plane " << plane << " at " << x << "," << y;
  }
}

TEST(ResamplerContext, OneDirectionOfScalingKeepsTheOtherOneToOne) {
  TQelLinearKernel linear;
  TPicture src(100, 100, PFMT_YUV444P), dst(200, 100, PFMT_YUV444P);
  TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), linear);
  EXPECT_EQ(ctx.ScaleX(), 2);
  EXPECT_EQ(ctx.ScaleY(), 1);
  ASSERT_TRUE(ctx.Scale(src.p, dst.p));
  const TFilterBank& h = ctx.BankHy();
  for (int32_t r = 0; r < 100; ++r) {
    ASSERT_EQ(h.filters[r].max_tap, 1) << r;
    ASSERT_EQ(h.Weight(r, 0, 0), 64) << r;
    ASSERT_EQ(h.Position(r, 0, 0), r * src.p.linesize[0]) << r;
  }
  EXPECT_NE(ctx.BankWy().filters, nullptr);
}

TEST(ResamplerContext, ChromaPlanesShareAHeightBankOnlyWithEqualLineSizes) {
  TQelLinearKernel linear;
  TPicture src(64, 64, PFMT_YUV420P), dst(32, 48, PFMT_YUV420P);
  {
    TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), linear);
    ASSERT_TRUE(ctx.Scale(src.p, dst.p));
    EXPECT_EQ(ctx.BankHv().filters, ctx.BankHu().filters);
  }
  TQelPictureBase wide = src.p;  // the same planes, V rows spread wider
  TPicture v(64, 64, PFMT_YUV444P);
  wide.data[2] = v.p.data[0];
  wide.linesize[2] = v.p.linesize[0];
  wide.own_buffer = false;  // a view: its V plane lies in another picture's block
  TResampler_Context ctx(wide.Rect(), dst.p.Rect(), linear);
  ASSERT_TRUE(ctx.Scale(wide, dst.p));
  EXPECT_NE(ctx.BankHv().filters, ctx.BankHu().filters);
  EXPECT_EQ(ctx.BankHv().Position(3, 0, 0) % wide.linesize[2], 0);
}

TEST(ResamplerContext, ClippingMovesTheOtherRectangleByTheScale) {
  // Source 0 ... 100 onto 0 ... 200 (scale 2), source clipped to 50 ... 100:
  // the destination's left edge moves by Trunc(50 x 2).
  TResampler_Context ctx(TRect{0, 0, 100, 100}, TRect{50, 0, 100, 100}, TRect{0, 0, 200, 200}, TRect{0, 0, 1000, 1000});
  EXPECT_EQ(ctx.DestRect(), (TRect{100, 0, 200, 200}));
  EXPECT_EQ(ctx.SourceRect(), (TRect{50, 0, 100, 100}));
  EXPECT_EQ(ctx.ScaleX(), 2);
  // The destination clip moves the source back the other way.
  TResampler_Context back(TRect{0, 0, 100, 100}, TRect{0, 0, 100, 100}, TRect{0, 0, 200, 200}, TRect{0, 0, 150, 200});
  EXPECT_EQ(back.SourceRect(), (TRect{0, 0, 75, 100}));
  // Edges 4e9 apart are measured and moved in 64 bits: the last 10 of 4e9
  // source columns land on the last destination column, without a wrap.
  TResampler_Context far(TRect{-2000000000, 0, 2000000000, 10}, TRect{1999999990, 0, 2000000000, 10},
                         TRect{0, 0, 10, 10}, TRect{0, 0, 10, 10});
  EXPECT_FALSE(far.Empty());
  EXPECT_EQ(far.DestRect(), (TRect{9, 0, 10, 10}));
  TResampler_Context none(TRect{0, 0, 0, 10}, TRect{0, 0, 10, 10}, TRect{0, 0, 10, 10}, TRect{0, 0, 10, 10});
  EXPECT_TRUE(none.Empty());
  EXPECT_TRUE(TResampler_Context::RectSizesDiffer({0, 0, 10, 10}, {5, 5, 15, 16}));
  EXPECT_FALSE(TResampler_Context::RectSizesDiffer({0, 0, 10, 10}, {5, 5, 15, 15}));
}

// Rectangles of pixels smaller than a byte start and end inside bytes: only
// the destination pixels inside its rectangle change, each from its own
// source pixel, whatever the two bit phases.
TEST(ResamplerContext, SubBytePixelsAreCopiedWithinTheRectangles) {
  struct Case {
    int32_t SrcLeft, DstLeft, Width;
    EBlendingMode Mode;
  };
  const Case cases[] = {
      {0, 0, 8, BM_ALPHAIGNORE},  {0, 0, 5, BM_ALPHAIGNORE},  {3, 3, 10, BM_ALPHAIGNORE},
      {3, 5, 10, BM_ALPHAIGNORE}, {6, 1, 13, BM_ALPHAIGNORE}, {2, 7, 1, BM_ALPHAIGNORE},
      {1, 0, 30, BM_ALPHAMASTER}, {5, 2, 19, BM_ALPHAOVER},   {1, 1, 1, BM_ALPHAIGNORE},
  };
  std::mt19937 rng(11);
  for (EPixelFormat f : {PFMT_MONOBLACK, PFMT_RGB4}) {
    const int bpp = PixelFormatInfo(f).bpp;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(PixelFormatName(f)) + " " + std::to_string(c.SrcLeft) + " -> " +
                   std::to_string(c.DstLeft) + " width " + std::to_string(c.Width));
      TPicture src(40, 5, f), dst(40, 5, f);
      for (int32_t i = 0; i < src.p.buffer_size; ++i) src.p.data[0][i] = static_cast<uint8_t>(rng());
      // Each destination pixel starts as the inverse of the source pixel
      // the rectangles pair it with, so that a pixel copied where it should
      // not be, or left where it should be copied, shows.
      const int64_t held = int64_t{dst.p.linesize[0]} * 8 / bpp;
      const int64_t shift = c.SrcLeft - c.DstLeft;
      for (int32_t y = 0; y < 5; ++y)
        for (int64_t x = 0; x < held; ++x) {
          const int64_t sx = std::clamp<int64_t>(x + shift, 0, held - 1);
          SetBitPixel(dst.p.data[0] + y * dst.p.linesize[0], x, bpp,
                      ~BitPixel(src.p.data[0] + std::max(y - 1, 0) * src.p.linesize[0], sx, bpp));
        }
      std::vector<uint8_t> before(dst.p.data[0], dst.p.data[0] + dst.p.buffer_size);
      src.p.blend_mode = c.Mode;
      src.p.main_alpha = 128;  // no blend for these pixels: copied
      TResampler_Context ctx(TRect{c.SrcLeft, 1, c.SrcLeft + c.Width, 3}, TRect{c.DstLeft, 2, c.DstLeft + c.Width, 4});
      ASSERT_TRUE(ctx.Scale(src.p, dst.p));
      // Every pixel the rows hold, the padding of the last bytes included.
      for (int32_t y = 0; y < 5; ++y)
        for (int64_t x = 0; x < held; ++x) {
          const bool inside = y >= 2 && y < 4 && x >= c.DstLeft && x < c.DstLeft + c.Width;
          const int32_t want =
              inside ? BitPixel(src.p.data[0] + (y - 1) * src.p.linesize[0], x - c.DstLeft + c.SrcLeft, bpp)
                     : BitPixel(before.data() + y * dst.p.linesize[0], x, bpp);
          ASSERT_EQ(BitPixel(dst.p.data[0] + y * dst.p.linesize[0], x, bpp), want) << "at " << x << "," << y;
        }
    }
  }
}

// Pictures that do not fit the context leave the destination as it was.
TEST(ResamplerContext, PicturesThatDoNotFitAreRefusedUntouched) {
  TQelLinearKernel linear;
  TPicture src(64, 48, PFMT_BGRA32), dst(32, 24, PFMT_BGRA32), other(32, 24, PFMT_RGB24);
  Paint(src.p);
  std::memset(dst.p.data[0], 7, static_cast<size_t>(dst.p.linesize[0]) * 24);
  auto untouched = [&] {
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 32; ++x)
        if (Get(dst.p, 0, 0, x, y) != 7) return false;
    return true;
  };
  EXPECT_FALSE(TResampler_Context(TRect{0, 0, 65, 48}, dst.p.Rect(), linear).Scale(src.p, dst.p));
  EXPECT_FALSE(TResampler_Context(src.p.Rect(), TRect{-1, 0, 31, 24}, linear).Scale(src.p, dst.p));
  EXPECT_FALSE(TResampler_Context(src.p.Rect(), other.p.Rect(), linear).Scale(src.p, other.p));
  EXPECT_TRUE(untouched());

  TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), linear);
  ASSERT_TRUE(ctx.Scale(src.p, dst.p));
  TPicture wider(64, 48, PFMT_BGRA32);
  wider.p.linesize[0] /= 2;  // row offsets unlike those the banks hold
  wider.p.height = 24;
  std::memset(dst.p.data[0], 7, static_cast<size_t>(dst.p.linesize[0]) * 24);
  TResampler_Context again(TRect{0, 0, 64, 24}, dst.p.Rect(), linear);
  ASSERT_TRUE(again.Scale(src.p, dst.p));
  std::memset(dst.p.data[0], 7, static_cast<size_t>(dst.p.linesize[0]) * 24);
  EXPECT_FALSE(again.Scale(wider.p, dst.p));
  EXPECT_TRUE(untouched());
}

TEST(ResamplerContext, FormatsOutsideTheGroupsAreNotImplemented) {
  TQelLinearKernel linear;
  for (EPixelFormat f : {PFMT_NV12, PFMT_RGB565LE}) {
    TPicture src(32, 32, f), dst(16, 16, f);
    TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), linear);
    try {
      ctx.Scale(src.p, dst.p);
      ADD_FAILURE() << "no assertion for " << PixelFormatName(f);
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.ShortText(), std::string("rescale of ") + PixelFormatName(f) + " not implemented");
    }
    EXPECT_FALSE(ctx.Initialized());
  }
}

// ---- blend modes --------------------------------------------------------------

struct TBlendCase {
  const char* What;
  EPixelFormat Format;
  EBlendingMode Mode;
  uint8_t MainAlpha;
  bool Scaled;
  // The expected destination from the source and the old destination at
  // each sample (alpha: the source pixel's alpha where it has one).
  std::function<int32_t(int32_t src, int32_t old, int32_t alpha)> Want;
  int MaxDiff;
};

int32_t Mix(int32_t s, int32_t d, int32_t a) { return (s * a + d * (255 - a) + 127) / 255; }

TEST(ResamplerContext, BlendModesByFormatAndScaling) {
  const auto keep = [](int32_t, int32_t old, int32_t) { return old; };
  const auto source = [](int32_t s, int32_t, int32_t) { return s; };
  const auto half = [](int32_t s, int32_t d, int32_t) { return Mix(s, d, 128); };
  const auto over = [](int32_t s, int32_t d, int32_t a) { return Mix(s, d, a); };
  const TBlendCase cases[] = {
      {"planar alpha over, master 0, unscaled", PFMT_YUV420P, BM_ALPHAOVER, 0, false, keep, 0},
      {"planar master 255, unscaled: a copy", PFMT_YUV420P, BM_ALPHAMASTER, 255, false, source, 0},
      {"planar master 128, unscaled", PFMT_YUV444P, BM_ALPHAMASTER, 128, false, half, 1},
      {"planar xor, unscaled: a copy", PFMT_YUV420P, BM_ALPHAXOR, 255, false, source, 0},
      {"planar xor, scaled: untouched", PFMT_YUV420P, BM_ALPHAXOR, 255, true, keep, 0},
      {"BGRA alpha over, unscaled", PFMT_BGRA32, BM_ALPHAOVER, 255, false, over, 1},
      {"ARGB alpha over, unscaled: the first byte is alpha", PFMT_ARGB32, BM_ALPHAOVER, 255, false, over, 1},
      {"BGRA master 0, scaled: untouched", PFMT_BGRA32, BM_ALPHAMASTER, 0, true, keep, 0},
      {"BGRA master 0, unscaled: untouched", PFMT_BGRA32, BM_ALPHAMASTER, 0, false, keep, 0},
      {"BGRA alpha over, master 0, scaled: untouched", PFMT_BGRA32, BM_ALPHAOVER, 0, true, keep, 0},
      {"RGB24 alpha over, master 0, scaled: untouched", PFMT_RGB24, BM_ALPHAOVER, 0, true, keep, 0},
      {"RGB555 master 0, unscaled: untouched", PFMT_RGB555LE, BM_ALPHAMASTER, 0, false, keep, 0},
      {"BGRA xor, scaled: untouched", PFMT_BGRA32, BM_ALPHAXOR, 255, true, keep, 0},
      {"BGRA xor, unscaled: untouched", PFMT_BGRA32, BM_ALPHAXOR, 255, false, keep, 0},
      {"RGB24 master 128, unscaled, bytewise", PFMT_RGB24, BM_ALPHAMASTER, 128, false, half, 1},
      {"RGB24 alpha over is master opacity, unscaled", PFMT_RGB24, BM_ALPHAOVER, 128, false, half, 1},
      {"RGB24 master 128, scaled", PFMT_RGB24, BM_ALPHAMASTER, 128, true, half, 1},
      {"YUYV master 128, unscaled, bytewise", PFMT_YUYV422, BM_ALPHAMASTER, 128, false, half, 1},
      {"YUYV scaled in two-pixel units", PFMT_YUYV422, BM_ALPHAIGNORE, 255, true, source, 0},
      {"YUV 4:2:0 master 128, scaled", PFMT_YUVJ420P, BM_ALPHAMASTER, 128, true, half, 1},
      {"RGB555 master 128, unscaled, by fields", PFMT_RGB555LE, BM_ALPHAMASTER, 128, false, half, 1},
      {"RGB555 master 128, scaled, by fields", PFMT_RGB555LE, BM_ALPHAMASTER, 128, true, half, 1},
  };
  TQelBoxKernel box;  // halving with a box keeps flat areas flat
  for (const TBlendCase& c : cases) {
    SCOPED_TRACE(c.What);
    const int32_t sw = c.Scaled ? 64 : 32, sh = c.Scaled ? 48 : 24;
    TPicture src(sw, sh, c.Format), dst(32 + 8, 24, c.Format);
    // Flat source areas (so that scaling keeps them), alpha varying by
    // column block where the format has it.
    const TPixelFormatInformation& fi = src.p.infos();
    for (const TComponent& comp : Components(src.p))
      for (int32_t y = 0; y < comp.H; ++y)
        for (int32_t x = 0; x < comp.W; ++x) {
          const bool alpha = fi.pixel_type == PT_PACKED && fi.bpp == 32 && comp.Channel * 8 == fi.cpos[3];
          const int32_t block = x * 4 / comp.W;  // 4 column blocks
          Put(src.p, comp.Plane, comp.Channel, x, y, alpha ? block * 85 : comp.Max * (1 + comp.Channel) / 5);
        }
    for (const TComponent& comp : Components(dst.p))
      for (int32_t y = 0; y < comp.H; ++y)
        for (int32_t x = 0; x < comp.W; ++x) Put(dst.p, comp.Plane, comp.Channel, x, y, comp.Max * 4 / 5);
    src.p.blend_mode = c.Mode;
    src.p.main_alpha = c.MainAlpha;
    TResampler_Context ctx(src.p.Rect(), TRect{0, 0, 32, 24}, box);
    ASSERT_TRUE(ctx.Scale(src.p, dst.p));
    const std::vector<TComponent> sc = Components(src.p), dc = Components(dst.p);
    for (size_t i = 0; i < dc.size(); ++i) {
      const int32_t old = dc[i].Max * 4 / 5;
      const int32_t wide = dc[i].W * 32 / 40;  // the rectangle's share of the row
      for (int32_t y = 0; y < dc[i].H; ++y)
        for (int32_t x = 0; x < dc[i].W; ++x) {
          const int32_t got = Get(dst.p, dc[i].Plane, dc[i].Channel, x, y);
          if (x >= wide) {
            ASSERT_EQ(got, old) << "beyond the rectangle, component " << i << " at " << x << "," << y;
            continue;
          }
          const int32_t sx = x * sc[i].W / wide, sy = y * sc[i].H / dc[i].H;
          const int32_t s = Get(src.p, sc[i].Plane, sc[i].Channel, sx, sy);
          int32_t a = 255;
          if (fi.pixel_type == PT_PACKED && fi.bpp == 32) a = Get(src.p, 0, fi.cpos[3] / 8, sx, sy);
          const int32_t want = c.Want(s, old, a);
          ASSERT_NEAR(got, want, c.MaxDiff + (c.Format == PFMT_RGB555LE ? 1 : 0))
              << "component " << i << " at " << x << "," << y;
        }
    }
  }
}

// A 4:2:0 source with an alpha plane over a destination: each chroma sample
// is weighed by the truncated average of the four rescaled alpha samples
// above it.
TEST(ResamplerContext, AlphaOverWeighsChromaByTheAverageOfItsLumaAlpha) {
  TQelBoxKernel box;
  TPicture src(32, 32, PFMT_YUV420P, true), dst(16, 16, PFMT_YUV420P);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      src.p.plane_ptr(0, x, y)[0] = 200;
      src.p.plane_ptr(3, x, y)[0] = static_cast<uint8_t>((x / 2 + y / 2) % 2 ? 255 : 0);  // 1 x 1 checks once halved
    }
  for (int p = 1; p < 3; ++p) std::memset(src.p.data[p], 220, static_cast<size_t>(src.p.linesize[p]) * 16);
  for (int p = 0; p < 3; ++p)
    std::memset(dst.p.data[p], 40, static_cast<size_t>(dst.p.linesize[p]) * 16 >> (p ? 1 : 0));
  src.p.blend_mode = BM_ALPHAOVER;
  src.p.main_alpha = 255;
  TResampler_Context ctx(src.p.Rect(), dst.p.Rect(), box);
  ASSERT_TRUE(ctx.Scale(src.p, dst.p));
  // Rescaled alpha: a 1 x 1 check of 0 and 255; each 2 x 2 chroma block
  // averages two of each, (0 + 0 + 255 + 255) / 4 = 127.
  const int32_t mix = (220 * 128 + 40 * 128) >> 8;  // BlendMask8 with weight 127
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_NEAR(dst.p.data[1][y * dst.p.linesize[1] + x], mix, 1) << x << "," << y;
  EXPECT_EQ(dst.p.plane_ptr(0, 0, 0)[0], 40);   // alpha 0
  EXPECT_EQ(dst.p.plane_ptr(0, 1, 0)[0], 200);  // alpha 255
}

}  // namespace
}  // namespace qel
