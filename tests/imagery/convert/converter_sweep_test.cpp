// Every pair of formats the registry serves, at the smallest sizes: a
// converter writes only inside the destination picture and never touches
// its source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imagery/convert/color_converters.h"
#include "imagery/picture_helpers.h"

namespace qel {
namespace {

// Marks the bytes of a picture's blocks that belong to its pixels: rows and
// columns of each plane (chroma counted up to whole samples) and the palette.
std::vector<bool> PixelBytes(const TQelPictureBase& pic, const uint8_t* block, size_t size) {
  std::vector<bool> mine(size, false);
  const TPixelFormatInformation& fi = pic.infos();
  const auto mark = [&](const uint8_t* start, int64_t rows, int64_t bytes, int32_t stride) {
    for (int64_t y = 0; y < rows; ++y)
      for (int64_t x = 0; x < bytes; ++x) {
        const int64_t at = start + y * stride + x - block;
        if (at >= 0 && at < static_cast<int64_t>(size)) mine[static_cast<size_t>(at)] = true;
      }
  };
  const auto up = [](int64_t v, int s) { return (v + (1 << s) - 1) >> s; };
  if (fi.pixel_type == PT_PLANAR) {
    const int64_t s = SampleBytes(fi);
    mark(pic.data[0], pic.height, pic.width * s, pic.linesize[0]);
    for (int p = 1; p <= 2; ++p)
      if (pic.data[p])
        mark(pic.data[p], up(pic.height, fi.y_chroma_shift),
             up(pic.width, fi.x_chroma_shift) * s * (fi.nb_planes == 2 ? 2 : 1), pic.linesize[p]);
  } else {
    mark(pic.data[0], pic.height, PackedRowBytes(up(pic.width, fi.x_chroma_shift) << fi.x_chroma_shift, fi.bpp),
         pic.linesize[0]);
    if (fi.pixel_type == PT_PALETTE) mark(pic.data[1], 1, int64_t{4} << fi.cbits, 0);
  }
  return mine;
}

// Calls f(source format, destination format, converter) for every pair the
// registry serves with a ready converter. Surfaces hold no pixels to
// allocate; the surface converter's tests cover them.
template <class F>
void ForEachServedPair(F&& f) {
  for (int32_t s = 1; s < kPixelFormatCount; ++s)
    for (int32_t d = 1; d < kPixelFormatCount; ++d) {
      const auto sf = static_cast<EPixelFormat>(s), df = static_cast<EPixelFormat>(d);
      if (PixelFormatInfo(sf).pixel_type == PT_HW) continue;
      const auto cc = TColorConverters::Converter(sf, df);
      if (cc && cc->Ready()) f(sf, df, *cc);
    }
}

TEST(ConverterSweep, WritesStayInsideTheDestinationAndOffTheSource) {
  int converted = 0;
  ForEachServedPair([&](EPixelFormat sf, EPixelFormat df, const TColorConverterBase& cc) {
    const int s = sf, d = df;
    for (int32_t h = 1; h <= 3; ++h)
      for (int32_t w = 1; w <= 3; ++w) {
        SCOPED_TRACE(std::string(PixelFormatName(sf)) + " -> " + PixelFormatName(df) + " " + std::to_string(w) + "x" +
                     std::to_string(h));
        TQelPictureBase src, before, dst;
        ASSERT_TRUE(src.alloc(w, h, sf, true));
        test::Randomize(src, static_cast<uint32_t>(s * 89 + d));
        before.copy(src);
        ASSERT_TRUE(dst.alloc(w, h, df, true));
        test::FillBlocks(dst, 0xA5);
        cc.Convert(src, dst, 0, h);
        const size_t size = static_cast<size_t>(dst.buffer_size);
        const std::vector<bool> mine = PixelBytes(dst, dst.data[0], size);
        for (size_t i = 0; i < size; ++i)
          ASSERT_TRUE(mine[i] || dst.data[0][i] == 0xA5) << "byte " << i << " of " << size;
        for (int32_t y = 0; dst.data[3] && y < h; ++y)
          for (int32_t x = w; x < dst.linesize[3]; ++x) ASSERT_EQ(dst.data[3][y * dst.linesize[3] + x], 0xA5);
        EXPECT_TRUE(test::SamePixels(src, before));
        src.free();
        before.free();
        dst.free();
        ++converted;
      }
  });
  EXPECT_GT(converted, 9 * 500);
}

// The bytes of the samples that w x h pixels of a plane cover (chroma and
// packed groups counted up to whole ones), by row: rows, bytes a row.
struct TPlaneBytes {
  int64_t rows = 0, bytes = 0;
};
TPlaneBytes PlaneBytesOf(const TPixelFormatInformation& fi, int p, int64_t w, int64_t h) {
  const auto up = [](int64_t v, int s) { return (v + (1 << s) - 1) >> s; };
  if (p == 3) return {h, w};
  if (fi.pixel_type == PT_PLANAR) {
    const int64_t s = SampleBytes(fi);
    if (p == 0) return {h, w * s};
    if (p >= fi.nb_planes) return {};
    return {up(h, fi.y_chroma_shift), up(w, fi.x_chroma_shift) * s * (fi.nb_planes == 2 ? 2 : 1)};
  }
  if (p != 0) return {};
  return {h, PackedRowBytes(up(w, fi.x_chroma_shift) << fi.x_chroma_shift, fi.bpp)};
}

// Every served pair refuses records that do not hold their pictures, and
// writes nothing: a plane of the source or destination left out, a line
// shorter than its row, an alpha plane of short lines, a destination whose
// size was raised past its block.
TEST(ConverterSweep, RecordsWithoutTheirPlanesOrLinesAreRefused) {
  int refused = 0;
  ForEachServedPair([&](EPixelFormat sf, EPixelFormat df, const TColorConverterBase& cc) {
    const int s = sf, d = df;
    SCOPED_TRACE(std::string(PixelFormatName(sf)) + " -> " + PixelFormatName(df));
    TQelPictureBase src, dst;
    ASSERT_TRUE(src.alloc(4, 4, sf, true));
    ASSERT_TRUE(dst.alloc(4, 4, df, true));
    test::Randomize(src, static_cast<uint32_t>(s * 31 + d));
    const auto untouched = [&](const TQelPictureBase& from, const TQelPictureBase& to, const char* what) {
      test::FillBlocks(dst, 0xA5);
      TQelPictureBase target = to;
      cc.Convert(from, target, 0, 4);
      EXPECT_TRUE(test::AllBytes(dst, 0xA5)) << what;
      for (int32_t i = 0; dst.data[3] && i < 4 * dst.linesize[3]; ++i) ASSERT_EQ(dst.data[3][i], 0xA5) << what;
      ++refused;
    };
    for (int p = 0; p < 3; ++p) {
      if (PlaneBytesOf(src.infos(), p, 4, 4).rows != 0) {
        TQelPictureBase no_plane = src, short_line = src;
        no_plane.data[p] = nullptr;
        short_line.own_buffer = false;
        short_line.linesize[p] = static_cast<int32_t>(PlaneBytesOf(src.infos(), p, 4, 4).bytes - 1);
        untouched(no_plane, dst, "source plane left out");
        untouched(short_line, dst, "short source line");
      }
      if (PlaneBytesOf(dst.infos(), p, 4, 4).rows != 0) {
        TQelPictureBase no_plane = dst, short_line = dst;
        no_plane.data[p] = nullptr;
        short_line.own_buffer = false;
        short_line.linesize[p] = static_cast<int32_t>(PlaneBytesOf(dst.infos(), p, 4, 4).bytes - 1);
        untouched(src, no_plane, "destination plane left out");
        untouched(src, short_line, "short destination line");
      }
    }
    if (src.infos().pixel_type == PT_PALETTE) {
      TQelPictureBase no_palette = src;
      no_palette.data[1] = nullptr;
      untouched(no_palette, dst, "palette left out");
    }
    if (dst.data[3] != nullptr) {
      TQelPictureBase short_alpha = dst;
      short_alpha.linesize[3] = 3;
      untouched(src, short_alpha, "short alpha lines");
    }
    TQelPictureBase raised = dst;
    raised.width = raised.height = 4 + dst.linesize[0];
    untouched(src, raised, "destination larger than its block");
    src.free();
    dst.free();
  });
  EXPECT_GT(refused, 9 * 500);
}

// A record of no pixels, its planes left out, is neither read nor written:
// a conversion to or from one touches nothing.
TEST(ConverterSweep, PicturesOfNoPixelsAreLeftAlone) {
  ForEachServedPair([&](EPixelFormat sf, EPixelFormat df, const TColorConverterBase& cc) {
    SCOPED_TRACE(std::string(PixelFormatName(sf)) + " -> " + PixelFormatName(df));
    TQelPictureBase src, dst;
    ASSERT_TRUE(src.alloc(4, 4, sf, true));
    ASSERT_TRUE(dst.alloc(4, 4, df, true));
    test::FillBlocks(dst, 0xA5);
    TQelPictureBase no_rows{}, no_columns{};
    no_rows.pixel_format = df;
    no_rows.width = 4;
    no_columns.pixel_format = sf;
    no_columns.height = 4;
    cc.Convert(src, no_rows, 0, 4);
    cc.Convert(no_columns, dst, 0, 4);
    EXPECT_TRUE(test::AllBytes(dst, 0xA5));
    src.free();
    dst.free();
  });
}

// pic padded to W x H by repeating its last row of every plane and the last
// sample (or packed unit) of every row: the picture whose whole groups hold
// the same samples as the partial groups of pic.
void PadInto(const TQelPictureBase& pic, TQelPictureBase& out) {
  const TPixelFormatInformation& fi = pic.infos();
  const int64_t unit = fi.pixel_type == PT_PLANAR ? SampleBytes(fi) : PackedRowBytes(1 << fi.x_chroma_shift, fi.bpp);
  for (int p = 0; p < 4; ++p) {
    if (!pic.data[p] || !out.data[p] || (p == 3 && !(pic.has_alpha() && out.has_alpha()))) continue;
    const TPlaneBytes from = PlaneBytesOf(fi, p, pic.width, pic.height), to = PlaneBytesOf(fi, p, out.width, out.height);
    const int64_t u = p == 3 ? 1 : (p != 0 && fi.nb_planes == 2 ? 2 * unit : unit);
    for (int64_t y = 0; y < to.rows; ++y) {
      const uint8_t* s = pic.data[p] + std::min(y, from.rows - 1) * pic.linesize[p];
      uint8_t* d = out.data[p] + y * out.linesize[p];
      for (int64_t x = 0; x < to.bytes; ++x) d[x] = x < from.bytes ? s[x] : s[from.bytes - u + (x - from.bytes) % u];
    }
  }
  if (fi.pixel_type == PT_PALETTE) std::memcpy(out.data[1], pic.data[1], size_t{4} << fi.cbits);
}

// Whether the w x h pixels' bytes of plane p are equal in a and b.
bool SamePlaneBytes(const TQelPictureBase& a, const TQelPictureBase& b, int p, int32_t w, int32_t h) {
  const TPlaneBytes n = PlaneBytesOf(a.infos(), p, w, h);
  for (int64_t y = 0; y < n.rows; ++y)
    if (std::memcmp(a.data[p] + y * a.linesize[p], b.data[p] + y * b.linesize[p], static_cast<size_t>(n.bytes)) != 0)
      return false;
  return true;
}

// Random bytes in the whole of a picture's blocks: the partly covered chroma
// of an odd size too, which Randomize leaves out.
void RandomBlocks(TQelPictureBase& pic, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t i = 0; i < pic.buffer_size; ++i) pic.data[0][i] = static_cast<uint8_t>(rng());
  if (pic.has_alpha())
    for (int64_t i = 0; i < int64_t{pic.linesize[3]} * pic.height; ++i) pic.data[3][i] = static_cast<uint8_t>(rng());
}

bool WholeBytes(const TPixelFormatInformation& fi) { return fi.pixel_type == PT_PLANAR || fi.bpp % 8 == 0; }

// A picture of odd size converts every pixel: each is what the same pair
// gives for the same samples in a picture of whole groups (the odd one with
// its last pixels and chroma repeated), in one stripe or in two.
TEST(ConverterSweep, OddSizesConvertEveryPixelAsWholeGroupsWould) {
  int compared = 0;
  for (int32_t s = 1; s < kPixelFormatCount; ++s)
    for (int32_t d = 1; d < kPixelFormatCount; ++d) {
      const auto sf = static_cast<EPixelFormat>(s), df = static_cast<EPixelFormat>(d);
      const TPixelFormatInformation &si = PixelFormatInfo(sf), &di = PixelFormatInfo(df);
      if (si.pixel_type == PT_HW || !WholeBytes(si) || !WholeBytes(di)) continue;
      const auto cc = TColorConverters::Converter(sf, df);
      if (!cc || !cc->Ready()) continue;
      const int gw = 1 << std::max(si.x_chroma_shift, di.x_chroma_shift);
      const int gh = 1 << std::max(si.y_chroma_shift, di.y_chroma_shift);
      for (int32_t h = 1; h <= 5; ++h)
        for (int32_t w = 1; w <= 5; ++w) {
          if (w % gw == 0 && h % gh == 0) continue;
          SCOPED_TRACE(std::string(PixelFormatName(sf)) + " -> " + PixelFormatName(df) + " " + std::to_string(w) + "x" +
                       std::to_string(h));
          const int32_t W = (w + gw - 1) / gw * gw, H = (h + gh - 1) / gh * gh;
          test::TScopedPicture src(w, h, sf, true), whole(W, H, sf, true);
          RandomBlocks(src.p, static_cast<uint32_t>(s * 131 + d * 7 + w * h));
          PadInto(src.p, whole.p);
          // What the pair writes of each plane: the bytes that do not depend
          // on what the destination held.
          test::TScopedPicture ref_a(W, H, df, true), ref_b(W, H, df, true);
          test::FillBlocks(ref_a.p, 0xA5);
          test::FillBlocks(ref_b.p, 0x5A);
          cc->Convert(whole.p, ref_a.p, 0, H);
          cc->Convert(whole.p, ref_b.p, 0, H);
          for (int split : {h, h > gh ? gh : h}) {
            test::TScopedPicture dst(w, h, df, true);
            test::FillBlocks(dst.p, 0xA5);
            cc->Convert(src.p, dst.p, 0, split);
            if (split < h) cc->Convert(src.p, dst.p, split, h - split);
            for (int p = 0; p < 4; ++p) {
              if (!dst.p.data[p] || (p == 3 && !dst.p.has_alpha()) || (p == 1 && di.pixel_type == PT_PALETTE)) continue;
              if (!SamePlaneBytes(ref_a.p, ref_b.p, p, W, H)) continue;  // a plane the pair leaves alone
              EXPECT_TRUE(SamePlaneBytes(dst.p, ref_a.p, p, w, h)) << "plane " << p << ", stripes from " << split;
              ++compared;
            }
          }
        }
    }
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace qel
