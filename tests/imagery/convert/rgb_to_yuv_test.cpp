#include "imagery/convert/rgb_to_yuv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/cpu_features.h"
#include "imagery/convert/color_space.h"
#include "imagery/picture_helpers.h"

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

TEST(RgbToYuv, EveryFormOf420WritesTheSameBytes) {
  struct Case {
    EPixelFormat Dst;
    TYUVStandard Standard;
  };
  // Studio and full range, and the standards with the largest and the most
  // lopsided coefficients (the packed form's fields must hold every sum).
  const Case cases[] = {{PFMT_YUV420P, BT601_7_2011},
                        {PFMT_YUVJ420P, BT601_7_2011},
                        {PFMT_YUV420P, BT709_5_2002},
                        {PFMT_YUVJ420P, YUVSTD_BT709_BT601},
                        {PFMT_YUV420P, YUVSTD_SMPTE_240M}};
  for (const Case& c : cases)
    for (EPixelFormat src : {PFMT_RGB24, PFMT_BGR24, PFMT_BGRA32, PFMT_ARGB32, PFMT_RGBA32, PFMT_ABGR32})
      for (const auto& [w, h] : {std::pair{2, 2}, {17, 3}, {40, 6}, {67, 5}, {1, 4}}) {
        SCOPED_TRACE(testing::Message() << PixelFormatName(src) << " -> " << PixelFormatName(c.Dst) << " standard "
                                        << int(c.Standard) << " " << w << "x" << h);
        TRGBToYUVTable cc(src, c.Dst, 0, 1, 1, c.Standard);
        ASSERT_GE(cc.Tier(), 0);
        TQelPictureBase in, out[3];
        in.alloc(w, h, src);
        test::Randomize(in, w + h);
        // The first line pair: the corners of the colour cube, where the sums
        // reach their ends and the results clamp.
        const int bpp = in.infos().bpp / 8;
        for (int32_t x = 0; x < w; ++x)
          for (int line = 0; line < 2; ++line)
            for (int b = 0; b < bpp; ++b)
              in.data[0][line * in.linesize[0] + x * bpp + b] = ((x + line) >> (b % 3)) & 1 ? 255 : 0;
        for (int tier = 0; tier < 3; ++tier) {
          out[tier].alloc(w, h, c.Dst, true);
          test::FillBlocks(out[tier], 0x11);
          if (tier < 2 || DetectedCpuFeatures().Has(cfSse2)) cc.ConvertWithTier(tier, in, out[tier], 0, h);
        }
        EXPECT_TRUE(test::SamePixels(out[0], out[1]));
        if (DetectedCpuFeatures().Has(cfSse2)) {
          EXPECT_TRUE(test::SamePixels(out[0], out[2]));
        }
        in.free();
        for (auto& o : out) o.free();
      }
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
