/*
 * Converts pictures between RGB layouts, with the routine chosen once in the constructor and run
 * on each call. Most pairs store a line procedure in RGBToY, which Lines runs over the rows of the
 * stripe; planar copies, palette sources and palette destinations install a routine for the
 * picture instead. Pixels pass through TRgba, read by ReadBytes and written by WriteBytes or Pack.
 * A constructor branch that returns before installing a routine leaves the pair without one.
 */
#include "imagery/convert/rgb_to_rgb.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imagery/color_quantization.h"
#include "imagery/convert/convert_lines.h"
#include "imagery/convert/rgb_layout.h"
#include "imagery/fast_color_lookup.h"
#include "imagery/picture_base.h"
#include "imagery/row/bit_rows.h"

namespace qel {

using convert::Row;
using convert::StripeOf;
using convert::TByteOrder;
using convert::TRgbPacking;
using convert::TStripe;

namespace {

// Guards ReadBytes and WriteBytes, which address components as whole bytes: the cbits test keeps
// out 24- and 32-bit layouts whose components have another size.
bool IsBytes(EPixelFormat f) {
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  return fi.color_space == CS_RGB && fi.pixel_type == PT_PACKED && (fi.bpp == 24 || fi.bpp == 32) && fi.cbits == 8;
}

// A 24- or 32-bit pixel's components, alpha 255 when it has none.
struct TRgba {
  uint8_t r, g, b, a;
};

inline TRgba ReadBytes(const uint8_t* p, const TByteOrder& o) {
  return {p[o.R], p[o.G], p[o.B], o.A == 255 ? uint8_t{255} : p[o.A]};
}

// An alpha offset of 255 means that the pixel has no alpha byte. Without the test the write would
// land 255 bytes further on, in other pixels or past the row.
inline void WriteBytes(uint8_t* p, const TByteOrder& o, TRgba c) {
  p[o.R] = c.r, p[o.G] = c.g, p[o.B] = c.b;
  if (o.A != 255) p[o.A] = c.a;
}

// The value of a packed unit for a colour: each field the component's top
// bits; the alpha field (4-4-4-4 formats) the alpha's top bits.
inline uint32_t Pack(const TRgbPacking& pk, TRgba c) {
  const uint8_t v[4] = {c.r, c.g, c.b, c.a};
  uint32_t out = 0;
  // In 5-6-5 with red at bit 11, a red of 200 becomes 200 >> 3 = 25 and then 25 << 11 = 51200.
  // Absent fields are skipped, so they leave their bits zero.
  for (int k = 0; k < 4; ++k)
    if (pk.Bits[k]) out |= uint32_t{v[k]} >> (8 - pk.Bits[k]) << pk.Shift[k];
  return out;
}

}  // namespace

const TColorConverterClass TRGBtoRGBConverter::Class{"TRGBtoRGBConverter", TRGBtoRGBConverter::CanConvert,
                                                     CreateConverter<TRGBtoRGBConverter>};

bool TRGBtoRGBConverter::CanConvert(EPixelFormat src, EPixelFormat dst) {
  // PFMT_NONE's row reads as RGB but has no layout to convert.
  return src != PFMT_NONE && dst != PFMT_NONE && PixelFormatInfo(src).color_space == CS_RGB &&
         PixelFormatInfo(dst).color_space == CS_RGB;
}

TRGBtoRGBConverter::TRGBtoRGBConverter(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float, float, float,
                                       TYUVStandard)
    : TColorConverterBase(src_pix_fmt, dst_pix_fmt) {
  if (!CanConvert(src_pix_fmt, dst_pix_fmt)) return;
  const TPixelFormatInformation& si = PixelFormatInfo(src_pix_fmt);
  const TPixelFormatInformation& di = PixelFormatInfo(dst_pix_fmt);
  // Installs a line procedure behind the common stripe loop. The installed routine captures this
  // and reads RGBToY at each call, so it depends on the converter staying alive at the same
  // address.
  const auto lines = [this](TLineProc proc) {
    RGBToY = std::move(proc);
    SetConvert([this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
      Lines(s, d, start, size);
    });
  };

  if (src_pix_fmt == dst_pix_fmt) {
    if (si.pixel_type == PT_PLANAR) {  // GBRP: each of its three planes
      SetConvert([](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
        const TStripe st = StripeOf(s, d, start, size);
        // The copy takes st.Width bytes a row, one byte for each sample of a plane.
        for (int p = 0; p < 3; ++p)
          for (int32_t y = st.First; y < st.End; ++y)
            std::memcpy(Row(d, p, y), Row(s, p, y), static_cast<size_t>(st.Width));
      });
      return;
    }
    const int32_t bpp = si.bpp;
    lines([bpp](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
      std::memcpy(d, s, static_cast<size_t>(PackedRowBytes(w, bpp)));  // plane 0 only; a palette stays
    });
    return;
  }

  if (si.pixel_type == PT_PALETTE) {
    if (!IsBytes(dst_pix_fmt)) return;
    pal_size_ = 1 << si.cbits;
    const TByteOrder o = convert::ByteOrderOf(dst_pix_fmt);
    const int32_t bytes = di.bpp / 8, mask = pal_size_ - 1;
    SetConvert([=](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
      // The palette (B, G, R, A entries) in the destination's layout, made
      // for this call.
      uint8_t pal[256][4] = {};
      // Without a palette plane the loop ends at once and the table stays zero, so the pixels come
      // out as zero bytes.
      for (int32_t i = 0; i < mask + 1 && s.data[1]; ++i) {
        const uint8_t* e = s.data[1] + 4 * i;
        WriteBytes(pal[i], o, {e[2], e[1], e[0], e[3]});
      }
      const TStripe st = StripeOf(s, d, start, size);
      for (int32_t y = st.First; y < st.End; ++y) {
        const uint8_t* in = Row(s, 0, y);
        uint8_t* out = Row(d, 0, y);
        // The mask keeps a stray index among the entries filled above: with four entries the mask
        // is 3, and a pixel byte of 6 reads entry 2.
        for (int32_t x = 0; x < st.Width; ++x) std::memcpy(out + int64_t{x} * bytes, pal[in[x] & mask], bytes);
      }
    });
    return;
  }

  if (src_pix_fmt == PFMT_RGB555LE) {
    if (dst_pix_fmt != PFMT_BGRA32) return;
    lines([](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
      // Fills the low three bits with the field's own low bits, so that the ends of the range are
      // exact: 31 gives 248 | 7 = 255 and 0 gives 0. In between, 20 gives 160 | 4 = 164.
      const auto widen = [](uint32_t v) { return static_cast<uint8_t>((v << 3) | (v & 7)); };
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = s[2 * x] | s[2 * x + 1] << 8;
        uint8_t* p = d + 4 * int64_t{x};
        p[0] = widen(v & 31), p[1] = widen((v >> 5) & 31), p[2] = widen((v >> 10) & 31), p[3] = 255;
      }
    });
    return;
  }

  // From here on the source has whole-byte components; the branches below rely on that when they
  // call ReadBytes with so and sb.
  if (!IsBytes(src_pix_fmt)) return;
  const TByteOrder so = convert::ByteOrderOf(src_pix_fmt);
  src_skip_byte_ = so.A == 0;
  const int32_t sb = si.bpp / 8;

  if (IsBytes(dst_pix_fmt)) {
    const TByteOrder doo = convert::ByteOrderOf(dst_pix_fmt);
    const int32_t db = di.bpp / 8;
    lines([=](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
      for (int32_t x = 0; x < w; ++x) WriteBytes(d + int64_t{x} * db, doo, ReadBytes(s + int64_t{x} * sb, so));
    });
    return;
  }

  if (di.pixel_type == PT_PALETTE) {
    if (dst_pix_fmt != PFMT_PAL2 && dst_pix_fmt != PFMT_PAL4 && dst_pix_fmt != PFMT_PAL8) return;
    // Makes Sliceable return false, because the palette comes from the whole source and separate
    // stripes would each build and store their own.
    quantizing_ = true;
    pal_size_ = 1 << di.cbits;
    SetConvert([this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
      Quantize(s, d, start, size);
    });
    return;
  }

  const TRgbPacking* pk = convert::RgbPackingOf(dst_pix_fmt);
  if (!pk) return;
  const TRgbPacking packing = *pk;
  if (di.sub_byte) {  // two 4-bit pixels a byte
    lines([=](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
      for (int32_t x = 0; x < w; x += 2) {
        const uint32_t first = Pack(packing, ReadBytes(s + int64_t{x} * sb, so));
        // The test on x + 1 keeps an odd width from reading a pixel beyond the end of the source
        // row.
        const uint32_t second = x + 1 < w ? Pack(packing, ReadBytes(s + int64_t{x + 1} * sb, so)) : 0;
        d[x / 2] = static_cast<uint8_t>(first << PixelShiftInByte(4, x) | second << PixelShiftInByte(4, x + 1));
      }
    });
    return;
  }
  if (packing.Bytes == 1) {
    const bool dither = src_pix_fmt == PFMT_ARGB32 && (dst_pix_fmt == PFMT_RGB8 || dst_pix_fmt == PFMT_BGR8);
    // line counts from the start of the stripe, so the dither pattern matches that of a
    // whole-picture call when the stripe starts at a multiple of eight lines.
    lines([=](const uint8_t* s, uint8_t* d, int32_t w, int32_t line) {
      for (int32_t x = 0; x < w; ++x) {
        TRgba c = ReadBytes(s + int64_t{x} * sb, so);
        if (dither) {
          // The 3-bit fields take the 32-level matrix, the 2-bit one the
          // 73-level matrix, at (line mod 8, pixel mod 8).
          uint8_t* v[3] = {&c.r, &c.g, &c.b};
          // The sum saturates before it is narrowed to a byte: 250 + 10 stays at 255, where a
          // wrapped 4 would turn a bright pixel dark. Alpha takes no dither.
          for (int k = 0; k < 3; ++k) {
            const int add =
                packing.Bits[k] == 2 ? convert::kDither73[line & 7][x & 7] : convert::kDither32[line & 7][x & 7];
            *v[k] = static_cast<uint8_t>(std::min(255, *v[k] + add));
          }
        }
        d[x] = static_cast<uint8_t>(Pack(packing, c));
      }
    });
    return;
  }
  lines([=](const uint8_t* s, uint8_t* d, int32_t w, int32_t) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = Pack(packing, ReadBytes(s + int64_t{x} * sb, so));
      d[2 * x] = static_cast<uint8_t>(packing.BigEndian ? v >> 8 : v);
      d[2 * x + 1] = static_cast<uint8_t>(packing.BigEndian ? v : v >> 8);
    }
  });
  return;
}

void TRGBtoRGBConverter::Lines(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                               int32_t StripeSize) const {
  const TStripe st = StripeOf(src, dst, StartLine, StripeSize);
  for (int32_t y = st.First; y < st.End; ++y) RGBToY(Row(src, 0, y), Row(dst, 0, y), st.Width, y - st.First);
}

// Builds a palette from the source, stores it in the destination's plane 1 and then maps the
// stripe's pixels to their indices, one byte each.
void TRGBtoRGBConverter::Quantize(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                  int32_t StripeSize) const {
  std::unique_ptr<TQuantizer> q;
  if (dst_pix == PFMT_PAL8)
    q = std::make_unique<TOctreeQuantizer>(254);
  else
    q = std::make_unique<TNeuronalQuantizer>(dst_pix == PFMT_PAL2 ? 4 : 16);
  // Reads the whole source whatever the stripe is; StartLine and StripeSize limit only the index
  // rows written below.
  q->ProcessPicture(src);
  TBGRA palette[256] = {};
  // The array starts out zeroed, so entries from n up to pal_size_ are stored as transparent black
  // when the picture yields fewer colours.
  const int32_t n = std::min(q->GetColors(palette), pal_size_);
  if (dst_pix == PFMT_PAL8) palette[254] = palette[255] = TBGRA{};
  if (dst.data[1]) std::memcpy(dst.data[1], palette, 4 * static_cast<size_t>(pal_size_));
  // The lookup gets the same entries that were just stored, so its indices fit the destination's
  // palette. It is given at least one entry, even if the quantizer returned none.
  TFastColorLookup lookup(palette, std::max(n, 1));
  q.reset();

  const TByteOrder o = convert::ByteOrderOf(src_pix);
  const int32_t bytes = PixelFormatInfo(src_pix).bpp / 8;
  const TStripe st = StripeOf(src, dst, StartLine, StripeSize);
  for (int32_t y = st.First; y < st.End; ++y) {
    const uint8_t* in = Row(src, 0, y);
    uint8_t* out = Row(dst, 0, y);
    for (int32_t x = 0; x < st.Width; ++x) {
      const TRgba c = ReadBytes(in + int64_t{x} * bytes, o);
      // Alpha takes part in the match only for PAL8; the smaller palettes are matched by colour
      // alone.
      out[x] =
          static_cast<uint8_t>(dst_pix == PFMT_PAL8 ? lookup.Lookup(c.r, c.g, c.b, c.a) : lookup.Lookup(c.r, c.g, c.b));
    }
  }
}

}  // namespace qel
