/*
 * Feeds the palette-to-YUV converter index bytes and BGRA entries chosen by hand and reads the
 * planes back. In the first test a helper paints a picture in one palette colour, so the expected
 * Y, U, V and alpha are plain constants. The second test gives each pixel its own colour and takes
 * a 4:4:4 conversion of the same source as the reference for the 4:2:0 one.
 */
#include "imagery/convert/palette_to_yuv.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imagery/picture_helpers.h"

namespace qel {
namespace {

// A palette picture whose entry `index` is (B, G, R, A) and whose pixels all
// use it.
void OneEntry(TQelPictureBase& pic, int32_t w, int32_t h, EPixelFormat f, uint8_t byte, int index,
              const uint8_t (&bgra)[4]) {
  ASSERT_TRUE(pic.alloc(w, h, f));
  // The other entries stay zero, alpha included, so a lookup of the wrong index fails the check
  // for alpha 128.
  std::memset(pic.data[1], 0, size_t{4} << pic.infos().cbits);
  std::memcpy(pic.data[1] + 4 * index, bgra, 4);
  for (int32_t y = 0; y < h; ++y) std::memset(pic.data[0] + y * pic.linesize[0], byte, w);
}

TEST(PaletteToYuv, EntriesConvertOnceAndPixelsLookThemUp) {
  const uint8_t red[4] = {0, 0, 255, 128};
  // Full-range U of red is about -43.03; adding 0.5 and truncating toward zero gives -42, hence 86
  // and not 85.
  struct Case {
    EPixelFormat src, dst;
    uint8_t byte;
    int index;
    uint8_t y, u, v;
  } cases[] = {
      {PFMT_PAL8, PFMT_YUV444P, 7, 7, 81, 91, 240},
      {PFMT_PAL8, PFMT_YUVJ444P, 7, 7, 76, 86, 255},    // 256 clamped
      {PFMT_PAL4, PFMT_YUV444P, 0x35, 5, 81, 91, 240},  // the byte masked to 4 bits
      {PFMT_PAL2, PFMT_YUV420P, 0xFE, 2, 81, 91, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(PixelFormatName(c.src)) + " -> " + PixelFormatName(c.dst));
    TQelPictureBase src, dst;
    OneEntry(src, 2, 2, c.src, c.byte, c.index, red);
    ASSERT_TRUE(dst.alloc(2, 2, c.dst, true));
    TPaletteToYUVConverter cc(c.src, c.dst);
    ASSERT_TRUE(cc.Ready());
    cc.Convert(src, dst, 0, 2);
    EXPECT_EQ(dst.data[0][0], c.y);
    EXPECT_EQ(dst.data[1][0], c.u);
    EXPECT_EQ(dst.data[2][0], c.v);
    // Offset linesize[3] + 1 is pixel (1, 1), so the second line must have been written too.
    EXPECT_EQ(dst.data[3][dst.linesize[3] + 1], 128);  // the entry's alpha
    src.free();
    dst.free();
  }
  EXPECT_FALSE(TPaletteToYUVConverter(PFMT_PAL8, PFMT_NV12).Ready());
  EXPECT_TRUE(TPaletteToYUVConverter(PFMT_PAL8, PFMT_YUV422P).Ready());  // writes nothing
  // AYUV: V, U, Y, A.
  TQelPictureBase src, dst;
  OneEntry(src, 1, 1, PFMT_PAL8, 3, 3, red);
  dst.alloc(1, 1, PFMT_AYUV);
  TPaletteToYUVConverter(PFMT_PAL8, PFMT_AYUV).Convert(src, dst, 0, 1);
  EXPECT_EQ(dst.data[0][0], 240);
  EXPECT_EQ(dst.data[0][1], 91);
  EXPECT_EQ(dst.data[0][2], 81);
  EXPECT_EQ(dst.data[0][3], 128);
  src.free();
  dst.free();
}

TEST(PaletteToYuv, OddSizesConvertEveryPixelAndNothingOutside) {
  TQelPictureBase src, dst;
  ASSERT_TRUE(src.alloc(3, 3, PFMT_PAL8));
  for (int i = 0; i < 256; ++i) {
    const uint8_t e[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0, 255};
    std::memcpy(src.data[1] + 4 * i, e, 4);
  }
  // The cast wraps past 255: pixel 7 gets 280 - 256 = 24 and pixel 8 gets 64, so the nine indices
  // still differ.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) src.data[0][y * src.linesize[0] + x] = static_cast<uint8_t>(40 * (3 * y + x));
  ASSERT_TRUE(dst.alloc(3, 3, PFMT_YUV420P));
  test::FillBlocks(dst, 0xA5);
  TQelPictureBase full;
  ASSERT_TRUE(full.alloc(3, 3, PFMT_YUV444P));
  TPaletteToYUVConverter(PFMT_PAL8, PFMT_YUV420P).Convert(src, dst, 0, 3);
  TPaletteToYUVConverter(PFMT_PAL8, PFMT_YUV444P).Convert(src, full, 0, 3);
  // The scan takes in one line below the picture and the padding up to linesize[0]; both must
  // still hold the 0xA5 fill.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < dst.linesize[0]; ++x) {
      const uint8_t got = dst.data[0][y * dst.linesize[0] + x];
      if (x < 3 && y < 3)
        EXPECT_EQ(got, full.data[0][y * full.linesize[0] + x]) << x << "," << y;
      else
        EXPECT_EQ(got, 0xA5) << x << "," << y;
    }
  // The last column's chroma is the mean of its own two samples; the last
  // line's that of its pair.
  const auto u = [&](int32_t x, int32_t y) { return full.data[1][y * full.linesize[1] + x]; };
  EXPECT_EQ(dst.data[1][1], (u(2, 0) + u(2, 1)) >> 1);
  EXPECT_EQ(dst.data[1][dst.linesize[1]], (u(0, 2) + u(1, 2)) >> 1);
  // The corner block holds pixel (2, 2) alone, so its sample is taken unaveraged.
  EXPECT_EQ(dst.data[1][dst.linesize[1] + 1], u(2, 2));
  // Three pixels need two chroma samples, so bytes from x = 2 on are padding.
  for (int p = 1; p <= 2; ++p)
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 2; x < dst.linesize[p]; ++x) EXPECT_EQ(dst.data[p][y * dst.linesize[p] + x], 0xA5) << p;
  full.free();
  src.free();
  dst.free();
}

}  // namespace
}  // namespace qel
