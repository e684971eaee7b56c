/*
 * Converts palette pictures to YUV by converting the palette once per call and then looking up
 * each pixel, which avoids matrix arithmetic per pixel. The constructor copies the matrix for the
 * chosen standard and range and installs a routine for the destination format. The routines for
 * AYUV, 4:4:4 and 4:2:0 first call ConvertPalette, as the colours belong to the picture and may
 * change between calls, and then write the stripe that both pictures hold.
 */
#include "imagery/convert/palette_to_yuv.h"

#include <algorithm>

#include "imagery/convert/color_space.h"
#include "imagery/convert/convert_lines.h"
#include "imagery/picture_base.h"

namespace qel {

using convert::Row;
using convert::StripeOf;
using convert::TStripe;

const TColorConverterClass TPaletteToYUVConverter::Class{"TPaletteToYUVConverter", TPaletteToYUVConverter::CanConvert,
                                                         CreateConverter<TPaletteToYUVConverter>};

bool TPaletteToYUVConverter::CanConvert(EPixelFormat src, EPixelFormat dst) {
  const TPixelFormatInformation& s = PixelFormatInfo(src);
  const EColorSpace dcs = PixelFormatInfo(dst).color_space;
  return s.color_space == CS_RGB && s.pixel_type == PT_PALETTE && (dcs == CS_YUV || dcs == CS_YUVJ);
}

TPaletteToYUVConverter::TPaletteToYUVConverter(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float, float, float,
                                               TYUVStandard Standard)
    : TColorConverterBase(src_pix_fmt, dst_pix_fmt) {
  // Leaving here, or through the default case below, means no routine was installed.
  if (!CanConvert(src_pix_fmt, dst_pix_fmt)) return;
  // Falls back to BT601_7_2011, as a larger index would read past the matrix tables.
  if (Standard >= kYUVStandardCount) Standard = BT601_7_2011;
  FFullScale = PixelFormatInfo(dst_pix_fmt).color_space == CS_YUVJ;
  // A power of two, so FNColors - 1 works as an index mask: 8 bits give 256 colours and mask 255.
  // It must not exceed 256, the size of the local palettes.
  FNColors = 1 << PixelFormatInfo(src_pix_fmt).cbits;
  std::copy_n(FFullScale ? FullRangeRGBToYUV[Standard] : StudioRangeRGBToYUV[Standard], 9, FTable);

  switch (dst_pix_fmt) {
    case PFMT_AYUV:
      SetConvert([this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
        // The converted palette lives on the stack and the members are only read, so calls for
        // different stripes do not share it.
        uint8_t pal[256][4];
        ConvertPalette(s, pal);
        const TStripe st = StripeOf(s, d, start, size);
        for (int32_t y = st.First; y < st.End; ++y) {
          const uint8_t* in = Row(s, 0, y);
          uint8_t* out = Row(d, 0, y);
          for (int32_t x = 0; x < st.Width; ++x) {
            // The mask keeps an index within the entries ConvertPalette has filled; with 16
            // colours, index 31 reads entry 15. The rest of pal is uninitialized.
            const uint8_t* e = pal[in[x] & (FNColors - 1)];
            uint8_t* p = out + 4 * int64_t{x};
            // Palette entries are stored as Y, U, V, A, whereas the destination wants V, U, Y, A.
            p[0] = e[2], p[1] = e[1], p[2] = e[0], p[3] = e[3];
          }
        }
      });
      return;
    case PFMT_YUV444P:
    case PFMT_YUVJ444P:
      SetConvert([this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
        uint8_t pal[256][4];
        ConvertPalette(s, pal);
        const TStripe st = StripeOf(s, d, start, size);
        const bool alpha = d.has_alpha();
        for (int32_t y = st.First; y < st.End; ++y) {
          const uint8_t* in = Row(s, 0, y);
          for (int32_t x = 0; x < st.Width; ++x) {
            const uint8_t* e = pal[in[x] & (FNColors - 1)];
            for (int p = 0; p < 3; ++p) Row(d, p, y)[x] = e[p];
            if (alpha) Row(d, 3, y)[x] = e[3];
          }
        }
      });
      return;
    case PFMT_YUV420P:
    case PFMT_YUVJ420P:
      SetConvert([this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
        uint8_t pal[256][4];
        ConvertPalette(s, pal);
        const TStripe st = StripeOf(s, d, start, size);
        const bool alpha = d.has_alpha();
        // Blocks of up to 2x2 pixels; a block at an odd edge has fewer, and
        // its chroma is the mean of those it has.
        for (int32_t y = st.First; y < st.End; y += 2) {
          const int rows = std::min(2, st.End - y);
          for (int32_t x = 0; x < st.Width; x += 2) {
            const int cols = std::min(2, st.Width - x);
            int32_t u = 0, v = 0;
            for (int l = 0; l < rows; ++l)
              for (int c = 0; c < cols; ++c) {
                const uint8_t* e = pal[Row(s, 0, y + l)[x + c] & (FNColors - 1)];
                Row(d, 0, y + l)[x + c] = e[0];
                if (alpha) Row(d, 3, y + l)[x + c] = e[3];
                u += e[1], v += e[2];
              }
            // A block has 1, 2 or 4 pixels, so a shift replaces the division. The mean is rounded
            // down: U values 100, 101, 101, 101 sum to 403, and 403 >> 2 is 100.
            const int n = rows * cols, shift = n == 4 ? 2 : n == 2 ? 1 : 0;
            Row(d, 1, y >> 1)[x >> 1] = static_cast<uint8_t>(u >> shift);
            Row(d, 2, y >> 1)[x >> 1] = static_cast<uint8_t>(v >> shift);
          }
        }
      });
      return;
    case PFMT_YUV422P:
    case PFMT_YUVJ422P:
      SetConvert([](const TQelPictureBase&, TQelPictureBase&, int32_t, int32_t) {});
      return;
    default:
      return;
  }
}

// Fills only the first FNColors entries. A picture without a palette plane yields black with alpha
// 0 for each of them.
void TPaletteToYUVConverter::ConvertPalette(const TQelPictureBase& src, uint8_t (*pal)[4]) const {
  const float* m = FTable;
  for (int32_t i = 0; i < FNColors; ++i) {
    const uint8_t* e = src.data[1] ? src.data[1] + 4 * i : nullptr;  // B, G, R, A
    const double b = e ? e[0] : 0, g = e ? e[1] : 0, r = e ? e[2] : 0;
    const auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    // The sum is rounded once, not product by product as in RGBToYUVPixel, so results can differ
    // slightly from that function. In studio range, white gives Y = 219 + 16 = 235 and U = V =
    // 128.
    pal[i][0] = clamp(TruncHalf(r * m[0] + g * m[1] + b * m[2]) + (FFullScale ? 0 : 16));
    pal[i][1] = clamp(TruncHalf(r * m[3] + g * m[4] + b * m[5]) + 128);
    pal[i][2] = clamp(TruncHalf(r * m[6] + g * m[7] + b * m[8]) + 128);
    pal[i][3] = e ? e[3] : 0;
  }
}

}  // namespace qel
