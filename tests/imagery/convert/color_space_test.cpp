/*
 * Pins down the numeric basis of colour conversion and the choice of converter for a pair of pixel
 * formats. The first two tests compare matrices, range tables and single-pixel conversions with
 * worked values, so a change in rounding or clamping shows up here. The last two query the
 * registry through its static calls, first by class and fresh converter, then through the cache.
 * They share that registry, and the two attempts to change it are expected to be refused, so no
 * test depends on another having run.
 */
#include "imagery/convert/color_space.h"

#include <gtest/gtest.h>

#include <string>

#include "imagery/convert/yuv_to_rgb.h"

namespace qel {
namespace {

TEST(ConversionMatrices, InversesAreExactWhereTheyMustBe) {
  for (int s = 0; s < kYUVStandardCount; ++s) {
    // Nine floats row by row: R, G, B down, with the weights of Y, U, V across.
    const float* inv = FullRangeYUVToRGB[s];
    SCOPED_TRACE(s);
    // Y enters every component with weight 1; R takes no U, B no V (the
    // other standards' rows are rounded and invert only nearly so).
    if (s == BT601_7_2011 || s == BT709_5_2002) {
      EXPECT_EQ(inv[0], 1.0f);
      EXPECT_EQ(inv[3], 1.0f);
      EXPECT_EQ(inv[6], 1.0f);
      EXPECT_EQ(inv[1], 0.0f);
      EXPECT_EQ(inv[8], 0.0f);
    }
    // The inverse inverts.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // Row r of the forward matrix times column c of the inverse must give the identity; the
        // tolerance absorbs float rounding.
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += double{FullRangeRGBToYUV[s][3 * r + k]} * inv[3 * k + c];
        EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-5) << r << "," << c;
      }
    EXPECT_FLOAT_EQ(StudioRangeRGBToYUV[s][0], FullRangeRGBToYUV[s][0] * 219.0f / 255.0f);
    EXPECT_FLOAT_EQ(StudioRangeYUVToRGB[s][1], FullRangeYUVToRGB[s][1] * 255.0f / 224.0f);
  }
  EXPECT_FLOAT_EQ(FullRangeRGBToYUV[BT601_7_2011][3], -0.1687359f);
  EXPECT_FLOAT_EQ(FullRangeRGBToYUV[BT709_5_2002][7], -0.4541529f);
  // The second row is twice the first, so the determinant is 0. The inversion must then write
  // zeros, since out starts uninitialised.
  float singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1}, out[9];
  Invert3x3(singular, out, 1e-6f);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  // Scaled by 2^20 = 1048576, which stands for 1.0: the first column keeps Y at full weight and
  // out of both chroma rows.
  const int32_t fixed[9] = {1048576, 104136, 201012, 0, 1037937, -116028, 0, -75972, 1031167};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(BT709ToBT601Fixed[i], fixed[i]) << i;
}

TEST(ConversionMatrices, RangeTablesAndSingleColours) {
  EXPECT_EQ(FullToStudioY[0], 16);
  EXPECT_EQ(FullToStudioY[255], 235);
  // Chroma scales around 128, and the offset is what gets truncated: -128 * 224 / 255 = -112.4
  // becomes -112, giving 16, while 127 * 224 / 255 = 111.6 becomes 111, giving 239.
  EXPECT_EQ(FullToStudioC[0], 16);
  EXPECT_EQ(FullToStudioC[128], 128);
  EXPECT_EQ(FullToStudioC[255], 239);  // truncated toward zero
  EXPECT_EQ(StudioToFullY[15], 0);
  EXPECT_EQ(StudioToFullY[235], 255);
  EXPECT_EQ(StudioToFullY[236], 255);
  // (16 - 128) * 255 / 224 = -127.5 truncates to -127, hence 1 and not 0. At 241 the offset 128.6
  // would pass 255, so the entry is clamped.
  EXPECT_EQ(StudioToFullC[16], 1);
  EXPECT_EQ(StudioToFullC[240], 255);
  EXPECT_EQ(StudioToFullC[241], 255);

  uint8_t y, u, v;
  RGBToYUVPixel(255, 255, 255, true, y, u, v);
  EXPECT_EQ(y, 255);
  EXPECT_EQ(u, 131);  // each product truncated toward zero on its own
  EXPECT_EQ(v, 130);
  RGBToYUVPixel(0, 0, 255, true, y, u, v);
  EXPECT_EQ(u, 255);
  uint8_t r, g, b;
  YUVToRGBPixel(16, 128, 128, false, r, g, b);
  // Unsigned components sum to 0 only if each is 0; likewise the AND below is 255 only if each is
  // 255.
  EXPECT_EQ(r + g + b, 0);
  YUVToRGBPixel(235, 128, 128, false, r, g, b);
  EXPECT_EQ(r & g & b, 255);
}

TEST(ConverterRegistry, TheRegistrationOrderDecides) {
  struct Case {
    EPixelFormat src, dst;
    const char* cls;  // null: none
  } cases[] = {
      {PFMT_YUV420P, PFMT_BGR24, "TYUVToRGBTable"},
      {PFMT_YUVJ420P, PFMT_BGRA32, "TYUVToRGBTable"},
      {PFMT_NV12, PFMT_BGRA32, "TYUVToRGBTable"},  // accepted, though not Ready
      {PFMT_PAL8, PFMT_YUV420P, "TPaletteToYUVConverter"},
      {PFMT_PAL2, PFMT_NV12, "TPaletteToYUVConverter"},
      {PFMT_GRAY8, PFMT_YUV420P, "TRGBToYUVTable"},
      {PFMT_BGRA32, PFMT_YUV420P, "TRGBToYUVTable"},
      {PFMT_PAL8, PFMT_RGB24, "TRGBtoRGBConverter"},
      {PFMT_BGRA32, PFMT_PAL8, "TRGBtoRGBConverter"},
      {PFMT_NV12, PFMT_YUV420P, "TYUVtoYUVConverter"},
      {PFMT_YUV420P, PFMT_YUV420P, "TYUVtoYUVConverter"},
      {PFMT_YUVPAL8, PFMT_YUV420P, "TYUVtoYUVConverter"},
      {PFMT_YUV420P, PFMT_YUV444P, nullptr},
      {PFMT_GRAY8, PFMT_BGRA32, nullptr},
      {PFMT_YUV420P, PFMT_PAL8, nullptr},
      {PFMT_NONE, PFMT_NONE, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(PixelFormatName(c.src)) + " -> " + PixelFormatName(c.dst));
    // The three queries must agree: a class is found exactly when CanConvert says yes and
    // Converter returns an object.
    const TColorConverterClass* cls = TColorConverters::ConverterClass(c.src, c.dst);
    EXPECT_STREQ(cls ? cls->ClassName : nullptr, c.cls);
    EXPECT_EQ(TColorConverters::CanConvert(c.src, c.dst), c.cls != nullptr);
    const auto cc = TColorConverters::Converter(c.src, c.dst);
    EXPECT_EQ(cc != nullptr, c.cls != nullptr);
    if (cc) {
      EXPECT_EQ(cc->source_pix(), c.src);
      EXPECT_EQ(cc->destination_pix(), c.dst);
    }
  }
  // Registering a class that is already listed must fail and leave both the list and its order as
  // they were.
  const auto before = TColorConverters::Classes();
  ASSERT_GE(before.size(), 5u);
  EXPECT_FALSE(TColorConverters::RegisterConverter(&TYUVToRGBTable::Class));
  EXPECT_EQ(TColorConverters::Classes(), before);
  static const TColorConverterClass kNever{"never", [](EPixelFormat, EPixelFormat) { return false; }, nullptr};
  EXPECT_FALSE(TColorConverters::UnRegisterConverter(&kNever));
}

TEST(ConverterRegistry, CachedConvertersAreReadyAndShared) {
  TColorConverterBase* a = nullptr;
  TColorConverterBase* b = nullptr;
  ASSERT_TRUE(TColorConverters::get_cached(PFMT_YUV420P, PFMT_BGRA32, a));
  ASSERT_TRUE(TColorConverters::get_cached(PFMT_YUV420P, PFMT_BGRA32, b));
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a->Ready());
  // Starts out non-null, so the null check below proves that a failed lookup clears the pointer.
  TColorConverterBase* none = a;
  EXPECT_FALSE(TColorConverters::get_cached(PFMT_NV12, PFMT_BGRA32, none));  // accepted but not Ready
  EXPECT_EQ(none, nullptr);
  // Here no class accepts the pair at all, the other way for the lookup to fail.
  EXPECT_FALSE(TColorConverters::get_cached(PFMT_YUV420P, PFMT_YUV444P, none));
}

}  // namespace
}  // namespace qel
