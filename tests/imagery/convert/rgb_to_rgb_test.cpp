/*
 * Checks conversions among RGB layouts and palettes on small pictures held in memory. Byte orders
 * are tested by going to another layout and back, small packings and palette expansion against
 * values worked out by hand, and quantizing by looking each resulting index up in the palette the
 * converter wrote. The tests also pin down which pairs report Ready, since support in one
 * direction does not imply the other.
 */
#include "imagery/convert/rgb_to_rgb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "imagery/bgra.h"
#include "imagery/picture_helpers.h"

namespace qel {
namespace {

// src converted to f and back to src's format again.
bool RoundTrips(EPixelFormat from, EPixelFormat via, bool alpha_kept) {
  TQelPictureBase a, b, c;
  a.alloc(7, 3, from);
  test::Randomize(a, 11);
  b.alloc(7, 3, via);
  c.alloc(7, 3, from);
  TRGBtoRGBConverter(from, via).Convert(a, b, 0, 3);
  TRGBtoRGBConverter(via, from).Convert(b, c, 0, 3);
  bool same = true;
  // alpha is the offset of the alpha byte within a pixel. With 4-byte pixels and alpha last, x =
  // 3, 7, 11 and so on are left out when alpha cannot survive the trip.
  const int bytes = PixelFormatInfo(from).bpp / 8, alpha = PixelFormatInfo(from).cpos[3] / 8;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 7 * bytes; ++x)
      if (alpha_kept || x % bytes != alpha)
        same &= a.data[0][y * a.linesize[0] + x] == c.data[0][y * c.linesize[0] + x];
  a.free();
  b.free();
  c.free();
  return same;
}

TEST(RgbToRgb, ByteOrdersRoundTrip) {
  EXPECT_TRUE(RoundTrips(PFMT_RGBA32, PFMT_BGRA32, true));
  EXPECT_TRUE(RoundTrips(PFMT_ARGB32, PFMT_ABGR32, true));
  EXPECT_TRUE(RoundTrips(PFMT_BGRA32, PFMT_ARGB32, true));
  EXPECT_TRUE(RoundTrips(PFMT_RGB24, PFMT_ARGB32, true));
  EXPECT_TRUE(RoundTrips(PFMT_BGR24, PFMT_RGB24, true));
  // RGB24 has no room for alpha, so the random source alpha is lost on the way and only the colour
  // bytes can match.
  EXPECT_TRUE(RoundTrips(PFMT_RGBA32, PFMT_RGB24, false));
  // ARGB32 keeps alpha in byte 0; 24 bits give alpha 255.
  TQelPictureBase a, b;
  // A round trip would also pass if both directions shared the same wrong order, so one pixel is
  // checked byte by byte: R 1, G 2, B 3 must become 255, 3, 2, 1.
  a.alloc(1, 1, PFMT_RGB24);
  a.data[0][0] = 1, a.data[0][1] = 2, a.data[0][2] = 3;
  b.alloc(1, 1, PFMT_ABGR32);
  TRGBtoRGBConverter(PFMT_RGB24, PFMT_ABGR32).Convert(a, b, 0, 1);
  EXPECT_EQ(b.data[0][0], 255);
  EXPECT_EQ(b.data[0][1], 3);
  EXPECT_EQ(b.data[0][3], 1);
  a.free();
  b.free();
}

// Each channel is cut to its top bits, without rounding: G 0x80 gives 0x20 in six bits, 0x10 in
// five and 2 in two, while B 0x40 gives 0x08 in five bits and 0 in one.
TEST(RgbToRgb, SmallPackingsTakeTheTopBitsWhereTheFormatSays) {
  struct Case {
    EPixelFormat dst;
    uint32_t want;  // the little-endian unit for R 255, G 0x80, B 0x40
  } cases[] = {
      {PFMT_RGB565LE, 0xF800 | 0x20 << 5 | 0x08},
      {PFMT_BGR565LE, 0x08 << 11 | 0x20 << 5 | 0x1F},
      {PFMT_RGB555LE, 0x7C00 | 0x10 << 5 | 0x08},
      {PFMT_BGR555LE, 0x08 << 10 | 0x10 << 5 | 0x1F},
      {PFMT_RGB565BE, 0x08FC},   // 0xFC08 stored high byte first
      {PFMT_ARGB444LE, 0xCF84},  // alpha 200's top bits          {PFMT_RGB8, 0xE0 | 0x4 << 2 | 0x1},
      {PFMT_BGR8, 0x1 << 6 | 0x4 << 3 | 0x7},
      {PFMT_RGB4_BYTE, 0x8 | 0x2 << 1 | 0x0},
      {PFMT_BGR4_BYTE, 0x0 | 0x2 << 1 | 0x1},
  };
  for (const auto& c : cases) {
    TQelPictureBase a, b;
    a.alloc(1, 1, PFMT_RGBA32);
    const uint8_t px[4] = {255, 0x80, 0x40, 200};
    std::memcpy(a.data[0], px, 4);
    b.alloc(1, 1, c.dst);
    TRGBtoRGBConverter cc(PFMT_RGBA32, c.dst);
    ASSERT_TRUE(cc.Ready()) << PixelFormatName(c.dst);
    cc.Convert(a, b, 0, 1);
    // Two-byte units are read low byte first whatever the format, which is why the big-endian case
    // expects swapped bytes.
    const uint32_t got = PixelFormatInfo(c.dst).bpp == 16 ? b.data[0][0] | b.data[0][1] << 8 : b.data[0][0];
    EXPECT_EQ(got, c.want) << PixelFormatName(c.dst);
    a.free();
    b.free();
  }
  // Two pixels per byte, the first in the low nibble.
  TQelPictureBase a, b;
  // The width is odd on purpose: the third pixel has no partner, and its byte must have a zero
  // high nibble.
  a.alloc(3, 1, PFMT_RGB24);
  const uint8_t px[9] = {255, 0, 0, 0, 0, 255, 255, 255, 255};
  std::memcpy(a.data[0], px, 9);
  b.alloc(3, 1, PFMT_RGB4);
  TRGBtoRGBConverter(PFMT_RGB24, PFMT_RGB4).Convert(a, b, 0, 1);
  EXPECT_EQ(b.data[0][0], 0x8 | 0x1 << 4);
  EXPECT_EQ(b.data[0][1], 0xF);
  a.free();
  b.free();
}

TEST(RgbToRgb, PalettesExpandAndCopiesKeepTheirPalette) {
  TQelPictureBase pal, out;
  pal.alloc(4, 1, PFMT_PAL4);
  for (int i = 0; i < 16; ++i) {
    const uint8_t e[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i), 200};
    std::memcpy(pal.data[1] + 4 * i, e, 4);
  }
  const uint8_t idx[4] = {0x35, 1, 0xFF, 2};  // bytes above 15 are masked
  std::memcpy(pal.data[0], idx, 4);
  out.alloc(4, 1, PFMT_RGBA32);
  TRGBtoRGBConverter(PFMT_PAL4, PFMT_RGBA32).Convert(pal, out, 0, 1);
  // Index 0x35 masks to 5, whose entry is B 5, G 10, R 15; 0xFF masks to 15, giving B 15, G 30, R
  // 45.
  const uint8_t want0[4] = {15, 10, 5, 200}, want2[4] = {45, 30, 15, 200};
  EXPECT_EQ(std::memcmp(out.data[0], want0, 4), 0);
  EXPECT_EQ(std::memcmp(out.data[0] + 8, want2, 4), 0);
  out.free();
  // A format to itself: the indices, not the palette.
  TQelPictureBase copy;
  copy.alloc(4, 1, PFMT_PAL4);
  std::memset(copy.data[1], 0x66, 64);
  TRGBtoRGBConverter(PFMT_PAL4, PFMT_PAL4).Convert(pal, copy, 0, 1);
  // The copy is byte for byte: 0x35 and 0xFF arrive unmasked, unlike in the expansion above.
  EXPECT_EQ(std::memcmp(copy.data[0], idx, 4), 0);
  EXPECT_EQ(copy.data[1][0], 0x66);
  copy.free();
  pal.free();
  EXPECT_FALSE(TRGBtoRGBConverter(PFMT_RGB555LE, PFMT_RGBA32).Ready());
  EXPECT_TRUE(TRGBtoRGBConverter(PFMT_RGB555LE, PFMT_BGRA32).Ready());
  EXPECT_FALSE(TRGBtoRGBConverter(PFMT_RGB565LE, PFMT_RGB24).Ready());
  EXPECT_FALSE(TRGBtoRGBConverter(PFMT_PAL8, PFMT_RGB565LE).Ready());
}

TEST(RgbToRgb, QuantizingFindsThePicturesColoursAndKeepsTheTransparentEntries) {
  TQelPictureBase src, dst;
  src.alloc(64, 48, PFMT_BGRA32);
  const uint32_t colours[3] = {0xFF102030, 0xFFA0B0C0, 0xFF00FF00};
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) std::memcpy(src.data[0] + y * src.linesize[0] + 4 * x, &colours[(x + y) % 3], 4);
  dst.alloc(64, 48, PFMT_PAL8);
  // A nonzero fill, so that zeros in entries 254 and 255 prove the converter wrote them.
  std::memset(dst.data[1], 0x77, 1024);
  TRGBtoRGBConverter cc(PFMT_BGRA32, PFMT_PAL8);
  EXPECT_FALSE(cc.Sliceable());
  cc.Convert(src, dst, 0, 48);
  uint32_t pal[256];
  std::memcpy(pal, dst.data[1], 1024);
  EXPECT_EQ(pal[254], 0u);
  EXPECT_EQ(pal[255], 0u);
  // Compared as sets because the order of the palette entries is left open.
  std::set<uint32_t> found(pal, pal + 3);
  EXPECT_EQ(found, std::set<uint32_t>(colours, colours + 3));
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(pal[dst.data[0][y * dst.linesize[0] + x]], colours[(x + y) % 3]);
  dst.free();
  // Into PAL4 by the network: each pixel gets a near entry; into PAL2 an
  // index of the four entries, the nearest one.
  for (EPixelFormat f : {PFMT_PAL4, PFMT_PAL2}) {
    dst.alloc(64, 48, f);
    TRGBtoRGBConverter(PFMT_BGRA32, f).Convert(src, dst, 0, 48);
    const auto* entries = reinterpret_cast<const uint32_t*>(dst.data[1]);
    const int n = f == PFMT_PAL4 ? 16 : 4;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const uint8_t i = dst.data[0][y * dst.linesize[0] + x];
        // Must come before the lookup: it keeps entries[i] within the palette.
        ASSERT_LT(i, n);
        const TBGRA want = TBGRA::From(colours[(x + y) % 3]);
        const uint32_t d = TBGRA::From(entries[i]).BGR_distance(want);
        for (int k = 0; k < n; ++k) ASSERT_LE(d, TBGRA::From(entries[k]).BGR_distance(want));
        // Being nearest says little if the whole palette is poor, so PAL4 must also stay within 3
        // * 40 * 40 = 4800; four entries are held only to the nearest-entry rule.
        if (f == PFMT_PAL4) {
          ASSERT_LE(d, 3u * 40 * 40) << x << "," << y;
        }
      }
    dst.free();
  }
  src.free();
}

}  // namespace
}  // namespace qel
