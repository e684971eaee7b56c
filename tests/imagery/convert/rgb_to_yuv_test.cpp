#include "imagery/convert/rgb_to_yuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "imagery/convert/color_space.h"
#include "imagery/cpu_instruction_set.h"
#include "imagery/picture_helpers.h"
#include "imagery/row/row_harness.h"

namespace qel {
namespace {

// Converts a w x h picture of one packed colour (its bytes given) and
// returns the first Y, U, V of the destination.
struct TYuv {
  int y, u, v;
};

TYuv ConvertColour(EPixelFormat src, EPixelFormat dst, const std::vector<uint8_t>& pixel) {
  TQelPictureBase in, out;
  in.alloc(2, 2, src);
  out.alloc(2, 2, dst);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x)
      std::memcpy(in.data[0] + y * in.linesize[0] + x * pixel.size(), pixel.data(), pixel.size());
  const auto cc = TColorConverters::Converter(src, dst);
  if (cc && cc->Ready()) cc->Convert(in, out, 0, 2);
  const TYuv r{out.data[0][0], out.data[1] ? out.data[1][0] : -1, out.data[2] ? out.data[2][0] : -1};
  in.free();
  out.free();
  return r;
}

TEST(RgbToYuv, EachProductIsTruncatedOnItsOwn) {
  struct Case {
    EPixelFormat src, dst;
    std::vector<uint8_t> pixel;
    TYuv want;
  } cases[] = {
      {PFMT_RGB24, PFMT_YUV420P, {255, 255, 255}, {235, 130, 130}},
      {PFMT_RGB24, PFMT_YUV420P, {0, 0, 0}, {16, 128, 128}},
      {PFMT_RGB24, PFMT_YUV420P, {0, 0, 255}, {41, 240, 111}},
      {PFMT_BGR24, PFMT_YUV420P, {255, 0, 0}, {41, 240, 111}},
      {PFMT_RGB24, PFMT_YUVJ444P, {0, 0, 255}, {29, 255, 108}},  // U clamped
      {PFMT_BGRA32, PFMT_YUV444P, {0, 0, 255, 9}, {81, 91, 240}},
      {PFMT_RGBA32, PFMT_YUV444P, {255, 0, 0, 9}, {81, 91, 240}},
      {PFMT_ARGB32, PFMT_YUV444P, {9, 255, 0, 0}, {81, 91, 240}},
      {PFMT_ABGR32, PFMT_YUV444P, {9, 0, 0, 255}, {81, 91, 240}},
      // The small packings read as the formats' own layouts: full red.
      {PFMT_RGB565LE, PFMT_YUV444P, {0x00, 0xF8}, {81, 91, 240}},
      {PFMT_RGB565BE, PFMT_YUV444P, {0xF8, 0x00}, {81, 91, 240}},
      {PFMT_BGR565LE, PFMT_YUV444P, {0x1F, 0x00}, {81, 91, 240}},
      {PFMT_RGB555LE, PFMT_YUV444P, {0x00, 0x7C}, {81, 91, 240}},
      {PFMT_ARGB444LE, PFMT_YUV444P, {0x00, 0xFF}, {81, 91, 240}},
      {PFMT_RGB8, PFMT_YUV444P, {0xE0}, {81, 91, 240}},
      {PFMT_BGR8, PFMT_YUV444P, {0x07}, {81, 91, 240}},
      {PFMT_RGB4_BYTE, PFMT_YUV444P, {0x08}, {81, 91, 240}},
      // Grey: luma through the studio table, neutral chroma.
      {PFMT_GRAY8, PFMT_YUV420P, {0}, {16, 128, 128}},
      {PFMT_GRAY8, PFMT_YUV420P, {255}, {235, 128, 128}},
      {PFMT_GRAY8, PFMT_YUVJ420P, {200}, {200, 128, 128}},
      {PFMT_GRAY16LE, PFMT_YUVJ444P, {0x12, 200}, {200, 128, 128}},
      {PFMT_GRAY16BE, PFMT_YUVJ444P, {200, 0x12}, {200, 128, 128}},
      {PFMT_GBRP, PFMT_YUV444P, {}, {16, 128, 128}},  // planes left zero: black
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(PixelFormatName(c.src)) + " -> " + PixelFormatName(c.dst));
    const TYuv got = c.src == PFMT_GBRP ? [] {
      TQelPictureBase in, out;
      in.alloc(2, 2, PFMT_GBRP);
      std::memset(in.data[0], 0, static_cast<size_t>(in.buffer_size));
      out.alloc(2, 2, PFMT_YUV444P);
      TRGBToYUVTable(PFMT_GBRP, PFMT_YUV444P).Convert(in, out, 0, 2);
      const TYuv r{out.data[0][0], out.data[1][0], out.data[2][0]};
      in.free();
      out.free();
      return r;
    }()
                                        : ConvertColour(c.src, c.dst, c.pixel);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.u, c.want.u);
    EXPECT_EQ(got.v, c.want.v);
  }
}

TEST(RgbToYuv, AlphaOverTheDestinationAndTheAlphaPlane) {
  TQelPictureBase src, dst, plain;
  ASSERT_TRUE(src.alloc(4, 4, PFMT_ARGB32));
  test::Randomize(src, 5);
  ASSERT_TRUE(dst.alloc(4, 4, PFMT_YUV420P, true));
  ASSERT_TRUE(plain.alloc(4, 4, PFMT_YUV420P, true));
  TRGBToYUVTable cc(PFMT_ARGB32, PFMT_YUV420P);
  cc.Convert(src, plain, 0, 4);
  const auto set_alpha = [&](uint8_t a) {
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) src.data[0][y * src.linesize[0] + 4 * x] = a;
  };
  src.blend_mode = BM_ALPHAOVER;
  src.main_alpha = 255;
  // Transparent pixels leave the destination as it was (the alpha plane
  // takes the source's alpha).
  set_alpha(0);
  test::FillBlocks(dst, 77);
  cc.Convert(src, dst, 0, 4);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(dst.data[p][0], 77) << p;
  EXPECT_EQ(dst.data[3][0], 0);
  // Opaque ones replace it.
  set_alpha(255);
  cc.Convert(src, dst, 0, 4);
  cc.Convert(src, plain, 0, 4);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(dst.data[p][0], plain.data[p][0]) << p;
  EXPECT_EQ(dst.data[3][dst.linesize[3] + 3], 255);
  // Half transparent: between the two.
  set_alpha(128);
  test::FillBlocks(dst, 0);
  cc.Convert(src, dst, 0, 4);
  EXPECT_NEAR(dst.data[0][0], plain.data[0][0] / 2, 1);
  // main_alpha 0 writes nothing.
  src.main_alpha = 0;
  test::FillBlocks(dst, 33);
  cc.Convert(src, dst, 0, 4);
  EXPECT_EQ(dst.data[0][0], 33);
  src.free();
  dst.free();
  plain.free();
}

TEST(RgbToYuv, OddSizesAreConvertedToTheirLastLineAndColumn) {
  TQelPictureBase src, dst;
  ASSERT_TRUE(src.alloc(5, 5, PFMT_RGB24));
  test::Randomize(src, 9);
  ASSERT_TRUE(dst.alloc(5, 5, PFMT_YUV420P));
  test::FillBlocks(dst, 0xA5);
  const TRGBToYUVTable cc(PFMT_RGB24, PFMT_YUV420P);
  // A stripe that ends inside the picture takes whole line pairs: its odd
  // line belongs to the next stripe's pair.
  cc.Convert(src, dst, 0, 3);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(dst.data[0][y * dst.linesize[0] + x] == 0xA5, y >= 2) << x << "," << y;
  // The stripe that ends at the bottom takes the last line alone; the last
  // column's chroma is the mean of its own pixels (here a uniform colour).
  cc.Convert(src, dst, 2, 3);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_NE(dst.data[0][y * dst.linesize[0] + x], 0xA5) << x << "," << y;
  TQelPictureBase grey;
  ASSERT_TRUE(grey.alloc(3, 3, PFMT_RGB24));
  grey.FillRGB(40, 200, 90, 255);
  TQelPictureBase out;
  ASSERT_TRUE(out.alloc(3, 3, PFMT_YUV420P));
  cc.Convert(grey, out, 0, 3);
  for (int p = 1; p <= 2; ++p)
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(out.data[p][y * out.linesize[p] + x], out.data[p][0]) << p;
  src.free();
  dst.free();
  grey.free();
  out.free();
}

// The 4:2:0 forms this processor runs: plain, MMX, SSE2 and its AVX2 and
// AVX-512 forms; a vector form only where the converter has its fixed point.
constexpr int kRgbTiers = 5;
bool HostRunsRgbTier(int tier) {
  return tier < 2 || test::HostRuns(tier == 2 ? test::kSse2Tier : tier == 3 ? test::kAvx2Tier : test::kAvx512BwTier);
}
bool RunsRgbTier(const TRGBToYUVTable& cc, int tier) {
  return HostRunsRgbTier(tier) && (tier < 2 || (tier == 2 ? cc.Fit().Exact : cc.RoundFit().Exact));
}

TEST(RgbToYuv, EveryFormOf420WritesTheSameBytes) {
  struct Case {
    EPixelFormat Dst;
    TYUVStandard Standard;
  };
  // Studio and full range, and the standards with the largest and the most
  // lopsided coefficients.
  const Case cases[] = {{PFMT_YUV420P, BT601_7_2011},
                        {PFMT_YUVJ420P, BT601_7_2011},
                        {PFMT_YUV420P, BT709_5_2002},
                        {PFMT_YUVJ420P, YUVSTD_BT709_BT601},
                        {PFMT_YUV420P, YUVSTD_SMPTE_240M}};
  for (const Case& c : cases)
    for (EPixelFormat src : {PFMT_RGB24, PFMT_BGR24, PFMT_BGRA32, PFMT_ARGB32, PFMT_RGBA32, PFMT_ABGR32})
      for (const auto& [w, h] : {std::pair{2, 2}, {17, 3}, {40, 6}, {67, 5}, {1, 4}, {99, 4}, {130, 2}}) {
        SCOPED_TRACE(testing::Message() << PixelFormatName(src) << " -> " << PixelFormatName(c.Dst) << " standard "
                                        << int(c.Standard) << " " << w << "x" << h);
        TRGBToYUVTable cc(src, c.Dst, 0, 1, 1, c.Standard);
        ASSERT_GE(cc.Tier(), 0);
        TQelPictureBase in, out[kRgbTiers];
        in.alloc(w, h, src);
        test::Randomize(in, w + h);
        // The first line pair: the corners of the colour cube, where the sums
        // reach their ends and the results clamp.
        const int bpp = in.infos().bpp / 8;
        for (int32_t x = 0; x < w; ++x)
          for (int line = 0; line < 2; ++line)
            for (int b = 0; b < bpp; ++b)
              in.data[0][line * in.linesize[0] + x * bpp + b] = ((x + line) >> (b % 3)) & 1 ? 255 : 0;
        for (int tier = 0; tier < kRgbTiers; ++tier) {
          out[tier].alloc(w, h, c.Dst, true);
          test::FillBlocks(out[tier], 0x11);
          if (RunsRgbTier(cc, tier)) cc.ConvertWithTier(tier, in, out[tier], 0, h);
        }
        for (int tier = 1; tier < kRgbTiers; ++tier)
          if (RunsRgbTier(cc, tier)) {
            EXPECT_TRUE(test::SamePixels(out[0], out[tier])) << "tier " << tier;
          }
        in.free();
        for (auto& o : out) o.free();
      }
}

// The vector forms against the plain routine for every byte value at every
// colour position, for all six standards in both ranges: a ramp per position
// (the other two positions on ramps of their own, turned), so that every
// contribution of every table is taken. The SSE2 form serves every matrix,
// the AVX2 form at least BT.601's and BT.709's.
TEST(RgbToYuv, VectorFormsMatchTheTablesForEveryByteAndStandard) {
  constexpr int32_t kW = 256, kH = 8;
  for (int st = 0; st < kYUVStandardCount; ++st)
    for (EPixelFormat dst : {PFMT_YUV420P, PFMT_YUVJ420P})
      for (EPixelFormat src : {PFMT_RGB24, PFMT_BGRA32, PFMT_ARGB32}) {
        SCOPED_TRACE(testing::Message() << PixelFormatName(src) << " -> " << PixelFormatName(dst) << " standard "
                                        << st);
        TRGBToYUVTable cc(src, dst, 0, 1, 1, static_cast<TYUVStandard>(st));
        ASSERT_TRUE(cc.Fit().Exact);
        if (st == BT601_7_2011 || st == BT709_5_2002) {
          EXPECT_TRUE(cc.RoundFit().Exact);
        }
        EXPECT_EQ(cc.Tier(),
                  RgbToYuv420TierFor(CpuInstructionSetLevel, ActiveCpuFeatures(), true, cc.RoundFit().Exact));
        test::TScopedPicture in(kW, kH, src), plain(kW, kH, dst), out(kW, kH, dst);
        const int bpp = in.p.infos().bpp / 8, first = cc.AlphaIsFirstByte() ? 1 : 0;
        for (int32_t y = 0; y < kH; ++y)
          for (int32_t x = 0; x < kW; ++x) {
            uint8_t* px = in.p.data[0] + y * in.p.linesize[0] + x * bpp;
            for (int k = 0; k < 3; ++k)  // line y puts the plain ramp at position y % 3
              px[first + (k + y) % 3] = static_cast<uint8_t>(k == 0 ? x : k == 1 ? 255 - x : x * 97 + 31 * y);
            if (bpp == 4) px[first ? 0 : 3] = static_cast<uint8_t>(x ^ 0x5A);
          }
        test::FillBlocks(plain.p, 0x11);
        cc.ConvertWithTier(0, in.p, plain.p, 0, kH);
        for (int tier = 2; tier < kRgbTiers; ++tier) {
          if (!RunsRgbTier(cc, tier)) continue;
          test::FillBlocks(out.p, 0x11);
          cc.ConvertWithTier(tier, in.p, out.p, 0, kH);
          EXPECT_TRUE(test::SamePixels(plain.p, out.p)) << "tier " << tier;
        }
      }
}

// The line forms write only the pairs they are given and read only the
// pixels of their lines: every width up to three AVX-512 steps and seven more,
// sources starting off alignment and ending at a page without access,
// destinations with guard bytes after each plane.
TEST(RgbToYuv, LineFormsKeepToTheirPixelsAtEveryWidthAndStart) {
  for (EPixelFormat src : {PFMT_RGB24, PFMT_BGRA32, PFMT_ARGB32})
    for (int tier = 2; tier < kRgbTiers; ++tier) {
      if (!HostRunsRgbTier(tier)) continue;
      TRGBToYUVTable cc(src, PFMT_YUV420P);
      const int bpp = PixelFormatInfo(src).bpp / 8;
      std::mt19937 rng = test::TestRng(static_cast<uint32_t>(src) * 4 + tier);
      const std::vector<int> widths = test::RowWidths(64);
      // Two source lines at the end of one mapping, the second ending where
      // the page ends.
      test::TPageEndRow source(2 * static_cast<size_t>(widths.back()) * bpp + 3);
      for (int w : widths)
        for (size_t offset : {size_t{0}, size_t{1}, size_t{3}}) {
          SCOPED_TRACE(testing::Message()
                       << PixelFormatName(src) << " tier " << tier << " width " << w << " offset " << offset);
          // The offset lies between the source lines (moving the first
          // line's start) and before each destination plane.
          const size_t line = static_cast<size_t>(w) * bpp;
          uint8_t* const first = source.data() + source.size() - 2 * line - offset;
          for (size_t i = 0; i < 2 * line + offset; ++i) first[i] = static_cast<uint8_t>(rng());
          TQelPictureBase in;
          in.pixel_format = src;
          in.width = w;
          in.height = 2;
          in.data[0] = first;
          in.linesize[0] = static_cast<int32_t>(line + offset);
          const auto convert = [&](int t, std::vector<test::TGuardedRow>& planes) {
            planes.emplace_back(2 * static_cast<size_t>(w), offset);
            planes.emplace_back(static_cast<size_t>(w / 2), offset);
            planes.emplace_back(static_cast<size_t>(w / 2), offset);
            TQelPictureBase out;
            out.pixel_format = PFMT_YUV420P;
            out.width = w;
            out.height = 2;
            for (int p = 0; p < 3; ++p) {
              out.data[p] = planes[static_cast<size_t>(p)].data();
              out.linesize[p] = p == 0 ? w : w / 2;
            }
            cc.ConvertWithTier(t, in, out, 0, 2);
          };
          std::vector<test::TGuardedRow> plain, vector;
          convert(0, plain);
          convert(tier, vector);
          for (size_t p = 0; p < 3; ++p) {
            EXPECT_TRUE(vector[p].GuardsIntact()) << "plane " << p;
            EXPECT_EQ(std::memcmp(plain[p].data(), vector[p].data(), plain[p].size()), 0) << "plane " << p;
          }
        }
    }
}

// Which 4:2:0 form serves by the level, the features (synthetic sets) and
// the fixed points found.
TEST(RgbToYuv, FormsFollowTheLevelTheFeaturesAndTheFits) {
  constexpr uint32_t kSse2 = cfMmx | cfSse | cfSse2, kAvx2 = kSse2 | cfAvx | cfAvx2, kAvx512 = kAvx2 | cfAvx512Bw;
  const struct {
    uint8_t Level;
    uint32_t Features;
    bool Exact, RoundExact;
    int Tier;
  } cases[] = {
      {0, 0, true, true, 0},
      {1, cfMmx, true, true, 1},
      {4, cfMmx | cfSse, true, true, 1},
      {5, kSse2, true, true, 2},
      {8, kSse2 | cfAvx, true, true, 2},  // AVX without AVX2
      {8, kAvx2, true, true, 3},
      {8, kAvx512, true, true, 4},
      {8, kSse2 | cfAvx512Bw, true, true, 2},  // AVX-512 bits alone do not make the AVX2 form
      {8, kAvx512, true, false, 2},
      {4, cfMmx | cfSse | cfAvx | cfAvx2, true, true, 1},  // the level decides first
      {8, kAvx2, true, false, 2},                          // the AVX2 form without its fit: SSE2
      {8, kAvx2, false, true, 3},
      {10, kAvx2, false, false, 1},
      {5, kSse2, false, true, 1},
      {0, kAvx2, false, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RgbToYuv420TierFor(c.Level, TCpuFeatureSet{c.Features}, c.Exact, c.RoundExact), c.Tier)
        << "level " << int(c.Level) << " features " << c.Features << " exact " << c.Exact << " " << c.RoundExact;
}

// The fixed-point forms of one table position: tables made as the converter
// makes them (each product truncated toward zero after adding 0.5),
// including exact halves and a dead zone around zero, have them; tables of
// mixed signs or that no slope gives have none. The rounding form takes a
// bias where 15 bits put a rounding point on the wrong side.
TEST(RgbToYuv, ContributionsHaveTheirFixedPointFormsOrNone) {
  using TTable = std::array<int16_t, 256>;
  const auto table_of = [](double c) {
    TTable t{};
    for (int v = 0; v < 256; ++v) t[static_cast<size_t>(v)] = static_cast<int16_t>(static_cast<int32_t>(v * c + 0.5));
    return t;
  };
  const auto exact = [](const TTable& t, int32_t bias = 0) {
    int16_t raw[256];
    std::copy(t.begin(), t.end(), raw);
    return std::pair{FitContributions(raw).Exact, FitRoundedContributions(raw, bias).Exact};
  };
  for (double c : {0.5, -0.5, 0.25, -0.25, 0.7152, -0.0458471 * 224 / 255, -1.0 / 600, 0.0, 0.99})
    EXPECT_EQ(exact(table_of(c)), std::pair(true, true)) << c;
  // BT.601's green for V in full range: 15 bits place one rounding point
  // wrongly without a bias, none with the bias the converter finds.
  const TTable green = table_of(static_cast<float>(-0.587 / (2 * (1 - 0.299))));
  EXPECT_EQ(exact(green), std::pair(true, false));
  TRGBToYUVTable cc(PFMT_BGRA32, PFMT_YUVJ420P);
  ASSERT_NE(cc.RoundFit().MiddleBias[1], 0);
  EXPECT_TRUE(exact(green, cc.RoundFit().MiddleBias[1]).second);
  TTable mixed = table_of(0.3);
  mixed[200] = -1;
  EXPECT_EQ(exact(mixed), std::pair(false, false));
  TTable bent = table_of(0.3);
  bent[128] = static_cast<int16_t>(bent[128] + 2);  // off the line by more than its rounding
  EXPECT_EQ(exact(bent), std::pair(false, false));
}

TEST(RgbToYuv, MonochromeGivesLumaAndSmallFormatsNothing) {
  TQelPictureBase src, dst;
  ASSERT_TRUE(src.alloc(10, 2, PFMT_MONOBLACK));
  src.data[0][0] = 0x80;  // the first pixel of line 0 set
  src.data[0][1] = 0x40;  // pixel 9
  std::memset(src.data[0] + src.linesize[0], 0, 2);
  ASSERT_TRUE(dst.alloc(10, 2, PFMT_NV12));
  test::FillBlocks(dst, 0xA5);
  TRGBToYUVTable(PFMT_MONOBLACK, PFMT_NV12).Convert(src, dst, 0, 2);
  EXPECT_EQ(dst.data[0][0], 235);
  EXPECT_EQ(dst.data[0][1], 16);
  EXPECT_EQ(dst.data[0][9], 235);
  EXPECT_EQ(dst.data[0][dst.linesize[0]], 16);
  EXPECT_EQ(dst.data[1][0], 0xA5);  // luma only
  src.free();
  dst.free();
  EXPECT_TRUE(TRGBToYUVTable(PFMT_RGB4, PFMT_YUV420P).Ready());  // writes nothing
  EXPECT_FALSE(TRGBToYUVTable(PFMT_RGB24, PFMT_AYUV).Ready());   // AYUV only from 32 bits
  EXPECT_FALSE(TRGBToYUVTable(PFMT_RGB565LE, PFMT_YUVJ411P).Ready());
  EXPECT_FALSE(TRGBToYUVTable(PFMT_GRAY8, PFMT_NV12).Ready());
}

}  // namespace
}  // namespace qel
