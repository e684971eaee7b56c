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

namespace {

using TSource = convert::TYuvLayout;

// What each source serves, by destination depth: 1 a routine, 0 a routine
// that writes nothing, -1 no routine.
struct TServed {
  int8_t d32, d24, d16, d8;
};

TServed ServedBy(EPixelFormat f, TSource s) {
  switch (s) {
    case TSource::Planar8:
      if (f == PFMT_YUVJ411P) return {1, -1, -1, -1};
      if (f == PFMT_YUV420P || f == PFMT_YUVJ420P) return {1, 1, 1, 1};
      return {1, 1, 0, 0};
    case TSource::NV12:
    case TSource::NV21:
      return {-1, 1, 0, 0};
    case TSource::YUYV:
    case TSource::UYVY:
    case TSource::UYYVYY411:
      return {1, 1, 0, 0};
    case TSource::AYUV:
    case TSource::Planar10:
      return {1, -1, -1, -1};
    case TSource::None:
      break;
  }
  return {-1, -1, -1, -1};
}

// The luma and chroma of one group of pixels sharing a chroma sample. A
// group is (1 << xs) x (1 << ys) pixels; gx counts groups along the line,
// ly is the group's first line.
struct TReader {
  TSource kind;
  int xs, ys;

  uint8_t Luma(const TQelPictureBase& p, int32_t y, int32_t x) const {
    switch (kind) {
      case TSource::Planar10: {
        const uint8_t* s = Row(p, 0, y) + 2 * int64_t{x};
        return static_cast<uint8_t>(((s[0] | s[1] << 8) & 1023) >> 2);
      }
      case TSource::YUYV:
        return Row(p, 0, y)[2 * int64_t{x}];
      case TSource::UYVY:
        return Row(p, 0, y)[2 * int64_t{x} + 1];
      case TSource::UYYVYY411: {
        static constexpr uint8_t kAt[4] = {1, 2, 4, 5};
        return Row(p, 0, y)[6 * int64_t{x >> 2} + kAt[x & 3]];
      }
      case TSource::AYUV:
        return Row(p, 0, y)[4 * int64_t{x} + 2];
      default:
        return Row(p, 0, y)[x];
    }
  }
  void Chroma(const TQelPictureBase& p, int32_t ly, int32_t gx, uint8_t& u, uint8_t& v) const {
    switch (kind) {
      case TSource::Planar8:
        u = Row(p, 1, ly >> ys)[gx];
        v = Row(p, 2, ly >> ys)[gx];
        return;
      case TSource::Planar10: {
        const uint8_t* su = Row(p, 1, ly >> ys) + 2 * int64_t{gx};
        const uint8_t* sv = Row(p, 2, ly >> ys) + 2 * int64_t{gx};
        u = static_cast<uint8_t>(((su[0] | su[1] << 8) & 1023) >> 2);
        v = static_cast<uint8_t>(((sv[0] | sv[1] << 8) & 1023) >> 2);
        return;
      }
      case TSource::NV12:
      case TSource::NV21: {
        const uint8_t* c = Row(p, 1, ly >> 1) + 2 * int64_t{gx};
        u = c[kind == TSource::NV12 ? 0 : 1];
        v = c[kind == TSource::NV12 ? 1 : 0];
        return;
      }
      case TSource::YUYV:
        u = Row(p, 0, ly)[4 * int64_t{gx} + 1];
        v = Row(p, 0, ly)[4 * int64_t{gx} + 3];
        return;
      case TSource::UYVY:
        u = Row(p, 0, ly)[4 * int64_t{gx}];
        v = Row(p, 0, ly)[4 * int64_t{gx} + 2];
        return;
      case TSource::UYYVYY411:
        u = Row(p, 0, ly)[6 * int64_t{gx}];
        v = Row(p, 0, ly)[6 * int64_t{gx} + 3];
        return;
      case TSource::AYUV:
        u = Row(p, 0, ly)[4 * int64_t{gx} + 1];
        v = Row(p, 0, ly)[4 * int64_t{gx}];
        return;
      case TSource::None:
        return;
    }
  }
};

// The walk over a stripe's whole groups; put(dst row, x, luma, u, v, ctx)
// writes one pixel, ctx = {pair counter, line in group, pixel in group}.
struct TPixelContext {
  int32_t group;
  int line, pixel;
  int32_t y, x;
};

template <typename Put>
void WalkGroups(const TReader& rd, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                int32_t StripeSize, const Put& put) {
  const TStripe s = StripeOf(src, dst, StartLine, StripeSize);
  const int gw = 1 << rd.xs, gh = 1 << rd.ys;
  const int32_t groups = s.Width >> rd.xs;
  for (int32_t ly = s.First; ly + gh <= s.End; ly += gh)
    for (int32_t gx = 0; gx < groups; ++gx) {
      uint8_t u, v;
      rd.Chroma(src, ly, gx, u, v);
      for (int l = 0; l < gh; ++l)
        for (int c = 0; c < gw; ++c) {
          const int32_t x = gx * gw + c;
          put(Row(dst, 0, ly + l), rd.Luma(src, ly + l, x), u, v, TPixelContext{gx, l, c, ly + l, x});
        }
    }
}

constexpr double kMaxTableWidth = 16384;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int Yuv420ToRgb32TierFor(uint8_t level, TCpuFeatureSet features, bool exact_fit, bool exact_wide_fit) {
  const int by_level = level >= 5 ? 2 : level >= 1 ? 1 : 0;
  if (by_level == 2 && exact_wide_fit && features.HasAll(cfAvx | cfAvx2)) return features.Has(cfAvx512Bw) ? 4 : 3;
  return exact_fit ? by_level : 0;
}

const TColorConverterClass TYUVToRGBTable::Class{"TYUVToRGBTable", TYUVToRGBTable::CanConvert,
                                                 CreateConverter<TYUVToRGBTable>};

bool TYUVToRGBTable::CanConvert(EPixelFormat src, EPixelFormat dst) {
  const TPixelFormatInformation& d = PixelFormatInfo(dst);
  return convert::IsYuvSpace(src) && d.color_space == CS_RGB && d.pixel_type != PT_PALETTE;
}

TYUVToRGBTable::TYUVToRGBTable(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float brightness, float contrast,
                               float saturation, TYUVStandard Standard)
    : TColorConverterBase(src_pix_fmt, dst_pix_fmt) {
  if (!CanConvert(src_pix_fmt, dst_pix_fmt)) return;
  const TPixelFormatInformation& si = PixelFormatInfo(src_pix_fmt);
  const TPixelFormatInformation& di = PixelFormatInfo(dst_pix_fmt);
  if (src_pix_fmt == PFMT_YUV422P10LE) Standard = BT709_5_2002;  // that format is always BT.709
  if (Standard >= kYUVStandardCount) Standard = BT601_7_2011;
  const bool full = si.color_space == CS_YUVJ;
  const float* m = full ? FullRangeYUVToRGB[Standard] : StudioRangeYUVToRGB[Standard];
  double cy = m[0], rv = m[2], gu = m[4], gv = m[5], bu = m[7];
  double oy = full ? 0 : 16;
  cy *= contrast;
  rv *= double{contrast} * saturation;
  gu *= double{contrast} * saturation;
  gv *= double{contrast} * saturation;
  bu *= double{contrast} * saturation;
  oy -= brightness;
  // A zero, negative or unknown contrast leaves nothing to build tables on.
  if (!(cy > 0) || !std::isfinite(cy) || !std::isfinite(rv * gu * gv * bu * oy)) {
    DebugOutputFmt("YUV->RGB %s -> %s: no tables for contrast %g", si.name, di.name, double{contrast});
    return;
  }
  const auto reach = [cy](double c, double k) { return TruncHalf(c * k / cy); };
  const double lo = -128, hi = 127;
  const double span = std::max({std::fabs(rv), std::fabs(bu), std::fabs(gu) + std::fabs(gv)}) * 256 / cy;
  if (span > kMaxTableWidth) {
    DebugOutputFmt("YUV->RGB %s -> %s: saturation too large", si.name, di.name);
    return;
  }
  const int32_t rvlo = reach(rv, lo), rvhi = reach(rv, hi), bulo = reach(bu, lo), buhi = reach(bu, hi);
  const int32_t glo = reach(gu, lo) + reach(gv, lo), ghi = reach(gu, hi) + reach(gv, hi);
  const int dither = di.bpp == 8 ? 72 : 0;  // 8-bit outputs add a dither of up to 72 to the luma index
  W_ = std::max({rvhi - rvlo + 256, buhi - bulo + 256, glo - ghi + 256}) + 1 + dither;
  origin_ = (W_ - dither - 256) / 2;
  const int32_t jlo = std::min({rvlo, ghi, bulo, rvhi, glo, buhi}),
                jhi = std::max({rvhi, glo, buhi, rvlo, ghi, bulo}) + 255 + dither;
  // Chroma that reaches further down than the table's origin (a negative
  // saturation turns the reaches round) moves the origin, never the reads.
  origin_ = std::max(origin_, -jlo);
  W_ = std::max(W_, origin_ + jhi + 1);

  clip_.assign(static_cast<size_t>(W_), 0);
  for (int32_t j = jlo; j <= jhi; ++j) {
    const int32_t v = static_cast<int32_t>((j - oy) * cy + 0.5);
    clip_[static_cast<size_t>(origin_ + j)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  for (int i = 0; i < 256; ++i) {
    const double c = i - 128;
    rV_[i] = static_cast<int16_t>(TruncHalf(c * rv / cy));
    gU_[i] = static_cast<int16_t>(TruncHalf(c * gu / cy));
    gV_[i] = static_cast<int16_t>(TruncHalf(c * gv / cy));
    bU_[i] = static_cast<int16_t>(TruncHalf(c * bu / cy));
    uTab_[i] = static_cast<uint16_t>(bU_[i]) | static_cast<uint32_t>(static_cast<uint16_t>(gU_[i])) << 16;
    vTab_[i] = static_cast<uint16_t>(rV_[i]) | static_cast<uint32_t>(static_cast<uint16_t>(gV_[i])) << 16;
  }

  const TSource kind = convert::YuvLayoutOf(src_pix_fmt);
  const TServed served = ServedBy(src_pix_fmt, kind);
  const TReader rd{kind, si.x_chroma_shift, si.y_chroma_shift};
  const auto at = [this](int32_t j) { return clip_[static_cast<size_t>(origin_ + j)]; };
  const size_t W = static_cast<size_t>(W_);

  if (di.bpp == 32 && di.pixel_type == PT_PACKED && served.d32 >= 0) {
    const convert::TByteOrder o = convert::ByteOrderOf(dst_pix_fmt);
    alpha_lsb_ = o.A == 0;
    byte_r_ = o.R, byte_g_ = o.G, byte_b_ = o.B, byte_a_ = o.A;
    bytes_ = 4;
    t32_.assign(3 * W, 0);
    const uint32_t alpha = uint32_t{255} << (8 * o.A);
    for (size_t i = 0; i < W; ++i) {
      const uint32_t v = clip_[i];
      t32_[i] = (v << (8 * o.R)) | alpha;
      t32_[W + i] = v << (8 * o.B);
      t32_[2 * W + i] = v << (8 * o.G);
    }
    const uint32_t* red = t32_.data() + origin_;
    const uint32_t* blue = red + W;
    const uint32_t* green = red + 2 * W;
    const int alpha_shift = 8 * o.A;
    const bool planar = kind == TSource::Planar8 || kind == TSource::Planar10;
    if ((src_pix_fmt == PFMT_YUV420P || src_pix_fmt == PFMT_YUVJ420P)) {
      fit_ = [&] {
        // The fixed-point clip: the constants that reproduce clip_ at every
        // index, searched near the exact slope; none found, no fit.
        TYuvClipFit f;
        for (int shift = 14; shift >= 10 && !f.Exact; --shift) {
          const double scale = double(1 << shift);
          const double base = cy * scale;
          if (base > 32767) continue;
          for (int dc = 0; dc <= 80 && !f.Exact; ++dc)
            for (int sign : {1, -1}) {
              const int64_t C = static_cast<int64_t>(std::floor(base)) + sign * dc;
              if (C <= 0 || C > 32767) continue;
              int64_t hlo = INT64_MIN / 4, hhi = INT64_MAX / 4;  // H in [hlo, hhi)
              for (int32_t j = jlo; j <= jhi; ++j) {
                const int64_t want = at(j), jc = int64_t{j} * C;
                if (want > 0) hlo = std::max(hlo, (want << shift) - jc);
                if (want < 255) hhi = std::min(hhi, ((want + 1) << shift) - jc);
              }
              for (int unit : {16, 32, 64, 128, 256}) {
                const int64_t H = FloorDiv(hlo + unit - 1, unit) * unit;  // the first multiple of unit >= hlo
                if (H < hhi && H / unit >= -32768 && H / unit <= 32767) {
                  f = {true, static_cast<int16_t>(C), static_cast<int16_t>(H / unit), static_cast<int16_t>(unit),
                       shift};
                  break;
                }
              }
              if (f.Exact) break;
            }
        }
        return f;
      }();
      wide_fit_ = [&] {
        // The finer clip of the AVX2 form (TYuvWideFit): an odd slope K in
        // units of 2^-16, the nearest one first, and an offset H that gives
        // clip_ at every index, with the luma bias that takes H's low half
        // away (odd K has an inverse modulo 2^16). The form's sums are
        // taken modulo 2^16, which gives the clip's value exactly while
        // that lies within 16 bits, and j + YBias must be a 16-bit value
        // for the high multiply to see it whole.
        TYuvWideFit f;
        const int64_t nearest = std::llround(cy * 65536);
        for (int step = 0; step <= 4096 && !f.Exact; ++step) {
          const int64_t K = nearest + (step % 2 ? (step + 1) / 2 : -(step / 2));
          if (K <= 0 || K % 2 == 0 || K >= int64_t{1} << 24) continue;
          int64_t hlo = INT64_MIN / 4, hhi = INT64_MAX / 4;  // H in [hlo, hhi)
          for (int32_t j = jlo; j <= jhi; ++j) {
            const int64_t want = at(j), jk = int64_t{j} * K;
            if (want > 0) hlo = std::max(hlo, (want << 16) - jk);
            if (want < 255) hhi = std::min(hhi, ((want + 1) << 16) - jk);
          }
          const auto value = [&](int64_t j, int64_t H) { return FloorDiv(j * K + H, 65536); };
          int64_t inverse = K;  // of K modulo 2^16, by Newton's steps
          for (int k = 0; k < 4; ++k) inverse = (inverse * (2 - K * inverse)) & 0xFFFF;
          for (int64_t H = hlo; H < hhi && H < hlo + 65536 && !f.Exact; ++H) {
            int64_t bias = (H & 0xFFFF) * inverse & 0xFFFF;  // bias * K = H modulo 2^16
            if (bias >= 32768) bias -= 65536;
            if (jlo + bias >= -32768 && jhi + bias <= 32767 && value(jlo, H) >= -32000 && value(jhi, H) <= 32000)
              f = {true, static_cast<int32_t>(K), static_cast<int32_t>(H), static_cast<int16_t>(bias),
                   static_cast<int32_t>((H - bias * K) / 65536)};
          }
        }
        return f;
      }();
      chroma_fit_ = [&] {
        // The chroma offsets in fixed point (TYuvChromaFit): the finest
        // shift at which each table has a multiplier, the one nearest its
        // slope or a few units off, that gives every entry.
        const int16_t* tables[4] = {bU_, gU_, rV_, gV_};
        const double slopes[4] = {bu / cy, gu / cy, rv / cy, gv / cy};
        for (int shift = 22; shift >= 16; --shift) {
          TYuvChromaFit f{true, shift, {}, {}};
          const int64_t limit = int64_t{1} << 23;  // (c << 8) x Qh and the sum stay in 32 bits
          for (int t = 0; t < 4 && f.Exact; ++t) {
            const int64_t nearest = std::llround(slopes[t] * static_cast<double>(int64_t{1} << shift));
            bool found = false;
            for (int step = 0; step <= 64 && !found; ++step) {
              const int64_t Q = nearest + (step % 2 ? (step + 1) / 2 : -(step / 2));
              if (Q <= -limit || Q >= limit) continue;
              found = true;
              for (int i = 0; i < 256 && found; ++i) {
                const int64_t F = ((i - 128) * Q + (int64_t{1} << (shift - 1))) >> shift;
                found = F + (F < 0 ? 1 : 0) == tables[t][i];
              }
              if (found) {
                f.Qh[t] = static_cast<int16_t>(Q >> 8);  // floor: Ql in 0 .. 255
                f.Ql[t] = static_cast<int16_t>(Q & 255);
              }
            }
            f.Exact = found;
          }
          if (f.Exact) return f;
        }
        return TYuvChromaFit{};
      }();
      chroma_round_ = [&] {
        // The same tables as a whole multiple of c plus one rounding
        // multiply of 16-bit values for the rest of the slope: a multiplier
        // near the rest that gives every entry.
        const int16_t* tables[4] = {bU_, gU_, rV_, gV_};
        const double slopes[4] = {bu / cy, gu / cy, rv / cy, gv / cy};
        TYuvChromaRound f{true, {}, {}};
        for (int t = 0; t < 4 && f.Exact; ++t) {
          const int64_t n = std::llround(slopes[t]);
          const int64_t nearest = std::llround((slopes[t] - static_cast<double>(n)) * 32768);
          bool found = false;
          for (int step = 0; step <= 64 && !found && std::abs(n) <= 32767; ++step) {
            const int64_t Q = nearest + (step % 2 ? (step + 1) / 2 : -(step / 2));
            if (Q < -32767 || Q > 32767) continue;
            found = true;
            for (int i = 0; i < 256 && found; ++i) {
              const int64_t c = i - 128, F = c * n + ((c * Q + 16384) >> 15);
              found = F + (F < 0 ? 1 : 0) == tables[t][i];
            }
            if (found) {
              f.N[t] = static_cast<int16_t>(n);
              f.Q[t] = static_cast<int16_t>(Q);
            }
          }
          f.Exact = found;
        }
        return f.Exact ? f : TYuvChromaRound{};
      }();
      tier_ = Yuv420ToRgb32TierFor(CpuInstructionSetLevel, ActiveCpuFeatures(), fit_.Exact, wide_fit_.Exact);
      SetConvert([this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
        Yuv420Rgb32(tier_, true, s, d, start, size);
      });
      return;
    }
    if (kind == TSource::AYUV) {
      const uint32_t keep = ~(uint32_t{255} << alpha_shift);
      SetConvert([=, this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
        WalkGroups(rd, s, d, start, size, [&](uint8_t* row, uint8_t y, uint8_t u, uint8_t v, TPixelContext c) {
          const uint32_t a = Row(s, 0, c.y)[4 * int64_t{c.x} + 3];
          const uint32_t px =
              ((red[y + rV_[v]] | green[y + gU_[u] + gV_[v]] | blue[y + bU_[u]]) & keep) | a << alpha_shift;
          std::memcpy(row + 4 * int64_t{c.x}, &px, 4);
        });
      });
      return;
    }
    SetConvert([=, this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
      WalkGroups(rd, s, d, start, size, [&](uint8_t* row, uint8_t y, uint8_t u, uint8_t v, TPixelContext c) {
        const uint32_t px = red[y + rV_[v]] | green[y + gU_[u] + gV_[v]] | blue[y + bU_[u]];
        std::memcpy(row + 4 * int64_t{c.x}, &px, 4);
      });
      if (planar) CopyAlpha(s, d, start, size);
    });
    return;
  }

  if (di.bpp == 24 && served.d24 >= 0) {
    bytes_ = di.pixel_type == PT_PLANAR ? 0 : 3;
    const convert::TByteOrder o = convert::ByteOrderOf(dst_pix_fmt);
    const uint8_t* t = clip_.data() + origin_;
    if (served.d24 == 0) {
      SetConvert([](const TQelPictureBase&, TQelPictureBase&, int32_t, int32_t) {});
    } else if (bytes_ == 0) {  // GBRP: B, G, R in planes 0, 1, 2
      SetConvert([=, this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
        WalkGroups(rd, s, d, start, size, [&](uint8_t*, uint8_t y, uint8_t u, uint8_t v, TPixelContext c) {
          Row(d, 2, c.y)[c.x] = t[y + rV_[v]];
          Row(d, 1, c.y)[c.x] = t[y + gU_[u] + gV_[v]];
          Row(d, 0, c.y)[c.x] = t[y + bU_[u]];
        });
      });
    } else {
      SetConvert([=, this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
        WalkGroups(rd, s, d, start, size, [&](uint8_t* row, uint8_t y, uint8_t u, uint8_t v, TPixelContext c) {
          uint8_t* px = row + 3 * int64_t{c.x};
          px[o.R] = t[y + rV_[v]];
          px[o.G] = t[y + gU_[u] + gV_[v]];
          px[o.B] = t[y + bU_[u]];
        });
      });
    }
    return;
  }

  const convert::TRgbPacking* pk = convert::RgbPackingOf(dst_pix_fmt);
  const int8_t serves = di.bpp == 16 ? served.d16 : di.bpp == 8 ? served.d8 : -1;
  if (!pk || serves < 0 || pk->Bytes * 8 != di.bpp) return;  // 4-bit, 48- and 64-bit: no routine
  bytes_ = pk->Bytes;
  if (serves == 0) {
    SetConvert([](const TQelPictureBase&, TQelPictureBase&, int32_t, int32_t) {});
    return;
  }
  // A component's field: 8-bit outputs take the value's share of the field's
  // levels (v div 36 for three bits, v div 85 for two), 16-bit ones its top
  // bits. A 4-bit alpha field is set opaque.
  const auto field = [&](uint32_t v, int c) -> uint32_t {
    const int bits = pk->Bits[c];
    if (bits == 0) return 0;
    const uint32_t levels = bits == 1 ? 128 : 255 / ((1u << bits) - 1);
    const uint32_t q = di.bpp == 8 ? v / levels : v >> (8 - bits);
    return q << pk->Shift[c];
  };
  const uint32_t opaque = pk->Bits[3] ? ((1u << pk->Bits[3]) - 1) << pk->Shift[3] : 0;
  const auto store = [pk](uint32_t v) -> uint32_t {
    return pk->BigEndian ? ((v & 0xFF) << 8) | (v >> 8) : v;  // OR of swapped values is the swapped OR
  };
  if (di.bpp == 16) {
    t16_.assign(3 * W, 0);
    for (size_t i = 0; i < W; ++i) {
      t16_[i] = static_cast<uint16_t>(store(field(clip_[i], 0) | opaque));
      t16_[W + i] = static_cast<uint16_t>(store(field(clip_[i], 2)));
      t16_[2 * W + i] = static_cast<uint16_t>(store(field(clip_[i], 1)));
    }
    const uint16_t* red = t16_.data() + origin_;
    const uint16_t* blue = red + W;
    const uint16_t* green = red + 2 * W;
    SetConvert([=, this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
      WalkGroups(rd, s, d, start, size, [&](uint8_t* row, uint8_t y, uint8_t u, uint8_t v, TPixelContext c) {
        const uint16_t px = red[y + rV_[v]] | green[y + gU_[u] + gV_[v]] | blue[y + bU_[u]];
        std::memcpy(row + 2 * int64_t{c.x}, &px, 2);
      });
    });
    return;
  }
  t8_.assign(3 * W, 0);
  for (size_t i = 0; i < W; ++i) {
    t8_[i] = static_cast<uint8_t>(field(clip_[i], 0));
    t8_[W + i] = static_cast<uint8_t>(field(clip_[i], 2));
    t8_[2 * W + i] = static_cast<uint8_t>(field(clip_[i], 1));
  }
  const uint8_t* red = t8_.data() + origin_;
  const uint8_t* blue = red + W;
  const uint8_t* green = red + 2 * W;
  // Ordered dither: the matrix row follows the pair counter, the two lines
  // of a pair take different columns.
  SetConvert([=, this](const TQelPictureBase& s, TQelPictureBase& d, int32_t start, int32_t size) {
    WalkGroups(rd, s, d, start, size, [&](uint8_t* row, uint8_t y, uint8_t u, uint8_t v, TPixelContext c) {
      const int r = c.group & 7, col = 4 * c.line + c.pixel;
      const int d32 = convert::kDither32[r][col], d73 = convert::kDither73[r][col];
      row[c.x] = red[y + d32 + rV_[v]] | green[y + d32 + gU_[u] + gV_[v]] | blue[y + d73 + bU_[u]];
    });
  });
}

void Yuv420ToRgb32Tail(const TYuv420Rgb32Lines& l, int32_t from) {
  const auto clip = [&](int32_t j) -> uint32_t { return l.Clip[j]; };
  for (int32_t i = from; i < l.Pairs; ++i) {
    const uint32_t uv = l.UTab[l.U[i]], vv = l.VTab[l.V[i]];
    const int32_t dr = static_cast<int16_t>(vv), db = static_cast<int16_t>(uv);
    const int32_t dg = static_cast<int16_t>(uv >> 16) + static_cast<int16_t>(vv >> 16);
    for (int line = 0; line < 2; ++line) {
      const uint8_t* ys = (line ? l.Y1 : l.Y0) + 2 * int64_t{i};
      uint8_t* d = (line ? l.D1 : l.D0) + 8 * int64_t{i};
      for (int p = 0; p < 2; ++p) {
        const uint32_t px = clip(ys[p] + dr) << (8 * l.ByteR) | clip(ys[p] + dg) << (8 * l.ByteG) |
                            clip(ys[p] + db) << (8 * l.ByteB) | uint32_t{255} << (8 * l.ByteA);
        std::memcpy(d + 4 * p, &px, 4);
      }
    }
  }
}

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
  if (t32_.empty() || (tier >= 3 ? !wide_fit_.Exact : tier > 0 && !fit_.Exact)) return;
  Yuv420Rgb32(tier, computed_chroma, src, dst, StartLine, StripeSize);
}

void TYUVToRGBTable::Yuv420Rgb32(int tier, bool computed_chroma, const TQelPictureBase& src, TQelPictureBase& dst,
                                 int32_t StartLine, int32_t StripeSize) const {
  const TStripe s = StripeOf(src, dst, StartLine, StripeSize);
  const size_t W = static_cast<size_t>(W_);
  const uint32_t* red = t32_.data() + origin_;
  const uint32_t* blue = red + W;
  const uint32_t* green = red + 2 * W;
  const int32_t pairs = s.Width >> 1;
  // A stripe much larger than the caches goes past them: the pixels would
  // only push everything else out, and the stores need not read the lines
  // first.
  const bool stream = int64_t{s.Lines()} * dst.linesize[0] >= (int64_t{4} << 20) && dst.linesize[0] % 32 == 0 &&
                      reinterpret_cast<uintptr_t>(dst.data[0]) % 32 == 0;
  // The MMX form's arithmetic: the clip in fixed point, one chroma sample
  // (two pixels of each line) per step.
  const int32_t hbias = int32_t{fit_.HUnit} * fit_.HScale;
  const auto clip = [&](int32_t j) -> uint32_t {
    return static_cast<uint32_t>(std::clamp((j * fit_.C + hbias) >> fit_.Shift, 0, 255));
  };
  const uint32_t alpha = uint32_t{255} << (8 * byte_a_);
  for (int32_t y = s.First; y + 2 <= s.End; y += 2) {
    const uint8_t* y0 = Row(src, 0, y);
    const uint8_t* y1 = y0 + src.linesize[0];
    const uint8_t* u = Row(src, 1, y >> 1);
    const uint8_t* v = Row(src, 2, y >> 1);
    uint8_t* d0 = Row(dst, 0, y);
    uint8_t* d1 = d0 + dst.linesize[0];
    if (tier >= 2) {
      TYuv420Rgb32Lines l{
          y0, y1, u,       v,       d0,      d1,      pairs, uTab_, vTab_, fit_, wide_fit_, clip_.data() + origin_,
          {}, {}, byte_r_, byte_g_, byte_b_, byte_a_, stream};
      if (computed_chroma) {
        l.Chroma = chroma_fit_;
        l.ChromaRound = chroma_round_;
      }
      if (tier == 4)
        Yuv420ToRgb32_AVX512BW(l);
      else if (tier == 3)
        Yuv420ToRgb32_AVX2(l);
      else
        Yuv420ToRgb32_SSE2(l);
      continue;
    }
    const auto put = [d0, d1](int32_t i, int k, uint32_t px) {
      std::memcpy((k < 2 ? d0 : d1) + 8 * int64_t{i} + 4 * (k & 1), &px, 4);
    };
    if (tier == 0) {
      for (int32_t i = 0; i < pairs; ++i) {
        const int32_t dr = rV_[v[i]], dg = gU_[u[i]] + gV_[v[i]], db = bU_[u[i]];
        const uint8_t ys[4] = {y0[2 * i], y0[2 * i + 1], y1[2 * i], y1[2 * i + 1]};
        for (int k = 0; k < 4; ++k) put(i, k, red[ys[k] + dr] | green[ys[k] + dg] | blue[ys[k] + db]);
      }
    } else {
      for (int32_t i = 0; i < pairs; ++i) {
        const int32_t dr = rV_[v[i]], dg = gU_[u[i]] + gV_[v[i]], db = bU_[u[i]];
        const uint8_t ys[4] = {y0[2 * i], y0[2 * i + 1], y1[2 * i], y1[2 * i + 1]};
        for (int k = 0; k < 4; ++k)
          put(i, k,
              clip(ys[k] + dr) << (8 * byte_r_) | clip(ys[k] + dg) << (8 * byte_g_) |
                  clip(ys[k] + db) << (8 * byte_b_) | alpha);
      }
    }
  }
  CopyAlpha(src, dst, StartLine, StripeSize);
}

}  // namespace qel
