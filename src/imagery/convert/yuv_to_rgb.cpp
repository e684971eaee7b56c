/*
 * Converts YUV pictures to RGB by lookup: a component is read from a clip table at the luma byte
 * plus a chroma offset measured in luma steps. The constructor does all the building, first the
 * coefficients, then the clip table and offsets, then the packed tables and the routine for the
 * format pair. The routines are const and only read that state. Most walk the source by chroma
 * groups, while 8-bit 4:2:0 to 32-bit hands line pairs to a plain or vector form.
 */
#include "imagery/convert/yuv_to_rgb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/cpu_features.h"
#include "common/debug_output.h"
#include "imagery/convert/color_space.h"
#include "imagery/convert/convert_lines.h"
#include "imagery/convert/rgb_layout.h"
#include "imagery/cpu_instruction_set.h"
#include "imagery/picture_base.h"

namespace qel {

using convert::Row;
using convert::StripeOf;
using convert::TStripe;
using convert::TYuvLayout;
using convert::TYuvPixelAt;

namespace {

// What each source serves, by destination depth: 1 a routine, 0 a routine
// that writes nothing, -1 no routine.
struct TServed {
  int8_t d32, d24, d16, d8;
};

// At 16 and 8 bits an 8-bit planar source other than 4:2:0 and YUVJ411P gets 0, so it converts
// without touching the destination, whereas -1 leaves the converter with no routine.
TServed ServedBy(EPixelFormat f, TYuvLayout s) {
  switch (s) {
    case TYuvLayout::Planar8:
      if (f == PFMT_YUVJ411P) return {1, -1, -1, -1};
      if (f == PFMT_YUV420P || f == PFMT_YUVJ420P) return {1, 1, 1, 1};
      return {1, 1, 0, 0};
    case TYuvLayout::NV12:
    case TYuvLayout::NV21:
      return {-1, 1, 0, 0};
    case TYuvLayout::YUYV:
    case TYuvLayout::UYVY:
    case TYuvLayout::UYYVYY411:
      return {1, 1, 0, 0};
    case TYuvLayout::AYUV:
    case TYuvLayout::Planar10:
      return {1, -1, -1, -1};
    case TYuvLayout::None:
      break;
  }
  return {-1, -1, -1, -1};
}

// Limits the span in BuildClipTable, which covers 256 chroma steps. One offset covers at most 128
// of them, so it stays within 8192 in magnitude and fits the int16_t tables.
constexpr double kMaxTableWidth = 16384;

// The three clip tables of an 8- or 16-bit packing (red, blue, green, W
// entries each) from the 0..255 clip: a component's field takes, on 8-bit
// outputs, the value's share of the field's levels (v div 36 for three
// bits, v div 85 for two), on 16-bit ones its top bits. A 16-bit format's
// 4-bit alpha field is set opaque, and its units are stored in its byte
// order (the OR of swapped values is the swapped OR).
template <typename TEntry>
std::vector<TEntry> PackedTables(const std::vector<uint8_t>& clip, const convert::TRgbPacking& pk) {
  constexpr bool kWide = sizeof(TEntry) == 2;
  const auto field = [&pk](uint32_t v, int c) -> uint32_t {
    const int bits = pk.Bits[c];
    if (bits == 0) return 0;
    // Three bits divide by 255 / 7 = 36, so 35 gives level 0 and 255 gives 7. One bit would divide
    // by 255 and light up at full value only, hence the split at 128.
    const uint32_t levels = bits == 1 ? 128 : 255 / ((1u << bits) - 1);
    const uint32_t q = kWide ? v >> (8 - bits) : v / levels;
    return q << pk.Shift[c];
  };
  // Only the red table carries the opaque bits: a pixel is the OR of its three entries, so one
  // copy is enough.
  const uint32_t opaque = kWide && pk.Bits[3] ? ((1u << pk.Bits[3]) - 1) << pk.Shift[3] : 0;
  const auto store = [&pk](uint32_t v) -> TEntry {
    return static_cast<TEntry>(kWide && pk.BigEndian ? ((v & 0xFF) << 8) | (v >> 8) : v);
  };
  const size_t W = clip.size();
  std::vector<TEntry> t(3 * W, 0);
  for (size_t i = 0; i < W; ++i) {
    t[i] = store(field(clip[i], 0) | opaque);
    t[W + i] = store(field(clip[i], 2));
    t[2 * W + i] = store(field(clip[i], 1));
  }
  return t;
}

// The three clip tables of one packing at their index 0: red, blue and
// green, W entries apart.
template <typename TEntry>
struct TClipTables {
  // Must stay declared before blue and green, which are initialised from it. The pointers start
  // origin entries into the vector, so negative indices down to -origin are valid while the vector
  // keeps its storage.
  const TEntry* red;
  const TEntry* blue;
  const TEntry* green;
  TClipTables(const std::vector<TEntry>& t, int32_t origin, int32_t W)
      : red(t.data() + origin), blue(red + W), green(red + 2 * int64_t{W}) {}
};

}  // namespace

const TColorConverterClass TYUVToRGBTable::Class{"TYUVToRGBTable", TYUVToRGBTable::CanConvert,
                                                 CreateConverter<TYUVToRGBTable>};

// True does not promise a routine: for NV12 to packed 32-bit RGB, ServedBy answers -1 and the
// constructor sets no conversion.
bool TYUVToRGBTable::CanConvert(EPixelFormat src, EPixelFormat dst) {
  const TPixelFormatInformation& d = PixelFormatInfo(dst);
  return convert::IsYuvSpace(src) && d.color_space == CS_RGB && d.pixel_type != PT_PALETTE;
}

// The order matters: the offsets divide by cy and the packed tables copy clip_, so both earlier
// steps must succeed first. An early return leaves the object without a routine.
TYUVToRGBTable::TYUVToRGBTable(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float brightness, float contrast,
                               float saturation, TYUVStandard Standard)
    : TColorConverterBase(src_pix_fmt, dst_pix_fmt) {
  if (!CanConvert(src_pix_fmt, dst_pix_fmt)) return;
  const TPixelFormatInformation& si = PixelFormatInfo(src_pix_fmt);
  const TPixelFormatInformation& di = PixelFormatInfo(dst_pix_fmt);
  const std::optional<TCoefficients> k = CoefficientsFor(src_pix_fmt, brightness, contrast, saturation, Standard);
  if (!k) {
    DebugOutputFmt("YUV->RGB %s -> %s: no tables for contrast %g", si.name, di.name, double{contrast});
    return;
  }
  if (!BuildClipTable(*k, di.bpp == 8 ? 72 : 0)) {  // 8-bit outputs add a dither of up to 72 to the luma index
    DebugOutputFmt("YUV->RGB %s -> %s: saturation too large", si.name, di.name);
    return;
  }
  BuildChromaOffsets(*k);

  const TYuvLayout kind = convert::YuvLayoutOf(src_pix_fmt);
  reader_ = {kind, si.x_chroma_shift, si.y_chroma_shift};
  const TServed served = ServedBy(src_pix_fmt, kind);
  if (di.bpp == 32 && di.pixel_type == PT_PACKED && served.d32 >= 0) {
    ChooseRgb32(*k);
  } else if (di.bpp == 24 && served.d24 >= 0) {
    ChooseRgb24(served.d24);
  } else {
    // A 32- or 24-bit destination turned away above arrives here with -1, like any depth other
    // than 16 and 8, and gets no routine.
    ChooseSmallPacking(di.bpp == 16 ? served.d16 : di.bpp == 8 ? served.d8 : -1);
  }
}

std::optional<TYUVToRGBTable::TCoefficients> TYUVToRGBTable::CoefficientsFor(EPixelFormat src_pix_fmt, float brightness,
                                                                             float contrast, float saturation,
                                                                             TYUVStandard Standard) {
  if (src_pix_fmt == PFMT_YUV422P10LE) Standard = BT709_5_2002;  // that format is always BT.709
  if (Standard >= kYUVStandardCount) Standard = BT601_7_2011;
  const bool full = PixelFormatInfo(src_pix_fmt).color_space == CS_YUVJ;
  const float* m = full ? FullRangeYUVToRGB[Standard] : StudioRangeYUVToRGB[Standard];
  TCoefficients k{m[0], m[2], m[4], m[5], m[7], full ? 0.0 : 16.0};
  // Contrast scales luma and chroma gains alike, so it cancels in the offsets, which are divided
  // by cy, and acts through the clip table's slope. Saturation scales the chroma gains alone and
  // so stays in the offsets.
  k.cy *= contrast;
  k.rv *= double{contrast} * saturation;
  k.gu *= double{contrast} * saturation;
  k.gv *= double{contrast} * saturation;
  k.bu *= double{contrast} * saturation;
  // Brightness moves the luma that maps to black: 10 turns a zero point of 16 into 6, as if each
  // luma were 10 higher.
  k.oy -= brightness;
  // A zero, negative or unknown contrast leaves nothing to build tables on.
  if (!(k.cy > 0) || !std::isfinite(k.cy) || !std::isfinite(k.rv * k.gu * k.gv * k.bu * k.oy)) return std::nullopt;
  return k;
}

// Fills clip_ so that entry origin_ + j holds the clamped component for j, the luma plus chroma
// offset and dither. If the reaches run from -200 to 200 and dither is 72, W_ is 400 + 256 + 1 +
// 72 = 729, origin_ is (729 - 72 - 256) / 2 = 200, first_ is -200 and last_ is 200 + 255 + 72 =
// 527, so reads stay in entries 0 to 727.
bool TYUVToRGBTable::BuildClipTable(const TCoefficients& k, int dither) {
  // How far each chroma offset reaches, in luma units.
  const auto reach = [&k](double c, double chroma) { return TruncHalf(c * chroma / k.cy); };
  const double lo = -128, hi = 127;
  // Tested in floating point before the reaches become integers, so a huge saturation cannot
  // overflow them or the table size.
  const double span = std::max({std::fabs(k.rv), std::fabs(k.bu), std::fabs(k.gu) + std::fabs(k.gv)}) * 256 / k.cy;
  if (span > kMaxTableWidth) return false;
  const int32_t rvlo = reach(k.rv, lo), rvhi = reach(k.rv, hi), bulo = reach(k.bu, lo), buhi = reach(k.bu, hi);
  // Both chroma values are taken at the same end, which finds green's extremes as long as gu and
  // gv share a sign. Negative gains make glo the higher one, hence glo - ghi.
  const int32_t glo = reach(k.gu, lo) + reach(k.gv, lo), ghi = reach(k.gu, hi) + reach(k.gv, hi);
  W_ = std::max({rvhi - rvlo + 256, buhi - bulo + 256, glo - ghi + 256}) + 1 + dither;
  origin_ = (W_ - dither - 256) / 2;
  first_ = std::min({rvlo, ghi, bulo, rvhi, glo, buhi});
  last_ = std::max({rvhi, glo, buhi, rvlo, ghi, bulo}) + 255 + dither;
  // Chroma that reaches further down than the table's origin (a negative
  // saturation turns the reaches round) moves the origin, never the reads.
  origin_ = std::max(origin_, -first_);
  // Once the origin has moved up, the width must still take in origin_ + last_, the highest entry
  // read.
  W_ = std::max(W_, origin_ + last_ + 1);

  clip_.assign(static_cast<size_t>(W_), 0);
  for (int32_t j = first_; j <= last_; ++j) {
    // The cast drops the fraction, which after adding 0.5 rounds positive values half up; negative
    // ones clamp to 0 anyway. With oy 16 and cy 1.164, j = 235 gives 254.916 + 0.5 = 255.416,
    // stored as 255.
    const int32_t v = static_cast<int32_t>((j - k.oy) * k.cy + 0.5);
    clip_[static_cast<size_t>(origin_ + j)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  return true;
}

// Dividing by cy turns a chroma contribution into luma steps, so it can simply be added to the
// table index. The expression must match reach in BuildClipTable, whose limits size the table.
void TYUVToRGBTable::BuildChromaOffsets(const TCoefficients& k) {
  for (int i = 0; i < 256; ++i) {
    const double c = i - 128;
    rV_[i] = static_cast<int16_t>(TruncHalf(c * k.rv / k.cy));
    gU_[i] = static_cast<int16_t>(TruncHalf(c * k.gu / k.cy));
    gV_[i] = static_cast<int16_t>(TruncHalf(c * k.gv / k.cy));
    bU_[i] = static_cast<int16_t>(TruncHalf(c * k.bu / k.cy));
    // The inner cast keeps a negative low half from spreading its sign over the high half: bU_ of
    // -1 and gU_ of 2 pack to 0x0002FFFF.
    uTab_[i] = static_cast<uint16_t>(bU_[i]) | static_cast<uint32_t>(static_cast<uint16_t>(gU_[i])) << 16;
    vTab_[i] = static_cast<uint16_t>(rV_[i]) | static_cast<uint32_t>(static_cast<uint16_t>(gV_[i])) << 16;
  }
}

void TYUVToRGBTable::PackRgb32() {
  const convert::TByteOrder o = convert::ByteOrderOf(dst_pix);
  alpha_lsb_ = o.A == 0;
  byte_r_ = o.R, byte_g_ = o.G, byte_b_ = o.B, byte_a_ = o.A;
  bytes_ = 4;
  const size_t W = static_cast<size_t>(W_);
  t32_.assign(3 * W, 0);
  const uint32_t alpha = uint32_t{255} << (8 * o.A);
  for (size_t i = 0; i < W; ++i) {
    const uint32_t v = clip_[i];
    // Bytes count from the low end of the value, which is memory order on a little-endian machine:
    // with o.R = 2, 0x40 becomes 0x00400000 before alpha is added.
    t32_[i] = (v << (8 * o.R)) | alpha;
    t32_[W + i] = v << (8 * o.B);
    t32_[2 * W + i] = v << (8 * o.G);
  }
}

void TYUVToRGBTable::ChooseRgb32(const TCoefficients& k) {
  PackRgb32();
  if (src_pix == PFMT_YUV420P || src_pix == PFMT_YUVJ420P) {
    FitVectorForms(k);
    SetConvert(&TYUVToRGBTable::Yuv420ToRgb32);
  } else if (reader_.kind == TYuvLayout::AYUV) {
    SetConvert(&TYUVToRGBTable::AyuvToRgb32);
  } else {
    SetConvert(&TYUVToRGBTable::YuvToRgb32);
  }
}

void TYUVToRGBTable::FitVectorForms(const TCoefficients& k) {
  const TYuvClipTable clip{clip_.data() + origin_, first_, last_, k.cy};
  fit_ = FitClipTable(clip);
  wide_fit_ = FitWideClipTable(clip);
  // The tables and their unrounded slopes are listed in the same order, U to blue, U to green, V
  // to red, V to green, and must stay matched.
  const TYuvChromaTables chroma{{bU_, gU_, rV_, gV_}, {k.bu / k.cy, k.gu / k.cy, k.rv / k.cy, k.gv / k.cy}};
  chroma_fit_ = FitChromaTables(chroma);
  chroma_round_ = FitChromaTablesRounded(chroma);
  // The form is settled at construction from the level and features of that moment; the chroma
  // fits have no say in it.
  tier_ = Yuv420ToRgb32TierFor(CpuInstructionSetLevel, ActiveCpuFeatures(), fit_.Exact, wide_fit_.Exact);
}

void TYUVToRGBTable::ChooseRgb24(int8_t serves) {
  // Zero marks planar output, which has no interleaved pixel size, and selects YuvToGbrp below.
  bytes_ = PixelFormatInfo(dst_pix).pixel_type == PT_PLANAR ? 0 : 3;
  const convert::TByteOrder o = convert::ByteOrderOf(dst_pix);
  byte_r_ = o.R, byte_g_ = o.G, byte_b_ = o.B;
  if (serves == 0) {
    SetConvert(convert::WriteNothing);
  } else if (bytes_ == 0) {
    SetConvert(&TYUVToRGBTable::YuvToGbrp);
  } else {
    SetConvert(&TYUVToRGBTable::YuvToRgb24);
  }
}

// Only 8-bit planar 4:2:0 sources come with serves at 1, so the two routines set here meet no
// other layout.
void TYUVToRGBTable::ChooseSmallPacking(int8_t serves) {
  const TPixelFormatInformation& di = PixelFormatInfo(dst_pix);
  const convert::TRgbPacking* pk = convert::RgbPackingOf(dst_pix);
  if (!pk || serves < 0 || pk->Bytes * 8 != di.bpp) return;  // 4-bit, 48- and 64-bit: no routine
  bytes_ = pk->Bytes;
  if (serves == 0) {
    SetConvert(convert::WriteNothing);
  } else if (di.bpp == 16) {
    t16_ = PackedTables<uint16_t>(clip_, *pk);
    SetConvert(&TYUVToRGBTable::Yuv420ToRgb16);
  } else {
    t8_ = PackedTables<uint8_t>(clip_, *pk);
    SetConvert(&TYUVToRGBTable::Yuv420ToRgb8Dithered);
  }
}

// ---- the routines ------------------------------------------------------------------

void TYUVToRGBTable::Yuv420ToRgb32(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                   int32_t StripeSize) const {
  Yuv420Rgb32(tier_, true, src, dst, StartLine, StripeSize);
}

void TYUVToRGBTable::AyuvToRgb32(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                 int32_t StripeSize) const {
  const convert::TYuvGroupReader rd = reader_;
  const TClipTables<uint32_t> t(t32_, origin_, W_);
  const uint32_t *red = t.red, *blue = t.blue, *green = t.green;
  const int alpha_shift = 8 * byte_a_;
  // The red table brings alpha 255, and ORing the source alpha onto that would still give 255, so
  // this mask clears the byte first.
  const uint32_t keep = ~(uint32_t{255} << alpha_shift);
  convert::WalkYuvGroups(
      rd, src, dst, StartLine, StripeSize, [&](uint8_t* row, uint8_t y, uint8_t u, uint8_t v, TYuvPixelAt c) {
        const uint32_t a = Row(src, 0, c.y)[4 * int64_t{c.x} + 3];
        const uint32_t px =
            ((red[y + rV_[v]] | green[y + gU_[u] + gV_[v]] | blue[y + bU_[u]]) & keep) | a << alpha_shift;
        std::memcpy(row + 4 * int64_t{c.x}, &px, 4);
      });
}

// Writes each pixel as the OR of three lookups. Offsets may be negative, so the index is an int
// and the table pointers start at origin_. The memcpy makes no demand on the row's alignment.
template <typename TEntry>
void TYUVToRGBTable::PackedPixels(const std::vector<TEntry>& tables, const TQelPictureBase& src, TQelPictureBase& dst,
                                  int32_t StartLine, int32_t StripeSize) const {
  const convert::TYuvGroupReader rd = reader_;
  const TClipTables<TEntry> t(tables, origin_, W_);
  const TEntry *red = t.red, *blue = t.blue, *green = t.green;
  convert::WalkYuvGroups(
      rd, src, dst, StartLine, StripeSize, [&](uint8_t* row, uint8_t y, uint8_t u, uint8_t v, TYuvPixelAt c) {
        const TEntry px = static_cast<TEntry>(red[y + rV_[v]] | green[y + gU_[u] + gV_[v]] | blue[y + bU_[u]]);
        std::memcpy(row + sizeof(TEntry) * c.x, &px, sizeof px);
      });
}

void TYUVToRGBTable::YuvToRgb32(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                int32_t StripeSize) const {
  PackedPixels(t32_, src, dst, StartLine, StripeSize);
  // Has to follow PackedPixels, which stores alpha 255 in each pixel it writes.
  if (reader_.Planar()) CopyAlpha(src, dst, StartLine, StripeSize);
}

// Reads clip_ directly, since each component is a byte of its own and needs no packing. Only whole
// groups are written: at two pixels a group, a width of 5 gives 5 >> 1 = 2 groups, four pixels.
void TYUVToRGBTable::YuvToRgb24(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                int32_t StripeSize) const {
  const convert::TYuvGroupReader rd = reader_;
  const uint8_t* t = clip_.data() + origin_;
  const uint8_t r = byte_r_, g = byte_g_, b = byte_b_;
  convert::WalkYuvGroups(rd, src, dst, StartLine, StripeSize,
                         [&](uint8_t* row, uint8_t y, uint8_t u, uint8_t v, TYuvPixelAt c) {
                           uint8_t* px = row + 3 * int64_t{c.x};
                           px[r] = t[y + rV_[v]];
                           px[g] = t[y + gU_[u] + gV_[v]];
                           px[b] = t[y + bU_[u]];
                         });
}

void TYUVToRGBTable::YuvToGbrp(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                               int32_t StripeSize) const {
  // B, G, R in planes 0, 1, 2.
  const convert::TYuvGroupReader rd = reader_;
  const uint8_t* t = clip_.data() + origin_;
  convert::WalkYuvGroups(rd, src, dst, StartLine, StripeSize,
                         [&](uint8_t*, uint8_t y, uint8_t u, uint8_t v, TYuvPixelAt c) {
                           Row(dst, 2, c.y)[c.x] = t[y + rV_[v]];
                           Row(dst, 1, c.y)[c.x] = t[y + gU_[u] + gV_[v]];
                           Row(dst, 0, c.y)[c.x] = t[y + bU_[u]];
                         });
}

void TYUVToRGBTable::Yuv420ToRgb16(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                   int32_t StripeSize) const {
  PackedPixels(t16_, src, dst, StartLine, StripeSize);
}

void TYUVToRGBTable::Yuv420ToRgb8Dithered(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                          int32_t StripeSize) const {
  // Ordered dither: the matrix row follows the pair counter, the two lines
  // of a pair take different columns.
  const convert::TYuvGroupReader rd = reader_;
  const TClipTables<uint8_t> t(t8_, origin_, W_);
  const uint8_t *red = t.red, *blue = t.blue, *green = t.green;
  convert::WalkYuvGroups(rd, src, dst, StartLine, StripeSize,
                         [&](uint8_t* row, uint8_t y, uint8_t u, uint8_t v, TYuvPixelAt c) {
                           // In 4:2:0 both line and pixel are 0 or 1, so columns 0, 1, 4 and 5 are
                           // used; the pattern repeats after 8 groups, or 16 pixels.
                           const int r = c.group & 7, col = 4 * c.line + c.pixel;
                           const int d32 = convert::kDither32[r][col], d73 = convert::kDither73[r][col];
                           // The dither shifts the table index, not the stored field, and so
                           // carries some pixels over a level boundary: a clip value of 30 is
                           // level 0 in a three-bit field, 40 is level 1.
                           row[c.x] = red[y + d32 + rV_[v]] | green[y + d32 + gU_[u] + gV_[v]] | blue[y + d73 + bU_[u]];
                         });
}

// Overwrites just the alpha byte, so it runs after the pixels are stored; without a source alpha
// plane their opaque value stays.
void TYUVToRGBTable::CopyAlpha(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                               int32_t StripeSize) const {
  if (!src.has_alpha()) return;
  const TStripe s = StripeOf(src, dst, StartLine, StripeSize);
  const int at = alpha_lsb_ ? 0 : 3;
  for (int32_t y = s.First; y < s.End; ++y) {
    const uint8_t* a = Row(src, 3, y);
    uint8_t* d = Row(dst, 0, y) + at;
    for (int32_t x = 0; x < s.Width; ++x) d[4 * int64_t{x}] = a[x];
  }
}

void TYUVToRGBTable::ConvertWithTier(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                     int32_t StripeSize) const {
  ConvertWithTier(tier, true, src, dst, StartLine, StripeSize);
}

void TYUVToRGBTable::ConvertWithTier(int tier, bool computed_chroma, const TQelPictureBase& src, TQelPictureBase& dst,
                                     int32_t StartLine, int32_t StripeSize) const {
  // Tiers 3 and 4 need the wide fit, 1 and 2 the other one, and 0 none; otherwise nothing is
  // written. CPU support is not tested, so the caller must ask for a tier the machine can run.
  if (t32_.empty() || (tier >= 3 ? !wide_fit_.Exact : tier > 0 && !fit_.Exact)) return;
  Yuv420Rgb32(tier, computed_chroma, src, dst, StartLine, StripeSize);
}

// Fills one line descriptor with the shared tables, then moves its pointers from line pair to line
// pair. Streaming starts at 4 MiB: 1080 lines of 7680 bytes are 8294400 and qualify if aligned,
// 720 lines of 5120 are 3686400 and do not. A negative linesize never qualifies.
void TYUVToRGBTable::Yuv420Rgb32(int tier, bool computed_chroma, const TQelPictureBase& src, TQelPictureBase& dst,
                                 int32_t StartLine, int32_t StripeSize) const {
  const TStripe s = StripeOf(src, dst, StartLine, StripeSize);
  using TLines = void (*)(const TYuv420Rgb32Lines&);
  const TLines lines = tier == 4   ? Yuv420ToRgb32_AVX512BW
                       : tier == 3 ? Yuv420ToRgb32_AVX2
                       : tier == 2 ? Yuv420ToRgb32_SSE2
                       : tier == 1 ? Yuv420ToRgb32_MMX
                                   : Yuv420ToRgb32_C;
  TYuv420Rgb32Lines l{};
  l.Pairs = s.Width >> 1;
  l.UTab = uTab_;
  l.VTab = vTab_;
  l.Fit = fit_;
  l.Wide = wide_fit_;
  l.Clip = clip_.data() + origin_;
  // Otherwise both chroma fits keep the defaults from l{}, while UTab and VTab are set either way.
  if (computed_chroma) {
    l.Chroma = chroma_fit_;
    l.ChromaRound = chroma_round_;
  }
  l.ByteR = byte_r_, l.ByteG = byte_g_, l.ByteB = byte_b_, l.ByteA = byte_a_;
  // A stripe much larger than the caches goes past them: the pixels would
  // only push everything else out, and the stores need not read the lines
  // first.
  l.Stream = int64_t{s.Lines()} * dst.linesize[0] >= (int64_t{4} << 20) && dst.linesize[0] % 32 == 0 &&
             reinterpret_cast<uintptr_t>(dst.data[0]) % 32 == 0;
  const TClipTables<uint32_t> t(t32_, origin_, W_);
  l.Red = t.red, l.Blue = t.blue, l.Green = t.green;
  l.RV = rV_, l.GU = gU_, l.GV = gV_, l.BU = bU_;
  // Both lines of a pair share chroma row y >> 1, so First must be even; a last line without a
  // partner is not converted.
  for (int32_t y = s.First; y + 2 <= s.End; y += 2) {
    l.Y0 = Row(src, 0, y);
    l.Y1 = l.Y0 + src.linesize[0];
    l.U = Row(src, 1, y >> 1);
    l.V = Row(src, 2, y >> 1);
    l.D0 = Row(dst, 0, y);
    l.D1 = l.D0 + dst.linesize[0];
    lines(l);
  }
  CopyAlpha(src, dst, StartLine, StripeSize);
}

}  // namespace qel
