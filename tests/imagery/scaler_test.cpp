// The scaler's built-in path: the table, the path Init chooses, the result of
// each path against the parts it is made of (resampling context, converter),
// clipping, the conversion stripes, the comparisons and the cached scaler.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/task_pool.h"
#include "ffmpeg/ffmpeg_test_support.h"
#include "imagery/convert/color_converters.h"
#include "imagery/convert/rgb_to_rgb.h"
#include "imagery/picture_helpers.h"
#include "imagery/resample/resampler_context.h"
#include "imagery/resample/resamplers.h"
#include "imagery/row/bit_rows.h"
#include "imagery/scaler.h"

namespace qel {
namespace {

using test::TScopedPicture;
using TPath = TQelScaler::TPath;

std::shared_ptr<ITaskPool> Pool(int n) {
  auto pool = std::make_shared<TTaskPool>(n);
  pool->DoInit();
  return pool;
}

// ---- the table ------------------------------------------------------------------------

TEST(ScalerTable, RowsAgreeWithTheirLibraries) {
  ASSERT_EQ(kScalerCount, 34);
  const int32_t ipp_ids[] = {1, 2, 4, 5, 6, 7, 8, 16};
  for (int i = 0; i < kScalerCount; ++i) {
    const TScalerInfo& row = ScalerTable[i];
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(ScalerInfo(row.Fallback).Library, SCALER_LIB_BUILTIN);
    if (i <= SCALER_QEL_SINSH) {
      EXPECT_EQ(row.Library, SCALER_LIB_BUILTIN);
      EXPECT_EQ(row.Id, i);  // the kernel index
      EXPECT_EQ(row.Fallback, i);
    } else if (i <= SCALER_IPP_LANCZOS) {
      EXPECT_EQ(row.Library, SCALER_LIB_QEL);
      EXPECT_EQ(row.Id, ipp_ids[i - SCALER_IPP_NN]);
    } else {
      EXPECT_EQ(row.Library, SCALER_LIB_SWS);
      EXPECT_EQ(row.Id, 1 << (i - SCALER_SWS_FAST_BILINEAR));  // SWS_FAST_BILINEAR 1 ... SWS_SPLINE 1024
    }
  }
  EXPECT_STREQ(ScalerTable[SCALER_IPP_CUBIC].Name, ScalerTable[SCALER_IPP_BSPLINE].Name);
  EXPECT_STREQ(ScalerTable[SCALER_QEL_LANCZOS].Description, "Windowed sinc Lanczos (QEL)");
  EXPECT_STREQ(ScalerTable[SCALER_SWS_BICUBLIN].Description, "Bicubic Y, Bilinear UV (GNU Libswscale)");
  EXPECT_EQ(&ScalerInfo(static_cast<EScaler>(200)), &ScalerTable[SCALER_QEL_BOX]);
}

// ---- the paths ------------------------------------------------------------------------

TEST(Scaler, SameSizeAndFormatIsAPlainCopyWithoutKernel) {
  TScopedPicture src(33, 17, PFMT_BGRA32), dst(33, 17, PFMT_BGRA32);
  test::Randomize(src.p, 1);
  TQelScaler scaler(src.p, dst.p, SCALER_QEL_LANCZOS);
  ASSERT_TRUE(scaler.Initialized());
  EXPECT_TRUE(scaler.SimpleMove());
  EXPECT_EQ(scaler.Path(), TPath::SimpleMove);
  EXPECT_EQ(scaler.Kernel(), nullptr);
  ASSERT_NE(scaler.Context(), nullptr);
  EXPECT_TRUE(scaler.Context()->NoScaling());
  scaler.scale();
  EXPECT_TRUE(test::SamePixels(src.p, dst.p));
}

TEST(Scaler, RescaleUsesTheRowsKernelWithTheParameters) {
  TStringList params;
  params.Add("TQelCubicKernel.Coeff=-1");
  TScopedPicture src(64, 48, PFMT_YUV420P), got(40, 30, PFMT_YUV420P), want(40, 30, PFMT_YUV420P);
  test::Randomize(src.p, 2);
  TQelScaler scaler(src.p, got.p, SCALER_QEL_CUBIC, &params);
  ASSERT_EQ(scaler.Path(), TPath::Rescale);
  const auto* cubic = dynamic_cast<const TQelCubicKernel*>(scaler.Kernel());
  ASSERT_NE(cubic, nullptr);
  EXPECT_EQ(cubic->Coeff(), -1.0f);
  scaler.scale(nullptr, &got.p);

  TQelCubicKernel kernel;
  kernel.SetCoeff(-1);
  TResampler_Context ctx(src.p.Rect(), want.p.Rect(), kernel);
  ASSERT_TRUE(ctx.Scale(src.p, want.p));
  EXPECT_TRUE(test::SamePixels(got.p, want.p));
}

// What scale takes and refuses: a given destination gets the scaler's size;
// a scaler that is not initialised, or a picture without its planes, leaves
// the destination alone.
TEST(Scaler, ScaleTouchesOnlyAProperDestination) {
  TScopedPicture src(32, 32, PFMT_BGRA32), dst(16, 16, PFMT_BGRA32);
  test::Randomize(src.p, 3);
  TQelScaler scaler(32, 32, PFMT_BGRA32, 16, 16, PFMT_BGRA32, SCALER_QEL_LINEAR);
  ASSERT_TRUE(scaler.Initialized());
  TQelPictureBase target = dst.p;
  target.width = target.height = 3;
  scaler.scale(&src.p, &target);
  EXPECT_EQ(target.width, 16);
  EXPECT_EQ(target.height, 16);
  EXPECT_FALSE(test::AllBytes(dst.p, 0));

  // No converter for the pair: not initialised.
  TScopedPicture yuv(16, 16, PFMT_YUV420P), yuv444(16, 16, PFMT_YUV444P);
  test::FillBlocks(yuv444.p, 0xA5);
  TQelScaler none(yuv.p, yuv444.p, SCALER_QEL_LINEAR);
  EXPECT_FALSE(none.Initialized());
  EXPECT_EQ(none.Converter(), nullptr);
  none.scale();
  EXPECT_TRUE(test::AllBytes(yuv444.p, 0xA5));

  // A planar destination missing its chroma planes.
  TScopedPicture from(32, 32, PFMT_YUV420P), to(16, 16, PFMT_YUV420P);
  test::FillBlocks(to.p, 0xA5);
  TQelPictureBase half = to.p;
  half.data[1] = nullptr;
  TQelScaler planar(from.p, to.p, SCALER_QEL_LINEAR);
  planar.scale(nullptr, &half);
  EXPECT_TRUE(test::AllBytes(to.p, 0xA5));
}

// On every built-in path, a picture record that claims the scaler's size
// over planes that do not hold it is refused before a byte or its size is
// written: a block allocated for 8x8, a line shorter than a row, a source
// block smaller than the source.
TEST(Scaler, RecordsThatDoNotHoldTheScalersSizesAreRefused) {
  const struct {
    EPixelFormat sf;
    int32_t sw;
    EPixelFormat df;
    int32_t dw;
    TPath path;
  } cases[] = {{PFMT_BGRA32, 16, PFMT_BGRA32, 16, TPath::SimpleMove},
               {PFMT_YUV420P, 32, PFMT_YUV420P, 16, TPath::Rescale},
               {PFMT_YUV420P, 16, PFMT_BGRA32, 16, TPath::Convert},
               {PFMT_YUV420P, 32, PFMT_BGRA32, 16, TPath::RescaleConvert}};
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.sf) + std::string(" -> ") + PixelFormatName(c.df));
    TScopedPicture src(c.sw, c.sw, c.sf), dst(c.dw, c.dw, c.df), small_src(8, 8, c.sf), small_dst(8, 8, c.df);
    test::Randomize(src.p, 4);
    test::Randomize(small_src.p, 5);
    TQelScaler scaler(src.p, dst.p, SCALER_QEL_LINEAR);
    ASSERT_EQ(scaler.Path(), c.path);
    test::FillBlocks(dst.p, 0xA5);
    test::FillBlocks(small_dst.p, 0xA5);

    TQelPictureBase claims = small_dst.p;  // the scaler's size over an 8x8 block
    claims.width = claims.height = c.dw;
    scaler.scale(&src.p, &claims);
    EXPECT_TRUE(test::AllBytes(small_dst.p, 0xA5));

    TQelPictureBase short_line = dst.p;  // a mapped record whose first line is short
    short_line.own_buffer = false;
    short_line.width = short_line.height = 3;
    short_line.linesize[0] = 8;
    scaler.scale(&src.p, &short_line);
    EXPECT_EQ(short_line.width, 3);
    EXPECT_TRUE(test::AllBytes(dst.p, 0xA5));

    TQelPictureBase small_source = small_src.p;
    small_source.width = small_source.height = c.sw;
    scaler.scale(&small_source, &dst.p);
    EXPECT_TRUE(test::AllBytes(dst.p, 0xA5));

    scaler.scale(&src.p, &dst.p);  // what fits is scaled
    EXPECT_FALSE(test::AllBytes(dst.p, 0xA5));
  }
}

// A 4:2:0 source into odd-sized RGB, converted only and rescaled too, on one
// executor and on several: every pixel of a one-colour picture comes out as
// the first does, the last line and column included.
TEST(Scaler, OddDestinationsAreWrittenToTheirLastLineAndColumn) {
  for (int threads : {1, 3})
    for (const auto& [sw, sh] : {std::pair{9, 7}, {16, 16}, {300, 301}}) {
      SCOPED_TRACE(testing::Message() << sw << "x" << sh << " on " << threads);
      TScopedPicture src(sw, sh, PFMT_YUV420P), dst(9, 7, PFMT_BGRA32);
      src.p.FillRGB(200, 40, 90, 255);
      test::FillBlocks(dst.p, 0xA5);
      TQelScaler scaler(src.p, dst.p, SCALER_QEL_LANCZOS);
      scaler.SetTaskPool(Pool(threads));
      ASSERT_TRUE(scaler.Initialized());
      scaler.scale(&src.p, &dst.p);
      uint32_t first;
      std::memcpy(&first, dst.p.data[0], 4);
      ASSERT_NE(first, 0xA5A5A5A5u);
      for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x)
          EXPECT_EQ(std::memcmp(dst.p.data[0] + y * dst.p.linesize[0] + 4 * x, &first, 4), 0) << x << "," << y;
    }
  // A 10-bit picture of odd width allocated unaligned has chroma lines of
  // whole samples, which the resampler takes.
  TQelPictureBase deep, half;
  ASSERT_TRUE(deep.alloc(101, 51, PFMT_YUV420P10LE, false, true));
  ASSERT_TRUE(half.alloc(50, 25, PFMT_YUV420P10LE, false, true));
  deep.FillRGB(255, 255, 255, 255);
  test::FillBlocks(half, 0);
  TQelScaler scaler(deep, half, SCALER_QEL_LINEAR);
  ASSERT_TRUE(scaler.Initialized());
  scaler.scale(&deep, &half);
  EXPECT_FALSE(test::AllBytes(half, 0));
  deep.free();
  half.free();
}

TEST(Scaler, ConversionStripesCoverEveryLineOnMultiplesOfFour) {
  const struct {
    int32_t height, threads, count, rows;
  } cases[] = {
      {200, 8, 1, 200},   // 200 div 128 = 1: one call
      {255, 8, 1, 255},   {256, 8, 2, 128},  {1080, 8, 8, 136},  // 135 rounded up; the last gets 128
      {1030, 8, 8, 132},  // 128.75 -> 129 -> 132: nothing left over
      {1080, 1, 1, 1080}, {4000, 16, 16, 252}, {0, 8, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " lines on " + std::to_string(c.threads));
    const TQelScaler::TConversionSlices s = TQelScaler::ConversionSlices(c.height, c.threads);
    EXPECT_EQ(s.Count, c.count);
    EXPECT_EQ(s.Rows, c.rows);
    if (s.Count > 1) {
      EXPECT_EQ(s.Rows % 4, 0);
      EXPECT_GE(int64_t{s.Rows} * s.Count, c.height);
    }
  }
}

// Same-size rectangles that reach outside their pictures: the lines and
// columns stay paired, and only the part inside both pictures is converted.
TEST(Scaler, ClippedConversionKeepsSourceAndDestinationPixelsPaired) {
  TScopedPicture src(40, 30, PFMT_BGRA32), dst(50, 40, PFMT_RGB24);
  test::Randomize(src.p, 4);
  test::FillBlocks(dst.p, 0xA5);
  const TRect sr{-5, -3, 35, 27}, dr{10, 5, 50, 35};  // destination = source + (15, 8)
  TQelScaler scaler(src.p, sr, dst.p, dr, SCALER_QEL_BOX);
  ASSERT_EQ(scaler.Path(), TPath::Convert);
  scaler.scale();
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 50; ++x) {
      const uint8_t* d = dst.p.data[0] + y * dst.p.linesize[0] + 3 * x;
      const int32_t sx = x - 15, sy = y - 8;
      const bool inside = x >= 10 && y >= 5 && y < 35 && sx >= 0 && sy >= 0 && sx < 35 && sy < 27;
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      if (inside) {
        const uint8_t* s = src.p.data[0] + sy * src.p.linesize[0] + 4 * sx;
        ASSERT_TRUE(d[0] == s[2] && d[1] == s[1] && d[2] == s[0]);
      } else {
        ASSERT_TRUE(d[0] == 0xA5 && d[1] == 0xA5 && d[2] == 0xA5);
      }
    }
}

// A rectangle of 1-bit pixels that starts inside a byte: each destination
// pixel is converted from its own source pixel, and nothing outside the
// destination rectangle changes.
TEST(Scaler, ConvertedBitPixelsComeFromTheSourceRectangle) {
  TScopedPicture src(40, 4, PFMT_MONOBLACK), dst(40, 4, PFMT_NV12);
  test::Randomize(src.p, 5);
  test::FillBlocks(dst.p, 0x77);
  const TRect sr{3, 1, 22, 3}, dr{2, 0, 21, 2};  // destination = source + (-1, -1)
  TQelScaler scaler(src.p, sr, dst.p, dr, SCALER_QEL_BOX);
  ASSERT_EQ(scaler.Path(), TPath::Convert);
  scaler.scale();
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t got = dst.p.data[0][y * dst.p.linesize[0] + x];
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      if (x >= 2 && x < 21 && y < 2) {
        const uint8_t* bits = src.p.data[0] + (y + 1) * src.p.linesize[0];
        const bool white = (bits[(x + 1) >> 3] >> (7 - ((x + 1) & 7))) & 1;
        ASSERT_EQ(got > 128, white);
      } else {
        ASSERT_EQ(got, 0x77);
      }
    }
}

// Conversions into 4-bit pixels whose destination rectangle starts or ends
// inside a byte (alone, after a rescale, in slices, clipped, into a view of
// a wider picture): each pixel of the rectangle is the one a conversion of
// the whole rescaled picture gives, and every other pixel keeps its value.
TEST(Scaler, ConversionsIntoFourBitPixelsStayInsideTheirRectangle) {
  struct Case {
    int32_t Left, Right, Height;
    bool Rescale, View;
  };
  const Case cases[] = {{1, 4, 4, false, false},  {2, 7, 4, false, false},   {3, 4, 4, false, false},
                        {0, 5, 4, false, false},  {5, 13, 4, false, false},  {9, 20, 4, false, false},
                        {0, 5, 4, false, true},   {1, 12, 300, false, false}, {1, 4, 4, true, false},
                        {3, 10, 4, true, false},  {0, 7, 300, true, false}};
  const auto nibble = [](const TQelPictureBase& pic, int32_t x, int32_t y) {
    return BitPixel(pic.data[0] + int64_t{y} * pic.linesize[0], x, 4);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Left) + ".." + std::to_string(c.Right) + " x " + std::to_string(c.Height) +
                 (c.Rescale ? " rescaled" : "") + (c.View ? " view" : ""));
    const int32_t k = c.Rescale ? 2 : 1, h = c.Height;
    TScopedPicture src(2 + 20 * k, h * k, PFMT_BGRA32);
    test::Randomize(src.p, 7);
    const TRect sr{2, 0, 2 + (c.Right - c.Left) * k, (h - 2) * k}, dr{c.Left, 1, c.Right, h - 1};
    // The rescaled pixels at their place, converted as a whole picture.
    TScopedPicture scaled(13, h, PFMT_BGRA32), want(13, h, PFMT_RGB4);
    TQelScaler(src.p, sr, scaled.p, dr, SCALER_QEL_LINEAR).scale();
    TRGBtoRGBConverter(PFMT_BGRA32, PFMT_RGB4).Convert(scaled.p, want.p, 0, h);

    TScopedPicture dst(13, h, PFMT_RGB4);
    test::FillBlocks(dst.p, 0xA5);
    TQelPictureBase target = dst.p;
    if (c.View) {
      target.own_buffer = false;
      target.width = c.Right;
    }
    TQelScaler scaler(src.p, sr, target, dr, SCALER_QEL_LINEAR);
    scaler.SetTaskPool(Pool(3));
    ASSERT_EQ(scaler.Path(), c.Rescale ? TPath::RescaleConvert : TPath::Convert);
    scaler.scale();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        const bool inside = y >= 1 && y < h - 1 && x >= c.Left && x < c.Right;
        ASSERT_EQ(nibble(dst.p, x, y), inside ? nibble(want.p, x, y) : 0xA5 >> PixelShiftInByte(4, x) & 15)
            << "at " << x << "," << y;
      }
  }
}

// What raises inside a scale stays there, reported to the debugger output.
TEST(Scaler, FaultsInsideAScaleAreReportedNotRaised) {
  {
    // The resampling context cannot rescale NV12 and raises.
    test::TDebugLines lines;
    TScopedPicture src(64, 48, PFMT_NV12), dst(32, 24, PFMT_NV12);
    TQelScaler scaler(src.p, dst.p, SCALER_QEL_LINEAR);
    ASSERT_TRUE(scaler.Initialized());
    scaler.scale();
    EXPECT_EQ(lines.Count("SCALER CRASH: Scale (left:0, top:0, right:64, bottom:48, width:64, height:48) -> "
                          "(left:0, top:0, right:32, bottom:24, width:32, height:24) "),
              1);
  }
  ASSERT_EQ(TColorConverters::ConverterClass(PFMT_AYUV, PFMT_NV12), nullptr);
  ASSERT_TRUE(TColorConverters::RegisterConverter(&test::kRaisingConverter));
  {
    // The converter raises in every slice; each slice says so.
    test::TDebugLines lines;
    TScopedPicture src(64, 48, PFMT_AYUV), dst(32, 24, PFMT_NV12);
    TQelScaler scaler(src.p, dst.p, SCALER_QEL_LINEAR);
    ASSERT_EQ(scaler.Path(), TPath::RescaleConvert);
    scaler.scale();
    EXPECT_GE(lines.Count("crash on color space conversion TRaising, ready:1"), 1);
  }
  TColorConverters::UnRegisterConverter(&test::kRaisingConverter);
}

// ---- comparisons and the cache ---------------------------------------------------------

TEST(ScalerCache, EqualComparesFormatsRectanglesScalerAndParameterTexts) {
  TStringList a, b;
  a.Add("TQelCubicKernel.Coeff=-1");
  b.Add("TQelCubicKernel.Coeff=-0.75");
  TQelScaler one(64, 48, PFMT_BGRA32, 32, 24, PFMT_YUV420P, SCALER_QEL_CUBIC, &a);
  TQelScaler same(64, 48, PFMT_BGRA32, 32, 24, PFMT_YUV420P, SCALER_QEL_CUBIC, &a);
  TQelScaler other_text(64, 48, PFMT_BGRA32, 32, 24, PFMT_YUV420P, SCALER_QEL_CUBIC, &b);
  TQelScaler no_list(64, 48, PFMT_BGRA32, 32, 24, PFMT_YUV420P, SCALER_QEL_CUBIC);
  TQelScaler other_size(64, 48, PFMT_BGRA32, 32, 26, PFMT_YUV420P, SCALER_QEL_CUBIC, &a);
  TQelScaler other_format(64, 48, PFMT_RGB24, 32, 24, PFMT_YUV420P, SCALER_QEL_CUBIC, &a);
  TQelScaler other_kind(64, 48, PFMT_BGRA32, 32, 24, PFMT_YUV420P, SCALER_QEL_LINEAR, &a);
  EXPECT_TRUE(one.Equal(same));
  EXPECT_FALSE(one.Equal(other_text));
  EXPECT_TRUE(one.Equal(no_list));
  EXPECT_TRUE(no_list.Equal(one));
  EXPECT_FALSE(one.Equal(other_size));
  EXPECT_FALSE(one.Equal(other_format));
  EXPECT_FALSE(one.Equal(other_kind));
  // Equal ran Init again: the scaler still works.
  EXPECT_TRUE(one.Initialized());
  EXPECT_EQ(one.Path(), TPath::RescaleConvert);
  TScopedPicture src(64, 48, PFMT_BGRA32), dst(32, 24, PFMT_YUV420P);
  test::FillBlocks(dst.p, 0xA5);
  one.scale(&src.p, &dst.p);
  EXPECT_FALSE(test::AllBytes(dst.p, 0xA5));
}

TEST(ScalerCache, SrcOrDstChangedFollowsEmptinessAndLineSizes) {
  TScopedPicture src(32, 32, PFMT_YUV420P), dst(16, 16, PFMT_BGRA32), wide(16, 16, PFMT_BGRA32);
  TQelScaler sized(32, 32, PFMT_YUV420P, 16, 16, PFMT_BGRA32, SCALER_QEL_LINEAR);
  EXPECT_TRUE(sized.SrcOrDstChanged(src.p, dst.p));  // its own source is empty
  TQelScaler scaler(src.p, dst.p, SCALER_QEL_LINEAR);
  EXPECT_FALSE(scaler.SrcOrDstChanged(src.p, dst.p));
  TQelPictureBase padded = wide.p;
  padded.linesize[0] += 64;
  EXPECT_TRUE(scaler.SrcOrDstChanged(src.p, padded));
  TQelPictureBase empty;
  EXPECT_TRUE(scaler.SrcOrDstChanged(src.p, empty));
}

TEST(ScalerCache, UpdateCachedScalerKeepsTheScalerWhileNothingRelevantChanges) {
  TScopedPicture src(64, 48, PFMT_BGRA32), src2(64, 48, PFMT_BGRA32), dst(32, 24, PFMT_BGRA32);
  const TRect sr = src.p.Rect(), dr = dst.p.Rect();
  std::unique_ptr<TQelScaler> cached;
  ASSERT_TRUE(UpdateCachedScaler(cached, src.p, sr, dst.p, dr, SCALER_QEL_LINEAR));
  TQelScaler* const first = cached.get();
  EXPECT_TRUE(first->CheckClipping());

  // Another picture of the same geometry: kept, with the new addresses.
  ASSERT_TRUE(UpdateCachedScaler(cached, src2.p, sr, dst.p, dr, SCALER_QEL_LINEAR));
  EXPECT_EQ(cached.get(), first);
  EXPECT_EQ(cached->Src().data[0], src2.p.data[0]);

  // A scaler served by its fallback is kept too (compared with the kind
  // asked for, not the one serving it).
  const EScaler asked = ScalerLibraryAvailable(SCALER_IPP_LINEAR) ? SCALER_QEL_LINEAR : SCALER_IPP_LINEAR;
  ASSERT_TRUE(UpdateCachedScaler(cached, src.p, sr, dst.p, dr, asked));
  TQelScaler* const fallback = cached.get();
  ASSERT_TRUE(UpdateCachedScaler(cached, src.p, sr, dst.p, dr, asked));
  EXPECT_EQ(cached.get(), fallback);

  // Each relevant change makes a new one. (The parameter list is not
  // compared: a kept scaler still holds the list it was made with, a new
  // one the list of the call that made it.)
  int marks = 0;
  const auto renewed = [&](const TQelPictureBase& s, const TRect& r1, const TQelPictureBase& d, const TRect& r2,
                           EScaler e) {
    TStringList params;
    const std::string mark = "mark=" + std::to_string(++marks);
    params.Add(mark);
    EXPECT_TRUE(UpdateCachedScaler(cached, s, r1, d, r2, e, &params));
    return cached->Params() != nullptr && cached->Params()->Strings(0) == mark;
  };
  ASSERT_TRUE(UpdateCachedScaler(cached, src.p, sr, dst.p, dr, SCALER_QEL_LINEAR));
  EXPECT_TRUE(renewed(src.p, {0, 0, 60, 48}, dst.p, dr, SCALER_QEL_LINEAR));
  EXPECT_TRUE(renewed(src.p, sr, dst.p, dr, SCALER_QEL_LINEAR));
  EXPECT_TRUE(renewed(src.p, sr, dst.p, {1, 0, 32, 24}, SCALER_QEL_LINEAR));
  EXPECT_TRUE(renewed(src.p, sr, dst.p, {1, 0, 32, 24}, SCALER_QEL_CUBIC));
  TQelPictureBase padded = src.p;
  padded.linesize[0] += 16;
  EXPECT_TRUE(renewed(padded, sr, dst.p, {1, 0, 32, 24}, SCALER_QEL_CUBIC));
  TQelPictureBase other_format = dst.p;
  other_format.pixel_format = PFMT_RGBA32;
  EXPECT_TRUE(renewed(padded, sr, other_format, {1, 0, 32, 24}, SCALER_QEL_CUBIC));
  EXPECT_FALSE(renewed(padded, sr, other_format, {1, 0, 32, 24}, SCALER_QEL_CUBIC));
}

// ---- on the task pool -----------------------------------------------------------------

// Conversion alone in stripes on eight executors: every line of tall
// pictures, 1030 lines (which the stripes used to leave 6 of) included,
// the same as one call over the whole picture.
TEST(ScalerThreads, StripedConversionEqualsOneCall) {
  const auto pool = Pool(8);
  for (const int32_t h : {1030, 1080, 200}) {
    SCOPED_TRACE(h);
    TScopedPicture src(96, h, PFMT_BGRA32), got(96, h, PFMT_YUV420P), want(96, h, PFMT_YUV420P);
    test::Randomize(src.p, 5);
    test::FillBlocks(got.p, 0xA5);
    test::FillBlocks(want.p, 0xA5);
    TQelScaler scaler(96, h, PFMT_BGRA32, 96, h, PFMT_YUV420P, SCALER_QEL_LANCZOS);
    scaler.SetTaskPool(pool);
    ASSERT_EQ(scaler.Path(), TPath::Convert);
    scaler.scale(&src.p, &got.p);
    const auto cc = TColorConverters::Converter(PFMT_BGRA32, PFMT_YUV420P);
    cc->Convert(src.p, want.p, 0, h);
    EXPECT_TRUE(test::SamePixels(got.p, want.p));
  }
}

// Rescale and conversion: the slices are converted as they finish, the
// result is that of rescaling into a picture and converting it whole, also
// when the slices (65 lines: cut for a source without chroma rows) split the
// destination's line pairs, and for a destination rectangle reaching off the
// picture's left and top.
TEST(ScalerThreads, EachSliceIsConvertedAfterItIsResampled) {
  const auto pool = Pool(8);
  const struct {
    TRect src_rect, dst_rect;
  } cases[] = {{{0, 0, 320, 600}, {0, 0, 160, 520}}, {{0, 0, 320, 600}, {-20, -40, 140, 480}}};
  for (const auto& c : cases) {
    TScopedPicture src(320, 600, PFMT_BGRA32), got(160, 520, PFMT_YUV420P);
    test::Randomize(src.p, 6);
    test::FillBlocks(got.p, 0xA5);
    TQelScaler scaler(src.p, c.src_rect, got.p, c.dst_rect, SCALER_QEL_LINEAR);
    scaler.SetTaskPool(pool);
    ASSERT_TRUE(scaler.Initialized());
    ASSERT_EQ(scaler.Path(), TPath::RescaleConvert);
    scaler.scale();
    EXPECT_GT(scaler.Context()->SliceCount(), 1);

    // The same in two steps on one thread.
    TScopedPicture temp(160, 520, PFMT_BGRA32), want(160, 520, PFMT_YUV420P);
    test::FillBlocks(want.p, 0xA5);
    TQelLinearKernel linear;
    TResampler_Context ctx(c.src_rect, src.p.Rect(), c.dst_rect, temp.p.Rect(), linear);
    ctx.SetTaskPool(Pool(1));
    ASSERT_TRUE(ctx.Scale(src.p, temp.p));
    const TRect area = ctx.DestRect();
    TQelPictureBase from = temp.p, to = want.p;
    from.ShrinkToRect(area);
    to.ShrinkToRect(area);
    TColorConverters::Converter(PFMT_BGRA32, PFMT_YUV420P)->Convert(from, to, 0, area.Height());
    EXPECT_TRUE(test::SamePixels(got.p, want.p));
  }
}

// A converter that needs the whole picture (quantizing to a palette) gets
// it in one call after all slices were rescaled.
TEST(ScalerThreads, AWholePictureConverterIsCalledOnce) {
  const auto pool = Pool(8);
  TScopedPicture src(160, 1080, PFMT_BGRA32), got(160, 1080, PFMT_PAL8), want(160, 1080, PFMT_PAL8);
  test::Randomize(src.p, 7);
  TQelScaler scaler(src.p, got.p, SCALER_QEL_BOX);
  scaler.SetTaskPool(pool);
  ASSERT_TRUE(scaler.Initialized());
  ASSERT_FALSE(scaler.Converter()->Sliceable());
  scaler.scale();
  TColorConverters::Converter(PFMT_BGRA32, PFMT_PAL8)->Convert(src.p, want.p, 0, 1080);
  EXPECT_TRUE(test::SamePixels(got.p, want.p));
}

}  // namespace
}  // namespace qel
