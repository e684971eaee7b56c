#include "imagery/convert/yuv_to_rgb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The forms of 4:2:0 to 32 bits: plain, MMX, SSE2 and its AVX2 and AVX-512
// forms.
constexpr int kTiers = 5;

// A source of one colour and a destination whose bytes start as guards.
struct TPair {
  TQelPictureBase src, dst;
  TPair(EPixelFormat s, EPixelFormat d, int32_t w, int32_t h, bool alpha = false) {
    src.alloc(w, h, s, alpha);
    dst.alloc(w, h, d);
    test::FillBlocks(dst, 0xA5);
  }
  ~TPair() {
    src.free();
    dst.free();
  }
  void Fill(uint8_t y, uint8_t u, uint8_t v) {
    std::memset(src.data[0], y, static_cast<size_t>(src.linesize[0]) * src.height);
    // Every chroma row, the partly covered last one of an odd height too.
    const int ys = src.infos().y_chroma_shift;
    for (int p = 1; p < 3; ++p)
      if (src.data[p])
        std::memset(src.data[p], p == 1 ? u : v,
                    static_cast<size_t>(src.linesize[p]) * ((src.height + (1 << ys) - 1) >> ys));
  }
  uint32_t Pixel32(int32_t x, int32_t y) const {
    uint32_t v;
    std::memcpy(&v, dst.data[0] + y * dst.linesize[0] + 4 * x, 4);
    return v;
  }
};

TEST(YuvToRgb, StudioAndFullRangeEndsAndTheTableGeometry) {
  TYUVToRGBTable studio(PFMT_YUV420P, PFMT_BGRA32);
  EXPECT_EQ(studio.TableWidth(), 698);
  EXPECT_EQ(studio.TableOrigin(), 221);
  struct Case {
    EPixelFormat src;
    uint8_t y;
    uint32_t bgra;
  } cases[] = {
      {PFMT_YUV420P, 16, 0xFF000000}, {PFMT_YUV420P, 235, 0xFFFFFFFF},  {PFMT_YUV420P, 0, 0xFF000000},
      {PFMT_YUVJ420P, 0, 0xFF000000}, {PFMT_YUVJ420P, 255, 0xFFFFFFFF}, {PFMT_YUV444P, 235, 0xFFFFFFFF},
      {PFMT_YUYV422, 16, 0xFF000000},
  };
  for (const auto& c : cases) {
    TPair p(c.src, PFMT_BGRA32, 4, 2);
    if (c.src == PFMT_YUYV422) {
      for (int i = 0; i < 16; i += 2) p.src.data[0][i] = c.y, p.src.data[0][i + 1] = 128;
      std::memcpy(p.src.data[0] + p.src.linesize[0], p.src.data[0], 16);
    } else {
      p.Fill(c.y, 128, 128);
    }
    const auto cc = TColorConverters::Converter(c.src, PFMT_BGRA32);
    ASSERT_TRUE(cc && cc->Ready());
    cc->Convert(p.src, p.dst, 0, 2);
    EXPECT_EQ(p.Pixel32(3, 1), c.bgra) << PixelFormatName(c.src) << " " << int(c.y);
  }
  // ARGB32 keeps its alpha in the low byte.
  TPair argb(PFMT_YUV420P, PFMT_ARGB32, 2, 2);
  argb.Fill(235, 128, 128);
  TYUVToRGBTable(PFMT_YUV420P, PFMT_ARGB32).Convert(argb.src, argb.dst, 0, 2);
  EXPECT_EQ(argb.Pixel32(0, 0), 0xFFFFFFFFu);
  argb.Fill(16, 128, 128);
  TYUVToRGBTable(PFMT_YUV420P, PFMT_ARGB32).Convert(argb.src, argb.dst, 0, 2);
  EXPECT_EQ(argb.Pixel32(1, 1), 0x000000FFu);
}

TEST(YuvToRgb, BrightnessContrastAndTheBT709Rule) {
  TPair p(PFMT_YUV444P, PFMT_RGB24, 2, 2);
  p.Fill(126, 128, 128);
  TYUVToRGBTable(PFMT_YUV444P, PFMT_RGB24).Convert(p.src, p.dst, 0, 2);
  const int plain = p.dst.data[0][0];
  TYUVToRGBTable(PFMT_YUV444P, PFMT_RGB24, 10).Convert(p.src, p.dst, 0, 2);
  EXPECT_NEAR(p.dst.data[0][0] - plain, 10 * 255.0 / 219, 1.0);  // about 11.6
  // No usable contrast: no tables, not ready.
  EXPECT_FALSE(TYUVToRGBTable(PFMT_YUV444P, PFMT_RGB24, 0, 0).Ready());
  EXPECT_FALSE(TYUVToRGBTable(PFMT_YUV444P, PFMT_RGB24, 0, 1, 1e9f).Ready());

  // YUV422P10LE converts with BT.709 whatever standard it is given.
  TQelPictureBase src, a, b;
  ASSERT_TRUE(src.alloc(8, 2, PFMT_YUV422P10LE));
  test::Randomize(src, 3);
  a.alloc(8, 2, PFMT_BGRA32);
  b.alloc(8, 2, PFMT_BGRA32);
  TYUVToRGBTable(PFMT_YUV422P10LE, PFMT_BGRA32, 0, 1, 1, BT601_7_2011).Convert(src, a, 0, 2);
  TYUVToRGBTable(PFMT_YUV422P10LE, PFMT_BGRA32, 0, 1, 1, BT709_5_2002).Convert(src, b, 0, 2);
  EXPECT_TRUE(test::SamePixels(a, b));
  src.free();
  a.free();
  b.free();
}

TEST(YuvToRgb, WhatHasNoRoutine) {
  EXPECT_FALSE(TYUVToRGBTable(PFMT_NV12, PFMT_BGRA32).Ready());
  EXPECT_FALSE(TYUVToRGBTable(PFMT_YUVJ411P, PFMT_RGB24).Ready());
  EXPECT_FALSE(TYUVToRGBTable(PFMT_AYUV, PFMT_RGB565LE).Ready());
  EXPECT_FALSE(TYUVToRGBTable(PFMT_YUV420P, PFMT_RGBA64LE).Ready());
  EXPECT_FALSE(TYUVToRGBTable(PFMT_YUV420P, PFMT_RGB4).Ready());
  EXPECT_TRUE(TYUVToRGBTable(PFMT_NV21, PFMT_BGR24).Ready());
  EXPECT_TRUE(TYUVToRGBTable(PFMT_YUV444P, PFMT_RGB8).Ready());  // writes nothing, but is ready
}

TEST(YuvToRgb, OddSizesAreConvertedToTheirLastLineAndColumn) {
  // 5 lines of 5 pixels of one colour in 4:2:0: the last line and column,
  // which share their chroma samples with no other pixel, come out as the
  // rest does; nothing past the picture's pixels is written.
  TPair p(PFMT_YUV420P, PFMT_BGRA32, 5, 5);
  p.Fill(100, 90, 160);
  TYUVToRGBTable(PFMT_YUV420P, PFMT_BGRA32).Convert(p.src, p.dst, 0, 5);
  ASSERT_NE(p.Pixel32(0, 0), 0xA5A5A5A5u);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(p.Pixel32(x, y), p.Pixel32(0, 0)) << x << "," << y;
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 5; x < p.dst.linesize[0] / 4; ++x) EXPECT_EQ(p.Pixel32(x, y), 0xA5A5A5A5u) << x << "," << y;
}

// Every 4:2:0 to 32-bit form writes the plain routine's bytes, with the
// chroma offsets computed and looked up, for the standards and for
// adjustments that stretch the tables.
TEST(YuvToRgb, EveryFormOf420To32BitsWritesTheSameBytes) {
  struct TSettings {
    TYUVStandard Standard;
    float Brightness, Contrast, Saturation;
  };
  const TSettings settings[] = {
      {BT601_7_2011, 0, 1, 1},        {BT709_5_2002, 0, 1, 1},         {YUVSTD_FCC, 0, 1, 1},
      {YUVSTD_ITU_624_4, 0, 1, 1},    {YUVSTD_SMPTE_240M, 0, 1, 1},    {YUVSTD_BT709_BT601, 0, 1, 1},
      {BT601_7_2011, 10, 1.3f, 1.7f}, {BT709_5_2002, -20, 0.7f, 0.4f}, {BT601_7_2011, 0, 1, -1}};
  for (const TSettings& set : settings)
    for (EPixelFormat dst : {PFMT_BGRA32, PFMT_RGBA32, PFMT_ARGB32, PFMT_ABGR32})
      for (EPixelFormat src : {PFMT_YUV420P, PFMT_YUVJ420P})
        // (the last size is large enough for the vector forms to write past the caches)
        for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {17, 5}, {33, 4}, {64, 6}, {97, 2}, {1024, 1026}}) {
          SCOPED_TRACE(testing::Message() << PixelFormatName(src) << " -> " << PixelFormatName(dst) << " " << w << "x"
                                          << h << " standard " << int(set.Standard) << " brightness " << set.Brightness
                                          << " contrast " << set.Contrast << " saturation " << set.Saturation);
          // One large case is enough.
          if (w == 1024 && (src != PFMT_YUV420P || dst != PFMT_BGRA32 || set.Standard != BT601_7_2011)) continue;
          TYUVToRGBTable cc(src, dst, set.Brightness, set.Contrast, set.Saturation, set.Standard);
          if (!cc.Ready()) continue;
          EXPECT_TRUE(cc.ChromaComputed());
          TQelPictureBase in;
          ASSERT_TRUE(in.alloc(w, h, src, true));
          test::Randomize(in, w * 7 + h);
          // plain, MMX, SSE2 and its AVX2 and AVX-512 forms, where this
          // processor runs them
          const bool runs[kTiers] = {true, true, test::HostRuns(test::kSse2Tier), test::HostRuns(test::kAvx2Tier),
                                     test::HostRuns(test::kAvx512BwTier)};
          TQelPictureBase plain;
          plain.alloc(w, h, dst);
          test::FillBlocks(plain, 0x5A);
          cc.ConvertWithTier(0, in, plain, 0, h);
          for (int tier = 1; tier < kTiers; ++tier)
            for (bool computed : {true, false}) {
              if (!runs[tier]) continue;
              TQelPictureBase out;
              out.alloc(w, h, dst);
              test::FillBlocks(out, 0x5A);
              cc.ConvertWithTier(tier, computed, in, out, 0, h);
              EXPECT_TRUE(test::SamePixels(plain, out)) << "tier " << tier << (computed ? "" : ", looked up");
              out.free();
            }
          plain.free();
          in.free();
        }
  // The default converter has its exact fixed-point form.
  TYUVToRGBTable cc(PFMT_YUV420P, PFMT_BGRA32);
  const int by_level = CpuInstructionSetLevel >= 5 ? 2 : CpuInstructionSetLevel >= 1 ? 1 : 0;
  const TCpuFeatureSet has = ActiveCpuFeatures();
  EXPECT_EQ(cc.Tier(), by_level == 2 && has.HasAll(cfAvx | cfAvx2) ? (has.Has(cfAvx512Bw) ? 4 : 3) : by_level);
}

// The fixed-point forms against the tables over every input: each chroma
// pair (U, V) with every luma value, for every standard in both ranges
// and for adjustments that stretch the tables. A 512 x 512 picture holds
// each (U, V) once as a 2 x 2 block; 64 luma patterns give each block all
// 256 luma values.
TEST(YuvToRgb, FixedPointFormsMatchTheTablesForEveryInput) {
  struct TSettings {
    TYUVStandard Standard;
    float Brightness, Contrast, Saturation;
  };
  std::vector<TSettings> settings;
  for (int st = 0; st < kYUVStandardCount; ++st) settings.push_back({static_cast<TYUVStandard>(st), 0, 1, 1});
  settings.push_back({BT601_7_2011, 10, 1.3f, 1.7f});
  settings.push_back({BT709_5_2002, -20, 0.7f, 0.4f});
  const bool runs[kTiers] = {true, true, test::HostRuns(test::kSse2Tier), test::HostRuns(test::kAvx2Tier),
                             test::HostRuns(test::kAvx512BwTier)};
  constexpr int32_t kSide = 512;
  TQelPictureBase in, plain, out;
  for (EPixelFormat src : {PFMT_YUV420P, PFMT_YUVJ420P}) {
    ASSERT_TRUE(in.alloc(kSide, kSide, src));
    ASSERT_TRUE(plain.alloc(kSide, kSide, PFMT_BGRA32));
    ASSERT_TRUE(out.alloc(kSide, kSide, PFMT_BGRA32));
    for (int32_t y = 0; y < kSide / 2; ++y)
      for (int32_t x = 0; x < kSide / 2; ++x) {
        in.data[1][y * in.linesize[1] + x] = static_cast<uint8_t>(x);
        in.data[2][y * in.linesize[2] + x] = static_cast<uint8_t>(y);
      }
    for (const TSettings& set : settings) {
      TYUVToRGBTable cc(src, PFMT_BGRA32, set.Brightness, set.Contrast, set.Saturation, set.Standard);
      ASSERT_TRUE(cc.Ready());
      int mismatches = 0;
      for (int pattern = 0; pattern < 64 && mismatches == 0; ++pattern) {
        for (int32_t y = 0; y < kSide; ++y)
          for (int32_t x = 0; x < kSide; ++x)  // block (x/2, y/2) takes 4 * pattern + its pixel, turned by the block
            in.data[0][y * in.linesize[0] + x] =
                static_cast<uint8_t>(4 * pattern + (x & 1) + 2 * (y & 1) + 4 * (x / 2) + 12 * (y / 2));
        cc.ConvertWithTier(0, in, plain, 0, kSide);
        for (int tier = 1; tier < kTiers; ++tier) {
          if (!runs[tier]) continue;
          cc.ConvertWithTier(tier, in, out, 0, kSide);
          if (!test::SamePixels(plain, out)) {
            ++mismatches;
            ADD_FAILURE() << PixelFormatName(src) << " standard " << int(set.Standard) << " brightness "
                          << set.Brightness << " contrast " << set.Contrast << " saturation " << set.Saturation
                          << ": tier " << tier << ", luma pattern " << pattern;
          }
        }
      }
    }
    in.free();
    plain.free();
    out.free();
  }
}

// The fixed-point searches alone, on tables made here by the formulas the
// converter builds them with (luma: truncate((j - 16) x slope + 0.5)
// clamped to 0..255; chroma: truncate(c x slope + 0.5) toward zero): each
// form found, evaluated as its declaration states, gives every entry; one
// entry bent off the line, at the last index a search must check, leaves it
// without a form.
TEST(YuvToRgb, FixedPointSearchesGiveEveryEntryOrNone) {
  const int32_t first = -300, last = 555;
  for (double slope : {255.0 / 219, 1.0, 1.3 * 255 / 219}) {
    SCOPED_TRACE(slope);
    std::vector<uint8_t> table;
    for (int32_t j = first; j <= last; ++j)
      table.push_back(static_cast<uint8_t>(std::clamp(static_cast<int32_t>((j - 16) * slope + 0.5), 0, 255)));
    const TYuvClipTable clip{table.data() - first, first, last, slope};
    const TYuvClipFit f = FitClipTable(clip);
    const TYuvWideFit w = FitWideClipTable(clip);
    ASSERT_TRUE(f.Exact);
    ASSERT_TRUE(w.Exact);
    int wrong = 0;
    for (int32_t j = first; j <= last; ++j) {
      const int64_t wide = int64_t{j} * w.K + w.H;
      wrong += std::clamp((j * f.C + f.HUnit * f.HScale) >> f.Shift, 0, 255) != clip.At[j];
      wrong += std::clamp(static_cast<int64_t>(std::floor(static_cast<double>(wide) / 65536)), int64_t{0},
                          int64_t{255}) != clip.At[j];
      wrong += (int64_t{j} + w.YBias) * w.K + int64_t{w.QHigh} * 65536 != wide;
    }
    EXPECT_EQ(wrong, 0);
    table.back() = 254;  // the line climbs to 255 and stays there
    EXPECT_FALSE(FitClipTable(clip).Exact);
    EXPECT_FALSE(FitWideClipTable(clip).Exact);
  }

  // BT.601 in studio range: blue's and green's by U, red's and green's by V.
  TYuvChromaTables chroma{{}, {1.7326, -0.3364, 1.3707, -0.6983}};
  std::vector<int16_t> tables[4];
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 256; ++i) tables[t].push_back(static_cast<int16_t>((i - 128) * chroma.Slope[t] + 0.5));
    chroma.Table[t] = tables[t].data();
  }
  const TYuvChromaFit cf = FitChromaTables(chroma);
  const TYuvChromaRound cr = FitChromaTablesRounded(chroma);
  ASSERT_TRUE(cf.Exact);
  ASSERT_TRUE(cr.Exact);
  int wrong = 0;
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 256; ++i) {
      const int64_t c = i - 128;
      const int64_t q = int64_t{cf.Qh[t]} * 256 + cf.Ql[t];
      const int64_t a = (c * q + (int64_t{1} << (cf.Shift - 1))) >> cf.Shift;
      const int64_t b = c * cr.N[t] + ((c * cr.Q[t] + 16384) >> 15);
      wrong += a + (a < 0) != tables[t][i];
      wrong += b + (b < 0) != tables[t][i];
    }
  EXPECT_EQ(wrong, 0);
  tables[3][255] = static_cast<int16_t>(tables[3][255] + 2);
  EXPECT_FALSE(FitChromaTables(chroma).Exact);
  EXPECT_FALSE(FitChromaTablesRounded(chroma).Exact);
}

// The vector forms of one pair of lines at every width to three AVX-512
// steps and seven pixels more: the source planes end where a page without
// access begins, the lines start at odd offsets, and the destination keeps
// what lies between and around its lines. Chroma offsets computed and
// looked up, for a matrix at contrast 1 and one stretched by adjustments.
TEST(YuvToRgb, LineFormsKeepToTheirPixelsAtEveryWidthAndStart) {
  const test::TTier* const tiers[kTiers] = {nullptr, nullptr, &test::kSse2Tier, &test::kAvx2Tier, &test::kAvx512BwTier};
  const std::vector<int> widths = test::RowWidths(64);
  const size_t widest = static_cast<size_t>(widths.back());
  for (EPixelFormat dst : {PFMT_BGRA32, PFMT_ARGB32})
    for (const bool stretched : {false, true}) {
      const TYUVToRGBTable cc(PFMT_YUV420P, dst, stretched ? 10.f : 0.f, stretched ? 1.3f : 1.f, stretched ? 1.7f : 1.f,
                              stretched ? BT601_7_2011 : BT709_5_2002);
      ASSERT_TRUE(cc.ChromaComputed());
      for (int tier = 2; tier < kTiers; ++tier) {
        if (!test::HostRuns(*tiers[tier])) continue;
        std::mt19937 rng = test::TestRng(static_cast<uint32_t>(tier) * 8 + (stretched ? 4 : 0) + dst);
        test::TPageEndRow luma(2 * widest + 3), u(widest / 2), v(widest / 2);
        for (int w : widths)
          for (size_t offset : {size_t{0}, size_t{1}, size_t{3}})
            for (bool computed : {true, false}) {
              SCOPED_TRACE(testing::Message()
                           << PixelFormatName(dst) << (stretched ? " stretched" : "") << " tier " << tier << " width "
                           << w << " offset " << offset << (computed ? "" : " looked up"));
              // The offset lies between the luma lines and before the
              // destination's first line and between its lines.
              const size_t line = static_cast<size_t>(w), chroma = line / 2;
              TQelPictureBase in;
              in.pixel_format = PFMT_YUV420P;
              in.width = w;
              in.height = 2;
              in.data[0] = luma.data() + luma.size() - 2 * line - offset;
              in.data[1] = u.data() + u.size() - chroma;
              in.data[2] = v.data() + v.size() - chroma;
              in.linesize[0] = static_cast<int32_t>(line + offset);
              in.linesize[1] = in.linesize[2] = static_cast<int32_t>(chroma);
              for (size_t k = 0; k < 2 * line + offset; ++k) in.data[0][k] = static_cast<uint8_t>(rng());
              for (size_t k = 0; k < chroma; ++k) {
                in.data[1][k] = static_cast<uint8_t>(rng());
                in.data[2][k] = static_cast<uint8_t>(rng());
              }
              const size_t out_line = 4 * line + offset;
              const auto convert = [&](int t, test::TGuardedRow& row) {
                TQelPictureBase out;
                out.pixel_format = dst;
                out.width = w;
                out.height = 2;
                out.data[0] = row.data();
                out.linesize[0] = static_cast<int32_t>(out_line);
                cc.ConvertWithTier(t, computed, in, out, 0, 2);
              };
              std::vector<test::TGuardedRow> rows;  // the plain routine's, the vector form's
              for (int k = 0; k < 2; ++k) rows.emplace_back(2 * out_line, offset);
              convert(0, rows[0]);
              convert(tier, rows[1]);
              EXPECT_TRUE(rows[1].GuardsIntact());
              EXPECT_EQ(std::memcmp(rows[0].data(), rows[1].data(), rows[0].size()), 0);
            }
      }
    }
}

// Which 4:2:0 to 32-bit form serves by the level, the features (synthetic
// sets) and the fixed points found.
TEST(YuvToRgb, FormsFollowTheLevelTheFeaturesAndTheFits) {
  constexpr uint32_t kSse2 = cfMmx | cfSse | cfSse2, kAvx2 = kSse2 | cfAvx | cfAvx2, kAvx512 = kAvx2 | cfAvx512Bw;
  const struct {
    uint8_t Level;
    uint32_t Features;
    bool Exact, WideExact;
    int Tier;
  } cases[] = {
      {0, 0, true, true, 0},
      {1, cfMmx, true, true, 1},
      {4, cfMmx | cfSse, true, true, 1},
      {5, kSse2, true, true, 2},
      {8, kSse2 | cfAvx, true, true, 2},  // AVX without AVX2
      {8, kAvx2, true, true, 3},
      {8, kAvx512, true, true, 4},
      {8, kSse2 | cfAvx512Bw, true, true, 2},  // AVX-512 bits alone make no wide form
      {8, kAvx512, true, false, 2},
      {4, kAvx512, true, true, 1},  // the level decides first
      {8, kAvx2, false, true, 3},   // the wide form needs only its own fit
      {8, kAvx512, false, true, 4},
      {8, kAvx512, false, false, 0},
      {1, cfMmx, false, true, 0},
      {0, kAvx512, true, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Yuv420ToRgb32TierFor(c.Level, TCpuFeatureSet{c.Features}, c.Exact, c.WideExact), c.Tier)
        << "level " << int(c.Level) << " features " << c.Features << " exact " << c.Exact << " " << c.WideExact;
}

TEST(YuvToRgb, PackingsFollowTheFormatsAndDitherStaysInsideItsTable) {
  // Each 16-bit packing holds the top bits of the 24-bit result, red where
  // the format's name puts it.
  TPair rgb(PFMT_YUV444P, PFMT_RGB24, 1, 1);
  rgb.Fill(120, 70, 200);
  TYUVToRGBTable(PFMT_YUV444P, PFMT_RGB24).Convert(rgb.src, rgb.dst, 0, 1);
  const uint32_t r = rgb.dst.data[0][0], g = rgb.dst.data[0][1], b = rgb.dst.data[0][2];
  ASSERT_GT(r, b);
  const uint32_t rgb565 = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
  struct Case {
    EPixelFormat dst;
    uint32_t want;
  } cases[] = {
      {PFMT_RGB565LE, rgb565},
      {PFMT_BGR565LE, (b >> 3) << 11 | (g >> 2) << 5 | r >> 3},
      {PFMT_RGB555LE, (r >> 3) << 10 | (g >> 3) << 5 | b >> 3},
      {PFMT_BGR555LE, (b >> 3) << 10 | (g >> 3) << 5 | r >> 3},
      {PFMT_RGB565BE, (rgb565 & 0xFF) << 8 | rgb565 >> 8},
      {PFMT_ARGB444LE, 0xF000 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4},
  };
  for (const auto& c : cases) {
    // 4:2:0 serves the 16-bit formats (4:4:4 writes nothing to them).
    TPair q(PFMT_YUV420P, c.dst, 2, 2);
    q.Fill(120, 70, 200);
    TYUVToRGBTable(PFMT_YUV420P, c.dst).Convert(q.src, q.dst, 0, 2);
    EXPECT_EQ(q.dst.data[0][0] | q.dst.data[0][1] << 8, static_cast<int>(c.want)) << PixelFormatName(c.dst);
  }
  // 8 bits: the dither adds up to 72 to the luma index; the brightest,
  // bluest and reddest input reads at the very end of the widened tables
  // and keeps red and blue at their top levels.
  struct Dither {
    EPixelFormat dst;
    uint8_t red_and_blue;
  } dithers[] = {{PFMT_RGB8, 0xE3}, {PFMT_BGR8, 0xC7}, {PFMT_RGB4_BYTE, 0x09}, {PFMT_BGR4_BYTE, 0x09}};
  for (const auto& d : dithers) {
    TPair p(PFMT_YUV420P, d.dst, 16, 16);
    p.Fill(255, 255, 255);
    TYUVToRGBTable(PFMT_YUV420P, d.dst).Convert(p.src, p.dst, 0, 16);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x)
        ASSERT_EQ(p.dst.data[0][y * p.dst.linesize[0] + x] & d.red_and_blue, d.red_and_blue) << PixelFormatName(d.dst);
  }
}

}  // namespace
}  // namespace qel
