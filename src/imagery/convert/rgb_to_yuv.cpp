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

enum class TSrc { None, Bytes, Packed16, Byte8, Nibble, Gbrp, Gray8, Gray16BE, Gray16LE, Mono };

TSrc SrcOf(EPixelFormat f) {
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  switch (f) {
    case PFMT_GBRP:
      return TSrc::Gbrp;
    case PFMT_GRAY8:
    case PFMT_GRAY8A:
      return TSrc::Gray8;
    case PFMT_GRAY16BE:
      return TSrc::Gray16BE;
    case PFMT_GRAY16LE:
      return TSrc::Gray16LE;
    case PFMT_MONOBLACK:
    case PFMT_MONOWHITE:
      return TSrc::Mono;
    case PFMT_RGB4:
    case PFMT_BGR4:
      return TSrc::Nibble;
    default:
      break;
  }
  if (fi.color_space != CS_RGB || fi.pixel_type != PT_PACKED) return TSrc::None;
  if (fi.bpp == 24 || fi.bpp == 32) return TSrc::Bytes;
  if (fi.bpp == 16) return TSrc::Packed16;
  if (fi.bpp == 8) return TSrc::Byte8;
  return TSrc::None;
}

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

// One source pixel as colour contributions (and its alpha).
struct TPixel {
  int32_t y, u, v;
  uint8_t a;
};

}  // namespace

TRgbYuvPositionFit FitContributions(const int16_t (&table)[256]) {
  // The contributions p(v) = table[v] - table[0] all of one sign. With
  // m(v) = floor(v K / 65536 + 1/2) (the form's two steps), m(v) = t holds
  // for 32768 (2t - 1) <= v K < 32768 (2t + 1): each value bounds K from
  // both sides. A negative position needs m(v) = 1 - p(v) where p(v) < 0,
  // and m(v) <= 1 (v K < 3 x 32768) where p(v) = 0.
  TRgbYuvPositionFit f;
  bool any_positive = false, any_negative = false;
  for (int v = 0; v < 256; ++v) {
    any_positive = any_positive || table[v] > table[0];
    any_negative = any_negative || table[v] < table[0];
  }
  if (any_positive && any_negative) return f;
  f.Negative = any_negative;
  int64_t lo = 0, hi = 65535;  // K in [lo, hi]
  // a / b rounded up, for b > 0.
  const auto ceil_div = [](int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); };
  for (int v = 1; v < 256; ++v) {
    const int64_t p = table[v] - table[0];
    if (f.Negative && p == 0) {
      hi = std::min(hi, ceil_div(3 * 32768, v) - 1);
      continue;
    }
    const int64_t t = f.Negative ? 1 - p : p;
    lo = std::max(lo, ceil_div(32768 * (2 * t - 1), v));
    hi = std::min(hi, ceil_div(32768 * (2 * t + 1), v) - 1);
  }
  if (lo > hi) return f;
  f.K = static_cast<uint16_t>(lo + (hi - lo) / 2);
  // The form itself, step by step, against every entry.
  f.Exact = true;
  for (int v = 0; v < 256 && f.Exact; ++v) {
    const int32_t m = ((((2 * v) * int32_t{f.K}) >> 16) + 1) >> 1;
    f.Exact = (f.Negative ? -std::max(m - 1, 0) : m) == table[v] - table[0];
  }
  return f;
}

TRgbYuvRoundPosition FitRoundedContributions(const int16_t (&table)[256], int32_t t) {
  TRgbYuvRoundPosition f;
  int32_t p[256];
  bool any_positive = false, any_negative = false;
  for (int v = 0; v < 256; ++v) {
    p[v] = table[v] - table[0];
    any_positive = any_positive || p[v] > 0;
    any_negative = any_negative || p[v] < 0;
  }
  if (any_positive && any_negative) return f;
  if (!any_positive && !any_negative) return {true, 0, 32767, 0};
  // The slope from the last value (rounded half up, or truncated toward
  // zero after adding 0.5 where negative), then the multipliers around it,
  // nearest first: some 80 either side cover its uncertainty.
  const double slope = (any_negative ? p[255] - 1.0 : double(p[255])) / 255;
  const int64_t nearest = std::llround(slope * 32768);
  const auto r = [t](int32_t v, int64_t k) { return static_cast<int32_t>(((v + t) * k + 16384) >> 15); };
  int first_negative = 0;
  while (any_negative && p[first_negative] == 0) ++first_negative;
  for (int step = 0; step <= 160; ++step) {
    const int64_t k = nearest + (step % 2 ? (step + 1) / 2 : -(step / 2));
    if (k < -32767 || k > 32767) continue;
    // A positive position: no clamp, the offset of 0. A negative one: the
    // clamp and the offset that its first negative value fixes.
    const int32_t clamp = any_negative ? r(first_negative, k) - p[first_negative] : 32767;
    const int32_t offset = any_negative ? clamp : r(0, k);
    bool exact = clamp >= -32768 && clamp <= 32767 && offset >= -32768 && offset <= 32767;
    for (int v = 0; v < 256 && exact; ++v) exact = std::min(r(v, k), clamp) - offset == p[v];
    if (exact) return {true, static_cast<int16_t>(k), static_cast<int16_t>(clamp), static_cast<int16_t>(offset)};
  }
  return f;
}

TRgbYuvRoundFit FitRoundedRows(const int16_t (&y)[3][256], const int16_t (&u)[3][256], const int16_t (&v)[3][256]) {
  const int16_t(*rows[3])[256] = {y, u, v};
  TRgbYuvRoundFit f;
  f.Exact = true;
  const auto take = [&](int row, int k, const TRgbYuvRoundPosition& p) {
    f.Row[row].K[k] = p.K;
    f.Row[row].Clamp[k] = p.Clamp;
    f.Row[row].Base = static_cast<int16_t>(f.Row[row].Base + rows[row][k][0] - p.Offset);
    f.Exact = f.Exact && p.Exact && !(row == 0 && p.Clamp != 32767);
  };
  // Positions 0 and 2 without a bias.
  for (int row = 0; row < 3; ++row)
    for (int k : {0, 2}) take(row, k, FitRoundedContributions(rows[row][k], 0));
  // Position 1: the smallest bias that serves luma and U together, and V.
  const int groups[2][2] = {{0, 1}, {2, -1}};
  for (int g = 0; g < 2; ++g) {
    bool found = false;
    for (int step = 0; step <= 2 * 255 && !found; ++step) {
      const int32_t t = step % 2 ? (step + 1) / 2 : -(step / 2);
      TRgbYuvRoundPosition at[2];
      found = true;
      for (int i = 0; i < 2 && found; ++i)
        if (groups[g][i] >= 0) found = (at[i] = FitRoundedContributions(rows[groups[g][i]][1], t)).Exact;
      if (!found) continue;
      f.MiddleBias[g] = static_cast<int16_t>(t);
      for (int i = 0; i < 2; ++i)
        if (groups[g][i] >= 0) take(groups[g][i], 1, at[i]);
    }
    f.Exact = f.Exact && found;
  }
  return f;
}

int RgbToYuv420TierFor(uint8_t level, TCpuFeatureSet features, bool exact_fit, bool exact_round_fit) {
  const int by_level = level >= 5 ? 2 : level >= 1 ? 1 : 0;
  if (by_level == 2 && exact_round_fit && features.HasAll(cfAvx | cfAvx2)) return features.Has(cfAvx512Bw) ? 4 : 3;
  return exact_fit ? by_level : std::min(by_level, 1);
}

void RgbToYuv420Lines_C(const TRgbYuv420Lines& l, int32_t from) {
  for (int32_t i = from; i < l.Pairs; ++i) {
    int32_t su = 0, sv = 0;
    for (int line = 0; line < 2; ++line) {
      const uint8_t* p = (line ? l.S1 : l.S0) + 2 * int64_t{i} * l.Bytes + l.First;
      uint8_t* yo = (line ? l.Y1 : l.Y0) + 2 * int64_t{i};
      for (int k = 0; k < 2; ++k, p += l.Bytes) {
        yo[k] = Clamp255(l.RGBY[0][p[0]] + l.RGBY[1][p[1]] + l.RGBY[2][p[2]]);
        su += l.RGBU[0][p[0]] + l.RGBU[1][p[1]] + l.RGBU[2][p[2]];
        sv += l.RGBV[0][p[0]] + l.RGBV[1][p[1]] + l.RGBV[2][p[2]];
      }
    }
    l.U[i] = Clamp255((su + 512) >> 2);
    l.V[i] = Clamp255((sv + 512) >> 2);
  }
}

const TColorConverterClass TRGBToYUVTable::Class{"TRGBToYUVTable", TRGBToYUVTable::CanConvert,
                                                 CreateConverter<TRGBToYUVTable>};

bool TRGBToYUVTable::CanConvert(EPixelFormat src, EPixelFormat dst) {
  const TPixelFormatInformation& s = PixelFormatInfo(src);
  return (s.color_space == CS_RGB || s.color_space == CS_GRAY) && s.pixel_type != PT_PALETTE &&
         convert::IsYuvSpace(dst);
}

TRGBToYUVTable::TRGBToYUVTable(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float, float, float,
                               TYUVStandard Standard)
    : TColorConverterBase(src_pix_fmt, dst_pix_fmt) {
  if (!CanConvert(src_pix_fmt, dst_pix_fmt)) return;
  const TPixelFormatInformation& si = PixelFormatInfo(src_pix_fmt);
  const TPixelFormatInformation& di = PixelFormatInfo(dst_pix_fmt);
  if (Standard >= kYUVStandardCount) Standard = BT601_7_2011;
  full_ = di.color_space == CS_YUVJ;
  const float* m = full_ ? FullRangeRGBToYUV[Standard] : StudioRangeRGBToYUV[Standard];
  const int32_t offset = full_ ? 0 : 16;
  const TSrc src = SrcOf(src_pix_fmt);
  const TDst dst = DstOf(dst_pix_fmt);
  if (dst == TDst::None || src == TSrc::None) return;

  // Contributions of a byte at position k that carries the components
  // (r, g, b) (a component the byte does not carry is 0).
  const auto set = [&](int k, int v, double r, double g, double b, bool whole_sum) {
    for (int row = 0; row < 3; ++row) {
      const float* c = m + 3 * row;
      const int32_t t = whole_sum ? TruncHalf(r * c[0] + g * c[1] + b * c[2])
                                  : TruncHalf(r * c[0]) + TruncHalf(g * c[1]) + TruncHalf(b * c[2]);
      int16_t(*table)[256] = row == 0 ? RGBY : row == 1 ? RGBU : RGBV;
      table[k][v] = static_cast<int16_t>(t + (row == 0 && k == 0 ? offset : 0));
    }
  };
  bool rgb_source = true;
  switch (src) {
    case TSrc::Bytes: {
      const convert::TByteOrder o = convert::ByteOrderOf(src_pix_fmt);
      alpha_first_ = si.bpp == 32 && o.A == 0;
      first_ = alpha_first_ ? 1 : 0;
      bytes_ = si.bpp / 8;
      for (int k = 0; k < 3; ++k) {
        const int at = k + first_;
        for (int v = 0; v < 256; ++v) set(k, v, at == o.R ? v : 0, at == o.G ? v : 0, at == o.B ? v : 0, false);
      }
      break;
    }
    case TSrc::Gbrp:  // positions 0, 1, 2 are planes 0 (B), 1 (G), 2 (R)
      for (int v = 0; v < 256; ++v) {
        set(0, v, 0, 0, v, false);
        set(1, v, 0, v, 0, false);
        set(2, v, v, 0, 0, false);
      }
      break;
    case TSrc::Packed16: {
      // Position 0 is the low byte of the 16-bit value, position 1 the high
      // byte; a field split between them (green) gets a part from each.
      const convert::TRgbPacking* pk = convert::RgbPackingOf(src_pix_fmt);
      if (!pk) return;
      const bool five = pk->Bits[1] == 5, four = pk->Bits[1] == 4;
      const bool red_high = pk->Shift[0] > pk->Shift[2];
      for (int v = 0; v < 256; ++v) {
        double lo[3] = {}, hi[3] = {};  // R, G, B parts from each byte
        if (four) {
          const int n0 = v & 15, n1 = v >> 4;
          // low byte: the fields at 0 and 4; high byte: the field at 8 (12 is alpha)
          for (int c = 0; c < 3; ++c) {
            if (pk->Shift[c] == 0) lo[c] = n0 * 17;
            if (pk->Shift[c] == 4) lo[c] = n1 * 17;
            if (pk->Shift[c] == 8) hi[c] = n0 * 17;
          }
        } else {
          const int high_field = five ? (v >> 2) & 31 : v >> 3;
          const int low_field = v & 31;
          hi[red_high ? 0 : 2] = Widen5(high_field);
          lo[red_high ? 2 : 0] = Widen5(low_field);
          hi[1] = five ? (v & 3) << 6 : (v & 7) << 5;
          lo[1] = five ? ((v >> 5) & 7) * 9 : (((v >> 5) << 2) | ((v >> 5) & 3));
        }
        set(0, v, lo[0], lo[1], lo[2], true);
        set(1, v, hi[0], hi[1], hi[2], true);
      }
      bytes_ = pk->BigEndian ? -2 : 2;  // a negative count: the high byte comes first
      break;
    }
    case TSrc::Byte8:
      for (int v = 0; v < 256; ++v) {
        int r, g, b;
        switch (src_pix_fmt) {
          case PFMT_RGB8:
            b = (v & 3) * 85, g = ((v >> 2) & 7) * 36 | ((v >> 3) & 3), r = ((v >> 5) & 7) * 36 | ((v >> 6) & 3);
            break;
          case PFMT_BGR8:
            b = ((v >> 6) & 3) * 85, g = ((v >> 3) & 7) * 36 | ((v >> 4) & 3), r = (v & 7) * 36 | ((v >> 1) & 3);
            break;
          case PFMT_RGB4_BYTE:
            g = ((v >> 1) & 3) * 85, b = v & 1 ? 255 : 0, r = v & 8 ? 255 : 0;
            break;
          default:  // BGR4_BYTE
            g = ((v >> 1) & 3) * 85, r = v & 1 ? 255 : 0, b = v & 8 ? 255 : 0;
            break;
        }
        set(0, v, r, g, b, true);
      }
      break;
    default:
      rgb_source = false;
      break;
  }

  // What each source serves: RGB sources every destination (YUVJ411P and
  // AYUV only from 32 bits); grey sources the planar ones; 1-bit sources
  // NV12 and NV21; 4-bit sources nothing.
  const bool planar_gray = dst == TDst::Planar8 && dst_pix_fmt != PFMT_YUVJ411P;
  if (src == TSrc::Nibble) {
    SetConvert([](const TQelPictureBase&, TQelPictureBase&, int32_t, int32_t) {});
    return;
  }
  if (src == TSrc::Mono) {
    if (dst != TDst::NV12 && dst != TDst::NV21) {
      SetConvert([](const TQelPictureBase&, TQelPictureBase&, int32_t, int32_t) {});
      return;
    }
    // Luma only, most significant bit first; MONOBLACK's set bits are white,
    // MONOWHITE's black.
    const bool set_is_white = src_pix_fmt == PFMT_MONOBLACK;
    const uint8_t white = full_ ? 255 : 235, black = full_ ? 0 : 16;
    SetConvert([=](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
      const TStripe st = StripeOf(s, d, start, size);
      for (int32_t y = st.First; y < st.End; ++y) {
        const uint8_t* bits = Row(s, 0, y);
        uint8_t* out = Row(d, 0, y);
        for (int32_t x = 0; x < st.Width; ++x)
          out[x] = ((bits[x >> 3] >> (7 - (x & 7))) & 1) == set_is_white ? white : black;
      }
    });
    return;
  }
  const bool gray = src == TSrc::Gray8 || src == TSrc::Gray16BE || src == TSrc::Gray16LE;
  if (gray && !planar_gray) return;
  if (rgb_source && (dst_pix_fmt == PFMT_YUVJ411P || dst == TDst::AYUV) && si.bpp != 32) return;

  // Reads pixel x of row p as contributions.
  const int32_t bytes = bytes_, first = first_;
  const bool is_full = full_;
  const auto read = [=, this](const TQelPictureBase& s, int32_t y, int32_t x) -> TPixel {
    switch (src) {
      case TSrc::Bytes: {
        const uint8_t* p = Row(s, 0, y) + int64_t{x} * bytes;
        const uint8_t* c = p + first;
        return {RGBY[0][c[0]] + RGBY[1][c[1]] + RGBY[2][c[2]], RGBU[0][c[0]] + RGBU[1][c[1]] + RGBU[2][c[2]],
                RGBV[0][c[0]] + RGBV[1][c[1]] + RGBV[2][c[2]], bytes == 4 ? p[first ? 0 : 3] : uint8_t{255}};
      }
      case TSrc::Gbrp: {
        const uint8_t b = Row(s, 0, y)[x], g = Row(s, 1, y)[x], r = Row(s, 2, y)[x];
        return {RGBY[0][b] + RGBY[1][g] + RGBY[2][r], RGBU[0][b] + RGBU[1][g] + RGBU[2][r],
                RGBV[0][b] + RGBV[1][g] + RGBV[2][r], 255};
      }
      case TSrc::Packed16: {
        const uint8_t* p = Row(s, 0, y) + 2 * int64_t{x};
        const uint8_t lo = bytes < 0 ? p[1] : p[0], hi = bytes < 0 ? p[0] : p[1];
        return {RGBY[0][lo] + RGBY[1][hi], RGBU[0][lo] + RGBU[1][hi], RGBV[0][lo] + RGBV[1][hi], 255};
      }
      case TSrc::Byte8: {
        const uint8_t v = Row(s, 0, y)[x];
        return {RGBY[0][v], RGBU[0][v], RGBV[0][v], 255};
      }
      case TSrc::Gray8:
      case TSrc::Gray16BE:
      case TSrc::Gray16LE: {
        const int step = src == TSrc::Gray8 ? (s.pixel_format == PFMT_GRAY8A ? 2 : 1) : 2;
        const uint8_t g = Row(s, 0, y)[int64_t{x} * step + (src == TSrc::Gray16LE ? 1 : 0)];
        return {is_full ? g : FullToStudioY[g], 0, 0, 255};
      }
      default:
        return {0, 0, 0, 255};
    }
  };
  const int xs = di.x_chroma_shift, ys = di.y_chroma_shift;
  const bool blendable = si.bpp == 32 && rgb_source && (dst_pix_fmt == PFMT_YUV420P || dst_pix_fmt == PFMT_YUVJ420P);
  const bool copy_alpha = si.bpp == 32 && rgb_source && dst == TDst::Planar8;

  if (src == TSrc::Bytes && (dst_pix_fmt == PFMT_YUV420P || dst_pix_fmt == PFMT_YUVJ420P)) {
    fit_.Exact = true;
    const int16_t(*rows[3])[256] = {RGBY, RGBU, RGBV};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        const TRgbYuvPositionFit f = FitContributions(rows[r][k]);
        fit_.Exact = fit_.Exact && f.Exact && !(r == 0 && f.Negative);
        fit_.Row[r].K[k] = f.K;
        fit_.Row[r].Negative[k] = f.Negative;
        fit_.Row[r].Base = static_cast<int16_t>(fit_.Row[r].Base + rows[r][k][0]);
      }
    round_ = FitRoundedRows(RGBY, RGBU, RGBV);
    tier_ = RgbToYuv420TierFor(CpuInstructionSetLevel, ActiveCpuFeatures(), fit_.Exact, round_.Exact);
  }

  SetConvert([=, this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
    if (blendable && s.blend_mode == BM_ALPHAOVER) {
      // Over the destination by alpha: w = main_alpha + 1, a' = w a >> 8.
      if (s.main_alpha == 0) return;
      const int32_t w = s.main_alpha + 1;
      const TStripe st = StripeOf(s, d, start, size);
      const auto mix = [](int32_t a, int32_t now, uint8_t& old) {
        if (a >= 255)
          old = Clamp255(now);
        else if (a > 0)
          old = static_cast<uint8_t>((a * Clamp255(now) + (256 - a) * old) >> 8);
      };
      for (int32_t y = st.First; y + 2 <= st.End; y += 2)
        for (int32_t gx = 0; gx < st.Width >> 1; ++gx) {
          int32_t su = 0, sv = 0, q = 0;
          for (int l = 0; l < 2; ++l)
            for (int c = 0; c < 2; ++c) {
              const TPixel px = read(s, y + l, 2 * gx + c);
              const int32_t a = (w * px.a) >> 8;
              mix(a, px.y, Row(d, 0, y + l)[2 * gx + c]);
              su += px.u, sv += px.v, q += a;
            }
          q >>= 2;
          mix(q, (su + 512) >> 2, Row(d, 1, y >> 1)[gx]);
          mix(q, (sv + 512) >> 2, Row(d, 2, y >> 1)[gx]);
        }
    } else if (tier_ >= 0) {
      Rgb420(tier_, s, d, start, size);  // with the alpha plane
      return;
    } else {
      const TStripe st = StripeOf(s, d, start, size);
      const int gw = dst == TDst::Planar8 ? 1 << xs : dst == TDst::AYUV ? 1 : dst == TDst::UYYVYY411 ? 4 : 2;
      const int gh = dst == TDst::Planar8 ? 1 << ys : dst == TDst::NV12 || dst == TDst::NV21 ? 2 : 1;
      const int log2n = (gw == 4 ? 2 : gw == 2 ? 1 : 0) + (gh == 4 ? 2 : gh == 2 ? 1 : 0);
      for (int32_t ly = st.First; ly + gh <= st.End; ly += gh)
        for (int32_t gx = 0; gx < st.Width / gw; ++gx) {
          int32_t su = 0, sv = 0;
          uint8_t yv[16], av[16];
          for (int l = 0; l < gh; ++l)
            for (int c = 0; c < gw; ++c) {
              const TPixel px = read(s, ly + l, gx * gw + c);
              yv[l * gw + c] = Clamp255(px.y);
              av[l * gw + c] = px.a;
              su += px.u, sv += px.v;
            }
          const int32_t n = gw * gh;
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
              uint8_t* p = Row(d, 0, ly) + 6 * int64_t{gx};
              p[0] = u, p[1] = yv[0], p[2] = yv[1], p[3] = v, p[4] = yv[2], p[5] = yv[3];
              break;
            }
            case TDst::AYUV: {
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
    if (copy_alpha && d.has_alpha()) {
      const TStripe st = StripeOf(s, d, start, size);
      for (int32_t y = st.First; y < st.End; ++y) {
        const uint8_t* p = Row(s, 0, y) + (first ? 0 : 3);
        uint8_t* a = Row(d, 3, y);
        for (int32_t x = 0; x < st.Width; ++x) a[x] = p[4 * int64_t{x}];
      }
    }
  });
}

void TRGBToYUVTable::ConvertWithTier(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                     int32_t StripeSize) const {
  if (tier_ >= 0 && (tier <= 1 || (tier == 2 && fit_.Exact) || (tier >= 3 && round_.Exact)))
    Rgb420(tier, src, dst, StartLine, StripeSize);
}

void TRGBToYUVTable::Rgb420(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                            int32_t StripeSize) const {
  const TStripe st = StripeOf(src, dst, StartLine, StripeSize);
  const int32_t pairs = st.Width >> 1;
  for (int32_t y = st.First; y + 2 <= st.End; y += 2) {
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
  if (bytes_ == 4 && dst.has_alpha())
    for (int32_t y = st.First; y < st.End; ++y) {
      const uint8_t* p = Row(src, 0, y) + (first_ ? 0 : 3);
      uint8_t* a = Row(dst, 3, y);
      for (int32_t x = 0; x < st.Width; ++x) a[x] = p[4 * int64_t{x}];
    }
}

}  // namespace qel
