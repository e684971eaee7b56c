/*
 * Converts RGB, grey and 1-bit pictures to YUV layouts, mostly through tables of each source
 * byte's share of Y, U and V. The constructor classifies both formats, builds the tables and then
 * lets ChooseRoutine pick the routine, an order that matters because each step reads what the one
 * before it set. At run time RgbToYuv selects alpha blending, the fast 4:2:0 line routines or the
 * general ConvertGroups. ReadPixel serves the first and the last of these; its chroma sums are
 * centred on zero, and the routines add the bias of 128 when they average a group.
 */
#include "imagery/convert/rgb_to_yuv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imagery/convert/color_space.h"
#include "imagery/convert/convert_lines.h"
#include "imagery/convert/rgb_layout.h"
#include "imagery/cpu_instruction_set.h"
#include "imagery/picture_base.h"

namespace qel {

using convert::Row;
using convert::StripeOf;
using convert::TStripe;

namespace {

using TDst = convert::TYuvLayout;

// The destinations with routines: the 8-bit layouts (the 10-bit planar
// formats are sources only).
TDst DstOf(EPixelFormat f) {
  const TDst d = convert::YuvLayoutOf(f);
  return d == TDst::Planar10 ? TDst::None : d;
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// 8-bit values of the 5- and 6-bit fields, as sums of a part from each byte.
int32_t Widen5(int32_t c) { return (c << 3) | (c & 7); }

// The components of a byte of the 8-bit formats (3-3-2 and 1-2-1).
void DecodeByte8(EPixelFormat f, int v, int& r, int& g, int& b) {
  switch (f) {
    case PFMT_RGB8:
      // A 3-bit field is scaled by 36 and its top two bits are added below, so 7 gives 252 | 3 =
      // 255 and 4 gives 144 | 2 = 146. A 2-bit field times 85 also ends at 255.
      b = (v & 3) * 85, g = ((v >> 2) & 7) * 36 | ((v >> 3) & 3), r = ((v >> 5) & 7) * 36 | ((v >> 6) & 3);
      break;
    case PFMT_BGR8:
      b = ((v >> 6) & 3) * 85, g = ((v >> 3) & 7) * 36 | ((v >> 4) & 3), r = (v & 7) * 36 | ((v >> 1) & 3);
      break;
    case PFMT_RGB4_BYTE:
      // The two middle bits are green; the outer bits, 0 and 3, are single-bit components that are
      // either off or full.
      g = ((v >> 1) & 3) * 85, b = v & 1 ? 255 : 0, r = v & 8 ? 255 : 0;
      break;
    default:  // BGR4_BYTE
      g = ((v >> 1) & 3) * 85, r = v & 1 ? 255 : 0, b = v & 8 ? 255 : 0;
      break;
  }
}

// Names the three-plane 4:2:0 formats only. NV12 and NV21 share the sampling but interleave their
// chroma, so they go through ConvertGroups.
bool Is420(EPixelFormat f) { return f == PFMT_YUV420P || f == PFMT_YUVJ420P; }

}  // namespace

const TColorConverterClass TRGBToYUVTable::Class{"TRGBToYUVTable", TRGBToYUVTable::CanConvert,
                                                 CreateConverter<TRGBToYUVTable>};

// A pair that passes here can still end up without a routine, since the constructor and
// ChooseRoutine turn down further combinations.
bool TRGBToYUVTable::CanConvert(EPixelFormat src, EPixelFormat dst) {
  const TPixelFormatInformation& s = PixelFormatInfo(src);
  return (s.color_space == CS_RGB || s.color_space == CS_GRAY) && s.pixel_type != PT_PALETTE &&
         convert::IsYuvSpace(dst);
}

TRGBToYUVTable::TSource TRGBToYUVTable::SourceOf(EPixelFormat f) {
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  // This test comes first because the later ones look at cbits and bpp and assume that a pixel
  // fills at least one byte.
  if (fi.sub_byte) return fi.color_space == CS_GRAY ? TSource::Mono : TSource::Nibble;
  if (fi.color_space == CS_GRAY) {
    if (fi.cbits == 8) return TSource::Gray8;
    if (fi.cbits == 16) return fi.be ? TSource::Gray16BE : TSource::Gray16LE;
    return TSource::None;
  }
  if (fi.color_space != CS_RGB) return TSource::None;
  if (fi.pixel_type == PT_PLANAR) return fi.nb_planes == 3 ? TSource::Gbrp : TSource::None;  // not PFMT_NONE
  if (fi.pixel_type != PT_PACKED) return TSource::None;
  if (fi.bpp == 24 || fi.bpp == 32) return TSource::Bytes;
  if (fi.bpp == 16) return TSource::Packed16;
  if (fi.bpp == 8) return TSource::Byte8;
  return TSource::None;
}

TRGBToYUVTable::TRGBToYUVTable(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float, float, float,
                               TYUVStandard Standard)
    : TColorConverterBase(src_pix_fmt, dst_pix_fmt) {
  if (!CanConvert(src_pix_fmt, dst_pix_fmt)) return;
  // A standard outside the tables falls back to BT.601, as it indexes the matrix arrays below.
  if (Standard >= kYUVStandardCount) Standard = BT601_7_2011;
  full_ = PixelFormatInfo(dst_pix_fmt).color_space == CS_YUVJ;
  src_ = SourceOf(src_pix_fmt);
  dst_ = DstOf(dst_pix_fmt);
  if (dst_ == TDst::None || src_ == TSource::None) return;
  // The destination alone decides the range: YUVJ formats take the full-range matrix with no
  // offset, the others the studio matrix with 16 added to luma.
  const TMatrix m{full_ ? FullRangeRGBToYUV[Standard] : StudioRangeRGBToYUV[Standard], full_ ? 0 : 16};
  if (!BuildContributions(m)) return;
  ChooseRoutine();
}

// Fills entry v of position k in the three tables, for a source byte that contributes r, g and b.
// A pixel's Y, U or V is later the sum of one entry per position. With whole_sum the weighted
// colour is rounded once, which suits bytes that carry several components; otherwise each
// component's term is rounded by itself.
void TRGBToYUVTable::SetContribution(const TMatrix& m, int k, int v, double r, double g, double b, bool whole_sum) {
  for (int row = 0; row < 3; ++row) {
    const float* c = m.m + 3 * row;
    const int32_t t = whole_sum ? TruncHalf(r * c[0] + g * c[1] + b * c[2])
                                : TruncHalf(r * c[0]) + TruncHalf(g * c[1]) + TruncHalf(b * c[2]);
    int16_t(*table)[256] = row == 0 ? RGBY : row == 1 ? RGBU : RGBV;
    // Only position 0 carries the luma offset, so the sum over the positions contains it once.
    // Added at each of three positions, 16 would become 48.
    table[k][v] = static_cast<int16_t>(t + (row == 0 && k == 0 ? m.offset : 0));
  }
}

// Returns false only for a 16-bit source without a known packing; the constructor then leaves the
// pair without a routine.
bool TRGBToYUVTable::BuildContributions(const TMatrix& m) {
  switch (src_) {
    case TSource::Bytes:
      BuildByteContributions(m);
      return true;
    case TSource::Gbrp:
      BuildGbrpContributions(m);
      return true;
    case TSource::Packed16:
      return BuildPacked16Contributions(m);
    case TSource::Byte8:
      BuildByte8Contributions(m);
      return true;
    default:  // grey, nibbles and bits need no tables
      return true;
  }
}

void TRGBToYUVTable::BuildByteContributions(const TMatrix& m) {
  const TPixelFormatInformation& si = PixelFormatInfo(src_pix);
  const convert::TByteOrder o = convert::ByteOrderOf(src_pix);
  // With alpha in byte 0 the colour bytes start at 1, which first_ records. ReadPixel,
  // CopyAlphaPlane and the 4:2:0 line routines all go by it.
  alpha_first_ = si.bpp == 32 && o.A == 0;
  first_ = alpha_first_ ? 1 : 0;
  bytes_ = si.bpp / 8;
  // Position k is the k-th colour byte in memory, whichever component that is. The tables absorb
  // the component order, so the pixel loops need no case for RGB against BGR.
  for (int k = 0; k < 3; ++k) {
    const int at = k + first_;
    for (int v = 0; v < 256; ++v)
      SetContribution(m, k, v, at == o.R ? v : 0, at == o.G ? v : 0, at == o.B ? v : 0, false);
  }
}

void TRGBToYUVTable::BuildGbrpContributions(const TMatrix& m) {
  // Positions 0, 1, 2 are planes 0 (B), 1 (G), 2 (R).
  for (int v = 0; v < 256; ++v) {
    SetContribution(m, 0, v, 0, 0, v, false);
    SetContribution(m, 1, v, 0, v, 0, false);
    SetContribution(m, 2, v, v, 0, 0, false);
  }
}

bool TRGBToYUVTable::BuildPacked16Contributions(const TMatrix& m) {
  // Position 0 is the low byte of the 16-bit value, position 1 the high
  // byte; a field split between them (green) gets a part from each.
  const convert::TRgbPacking* pk = convert::RgbPackingOf(src_pix);
  if (!pk) return false;
  // The width of green tells the three families apart, 5-5-5, 4-4-4 and 5-6-5, since the last is
  // the one left when neither flag is set.
  const bool five = pk->Bits[1] == 5, four = pk->Bits[1] == 4;
  const bool red_high = pk->Shift[0] > pk->Shift[2];
  for (int v = 0; v < 256; ++v) {
    double lo[3] = {}, hi[3] = {};  // R, G, B parts from each byte
    if (four) {
      const int n0 = v & 15, n1 = v >> 4;
      // low byte: the fields at 0 and 4; high byte: the field at 8 (12 is alpha)
      for (int c = 0; c < 3; ++c) {
        // Multiplying by 17 repeats the nibble in both halves of the byte, so 15 becomes 255 and 8
        // becomes 136.
        if (pk->Shift[c] == 0) lo[c] = n0 * 17;
        if (pk->Shift[c] == 4) lo[c] = n1 * 17;
        if (pk->Shift[c] == 8) hi[c] = n0 * 17;
      }
    } else {
      // The upper field fills bits 10 to 14 of a 5-5-5 unit, which are bits 2 to 6 of the high
      // byte, and bits 11 to 15 of a 5-6-5 unit, which are bits 3 to 7.
      const int high_field = five ? (v >> 2) & 31 : v >> 3;
      const int low_field = v & 31;
      hi[red_high ? 0 : 2] = Widen5(high_field);
      lo[red_high ? 2 : 0] = Widen5(low_field);
      // The high byte holds green's top bits, two of them in 5-5-5 and three in 5-6-5, and they
      // are moved to the top of the 8-bit value.
      hi[1] = five ? (v & 3) << 6 : (v & 7) << 5;
      // The low byte holds green's three lowest bits, and its part never overlaps the one above,
      // so the two simply add up. Full green gives 192 + 7 * 9 = 255 in 5-5-5 and 224 + 31 = 255
      // in 5-6-5.
      lo[1] = five ? ((v >> 5) & 7) * 9 : (((v >> 5) << 2) | ((v >> 5) & 3));
    }
    // Both parts are rounded per byte, so position 0 and position 1 together make the pixel;
    // ReadPixel has to pair them with the low and the high byte in that order.
    SetContribution(m, 0, v, lo[0], lo[1], lo[2], true);
    SetContribution(m, 1, v, hi[0], hi[1], hi[2], true);
  }
  bytes_ = pk->BigEndian ? -2 : 2;  // a negative count: the high byte comes first
  return true;
}

void TRGBToYUVTable::BuildByte8Contributions(const TMatrix& m) {
  for (int v = 0; v < 256; ++v) {
    int r, g, b;
    DecodeByte8(src_pix, v, r, g, b);
    // One byte holds the whole colour, so position 0 alone is the finished value, luma offset
    // included.
    SetContribution(m, 0, v, r, g, b, true);
  }
}

void TRGBToYUVTable::ChooseRoutine() {
  // What each source serves: RGB sources every destination (YUVJ411P and
  // AYUV only from 32 bits); grey sources the planar ones; 1-bit sources
  // NV12 and NV21; 4-bit sources nothing.
  if (src_ == TSource::Nibble) {
    // This installs a routine that leaves the destination as it is, unlike the plain returns
    // further down, which install none.
    SetConvert(convert::WriteNothing);
    return;
  }
  if (src_ == TSource::Mono) {
    if (dst_ != TDst::NV12 && dst_ != TDst::NV21) {
      SetConvert(convert::WriteNothing);
    } else {
      SetConvert(&TRGBToYUVTable::MonoToLuma);
    }
    return;
  }
  const bool planar_gray = dst_ == TDst::Planar8 && dst_pix != PFMT_YUVJ411P;
  if (GraySource() && !planar_gray) return;
  const bool bits32 = PixelFormatInfo(src_pix).bpp == 32;
  if (RgbSource() && (dst_pix == PFMT_YUVJ411P || dst_ == TDst::AYUV) && !bits32) return;
  // Blending is limited to 32-bit sources with three-plane 4:2:0 destinations, the only case
  // AlphaOver420 handles. It takes effect only if a source picture asks for it at the call.
  blendable_ = bits32 && RgbSource() && Is420(dst_pix);
  copy_alpha_ = bits32 && RgbSource() && dst_ == TDst::Planar8;
  // The fits are computed from the finished tables, so this has to follow BuildContributions. The
  // tier choice takes into account whether each fit is exact, because the vector routines work
  // from the fits.
  if (src_ == TSource::Bytes && Is420(dst_pix)) {
    fit_ = FitRows(RGBY, RGBU, RGBV);
    round_ = FitRoundedRows(RGBY, RGBU, RGBV);
    tier_ = RgbToYuv420TierFor(CpuInstructionSetLevel, ActiveCpuFeatures(), fit_.Exact, round_.Exact);
  }
  SetConvert(&TRGBToYUVTable::RgbToYuv);
}

// ---- the routines ------------------------------------------------------------------

void TRGBToYUVTable::MonoToLuma(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                int32_t StripeSize) const {
  // Luma only, most significant bit first; MONOBLACK's set bits are white,
  // MONOWHITE's black.
  const bool set_is_white = src_pix == PFMT_MONOBLACK;
  // The two levels are the ends of the luma range: 0 and 255 in full range, 16 and 235 in studio
  // range.
  const uint8_t white = full_ ? 255 : 235, black = full_ ? 0 : 16;
  const TStripe st = StripeOf(src, dst, StartLine, StripeSize);
  for (int32_t y = st.First; y < st.End; ++y) {
    const uint8_t* bits = Row(src, 0, y);
    uint8_t* out = Row(dst, 0, y);
    // Pixel 10, for example, is read from byte 1 at bit 7 - 2 = 5.
    for (int32_t x = 0; x < st.Width; ++x)
      out[x] = ((bits[x >> 3] >> (7 - (x & 7))) & 1) == set_is_white ? white : black;
  }
}

// Gives one pixel's Y, U and V as raw table sums, together with its alpha. The sums are not
// clamped and the chroma lacks its bias of 128; callers clamp luma for each pixel and chroma after
// averaging. Sources without a usable alpha byte report 255.
TRGBToYUVTable::TPixel TRGBToYUVTable::ReadPixel(const TQelPictureBase& s, int32_t y, int32_t x) const {
  switch (src_) {
    case TSource::Bytes: {
      const uint8_t* p = Row(s, 0, y) + int64_t{x} * bytes_;
      const uint8_t* c = p + first_;
      return {RGBY[0][c[0]] + RGBY[1][c[1]] + RGBY[2][c[2]], RGBU[0][c[0]] + RGBU[1][c[1]] + RGBU[2][c[2]],
              RGBV[0][c[0]] + RGBV[1][c[1]] + RGBV[2][c[2]], bytes_ == 4 ? p[first_ ? 0 : 3] : uint8_t{255}};
    }
    case TSource::Gbrp: {
      const uint8_t b = Row(s, 0, y)[x], g = Row(s, 1, y)[x], r = Row(s, 2, y)[x];
      return {RGBY[0][b] + RGBY[1][g] + RGBY[2][r], RGBU[0][b] + RGBU[1][g] + RGBU[2][r],
              RGBV[0][b] + RGBV[1][g] + RGBV[2][r], 255};
    }
    case TSource::Packed16: {
      const uint8_t* p = Row(s, 0, y) + 2 * int64_t{x};
      // The sign of bytes_ carries the byte order: when it is negative the high byte is first in
      // memory, so the two are swapped to match the table positions.
      const uint8_t lo = bytes_ < 0 ? p[1] : p[0], hi = bytes_ < 0 ? p[0] : p[1];
      return {RGBY[0][lo] + RGBY[1][hi], RGBU[0][lo] + RGBU[1][hi], RGBV[0][lo] + RGBV[1][hi], 255};
    }
    case TSource::Byte8: {
      const uint8_t v = Row(s, 0, y)[x];
      return {RGBY[0][v], RGBU[0][v], RGBV[0][v], 255};
    }
    case TSource::Gray8:
    case TSource::Gray16BE:
    case TSource::Gray16LE: {
      const int step = src_ == TSource::Gray8 ? (s.pixel_format == PFMT_GRAY8A ? 2 : 1) : 2;
      // For 16-bit grey the high byte alone is used, at offset 1 in little-endian and offset 0 in
      // big-endian samples. In GRAY8A the step of 2 passes over the byte after each grey value.
      const uint8_t g = Row(s, 0, y)[int64_t{x} * step + (src_ == TSource::Gray16LE ? 1 : 0)];
      // Zero chroma turns into the neutral 128 once a caller adds the bias.
      return {full_ ? g : FullToStudioY[g], 0, 0, 255};
    }
    default:
      return {0, 0, 0, 255};
  }
}

void TRGBToYUVTable::RgbToYuv(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                              int32_t StripeSize) const {
  if (blendable_ && src.blend_mode == BM_ALPHAOVER) {
    // A fully transparent source changes nothing, so the destination's alpha plane is left alone
    // too.
    if (src.main_alpha == 0) return;
    AlphaOver420(src, dst, StartLine, StripeSize);
  } else if (tier_ >= 0) {
    // Rgb420 copies the alpha plane itself; going on to the copy at the end would do the work
    // twice.
    Rgb420(tier_, src, dst, StartLine, StripeSize);  // with the alpha plane
    return;
  } else {
    ConvertGroups(src, dst, StartLine, StripeSize);
  }
  if (copy_alpha_ && dst.has_alpha()) CopyAlphaPlane(src, dst, StripeOf(src, dst, StartLine, StripeSize));
}

void TRGBToYUVTable::AlphaOver420(const TQelPictureBase& s, TQelPictureBase& d, int32_t StartLine,
                                  int32_t StripeSize) const {
  // Over the destination by alpha: w = main_alpha + 1, a' = w a >> 8.
  const int32_t w = s.main_alpha + 1;
  const TStripe st = StripeOf(s, d, StartLine, StripeSize);
  // Blends with weights out of 256 and treats 255 as opaque, since the formula would otherwise
  // leave a trace of the old value. With a = 128, a new value of 200 over 100 gives (25600 +
  // 12800) >> 8 = 150.
  const auto mix = [](int32_t a, int32_t now, uint8_t& old) {
    if (a >= 255)
      old = Clamp255(now);
    else if (a > 0)
      old = static_cast<uint8_t>((a * Clamp255(now) + (256 - a) * old) >> 8);
  };
  // Takes whole 2x2 groups only; an odd last line or column is not touched here.
  for (int32_t y = st.First; y + 2 <= st.End; y += 2)
    for (int32_t gx = 0; gx < st.Width >> 1; ++gx) {
      int32_t su = 0, sv = 0, q = 0;
      for (int l = 0; l < 2; ++l)
        for (int c = 0; c < 2; ++c) {
          const TPixel px = ReadPixel(s, y + l, 2 * gx + c);
          const int32_t a = (w * px.a) >> 8;
          mix(a, px.y, Row(d, 0, y + l)[2 * gx + c]);
          // Chroma is summed without weighting by alpha; the mean alpha of the four pixels then
          // decides how strongly the mean chroma covers the old sample.
          su += px.u, sv += px.v, q += a;
        }
      q >>= 2;
      // Adding 512 is the bias of 128 for each of the four samples, so the shift yields a biased
      // mean: a sum of -40 gives 472 >> 2 = 118.
      mix(q, (su + 512) >> 2, Row(d, 1, y >> 1)[gx]);
      mix(q, (sv + 512) >> 2, Row(d, 2, y >> 1)[gx]);
    }
}

// The general path: reads each group of pixels that shares a chroma sample, averages its chroma
// and stores the result in the destination's layout. Groups the stripe covers only in part are
// skipped.
void TRGBToYUVTable::ConvertGroups(const TQelPictureBase& s, TQelPictureBase& d, int32_t StartLine,
                                   int32_t StripeSize) const {
  const TStripe st = StripeOf(s, d, StartLine, StripeSize);
  const TDst dst = dst_;
  const bool gray = GraySource();
  const int xs = DstXShift, ys = DstYShift;
  // The group is the smallest block the layout can store: the chroma subsampling for planar
  // formats, one pixel for AYUV, four for UYYVYY411 and two for the rest.
  const int gw = dst == TDst::Planar8 ? 1 << xs : dst == TDst::AYUV ? 1 : dst == TDst::UYYVYY411 ? 4 : 2;
  const int gh = dst == TDst::Planar8 ? 1 << ys : dst == TDst::NV12 || dst == TDst::NV21 ? 2 : 1;
  // Both sides are powers of two, so the mean is a shift by the sum of their logarithms: 2 for a
  // 2x2 group and 4 for 4x4, the largest that yv and av can hold.
  const int log2n = (gw == 4 ? 2 : gw == 2 ? 1 : 0) + (gh == 4 ? 2 : gh == 2 ? 1 : 0);
  for (int32_t ly = st.First; ly + gh <= st.End; ly += gh)
    for (int32_t gx = 0; gx < st.Width / gw; ++gx) {
      int32_t su = 0, sv = 0;
      uint8_t yv[16], av[16];
      for (int l = 0; l < gh; ++l)
        for (int c = 0; c < gw; ++c) {
          const TPixel px = ReadPixel(s, ly + l, gx * gw + c);
          // Stored row by row with a stride of gw, which the memcpy calls below rely on.
          yv[l * gw + c] = Clamp255(px.y);
          av[l * gw + c] = px.a;
          su += px.u, sv += px.v;
        }
      const int32_t n = gw * gh;
      // The bias goes in before the shift, which keeps the sum positive for ordinary colours, and
      // the clamp follows the averaging. For two pixels with a sum of -30 this is (256 - 30) >> 1
      // = 113.
      const uint8_t u = Clamp255((su + 128 * n) >> log2n), v = Clamp255((sv + 128 * n) >> log2n);
      switch (dst) {
        case TDst::Planar8:
          for (int l = 0; l < gh; ++l) std::memcpy(Row(d, 0, ly + l) + int64_t{gx} * gw, yv + l * gw, gw);
          if (!gray) {
            Row(d, 1, ly >> ys)[gx] = u;
            Row(d, 2, ly >> ys)[gx] = v;
          } else {
            Row(d, 1, ly >> ys)[gx] = Row(d, 2, ly >> ys)[gx] = 128;  // grey has no chroma
          }
          break;
        case TDst::NV12:
        case TDst::NV21: {
          for (int l = 0; l < 2; ++l) std::memcpy(Row(d, 0, ly + l) + 2 * int64_t{gx}, yv + 2 * l, 2);
          uint8_t* c = Row(d, 1, ly >> 1) + 2 * int64_t{gx};
          // NV12 stores U before V in each chroma pair, NV21 the reverse.
          c[dst == TDst::NV12 ? 0 : 1] = u;
          c[dst == TDst::NV12 ? 1 : 0] = v;
          break;
        }
        case TDst::YUYV: {
          uint8_t* p = Row(d, 0, ly) + 4 * int64_t{gx};
          p[0] = yv[0], p[1] = u, p[2] = yv[1], p[3] = v;
          break;
        }
        case TDst::UYVY: {
          uint8_t* p = Row(d, 0, ly) + 4 * int64_t{gx};
          p[0] = u, p[1] = yv[0], p[2] = v, p[3] = yv[1];
          break;
        }
        case TDst::UYYVYY411: {
          // Four pixels take six bytes here, one U and one V among four luma samples.
          uint8_t* p = Row(d, 0, ly) + 6 * int64_t{gx};
          p[0] = u, p[1] = yv[0], p[2] = yv[1], p[3] = v, p[4] = yv[2], p[5] = yv[3];
          break;
        }
        case TDst::AYUV: {
          // In memory the pixel runs V, U, Y, A, so alpha is the last byte although the format's
          // name puts it first.
          uint8_t* p = Row(d, 0, ly) + 4 * int64_t{gx};
          p[0] = v, p[1] = u, p[2] = yv[0], p[3] = av[0];
          break;
        }
        case TDst::None:
        case TDst::Planar10:  // not a destination (DstOf)
          break;
      }
    }
}

void TRGBToYUVTable::CopyAlphaPlane(const TQelPictureBase& src, TQelPictureBase& dst, const TStripe& st) const {
  for (int32_t y = st.First; y < st.End; ++y) {
    // Points at the first pixel's alpha byte: byte 0 when the colour starts at 1, byte 3
    // otherwise. The step of 4 below requires a 32-bit source, which both callers check
    // beforehand.
    const uint8_t* p = Row(src, 0, y) + (first_ ? 0 : 3);
    uint8_t* a = Row(dst, 3, y);
    for (int32_t x = 0; x < st.Width; ++x) a[x] = p[4 * int64_t{x}];
  }
}

// Runs a tier of the caller's choice instead of the one picked at construction, and writes nothing
// if the pair has no 4:2:0 tiers or the tables lack the exact fit that the tier needs. The caller
// must name a tier that the CPU can execute.
void TRGBToYUVTable::ConvertWithTier(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                     int32_t StripeSize) const {
  if (tier_ >= 0 && (tier <= 1 || (tier == 2 && fit_.Exact) || (tier >= 3 && round_.Exact)))
    Rgb420(tier, src, dst, StartLine, StripeSize);
}

void TRGBToYUVTable::Rgb420(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                            int32_t StripeSize) const {
  const TStripe st = StripeOf(src, dst, StartLine, StripeSize);
  // The count is in pixel pairs, so an odd last column is left out.
  const int32_t pairs = st.Width >> 1;
  for (int32_t y = st.First; y + 2 <= st.End; y += 2) {
    // The values are matched to the struct's fields by position, so their order has to follow its
    // declaration.
    const TRgbYuv420Lines l{Row(src, 0, y),
                            Row(src, 0, y + 1),
                            Row(dst, 0, y),
                            Row(dst, 0, y + 1),
                            Row(dst, 1, y >> 1),
                            Row(dst, 2, y >> 1),
                            pairs,
                            bytes_,
                            first_,
                            RGBY,
                            RGBU,
                            RGBV,
                            fit_,
                            round_};
    // Each level needs its own instruction set, and any other tier number falls through to the
    // plain C routine.
    if (tier == 4)
      RgbToYuv420Lines_AVX512BW(l);
    else if (tier == 3)
      RgbToYuv420Lines_AVX2(l);
    else if (tier == 2)
      RgbToYuv420Lines_SSE2(l);
    else
      RgbToYuv420Lines_C(l, 0);  // plain and MMX: the same sums
  }
  // The alpha plane follows the colour lines.
  if (bytes_ == 4 && dst.has_alpha()) CopyAlphaPlane(src, dst, st);
}

}  // namespace qel
