// Fills and padding of the picture record (picture_base.h).
//
// Every fill comes down to one pattern per plane: the bytes of one pixel (or
// of one chroma group of a packed YUV format, or of one sample of a planar
// plane) repeated over a rectangle of that plane. Patterns of 1 to 4 bytes go
// through the span fills of the row routines; wider ones are doubled in
// place. Formats of fewer bits than a byte per pixel write only their own
// bits, so a rectangle that starts or ends inside a byte leaves its
// neighbours alone.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imagery/bgra.h"
#include "imagery/convert/color_space.h"
#include "imagery/convert/rgb_layout.h"
#include "imagery/picture_base.h"
#include "imagery/row/bit_rows.h"
#include "imagery/row/fill.h"
#include "imagery/row/pixel_routines.h"

namespace qel {

namespace {

TSystemColorResolver g_resolver = nullptr;

constexpr uint32_t kSystemColor = 0xFF000000u;

// A VCL colour as red, green and blue in its three low bytes.
uint32_t ResolveColor(uint32_t color) {
  if ((color & kSystemColor) != kSystemColor) return color;
  return g_resolver ? g_resolver(color) : color & 0xFFFFFF;
}

// The byte pattern of one fill unit and its length.
struct TPattern {
  uint8_t Bytes[8] = {};
  int N = 0;
};

// Fills count units of pattern at d.
void FillUnits(uint8_t* d, int64_t count, const TPattern& pat) {
  if (count <= 0) return;
  uint32_t v = 0;
  switch (pat.N) {
    case 1:
      fast_fill::FillBytesProc(d, static_cast<size_t>(count), pat.Bytes[0]);
      return;
    case 2: {
      uint16_t unit;
      std::memcpy(&unit, pat.Bytes, 2);
      FillWordsProc(d, static_cast<uint32_t>(count), unit | uint32_t{unit} << 16);
      return;
    }
    case 3:
      v = pat.Bytes[0] | pat.Bytes[1] << 8 | pat.Bytes[2] << 16;
      FillTriplesProc(d, static_cast<uint32_t>(count), v);
      return;
    case 4:
      std::memcpy(&v, pat.Bytes, 4);
      FillDWordsProc(d, static_cast<uint32_t>(count), v);
      return;
    default: {
      // Wider units: the first one written, then the filled part doubled.
      const int64_t total = count * pat.N;
      std::memcpy(d, pat.Bytes, static_cast<size_t>(pat.N));
      for (int64_t done = pat.N; done < total;) {
        const int64_t k = std::min(done, total - done);
        std::memcpy(d + done, d, static_cast<size_t>(k));
        done += k;
      }
    }
  }
}

// The rectangle r (in units of pat.N bytes) of one plane, clipped to what a
// line of the plane holds.
void FillPlane(const TQelPictureBase& pic, int plane, TRect r, const TPattern& pat) {
  uint8_t* base = pic.data[plane];
  const int32_t ls = pic.linesize[plane];
  if (!base || ls == 0 || pat.N == 0) return;
  r.Right = static_cast<int32_t>(std::min<int64_t>(r.Right, std::abs(int64_t{ls}) / pat.N));
  if (r.IsEmpty()) return;
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    FillUnits(base + int64_t{y} * ls + int64_t{r.Left} * pat.N, r.Width(), pat);
}

TPattern Bytes1(uint8_t v) {
  TPattern p;
  p.Bytes[0] = v;
  p.N = 1;
  return p;
}

// One sample of bits (9 to 16) in its byte order. Luma and alpha repeat
// their top bits below, so that 255 becomes the largest sample; chroma is
// shifted only, so that 128 stays the neutral middle.
void PutSample(uint8_t* at, uint8_t v, int bits, bool chroma, bool be) {
  const int up = bits - 8;
  const uint16_t s = chroma ? static_cast<uint16_t>(v << up) : static_cast<uint16_t>(v << up | v >> (8 - up));
  at[be ? 0 : 1] = static_cast<uint8_t>(s >> 8);
  at[be ? 1 : 0] = static_cast<uint8_t>(s);
}

// The rectangle r of the luma plane in chroma positions: from the position
// of its first pixel to that of its right and bottom edges, and through the
// last position of an odd size when r reaches the edge of a picture laid out
// by alloc (whose chroma planes have room for it).
TRect ChromaRect(const TQelPictureBase& pic, const TRect& r) {
  const int xs = pic.infos().x_chroma_shift, ys = pic.infos().y_chroma_shift;
  TRect c{r.Left >> xs, r.Top >> ys, r.Right >> xs, r.Bottom >> ys};
  if (pic.own_buffer && r.Right == pic.width) c.Right = static_cast<int32_t>((int64_t{pic.width} + (1 << xs) - 1) >> xs);
  if (pic.own_buffer && r.Bottom == pic.height)
    c.Bottom = static_cast<int32_t>((int64_t{pic.height} + (1 << ys) - 1) >> ys);
  return c;
}

void FillAlphaPlane(const TQelPictureBase& pic, const TRect& r, uint8_t A) {
  if (pic.has_alpha()) FillPlane(pic, 3, r, Bytes1(A));
}

// ---- planar formats ---------------------------------------------------------------

void FillPlanar(const TQelPictureBase& pic, const TRect& r, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  const TPixelFormatInformation& fi = pic.infos();
  uint8_t comp[3];
  switch (fi.color_space) {
    case CS_YUV:
    case CS_YUVJ:
      RGBToYUVPixel(R, G, B, fi.color_space == CS_YUVJ, comp[0], comp[1], comp[2]);
      break;
    case CS_RGB:
      comp[0] = R, comp[1] = G, comp[2] = B;
      break;
    default:
      return;
  }
  const int s = SampleBytes(fi);
  const bool yuv = fi.color_space != CS_RGB;
  const TRect chroma = yuv ? ChromaRect(pic, r) : r;
  for (int plane = 0; plane < std::min<int>(fi.nb_planes, 3); ++plane) {
    TPattern pat;
    // The components this plane holds, in component order (NV12 keeps U
    // then V in plane 1; NV21 the other way round).
    int held[2], n = 0;
    for (int c = 0; c < 3 && n < 2; ++c)
      if (fi.cpos[c] == plane) held[n++] = c;
    if (n == 2 && pic.pixel_format == PFMT_NV21) std::swap(held[0], held[1]);
    for (int k = 0; k < n; ++k) {
      const bool is_chroma = yuv && held[k] != 0;
      if (s == 1)
        pat.Bytes[k] = comp[held[k]];
      else
        PutSample(pat.Bytes + 2 * k, comp[held[k]], fi.cbits, is_chroma, fi.be);
    }
    pat.N = n * s;
    FillPlane(pic, plane, yuv && plane != 0 ? chroma : r, pat);
  }
  FillAlphaPlane(pic, r, A);
}

// ---- packed formats ---------------------------------------------------------------

// Writes the bits of pixels [x0, x1) of a row of bits-per-pixel units (1 or
// 4), each where the library keeps it in its byte, to value (the low bits).
void FillBits(uint8_t* row, int32_t x0, int32_t x1, int bits, uint8_t value) {
  const int per_byte = 8 / bits;
  const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
  int32_t x = x0;
  for (; x < x1 && x % per_byte; ++x) SetBitPixel(row, x, bits, value);
  uint8_t whole = 0;
  for (int i = 0; i < per_byte; ++i) whole = static_cast<uint8_t>(whole << bits | (value & mask));
  const int32_t full_end = x + (x1 - x) / per_byte * per_byte;
  if (full_end > x) fast_fill::FillBytesProc(row + x / per_byte, static_cast<size_t>((full_end - x) / per_byte), whole);
  for (x = full_end; x < x1; ++x) SetBitPixel(row, x, bits, value);
}

void FillBitRows(const TQelPictureBase& pic, const TRect& r, int bits, uint8_t value) {
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    FillBits(pic.data[0] + int64_t{y} * pic.linesize[0], r.Left, r.Right, bits, value);
}

// The unit of a small packed RGB format (4, 8 or 16 bits), as the converters
// lay it out.
uint32_t PackUnit(const convert::TRgbPacking& pk, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  const uint8_t c[4] = {R, G, B, A};
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    if (pk.Bits[i]) v |= uint32_t{static_cast<uint8_t>(c[i] >> (8 - pk.Bits[i]))} << pk.Shift[i];
  return v;
}

TPattern UnitPattern(const convert::TRgbPacking& pk, uint32_t unit) {
  TPattern p;
  p.N = pk.Bytes;
  if (pk.Bytes == 1) {
    p.Bytes[0] = static_cast<uint8_t>(unit);
  } else {
    p.Bytes[pk.BigEndian ? 0 : 1] = static_cast<uint8_t>(unit >> 8);
    p.Bytes[pk.BigEndian ? 1 : 0] = static_cast<uint8_t>(unit);
  }
  return p;
}

// The bytes of a pixel of a whole-byte RGB format (24 to 64 bits); 16-bit
// components repeat their byte, so their byte order does not matter.
TPattern RgbBytes(const TPixelFormatInformation& fi, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  TPattern p;
  p.N = fi.bpp / 8;
  const uint8_t c[4] = {R, G, B, A};
  const int width = fi.cbits > 8 ? 2 : 1;
  for (int i = 0; i < 4; ++i)
    if (fi.cpos[i] != 255)
      for (int k = 0; k < width; ++k) p.Bytes[fi.cpos[i] / 8 + k] = c[i];
  return p;
}

// Packed YUV: one chroma group (1, 2 or 4 pixels) and where its lumas lie.
struct TYuvGroup {
  TPattern Bytes;
  int Pixels = 1;
  int Luma[4] = {};
};

TYuvGroup YuvGroup(const TQelPictureBase& pic, uint8_t Y, uint8_t U, uint8_t V, uint8_t A) {
  const TPixelFormatInformation& fi = pic.infos();
  TYuvGroup g;
  g.Pixels = 1 << fi.x_chroma_shift;
  g.Bytes.N = fi.bpp * g.Pixels / 8;
  if (pic.pixel_format == PFMT_UYYVYY411) {
    const int luma[4] = {1, 2, 4, 5};  // Cb Y0 Y1 Cr Y2 Y3
    std::copy_n(luma, 4, g.Luma);
  } else {
    for (int k = 0; k < g.Pixels; ++k) g.Luma[k] = fi.cpos[0] / 8 + k * fi.bpp / 8;
  }
  for (int k = 0; k < g.Pixels; ++k) g.Bytes.Bytes[g.Luma[k]] = Y;
  g.Bytes.Bytes[fi.cpos[2] / 8] = U;  // packed YUV rows give Y, Cr, Cb
  g.Bytes.Bytes[fi.cpos[1] / 8] = V;
  if (fi.cpos[3] != 255) g.Bytes.Bytes[fi.cpos[3] / 8] = A;
  return g;
}

void FillPackedYuv(const TQelPictureBase& pic, const TRect& r, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  const TPixelFormatInformation& fi = pic.infos();
  uint8_t Y, U, V;
  RGBToYUVPixel(R, G, B, fi.color_space == CS_YUVJ, Y, U, V);
  const TYuvGroup g = YuvGroup(pic, Y, U, V, A);
  const TRect c = ChromaRect(pic, r);
  const int32_t P = g.Pixels;
  const int64_t held = std::abs(int64_t{pic.linesize[0]}) / g.Bytes.N;
  const int32_t first = r.Left / P;
  const int32_t end = static_cast<int32_t>(std::min<int64_t>((int64_t{r.Right} + P - 1) / P, held));
  // A group is written whole when all its pixels lie in r and its chroma in
  // c; otherwise only its lumas inside r, and its chroma when it lies in c.
  const auto whole = [&](int32_t gx) {
    return int64_t{gx} * P >= r.Left && (int64_t{gx} + 1) * P <= r.Right && gx >= c.Left && gx < c.Right;
  };
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* row = pic.data[0] + int64_t{y} * pic.linesize[0];
    const auto part = [&](int32_t gx) {
      uint8_t* d = row + int64_t{gx} * g.Bytes.N;
      const bool chroma = gx >= c.Left && gx < c.Right;
      for (int b = 0; b < g.Bytes.N; ++b) {
        const int k = static_cast<int>(std::find(g.Luma, g.Luma + P, b) - g.Luma);
        const int64_t x = int64_t{gx} * P + k;
        if (k < P ? (x >= r.Left && x < r.Right) : chroma) d[b] = g.Bytes.Bytes[b];
      }
    };
    int32_t gx = first;
    for (; gx < end && !whole(gx); ++gx) part(gx);
    int32_t full = gx;
    while (full < end && whole(full)) ++full;
    FillUnits(row + int64_t{gx} * g.Bytes.N, full - gx, g.Bytes);
    for (gx = full; gx < end; ++gx) part(gx);
  }
}

void FillPacked(const TQelPictureBase& pic, const TRect& r, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  const TPixelFormatInformation& fi = pic.infos();
  switch (fi.color_space) {
    case CS_RGB:
      if (const convert::TRgbPacking* pk = convert::RgbPackingOf(pic.pixel_format)) {
        const uint32_t unit = PackUnit(*pk, R, G, B, A);
        if (fi.sub_byte)
          FillBitRows(pic, r, fi.bpp, static_cast<uint8_t>(unit));
        else
          FillPlane(pic, 0, r, UnitPattern(*pk, unit));
      } else if (fi.bpp % 8 == 0 && fi.bpp >= 24) {
        FillPlane(pic, 0, r, RgbBytes(fi, R, G, B, A));
      }
      break;
    case CS_GRAY: {
      uint8_t Y, U, V;
      if (fi.sub_byte) {
        // Black and white by full-range luma.
        RGBToYUVPixel(R, G, B, true, Y, U, V);
        const bool white = Y >= 128;
        FillBitRows(pic, r, fi.bpp, (pic.pixel_format == PFMT_MONOBLACK) == white ? 1 : 0);
        break;
      }
      RGBToYUVPixel(R, G, B, false, Y, U, V);
      TPattern p;
      p.N = fi.bpp / 8;
      if (fi.cbits == 16) {
        p.Bytes[0] = p.Bytes[1] = Y;  // Y x 257 in either byte order
      } else {
        p.Bytes[fi.cpos[0] / 8] = Y;
        if (fi.cpos[3] != 255) p.Bytes[fi.cpos[3] / 8] = A;  // GRAY8A
      }
      FillPlane(pic, 0, r, p);
      break;
    }
    case CS_YUV:
    case CS_YUVJ:
      FillPackedYuv(pic, r, R, G, B, A);
      break;
    case CS_NONE:
      return;
  }
  FillAlphaPlane(pic, r, A);
}

// ---- palette formats --------------------------------------------------------------

// The palette entry nearest to the colour: RGB palettes hold B, G, R, A
// entries, YUV palettes Y, U, V, A (studio range). Index 0 without a palette.
uint8_t NearestEntry(const TQelPictureBase& pic, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  const TPixelFormatInformation& fi = pic.infos();
  const uint8_t* pal = pic.data[1];
  if (!pal) return 0;
  uint8_t want[4] = {B, G, R, A};
  if (fi.color_space != CS_RGB) RGBToYUVPixel(R, G, B, false, want[0], want[1], want[2]);
  const int n = 1 << fi.cbits;
  int best = 0;
  uint32_t best_d = UINT32_MAX;
  for (int i = 0; i < n && best_d; ++i) {
    uint32_t d = 0;
    for (int k = 0; k < 4; ++k) {
      const int e = pal[4 * i + k] - want[k];
      d += static_cast<uint32_t>(e * e);
    }
    if (d < best_d) best_d = d, best = i;
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

void SetSystemColorResolver(TSystemColorResolver resolver) { g_resolver = resolver; }

void TQelPictureBase::FillRGB(const TRect& fill_rect, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  const TRect r = IntersectRect(fill_rect, Rect());
  // The row fills walk the picture's rows by its line sizes: a record that
  // does not hold its picture is left alone.
  if (r.IsEmpty() || !data[0] || !fits()) return;
  switch (infos().pixel_type) {
    case PT_PLANAR:
      FillPlanar(*this, r, R, G, B, A);
      break;
    case PT_PACKED:
      FillPacked(*this, r, R, G, B, A);
      break;
    case PT_PALETTE:
      FillPlane(*this, 0, r, Bytes1(NearestEntry(*this, R, G, B, A)));
      FillAlphaPlane(*this, r, A);
      break;
    case PT_HW:
      break;
  }
}

void TQelPictureBase::FillColor(const TRect& fill_rect, uint32_t color, uint8_t A) {
  color = ResolveColor(color);
  FillRGB(fill_rect, static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color >> 16),
          A);
}

void TQelPictureBase::FillColor32(const TRect& fill_rect, uint32_t color) {
  const TBGRA c = TBGRA::From(color);
  FillRGB(fill_rect, c.R, c.G, c.B, c.A);
}

void TQelPictureBase::FillYUV(const TRect& fill_rect, uint8_t Y, uint8_t U, uint8_t V, uint8_t A, bool full_scale) {
  uint8_t R, G, B;
  YUVToRGBPixel(Y, U, V, full_scale, R, G, B);
  FillRGB(fill_rect, R, G, B, A);
}

void TQelPictureBase::FillAlpha(const TRect& fill_rect, uint8_t Alpha) {
  const TRect r = IntersectRect(fill_rect, Rect());
  if (r.IsEmpty() || !data[0] || !fits()) return;
  const TPixelFormatInformation& fi = infos();
  const convert::TRgbPacking* pk = convert::RgbPackingOf(pixel_format);
  const bool own_alpha = fi.pixel_type == PT_PACKED && fi.cpos[3] != 255 &&
                         (fi.cbits == 8 || fi.cbits == 16 || (pk && pk->Bits[3] > 0));
  if (!own_alpha) {
    FillAlphaPlane(*this, r, Alpha);
    return;
  }
  const int bytes = fi.bpp / 8;
  const int64_t held = std::abs(int64_t{linesize[0]}) / bytes;
  const int32_t right = static_cast<int32_t>(std::min<int64_t>(r.Right, held));
  if (right <= r.Left) return;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* row = data[0] + int64_t{y} * linesize[0] + int64_t{r.Left} * bytes;
    const uint32_t count = static_cast<uint32_t>(right - r.Left);
    if (fi.cbits == 8 && bytes == 4) {
      FillByteLaneProc(row, count, fi.cpos[3] / 8, Alpha);
    } else if (fi.cbits == 8 || fi.cbits == 16) {
      const int at = fi.cpos[3] / 8, n = fi.cbits / 8;
      for (uint32_t x = 0; x < count; ++x) std::memset(row + int64_t{x} * bytes + at, Alpha, static_cast<size_t>(n));
    } else {
      // The alpha nibble of a 16-bit unit in its byte order.
      const uint16_t mask = static_cast<uint16_t>(((1u << pk->Bits[3]) - 1) << pk->Shift[3]);
      const uint16_t bits = static_cast<uint16_t>((Alpha >> (8 - pk->Bits[3])) << pk->Shift[3]);
      for (uint32_t x = 0; x < count; ++x) {
        uint8_t* p = row + 2 * int64_t{x};
        uint16_t unit = pk->BigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
        unit = static_cast<uint16_t>((unit & ~mask) | bits);
        p[pk->BigEndian ? 0 : 1] = static_cast<uint8_t>(unit >> 8);
        p[pk->BigEndian ? 1 : 0] = static_cast<uint8_t>(unit);
      }
    }
  }
}

void TQelPictureBase::FillPaddingRGB(const TRect& pad_rect, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  // Bands from the part of pad_rect inside the picture, so that a pad_rect
  // reaching beyond an edge never paints outside the picture's bands.
  const TRect all = Rect();
  TRect p = IntersectRect(pad_rect, all);
  if (p.IsEmpty()) {
    FillRGB(all, R, G, B, A);
    return;
  }
  if (p.Top > 0) FillRGB({0, 0, width, p.Top}, R, G, B, A);
  if (p.Bottom < height) FillRGB({0, p.Bottom, width, height}, R, G, B, A);
  if (p.Left > 0) FillRGB({0, p.Top, p.Left, p.Bottom}, R, G, B, A);
  if (p.Right < width) FillRGB({p.Right, p.Top, width, p.Bottom}, R, G, B, A);
}

void TQelPictureBase::FillPaddingColor(const TRect& pad_rect, uint32_t color, uint8_t A) {
  color = ResolveColor(color);
  FillPaddingRGB(pad_rect, static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                 static_cast<uint8_t>(color >> 16), A);
}

void TQelPictureBase::FillPaddingColor32(const TRect& pad_rect, uint32_t color) {
  const TBGRA c = TBGRA::From(color);
  FillPaddingRGB(pad_rect, c.R, c.G, c.B, c.A);
}

void TQelPictureBase::FillPaddingYUV(const TRect& pad_rect, uint8_t Y, uint8_t U, uint8_t V, uint8_t A,
                                     bool full_scale) {
  uint8_t R, G, B;
  YUVToRGBPixel(Y, U, V, full_scale, R, G, B);
  FillPaddingRGB(pad_rect, R, G, B, A);
}

}  // namespace qel
