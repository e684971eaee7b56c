// Every RGB-to-RGB path against what the pixel means in FFmpeg's layouts
// (libavutil reads the sources' and destinations' components): byte orders
// keep every component, packings keep their top bits, palettes expand
// through their entries, and quantized pictures hold the nearest entry of
// their palette by the lookup's own rule, which a brute-force search here
// follows. A field at the wrong bit, a swapped pair of byte orders or a
// nearest-colour search that stops early shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imagery/convert/rgb_to_rgb.h"
#include "imagery/picture_helpers.h"
#include "imagery_avutil/avutil_pictures.h"

namespace qel {
namespace {

using TRgba8 = std::array<int, 4>;  // R, G, B, A

bool IsByteRgb(EPixelFormat f) {
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  return fi.color_space == CS_RGB && fi.pixel_type == PT_PACKED && (fi.bpp == 24 || fi.bpp == 32) && fi.cbits == 8;
}

bool IsSmallPacking(EPixelFormat f) {
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  return fi.color_space == CS_RGB && fi.pixel_type == PT_PACKED && fi.bpp <= 16;
}

// The components of one row, each in its field's bits, with the field
// widths: libavutil's layouts, save the library's own two: RGB8 as 3-3-2
// with red at the top, and RGB4 and BGR4 with the first pixel of a byte in
// its low nibble. A 4-4-4-4 format's top nibble (FFmpeg's padding) is its
// alpha.
struct TRow {
  std::vector<TRgba8> px;
  int depth[4] = {8, 8, 8, 0};
};

TRow ReadRow(const TQelPictureBase& p, EPixelFormat f, int row) {
  TRow out;
  const uint8_t* line = p.data[0] + row * int64_t{p.linesize[0]};
  out.px.resize(static_cast<size_t>(p.width));
  if (f == PFMT_RGB8) {
    for (int x = 0; x < p.width; ++x) out.px[size_t(x)] = {line[x] >> 5, (line[x] >> 2) & 7, line[x] & 3, 0};
    out.depth[0] = out.depth[1] = 3, out.depth[2] = 2;
    return out;
  }
  if (f == PFMT_RGB4 || f == PFMT_BGR4) {
    for (int x = 0; x < p.width; ++x) {
      const int n = (line[x / 2] >> (x % 2 ? 4 : 0)) & 15;
      const int hi = n >> 3, g = (n >> 1) & 3, lo = n & 1;
      out.px[size_t(x)] = f == PFMT_RGB4 ? TRgba8{hi, g, lo, 0} : TRgba8{lo, g, hi, 0};
    }
    out.depth[0] = out.depth[2] = 1, out.depth[1] = 2;
    return out;
  }
  const AVPixFmtDescriptor* d = test::AvDescriptorOf(f);
  for (int c = 0; c < d->nb_components; ++c) {
    const std::vector<uint16_t> v = test::ReadComponent(p, d, c, row, p.width);
    for (int x = 0; x < p.width; ++x) out.px[size_t(x)][size_t(c)] = v[size_t(x)];
    out.depth[c] = d->comp[c].depth;
  }
  if (d->nb_components == 3 && d->comp[0].step == 2 && av_get_bits_per_pixel(d) == 12) {
    const bool be = (d->flags & AV_PIX_FMT_FLAG_BE) != 0;
    for (int x = 0; x < p.width; ++x) out.px[size_t(x)][3] = (be ? line[2 * x] : line[2 * x + 1]) >> 4;
    out.depth[3] = 4;
  }
  return out;
}

// Random 8-bit components written through libavutil's layout of a 24- or
// 32-bit format; alpha 255 where the format has none.
std::vector<TRgba8> WriteByteSource(TQelPictureBase& p, EPixelFormat f, uint32_t seed) {
  std::mt19937 rng(seed);
  test::FillBlocks(p, 0);
  const AVPixFmtDescriptor* d = test::AvDescriptorOf(f);
  std::vector<TRgba8> px(static_cast<size_t>(p.width) * p.height, TRgba8{0, 0, 0, 255});
  for (int c = 0; c < d->nb_components; ++c)
    for (int y = 0; y < p.height; ++y) {
      std::vector<uint16_t> v(static_cast<size_t>(p.width));
      for (int x = 0; x < p.width; ++x) {
        // Alpha never 0 here (quantizing to PAL8 gives such pixels index 254).
        v[size_t(x)] = static_cast<uint16_t>(c == 3 ? 1 + rng() % 255 : rng() & 255);
        px[size_t(y) * p.width + x][size_t(c)] = v[size_t(x)];
      }
      test::WriteComponent(p, d, c, y, v);
    }
  return px;
}

constexpr int32_t kW = 64, kH = 24;

// 24- and 32-bit sources to every RGB destination: byte orders, packings
// (ARGB32 to the 3-3-2 formats ordered-dithered: up to 31 added to a 3-bit
// field's component, 72 to a 2-bit one) and formats copied to themselves.
TEST(RgbToRgbModel, ByteOrdersAndPackingsKeepTheComponents) {
  for (int32_t s = 1; s < kPixelFormatCount; ++s) {
    const EPixelFormat src = static_cast<EPixelFormat>(s);
    if (!IsByteRgb(src)) continue;
    for (int32_t d = 1; d < kPixelFormatCount; ++d) {
      const EPixelFormat dst = static_cast<EPixelFormat>(d);
      if (!IsByteRgb(dst) && !IsSmallPacking(dst)) continue;
      SCOPED_TRACE(std::string(PixelFormatName(src)) + " -> " + PixelFormatName(dst));
      TRGBtoRGBConverter cc(src, dst);
      ASSERT_TRUE(cc.Ready());
      test::TScopedPicture in(kW, kH, src), out(kW, kH, dst);
      const std::vector<TRgba8> px = WriteByteSource(in.p, src, static_cast<uint32_t>(s * 97 + d));
      cc.Convert(in.p, out.p, 0, kH);
      const bool dithered = src == PFMT_ARGB32 && (dst == PFMT_RGB8 || dst == PFMT_BGR8);
      int failures = 0;
      for (int y = 0; y < kH && failures < 5; ++y) {
        const TRow row = ReadRow(out.p, dst, y);
        for (int x = 0; x < kW && failures < 5; ++x)
          for (int c = 0; c < 4; ++c) {
            const int n = row.depth[c];
            if (n == 0) continue;
            const int v = px[size_t(y) * kW + x][size_t(c)];
            const int add = dithered ? (n == 2 ? 72 : 31) : 0;
            const int lo = v >> (8 - n), hi = std::min(255, v + add) >> (8 - n);
            const int got = row.px[size_t(x)][size_t(c)];
            if (got < lo || got > hi) {
              ++failures;
              ADD_FAILURE() << "RGBA"[c] << " of " << x << "," << y << " from " << v << " is " << got << ", not " << lo
                            << (hi != lo ? " to " + std::to_string(hi) : "");
            }
          }
      }
    }
  }
  // Every format copied to itself: the rows' bytes (GBRP: its three planes).
  for (int32_t f = 1; f < kPixelFormatCount; ++f) {
    const EPixelFormat fmt = static_cast<EPixelFormat>(f);
    if (PixelFormatInfo(fmt).color_space != CS_RGB) continue;
    SCOPED_TRACE(PixelFormatName(fmt));
    TRGBtoRGBConverter cc(fmt, fmt);
    ASSERT_TRUE(cc.Ready());
    test::TScopedPicture in(kW, kH, fmt), out(kW, kH, fmt);
    test::Randomize(in.p, static_cast<uint32_t>(f));
    test::FillBlocks(out.p, 0xA5);
    if (out.p.data[1] && PixelFormatInfo(fmt).pixel_type == PT_PALETTE) std::memset(out.p.data[1], 0xA5, 4);
    cc.Convert(in.p, out.p, 0, kH);
    for (int p = 0; p < (fmt == PFMT_GBRP ? 3 : 1); ++p)
      for (int y = 0; y < kH; ++y)
        ASSERT_EQ(
            0, std::memcmp(in.p.data[p] + y * int64_t{in.p.linesize[p]}, out.p.data[p] + y * int64_t{out.p.linesize[p]},
                           static_cast<size_t>(PackedRowBytes(kW, fmt == PFMT_GBRP ? 8 : PixelFormatInfo(fmt).bpp))))
            << "plane " << p << " row " << y;
    if (PixelFormatInfo(fmt).pixel_type == PT_PALETTE) {
      EXPECT_EQ(out.p.data[1][0], 0xA5) << "the palette was touched";
    }
  }
}

// Palette pictures expand through their entries (B, G, R, A in plane 1;
// indices masked to the palette), and RGB555LE widens to BGRA32 as
// (v << 3) | (v & 7).
TEST(RgbToRgbModel, PalettesAndFifteenBitsExpand) {
  for (EPixelFormat src : {PFMT_PAL2, PFMT_PAL4, PFMT_PAL8})
    for (int32_t d = 1; d < kPixelFormatCount; ++d) {
      const EPixelFormat dst = static_cast<EPixelFormat>(d);
      if (!IsByteRgb(dst)) continue;
      SCOPED_TRACE(std::string(PixelFormatName(src)) + " -> " + PixelFormatName(dst));
      TRGBtoRGBConverter cc(src, dst);
      ASSERT_TRUE(cc.Ready());
      test::TScopedPicture in(kW, kH, src), out(kW, kH, dst);
      test::Randomize(in.p, static_cast<uint32_t>(d));  // indices beyond the palette too
      cc.Convert(in.p, out.p, 0, kH);
      const int entries = 1 << PixelFormatInfo(src).cbits;
      const bool alpha = PixelFormatInfo(dst).nb_channels == 4;
      for (int y = 0; y < kH; ++y) {
        const TRow row = ReadRow(out.p, dst, y);
        for (int x = 0; x < kW; ++x) {
          const uint8_t* e = in.p.data[1] + 4 * (in.p.data[0][y * int64_t{in.p.linesize[0]} + x] & (entries - 1));
          const TRgba8 want{e[2], e[1], e[0], alpha ? e[3] : 0};
          const TRgba8 got{row.px[size_t(x)][0], row.px[size_t(x)][1], row.px[size_t(x)][2],
                           alpha ? row.px[size_t(x)][3] : 0};
          ASSERT_EQ(got, want) << x << "," << y;
        }
      }
    }
  test::TScopedPicture in(kW, kH, PFMT_RGB555LE), out(kW, kH, PFMT_BGRA32);
  test::Randomize(in.p, 5);
  TRGBtoRGBConverter(PFMT_RGB555LE, PFMT_BGRA32).Convert(in.p, out.p, 0, kH);
  const AVPixFmtDescriptor* d555 = test::AvDescriptorOf(PFMT_RGB555LE);
  for (int y = 0; y < kH; ++y) {
    const TRow row = ReadRow(out.p, PFMT_BGRA32, y);
    std::vector<uint16_t> c[3];
    for (int k = 0; k < 3; ++k) c[k] = test::ReadComponent(in.p, d555, k, y, kW);
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 4; ++k) {
        const int v = k < 3 ? c[k][size_t(x)] : 0;
        ASSERT_EQ(row.px[size_t(x)][size_t(k)], k < 3 ? (v << 3 | (v & 7)) : 255)
            << "RGBA"[k] << " of " << x << "," << y;
      }
  }
  // What has no routine.
  for (const auto& [s, d] : {std::pair{PFMT_RGB555LE, PFMT_RGBA32},
                             {PFMT_RGB565LE, PFMT_RGB24},
                             {PFMT_PAL8, PFMT_RGB565LE},
                             {PFMT_RGB48LE, PFMT_RGB24},
                             {PFMT_GBRP, PFMT_RGB24}})
    EXPECT_FALSE(TRGBtoRGBConverter(s, d).Ready()) << PixelFormatName(s) << " -> " << PixelFormatName(d);
}

// The nearest entry by the lookup's rules: for PAL8 the alpha-weighted
// distance 2 dR^2 + 3 dG^2 + dB^2 + dA^2 over the quantizer's colours (the
// first of equal distances); for PAL2 and PAL4 the plain distance, answered
// from a table by the colour's 5:6:5 key, which the palette's own entries
// fill first and each new key's first query fills after.
TEST(RgbToRgbModel, QuantizedPixelsHoldTheNearestEntry) {
  for (EPixelFormat src : {PFMT_BGRA32, PFMT_RGB24, PFMT_ARGB32})
    for (EPixelFormat dst : {PFMT_PAL2, PFMT_PAL4, PFMT_PAL8}) {
      SCOPED_TRACE(std::string(PixelFormatName(src)) + " -> " + PixelFormatName(dst));
      test::TScopedPicture in(kW, kH, src), out(kW, kH, dst);
      // A few hundred colours: more than any palette holds.
      const std::vector<TRgba8> px = WriteByteSource(in.p, src, 77);
      TRGBtoRGBConverter cc(src, dst);
      ASSERT_TRUE(cc.Ready());
      std::memset(out.p.data[1], 0, 4u << PixelFormatInfo(dst).cbits);
      cc.Convert(in.p, out.p, 0, kH);
      const int entries = 1 << PixelFormatInfo(dst).cbits;
      std::vector<TRgba8> pal;
      for (int i = 0; i < entries; ++i) {
        const uint8_t* e = out.p.data[1] + 4 * i;
        pal.push_back({e[2], e[1], e[0], e[3]});
      }
      int colours = entries;
      if (dst == PFMT_PAL8) {
        EXPECT_EQ(pal[254], (TRgba8{0, 0, 0, 0}));
        EXPECT_EQ(pal[255], (TRgba8{0, 0, 0, 0}));
        colours = 0;  // the octree's colours: the entries before the first empty one
        while (colours < 254 && pal[size_t(colours)] != TRgba8{0, 0, 0, 0}) ++colours;
        ASSERT_GT(colours, 16);
      }
      std::map<int, int> cache;
      const auto key = [](const TRgba8& c) { return (c[2] >> 3) << 11 | (c[1] >> 2) << 5 | (c[0] >> 3); };
      for (int i = 0; i < colours; ++i) cache.emplace(key(pal[size_t(i)]), i);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const TRgba8& c = px[size_t(y) * kW + x];
          const auto distance = [&](const TRgba8& e) {
            const int dr = e[0] - c[0], dg = e[1] - c[1], db = e[2] - c[2], da = e[3] - c[3];
            return dst == PFMT_PAL8 ? 2 * dr * dr + 3 * dg * dg + db * db + da * da : dr * dr + dg * dg + db * db;
          };
          int want = -1;
          if (dst != PFMT_PAL8 && cache.count(key(c))) {
            want = cache[key(c)];
          } else {
            for (int i = 0; i < colours; ++i)
              if (want < 0 || distance(pal[size_t(i)]) < distance(pal[size_t(want)])) want = i;
            if (dst != PFMT_PAL8) cache[key(c)] = want;
          }
          ASSERT_EQ(out.p.data[0][y * int64_t{out.p.linesize[0]} + x], want)
              << x << "," << y << ": " << c[0] << "," << c[1] << "," << c[2] << "," << c[3];
        }
    }
}

}  // namespace
}  // namespace qel
