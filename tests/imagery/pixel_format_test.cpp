#include "imagery/pixel_format.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qel {
namespace {

bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

TEST(PixelFormats, TableRowsAgreeWithThemselves) {
  static_assert(kPixelFormatCount == 89);
  static_assert(PFMT_NONE == 0 && PFMT_YUV420P == 1 && PFMT_NV12 == 7 && PFMT_RGB4 == 40 && PFMT_GBRP == 60 &&
                PFMT_BGRA32 == 64 && PFMT_MONOWHITE == 75 && PFMT_PAL8 == 83 && PFMT_HW == 88);
  std::set<std::string> names;
  for (int32_t f = 1; f < kPixelFormatCount; ++f) {
    const TPixelFormatInformation& fi = PixelFormatTable[f];
    const std::string name = fi.name;
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(name).second) << "name twice";
    // "BE" names and the big-endian flag.
    EXPECT_EQ(EndsWith(name, "BE"), fi.be);
    // Planes and pixel type.
    switch (fi.pixel_type) {
      case PT_PACKED:
      case PT_HW:
        EXPECT_EQ(fi.nb_planes, 1);
        break;
      case PT_PALETTE:
        EXPECT_EQ(fi.nb_planes, 2);
        EXPECT_EQ(fi.bpp, 8);  // one index per byte, even for 2- and 4-bit palettes
        EXPECT_EQ(fi.cpos[0], 0);
        EXPECT_EQ(fi.cpos[1], 1);
        break;
      case PT_PLANAR:
        EXPECT_TRUE(fi.nb_planes == 2 || fi.nb_planes == 3);
        EXPECT_EQ(fi.cpos[3], 3);  // an alpha plane, when there is one, is plane 3
        for (int c = 0; c < 3; ++c) EXPECT_LT(fi.cpos[c], fi.nb_planes);
        break;
    }
    // Absent components sit at 255; the channel count says which exist.
    int present = 0;
    for (uint8_t p : fi.cpos) present += p != 255;
    if (fi.color_space == CS_GRAY) {
      EXPECT_EQ(fi.cpos[1], 255);
      EXPECT_EQ(fi.cpos[2], 255);
      EXPECT_EQ(fi.cpos[3] != 255, fi.nb_channels == 2);
    } else if (fi.pixel_type == PT_PACKED) {
      EXPECT_EQ(present, fi.nb_channels);
    }
    // Chroma subsampling only where there is chroma.
    if (fi.color_space != CS_YUV && fi.color_space != CS_YUVJ) {
      EXPECT_EQ(fi.x_chroma_shift, 0);
      EXPECT_EQ(fi.y_chroma_shift, 0);
    }
    // The resampler's line routines read the layout their group names.
    const bool yuv = fi.color_space == CS_YUV || fi.color_space == CS_YUVJ;
    switch (fi.resample_group) {
      case RG_NONE:
        break;
      case RG_PLANAR8:
        EXPECT_TRUE(yuv && fi.pixel_type == PT_PLANAR && fi.nb_planes == 3 && fi.cbits == 8);
        break;
      case RG_PLANAR16:
        EXPECT_TRUE(fi.deep && fi.x_chroma_shift == 1 && fi.y_chroma_shift == 1);
        break;
      case RG_PACKED32:
        EXPECT_EQ(fi.pixel_type, PT_PACKED);
        EXPECT_EQ(fi.bpp << fi.x_chroma_shift, 32);  // a 4:2:2 pair is four bytes
        break;
      case RG_PACKED24:
        EXPECT_TRUE(fi.color_space == CS_RGB && fi.pixel_type == PT_PACKED && fi.bpp == 24);
        break;
      case RG_RGB15:
        EXPECT_TRUE(fi.color_space == CS_RGB && fi.bpp == 16 && fi.cbits == 5 && !fi.be);
        break;
    }
    EXPECT_TRUE(!fi.deep || (yuv && fi.pixel_type == PT_PLANAR && fi.cbits > 8));
    EXPECT_EQ(fi.sub_byte, fi.pixel_type == PT_PACKED && fi.bpp < 8);
    // Hardware rows hold no pixels.
    EXPECT_EQ(fi.pixel_type == PT_HW, fi.color_space == CS_NONE);
    if (fi.pixel_type == PT_HW) {
      EXPECT_EQ(fi.bpp, 0);
    }
  }
  // Texts whose spacing is part of them.
  EXPECT_STREQ(PixelFormatTable[PFMT_AYUV].desc, "packed AYUV 4:4:4,   32bpp, AA Y0 Cb Cr");
  EXPECT_STREQ(PixelFormatTable[PFMT_NV12].name, "NV12P");
  EXPECT_STREQ(PixelFormatTable[PFMT_ARGB444LE].name, "RGB444LE");
  // The empty row reads as zeros.
  const TPixelFormatInformation& none = PixelFormatTable[PFMT_NONE];
  EXPECT_EQ(none.ff_pixfmt, -1);
  EXPECT_EQ(none.bpp + none.nb_channels + none.nb_planes + none.cbits, 0);
}

TEST(PixelFormats, FFmpegNumbersRoundTripExceptTheListedOnes) {
  for (int32_t f = 1; f < kPixelFormatCount; ++f) {
    const int32_t n = PixelFormatTable[f].ff_pixfmt;
    if (n < 0 || (f >= PFMT_ARGB444BE && f <= PFMT_ABGR444LE)) continue;
    EXPECT_EQ(PixelFormatFromFFmpeg(n), f) << PixelFormatTable[f].name;
  }
  struct Case {
    int32_t n;
    EPixelFormat f;
  } cases[] = {
      {-1, PFMT_NONE},      {1000, PFMT_NONE}, {35, PFMT_YUV420P}, {3, PFMT_BGR24},      {82, PFMT_GBRP},
      {62, PFMT_NONE},      {63, PFMT_NONE},   {64, PFMT_NONE},    {65, PFMT_NONE},      {9, PFMT_MONOWHITE},
      {10, PFMT_MONOBLACK}, {8, PFMT_GRAY8},   {66, PFMT_GRAY8A},  {291, PFMT_RGBA64BE}, {61, PFMT_DXVA2_VLD},
  };
  for (const auto& c : cases) EXPECT_EQ(PixelFormatFromFFmpeg(c.n), c.f) << c.n;
  // GBRP's planes are not FFmpeg's GBRP order: it is never handed over as such.
  EXPECT_EQ(PixelFormatTable[PFMT_GBRP].ff_pixfmt, -1);
}

TEST(PixelFormats, ValuesOutsideTheTableReadAsNone) {
  EXPECT_EQ(&PixelFormatInfo(static_cast<EPixelFormat>(89)), &PixelFormatTable[PFMT_NONE]);
  EXPECT_EQ(&PixelFormatInfo(static_cast<EPixelFormat>(-7)), &PixelFormatTable[PFMT_NONE]);
  EXPECT_STREQ(PixelFormatName(PFMT_YUYV422), "YUYV422");
}

}  // namespace
}  // namespace qel
