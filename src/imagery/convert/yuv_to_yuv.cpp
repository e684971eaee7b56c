/*
 * Reduces YUV pictures of several layouts and depths to planar 8-bit 4:2:0. The constructor
 * settles the work once: planar sources get a pair of line merges that Planar drives, and some
 * other layouts get a whole routine of their own. A routine handles one stripe of lines per call,
 * writing luma and chroma and then the alpha lines. Full-range samples pass through the
 * full-to-studio tables on the way, with separate tables for luma and chroma.
 */
#include "imagery/convert/yuv_to_yuv.h"

#include <algorithm>
#include <cstring>

#include "common/debug_output.h"
#include "imagery/convert/color_space.h"
#include "imagery/convert/convert_lines.h"
#include "imagery/picture_base.h"
#include "imagery/row/fill.h"
#include "imagery/row/pixel_routines.h"

namespace qel {

using convert::Row;
using convert::StripeOf;
using convert::TStripe;

namespace {

using TSelf = TYUVtoYUVConverter;

// The line merges share this signature so that Planar can call them through a pointer: source,
// destination, count n, source stride, destination stride and the converter. For luma n is the
// stripe width; for chroma it is the width shifted right by at least one.
void Copy(const uint8_t* s, uint8_t* d, int32_t n, int32_t, int32_t, const TSelf&) { std::memcpy(d, s, n); }

// Luma and chroma need different tables because studio range ends at 235 for luma and at 240 for
// chroma.
void StudioY(const uint8_t* s, uint8_t* d, int32_t n, int32_t, int32_t, const TSelf&) {
  for (int32_t i = 0; i < n; ++i) d[i] = FullToStudioY[s[i]];
}

void StudioC(const uint8_t* s, uint8_t* d, int32_t n, int32_t, int32_t, const TSelf&) {
  for (int32_t i = 0; i < n; ++i) d[i] = FullToStudioC[s[i]];
}

// Two vertically adjacent samples (4:2:2 chroma).
template <bool kFull>
void Vertical(const uint8_t* s, uint8_t* d, int32_t n, int32_t ss, int32_t, const TSelf&) {
  for (int32_t i = 0; i < n; ++i) {
    // The mean is taken in int, so it cannot overflow a byte, and it rounds down: 5 and 6 give 5.
    // For full range the table is applied once, to the mean, while Box maps its samples before
    // adding.
    const uint8_t m = static_cast<uint8_t>((s[i] + s[i + ss]) >> 1);
    d[i] = kFull ? FullToStudioC[m] : m;
  }
}

// Two horizontally adjacent samples (4:4:0 chroma).
void Horizontal(const uint8_t* s, uint8_t* d, int32_t n, int32_t, int32_t, const TSelf&) {
  // The source line holds 2 * n samples, since 4:4:0 chroma has full width; its height is already
  // halved, so one source line makes one output line.
  for (int32_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((s[2 * i] + s[2 * i + 1]) >> 1);
}

// A 2x2 block (4:4:4 chroma), each sample mapped first for full range.
template <bool kFull>
void Box(const uint8_t* s, uint8_t* d, int32_t n, int32_t ss, int32_t, const TSelf&) {
  // Four mapped bytes add up to at most 1020, which int holds, and the shift by 2 then drops the
  // fraction: 1, 2, 2, 2 give 1.
  const auto c = [](uint8_t v) { return kFull ? FullToStudioC[v] : v; };
  for (int32_t i = 0; i < n; ++i)
    d[i] = static_cast<uint8_t>((c(s[2 * i]) + c(s[2 * i + 1]) + c(s[2 * i + ss]) + c(s[2 * i + ss + 1])) >> 2);
}

// 4:1:1: the vertical mean of each sample, written to two outputs.
void Widen411(const uint8_t* s, uint8_t* d, int32_t n, int32_t ss, int32_t, const TSelf&) {
  // Here n counts source samples, a quarter of the luma width: a 720-pixel line has 180 of them
  // and fills 360 outputs.
  for (int32_t i = 0; i < n; ++i) d[2 * i] = d[2 * i + 1] = static_cast<uint8_t>((s[i] + s[i + ss]) >> 1);
}

// 4:1:0: each sample to a 2x2 block of outputs.
void Widen410(const uint8_t* s, uint8_t* d, int32_t n, int32_t, int32_t ds, const TSelf&) {
  // Writes the line at d and the one a stride below it, so the caller must step the destination by
  // two lines per call.
  for (int32_t i = 0; i < n; ++i) d[2 * i] = d[2 * i + 1] = d[2 * i + ds] = d[2 * i + ds + 1] = s[i];
}

// Deep samples to 8 bits: masked to the format's bits, shifted down.
uint8_t Deep(const uint8_t* s, int32_t i, const TSelf& self) {
  // Building the value from bytes makes the result independent of the host's byte order and of the
  // line's alignment.
  const uint16_t v = self.BigEndian() ? static_cast<uint16_t>(s[2 * i] << 8 | s[2 * i + 1])
                                      : static_cast<uint16_t>(s[2 * i] | s[2 * i + 1] << 8);
  // The low bits are dropped, not rounded. With ten bits the mask is 0x3FF and the shift 2, so 515
  // becomes 128.
  return static_cast<uint8_t>((v & self.Mask()) >> self.RShift());
}

// Deep full-range samples to 8-bit studio range.
void DeepStudioY(const uint8_t* s, uint8_t* d, int32_t n, int32_t, int32_t, const TSelf& self) {
  // The sample must be brought down to 8 bits before the lookup, since the table is indexed by a
  // byte; n counts samples, each two source bytes wide.
  for (int32_t i = 0; i < n; ++i) d[i] = FullToStudioY[Deep(s, i, self)];
}

void DeepStudioC(const uint8_t* s, uint8_t* d, int32_t n, int32_t, int32_t, const TSelf& self) {
  for (int32_t i = 0; i < n; ++i) d[i] = FullToStudioC[Deep(s, i, self)];
}

// A destination alpha plane's lines of the stripe: the source's alpha
// lines, or opaque when the source has none.
void FillAlphaLines(const TQelPictureBase& s, TQelPictureBase& d, const TStripe& st) {
  // Without a destination alpha plane there is nothing to write, and plane 3 must not be touched.
  if (!d.has_alpha()) return;
  for (int32_t y = st.First; y < st.End; ++y) {
    if (s.has_alpha())
      std::memcpy(Row(d, 3, y), Row(s, 3, y), static_cast<size_t>(st.Width));
    else
      fast_fill::FillBytesProc(Row(d, 3, y), static_cast<size_t>(st.Width), 255);
  }
}

}  // namespace

const TColorConverterClass TYUVtoYUVConverter::Class{"TYUVtoYUVConverter", TYUVtoYUVConverter::CanConvert,
                                                     CreateConverter<TYUVtoYUVConverter>};

// Judges the source by its color space alone, not by its layout or depth; the one destination
// accepted is PFMT_YUV420P.
bool TYUVtoYUVConverter::CanConvert(EPixelFormat src, EPixelFormat dst) {
  const EColorSpace cs = PixelFormatInfo(src).color_space;
  return (cs == CS_YUV || cs == CS_YUVJ) && dst == PFMT_YUV420P;
}

TYUVtoYUVConverter::TYUVtoYUVConverter(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float, float, float,
                                       TYUVStandard)
    : TColorConverterBase(src_pix_fmt, dst_pix_fmt) {
  // A refused pair returns before a merge or routine is set.
  if (!CanConvert(src_pix_fmt, dst_pix_fmt)) return;
  const TPixelFormatInformation& si = PixelFormatInfo(src_pix_fmt);
  big_endian_ = si.be;
  // Shift and mask are set only for samples deeper than 8 bits: cbits = 10 gives a shift of 2 and
  // a mask of 0x3FF.
  if (si.cbits > 8) {
    rshift_ = static_cast<uint8_t>(si.cbits - 8);
    mask_ = static_cast<uint16_t>((1u << si.cbits) - 1);
  }
  // Planar merges are looked up first. An empty Y means there is no planar route, and the choice
  // passes to ChooseOwnRoutine; ten-bit 4:2:2 takes that path.
  const TMerges merges = PlanarMergesOf(src_pix_fmt);
  if (merges.Y != nullptr) {
    YMerge = merges.Y;
    UVMerge = merges.UV;
    SetConvert(&TYUVtoYUVConverter::Planar);
    return;
  }
  ChooseOwnRoutine();
}

TYUVtoYUVConverter::TMerges TYUVtoYUVConverter::PlanarMergesOf(EPixelFormat src) {
  // The nine- to sixteen-bit rows: 4:2:0 through the full-to-studio tables
  // after the shift, the others by their own routine or none.
  const TPixelFormatInformation& fi = PixelFormatInfo(src);
  // Decided by depth and chroma shifts rather than by format name, so deep 4:2:0 formats of either
  // byte order share one pair of merges; other deep formats return an empty record.
  if (fi.deep) return fi.x_chroma_shift == 1 && fi.y_chroma_shift == 1 ? TMerges{DeepStudioY, DeepStudioC} : TMerges{};
  switch (src) {
    case PFMT_YUV420P:
      return {Copy, Copy};
    case PFMT_YUV422P:
      return {Copy, Vertical<false>};
    case PFMT_YUV440P:
      return {Copy, Horizontal};
    case PFMT_YUV444P:
      return {Copy, Box<false>};
    case PFMT_YUV411P:
      return {Copy, Widen411};
    case PFMT_YUV410P:
      return {Copy, Widen410};
    case PFMT_YUVJ420P:
      return {StudioY, StudioC};
    case PFMT_YUVJ444P:
      return {StudioY, Box<true>};
    case PFMT_YUVJ422P:
      return {StudioY, Vertical<true>};
    default:
      return {};
  }
}

void TYUVtoYUVConverter::ChooseOwnRoutine() {
  switch (src_pix) {
    case PFMT_NV12:
      SetConvert(&TYUVtoYUVConverter::Nv12ToYuv420);
      return;
    case PFMT_YUYV422:
    case PFMT_UYVY422:
      SetConvert(&TYUVtoYUVConverter::Packed422ToYuv420);
      return;
    case PFMT_YUV422P10LE:
      SetConvert(&TYUVtoYUVConverter::Bt709P10ToYuv420);
      return;
    case PFMT_NV21:
    case PFMT_UYYVYY411:
      return;
    default:
      DebugOutput("unsupported conversion YUV->YUV");
      return;
  }
}

// ---- the routines ------------------------------------------------------------------

void TYUVtoYUVConverter::Planar(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                int32_t StripeSize) const {
  const TStripe st = StripeOf(src, dst, StartLine, StripeSize);
  for (int32_t y = st.First; y < st.End; ++y)
    YMerge(Row(src, 0, y), Row(dst, 0, y), st.Width, src.linesize[0], dst.linesize[0], *this);
  const int sxs = SrcXShift, sys = SrcYShift;
  // One chroma step covers 2^f luma lines. For 4:4:4 (shifts 0) f is 1: a step reads two source
  // lines and writes one. For 4:1:0 (shifts 2) f is 2: a step reads one and writes two.
  const int f = std::max(sys, 1), h = std::max(sxs, 1);
  const int32_t steps = st.Lines() >> f;
  for (int p = 1; p <= 2; ++p) {
    const uint8_t* s = Row(src, p, st.First >> sys);
    uint8_t* d = Row(dst, p, st.First >> 1);
    for (int32_t i = 0; i < steps; ++i) {
      UVMerge(s, d, st.Width >> h, src.linesize[p], dst.linesize[p], *this);
      // Source and destination advance by the lines a step used in their own planes: for 4:4:4 two
      // strides here and one below, for 4:1:0 one here and two below.
      s += int64_t{src.linesize[p]} << (f - sys);
      d += int64_t{dst.linesize[p]} << (f - 1);
    }
  }
  FillAlphaLines(src, dst, st);
}

void TYUVtoYUVConverter::Nv12ToYuv420(const TQelPictureBase& s, TQelPictureBase& d, int32_t StartLine,
                                      int32_t StripeSize) const {
  const TStripe st = StripeOf(s, d, StartLine, StripeSize);
  for (int32_t y = st.First; y < st.End; ++y) std::memcpy(Row(d, 0, y), Row(s, 0, y), static_cast<size_t>(st.Width));
  const int32_t c = st.First >> 1;
  // NV12 keeps U and V interleaved in plane 1, so each row holds Width / 2 pairs, split here into
  // destination planes 1 and 2.
  DeinterleaveUVRows(Row(s, 1, c), s.linesize[1], Row(d, 1, c), d.linesize[1], Row(d, 2, c), d.linesize[2],
                     static_cast<uint32_t>(st.Width >> 1), st.Lines() >> 1);
  FillAlphaLines(s, d, st);
}

// Four source bytes carry two pixels. YUYV has luma at bytes 0 and 2 with U at 1 and V at 3; UYVY
// has luma at 1 and 3 with U at 0 and V at 2, so one luma position fixes the others.
void TYUVtoYUVConverter::Packed422ToYuv420(const TQelPictureBase& s, TQelPictureBase& d, int32_t StartLine,
                                           int32_t StripeSize) const {
  // Luma of both lines copied; chroma the mean of the two lines' samples.
  const int yat = src_pix == PFMT_YUYV422 ? 0 : 1, uat = 1 - yat;
  const TStripe st = StripeOf(s, d, StartLine, StripeSize);
  // Lines are taken in pairs, as both feed one chroma line; the bound keeps y + 1 inside the
  // stripe.
  for (int32_t y = st.First; y + 2 <= st.End; y += 2) {
    const uint8_t* t = Row(s, 0, y);
    const uint8_t* b = Row(s, 0, y + 1);
    uint8_t* u = Row(d, 1, y >> 1);
    uint8_t* v = Row(d, 2, y >> 1);
    for (int32_t i = 0; i < st.Width >> 1; ++i) {
      for (int l = 0; l < 2; ++l) {
        const uint8_t* p = (l ? b : t) + 4 * int64_t{i};
        uint8_t* out = Row(d, 0, y + l) + 2 * int64_t{i};
        out[0] = p[yat];
        out[1] = p[yat + 2];
      }
      u[i] = static_cast<uint8_t>((t[4 * int64_t{i} + uat] + b[4 * int64_t{i} + uat]) >> 1);
      v[i] = static_cast<uint8_t>((t[4 * int64_t{i} + uat + 2] + b[4 * int64_t{i} + uat + 2]) >> 1);
    }
  }
  FillAlphaLines(s, d, st);
}

void TYUVtoYUVConverter::Bt709P10ToYuv420(const TQelPictureBase& s, TQelPictureBase& d, int32_t StartLine,
                                          int32_t StripeSize) const {
  // BT.709 to BT.601 in 20-bit fixed point, per 2x2 block.
  const TStripe st = StripeOf(s, d, StartLine, StripeSize);
  // The matrix is read row by row, three entries each. Only the chroma columns are used: luma
  // enters with a weight of exactly one, as yv << 20.
  const int32_t* m = BT709ToBT601Fixed;
  const auto sample = [](const uint8_t* p, int32_t i) { return ((p[2 * i + 1] & 3) << 8) + p[2 * i]; };
  // The 22 bits are 20 of fraction plus 2 to go from ten bits to eight: with no chroma, luma 940
  // becomes 235 and 64 becomes 16.
  const auto shift = [](int64_t v) { return static_cast<int32_t>(v >> 22); };  // rounds toward -infinity
  for (int32_t y = st.First; y + 2 <= st.End; y += 2) {
    const uint8_t *ut = Row(s, 1, y), *ub = Row(s, 1, y + 1), *vt = Row(s, 2, y), *vb = Row(s, 2, y + 1);
    for (int32_t i = 0; i < st.Width >> 1; ++i) {
      // The mean of the two lines is centered on zero by taking off 512, the ten-bit chroma
      // midpoint, so gray adds nothing to luma.
      const int64_t u = ((sample(ut, i) + sample(ub, i)) >> 1) - 512;
      const int64_t v = ((sample(vt, i) + sample(vb, i)) >> 1) - 512;
      // The chroma share of luma is the same for the block's four pixels, so it is worked out
      // once. The sums are 64-bit because yv << 20 alone comes close to 2^30.
      const int64_t c = u * m[1] + v * m[2];
      for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 2; ++k) {
          const int64_t yv = sample(Row(s, 0, y + l), 2 * i + k);
          Row(d, 0, y + l)[2 * i + k] = static_cast<uint8_t>(std::clamp(shift(c + (yv << 20)), 16, 235));
        }
      // Adding 512 << 20 restores the midpoint, which the shift turns into 128; the clamp then
      // holds the result to studio chroma range.
      Row(d, 1, y >> 1)[i] =
          static_cast<uint8_t>(std::clamp(shift(u * m[4] + v * m[5] + (int64_t{512} << 20)), 16, 240));
      Row(d, 2, y >> 1)[i] =
          static_cast<uint8_t>(std::clamp(shift(u * m[7] + v * m[8] + (int64_t{512} << 20)), 16, 240));
    }
  }
  FillAlphaLines(s, d, st);
}

}  // namespace qel
