// Every pair of formats the registry serves, at the smallest sizes: a
// converter writes only inside the destination picture and never touches
// its source.
#include <gtest/gtest.h>

#include <cstring>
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

TEST(ConverterSweep, WritesStayInsideTheDestinationAndOffTheSource) {
  int converted = 0;
  for (int32_t s = 1; s < kPixelFormatCount; ++s)
    for (int32_t d = 1; d < kPixelFormatCount; ++d) {
      const auto sf = static_cast<EPixelFormat>(s), df = static_cast<EPixelFormat>(d);
      // Surfaces hold no pixels to allocate; the surface converter's tests
      // cover them.
      if (PixelFormatInfo(sf).pixel_type == PT_HW) continue;
      const auto cc = TColorConverters::Converter(sf, df);
      if (!cc || !cc->Ready()) continue;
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
          cc->Convert(src, dst, 0, h);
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
    }
  EXPECT_GT(converted, 9 * 500);
}

}  // namespace
}  // namespace qel
