/*
 * Converts small YUV pictures with known samples to 8-bit planar 4:2:0 and checks luma range,
 * chroma averaging, channel order and refused formats. Most sources go through the local Convert,
 * which reports the top-left sample of each output plane. The stripe test calls the converter
 * itself, because it needs a prefilled destination and a partial range of lines.
 */
#include "imagery/convert/yuv_to_yuv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "imagery/picture_helpers.h"

namespace qel {
namespace {

// Sets every sample of plane p of a 2-byte-sample picture to v.
void FillDeep(TQelPictureBase& pic, int p, uint16_t v, bool be) {
  for (int32_t y = 0; y < pic.plane_height(p); ++y)
    for (int32_t x = 0; x < pic.plane_width(p); ++x) {
      uint8_t* s = pic.data[p] + y * pic.linesize[p] + 2 * x;
      // Big-endian samples hold the low byte second: 1023 is stored as 03 FF, in little-endian
      // order as FF 03.
      s[be ? 1 : 0] = static_cast<uint8_t>(v);
      s[be ? 0 : 1] = static_cast<uint8_t>(v >> 8);
    }
}

void FillPlane(TQelPictureBase& pic, int p, uint8_t v) {
  for (int32_t y = 0; y < pic.plane_height(p); ++y)
    std::memset(pic.data[p] + y * pic.linesize[p], v, pic.plane_row_bytes(p));
}

struct TOut {
  uint8_t y, u, v;
};

// Frees the planes of src as well, so a caller must neither read nor free them afterwards.
TOut Convert(TQelPictureBase& src) {
  TQelPictureBase dst;
  dst.alloc(src.width, src.height, PFMT_YUV420P);
  TYUVtoYUVConverter cc(src.pixel_format, PFMT_YUV420P);
  EXPECT_TRUE(cc.Ready()) << PixelFormatName(src.pixel_format);
  cc.Convert(src, dst, 0, src.height);
  const TOut o{dst.data[0][0], dst.data[1][0], dst.data[2][0]};
  dst.free();
  src.free();
  return o;
}

TEST(YuvToYuv, RangesDepthsAndChromaMeans) {
  // Full-range luma is squeezed to 16 + y * 219 / 255, so 0 gives 16 and 255 gives 235.
  for (const auto& [y, want] : {std::pair{0, 16}, {255, 235}}) {
    TQelPictureBase j;
    j.alloc(4, 4, PFMT_YUVJ420P);
    FillPlane(j, 0, static_cast<uint8_t>(y));
    FillPlane(j, 1, 128);
    FillPlane(j, 2, 128);
    const TOut o = Convert(j);
    EXPECT_EQ(o.y, want);
    EXPECT_EQ(o.u, 128);
    EXPECT_EQ(o.v, 128);
  }
  TQelPictureBase p444;
  p444.alloc(2, 2, PFMT_YUV444P);
  FillPlane(p444, 0, 50);
  // The four samples share one 4:2:0 position. Their mean is 11.5, so expecting 11 shows that it
  // is cut, not rounded.
  const uint8_t c[4] = {10, 11, 12, 13};
  for (int p = 1; p <= 2; ++p) {
    p444.data[p][0] = c[0], p444.data[p][1] = c[1];
    p444.data[p][p444.linesize[p]] = c[2], p444.data[p][p444.linesize[p] + 1] = c[3];
  }
  EXPECT_EQ(Convert(p444).u, 11);  // 46 >> 2

  for (EPixelFormat f : {PFMT_YUV420P10LE, PFMT_YUV420P10BE, PFMT_YUV420P9LE, PFMT_YUV420P16BE}) {
    TQelPictureBase deep;
    deep.alloc(4, 2, f);
    const int bits = PixelFormatInfo(f).cbits;
    // The highest code of each depth, 1023 for 10 bits, must end at 235, and the midpoint, 512, at
    // neutral 128.
    FillDeep(deep, 0, static_cast<uint16_t>((1 << bits) - 1), PixelFormatInfo(f).be);
    FillDeep(deep, 1, static_cast<uint16_t>(1 << (bits - 1)), PixelFormatInfo(f).be);
    FillDeep(deep, 2, static_cast<uint16_t>(1 << (bits - 1)), PixelFormatInfo(f).be);
    const TOut o = Convert(deep);
    EXPECT_EQ(o.y, 235) << PixelFormatName(f);
    EXPECT_EQ(o.u, 128) << PixelFormatName(f);
  }

  // BT.709 to BT.601: luma 64 with neutral chroma gives 16.
  TQelPictureBase p10;
  p10.alloc(2, 2, PFMT_YUV422P10LE);
  FillDeep(p10, 0, 64, false);
  FillDeep(p10, 1, 512, false);
  FillDeep(p10, 2, 512, false);
  const TOut o = Convert(p10);
  EXPECT_EQ(o.y, 16);
  EXPECT_EQ(o.u, 128);
  EXPECT_EQ(o.v, 128);
}

TEST(YuvToYuv, PackedAndSemiPlanarSources) {
  TQelPictureBase nv, yuyv;
  nv.alloc(4, 2, PFMT_NV12);
  FillPlane(nv, 0, 77);
  // U comes first in each NV12 pair; the unequal values would expose a swap.
  for (int i = 0; i < 4; i += 2) nv.data[1][i] = 20, nv.data[1][i + 1] = 220;
  TOut o = Convert(nv);
  EXPECT_EQ(o.y, 77);
  EXPECT_EQ(o.u, 20);
  EXPECT_EQ(o.v, 220);

  yuyv.alloc(2, 2, PFMT_YUYV422);
  // Bytes run Y, U, Y, V, and chroma is averaged over the two rows: (100 + 110) / 2 = 105 and (200
  // + 210) / 2 = 205.
  const uint8_t top[4] = {30, 100, 31, 200}, bottom[4] = {32, 110, 33, 210};
  std::memcpy(yuyv.data[0], top, 4);
  std::memcpy(yuyv.data[0] + yuyv.linesize[0], bottom, 4);
  o = Convert(yuyv);
  EXPECT_EQ(o.y, 30);
  EXPECT_EQ(o.u, 105);
  EXPECT_EQ(o.v, 205);

  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& l) { lines.push_back(l); });
  EXPECT_FALSE(TYUVtoYUVConverter(PFMT_NV21, PFMT_YUV420P).Ready());
  EXPECT_FALSE(TYUVtoYUVConverter(PFMT_UYYVYY411, PFMT_YUV420P).Ready());
  // Must stand between the two pairs, since lines only grows: the first two sources are refused
  // silently, the next two with a message each.
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(TYUVtoYUVConverter(PFMT_AYUV, PFMT_YUV420P).Ready());
  EXPECT_FALSE(TYUVtoYUVConverter(PFMT_YUV444P16LE, PFMT_YUV420P).Ready());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "unsupported conversion YUV->YUV");
  SetDebugOutputHook(nullptr);
}

TEST(YuvToYuv, AlphaLinesOfTheStripeOnly) {
  TQelPictureBase src, dst;
  src.alloc(4, 8, PFMT_YUV422P);
  test::Randomize(src, 4);
  dst.alloc(4, 8, PFMT_YUV420P, true);
  test::FillBlocks(dst, 7);
  TYUVtoYUVConverter(PFMT_YUV422P, PFMT_YUV420P).Convert(src, dst, 2, 4);
  for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(dst.data[3][y * dst.linesize[3]], y >= 2 && y < 6 ? 255 : 7) << y;
  EXPECT_EQ(dst.data[1][0], 7);  // chroma rows of other lines untouched
  EXPECT_EQ(dst.data[1][dst.linesize[1]], (src.data[1][2 * src.linesize[1]] + src.data[1][3 * src.linesize[1]]) >> 1);
  src.free();
  dst.free();
}

}  // namespace
}  // namespace qel
