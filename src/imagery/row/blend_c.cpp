// The plain blends and mask fills: the reference the SIMD variants are
// measured against, and the code the 8-bit blends and mask fills finish their
// rows with. Two bytes of a pixel share one 32-bit multiply (bytes 0 and 2,
// then 1 and 3); no product reaches the other byte, so this is exact per byte.
#include <cstring>

#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

// memcpy allows any alignment. On little-endian x86 byte 0 lands in the low bits, so a shift of 24
// reaches byte 3.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// ((x f + r) >> 8) of bytes 0 and 2 of x, in place.
inline uint32_t ScaleLanes(uint32_t x, uint32_t f, uint32_t r) {
  // With f and r at most 255 a lane peaks at 255 * 255 + 255 = 65280, which fits its 16 bits. The
  // last mask drops the fraction bits that the upper lane shifts down into bits 8 to 15.
  return (((x & 0x00FF00FFu) * f + r * 0x00010001u) >> 8) & 0x00FF00FFu;
}

// Per byte ((s a + r) >> 8) + ((d (255 - a) + r) >> 8), for 0 <= a <= 255; the
// sum never passes 255.
inline uint32_t Mix(uint32_t s, uint32_t d, uint32_t a, uint32_t r) {
  // For s = 200, d = 100, a = 128, r = 128 a byte becomes 100 + 50 = 150. Since no sum exceeds
  // 255, the two halves can be joined without masking.
  const uint32_t lo = ScaleLanes(s, a, r) + ScaleLanes(d, 255 - a, r);
  const uint32_t hi = ScaleLanes(s >> 8, a, r) + ScaleLanes(d >> 8, 255 - a, r);
  return lo | (hi << 8);
}

// Mix with r = 128 for a single byte, so a row's tail rounds like its body.
inline uint8_t MixByte(uint32_t s, uint32_t d, uint32_t a) {
  return static_cast<uint8_t>(((s * a + 128) >> 8) + ((d * (255 - a) + 128) >> 8));
}

// (s (w) + d (256 - w)) >> 8 for one byte, 1 <= w <= 256.
inline uint8_t Weigh(uint32_t s, uint32_t d, uint32_t w) { return static_cast<uint8_t>((s * w + d * (256 - w)) >> 8); }

template <int kAlphaShift>
void Over32(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  for (uint32_t i = 0; i < Count; ++i) {
    const uint32_t s = Load32(Src + 4 * size_t{i});
    const uint32_t a = (s >> kAlphaShift) & 0xFF;
    // The two shortcuts affect the result, not just the speed: Mix at a = 0 would turn a
    // destination byte of 255 into 254, and at a = 255 a source byte of 255 into 254.
    if (a == 0) continue;
    uint8_t* d = Dst + 4 * size_t{i};
    Store32(d, a == 255 ? s : Mix(s, Load32(d), a, 128));
  }
}

template <int kAlphaShift>
void OverConst32(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  for (uint32_t i = 0; i < Count; ++i) {
    const uint32_t s = Load32(Src + 4 * size_t{i});
    const uint32_t a = (s >> kAlphaShift) & 0xFF;
    if (a == 0) continue;
    // Master 255 leaves a unchanged; a = 128 with Master 127 gives 64. The >= 255 test below also
    // keeps 255 - k from wrapping in Mix.
    const uint32_t k = (a * (Master + 1)) >> 8;
    if (k == 0) continue;
    uint8_t* d = Dst + 4 * size_t{i};
    Store32(d, k >= 255 ? s : Mix(s, Load32(d), k, 128));
  }
}

// Color through the mask; the painted byte 3 is the coverage (kPaintAlpha) or
// the destination's own, which then stays exactly as it was (blending it with
// itself at this rounding would creep up by one).
template <bool kPaintAlpha>
void MaskFillRow(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  for (int32_t i = 0; i < Count; ++i) {
    // Opacity 256 makes k equal the mask. With 255 a full mask gives 254 and is still blended
    // rather than copied.
    const uint32_t k = (Mask[i] * Opacity) >> 8;
    if (k == 0) continue;
    uint8_t* p = Dst + 4 * ptrdiff_t{i};
    const uint32_t d = Load32(p);
    // Color is combined by OR, so with kPaintAlpha its top byte must be 0 for byte 3 to carry the
    // coverage alone. Without it the top byte has no effect, as the destination's is put back
    // below.
    const uint32_t c = kPaintAlpha ? (k << 24) | Color : (d & 0xFF000000u) | Color;
    uint32_t out = k >= 255 ? c : Mix(c, d, k, 255);
    if (!kPaintAlpha) out = (out & 0x00FFFFFFu) | (d & 0xFF000000u);
    Store32(p, out);
  }
}

// d + (((t - d) w1) >> 7) with an arithmetic shift, saturated to a byte.
inline uint8_t Toward(uint8_t d, int t, int w1) {
  const int v = d + (((t - d) * w1) >> 7);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline bool GroupClear(const uint8_t* mask, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (mask[i] != 0) return false;
  return true;
}

}  // namespace

void BlendOver32Msb_C(const uint8_t* Src, uint8_t* Dst, uint32_t Count) { Over32<24>(Src, Dst, Count); }
void BlendOver32Lsb_C(const uint8_t* Src, uint8_t* Dst, uint32_t Count) { Over32<0>(Src, Dst, Count); }

void BlendOverConst32Msb_C(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  OverConst32<24>(Src, Dst, Count, Master);
}
void BlendOverConst32Lsb_C(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  OverConst32<0>(Src, Dst, Count, Master);
}

// All four bytes, byte 3 included, get the same weight. Alpha 127 gives m = 128, which takes 200
// over 100 to 150.
void BlendConst32_C(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  // 255 would weigh the destination by -1; the SIMD variants copy there, and
  // so does this one.
  if (Alpha >= 255) {
    // The count test avoids handing memcpy null pointers for an empty row, which is undefined even
    // for 0 bytes.
    if (Count != 0) std::memcpy(Dst, Src, 4 * size_t{Count});
    return;
  }
  const uint32_t m = Alpha + 1;
  for (uint32_t i = 0; i < Count; ++i) {
    uint8_t* d = Dst + 4 * size_t{i};
    Store32(d, Mix(Load32(Src + 4 * size_t{i}), Load32(d), m, 128));
  }
}

void BlendMask8_C(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask) {
  for (uint32_t i = 0; i < Count; ++i) {
    const uint32_t a = Mask[i];
    // Needed for correctness: the weight a + 1 would be 1 here, and a source of 0 would pull a
    // destination of 100 down to 99.
    if (a == 0) continue;
    Dst[i] = a == 255 ? Src[i] : Weigh(Src[i], Dst[i], a + 1);
  }
}

// Alpha must be at most 255, since 255 - Alpha is unsigned. It is used without the + 1 of
// BlendConst32_C, and 0 must return early because Mix would lower a destination byte of 255 to
// 254.
void BlendConst8_C(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  if (Alpha == 0) return;
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) Store32(Dst + i, Mix(Load32(Src + i), Load32(Dst + i), Alpha, 128));
  for (; i < Count; ++i) Dst[i] = MixByte(Src[i], Dst[i], Alpha);
}

void BlendMaskConst8_C(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask, uint32_t Master) {
  for (uint32_t i = Count; i-- > 0;) {
    const uint32_t a = Mask[i];
    if (a == 0) continue;
    // The one is added to the mask, whereas OverConst32 adds it to Master, so the two differ at
    // the low end: a = 1 with Master 128 gives 1 here and 0 there. A full mask gives exactly
    // Master.
    const uint32_t k = ((a + 1) * Master) >> 8;
    if (k == 0) continue;
    Dst[i] = k >= 255 ? Src[i] : Weigh(Src[i], Dst[i], k + 1);
  }
}

// Row offsets are computed as ptrdiff_t, so they do not overflow 32 bits and a negative stride
// walks the rows upward.
void MaskFillRows(TMaskFillRowFn* row, uint32_t Opacity, uint32_t Color, int32_t Rows, int32_t Width, int32_t DstStride,
                  uint8_t* Dst, int32_t MaskStride, const uint8_t* Mask) {
  if (Rows <= 0 || Width <= 0) return;
  for (int32_t r = 0; r < Rows; ++r)
    row(Opacity, Color, Width, Dst + ptrdiff_t{r} * DstStride, Mask + ptrdiff_t{r} * MaskStride);
}

void MaskFill32Row_C(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  MaskFillRow<false>(Opacity, Color, Count, Dst, Mask);
}
void MaskFillAlpha32Row_C(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  MaskFillRow<true>(Opacity, Color, Count, Dst, Mask);
}

void MaskFillAYUVRow_C(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  for (int32_t g = 0; g < Count; g += 4) {
    const int32_t n = Count - g < 4 ? Count - g : 4;
    // Pixels are skipped by groups of four, not singly. In a group with any coverage, a pixel
    // whose mask is 0 still gets w1 = 1 and can move: 200 toward 16 becomes 198. The group size is
    // therefore part of the result.
    if (GroupClear(Mask + g, n)) continue;
    for (int32_t i = g; i < g + n; ++i) {
      const uint32_t k = (Mask[i] * Opacity) >> 8;
      const int w1 = static_cast<int>(k >> 1) + 1;
      // The target for byte 3 is the coverage ORed with Color's top byte, so a top byte of 0 gives
      // the coverage itself and 255 gives full alpha.
      const uint32_t t = (Color & 0x00FFFFFFu) | ((k | (Color >> 24)) << 24);
      uint8_t* p = Dst + 4 * ptrdiff_t{i};
      for (int b = 0; b < 4; ++b) p[b] = Toward(p[b], static_cast<int>((t >> (8 * b)) & 0xFF), w1);
    }
  }
}

void MaskFillLumaRow_C(uint8_t* Dst, const uint8_t* Mask, int32_t Count, uint32_t Opacity, uint8_t Target) {
  for (int32_t g = 0; g < Count; g += 4) {
    const int32_t n = Count - g < 4 ? Count - g : 4;
    if (GroupClear(Mask + g, n)) continue;
    // The shift by 9 equals the AYUV fill's shift by 8 and then by 1. Mask 255 at Opacity 256
    // gives 127 + 1 = 128, which reaches Target exactly.
    for (int32_t i = g; i < g + n; ++i) Dst[i] = Toward(Dst[i], Target, static_cast<int>((Mask[i] * Opacity) >> 9) + 1);
  }
}

// Count is in chroma samples; each covers two mask bytes in both mask rows, so 2 * Count bytes are
// read from each.
void MaskFillChromaRow_C(uint8_t* Dst1, uint8_t* Dst2, const uint8_t* Mask0, const uint8_t* Mask1, int32_t Count,
                         uint32_t Opacity, uint8_t Target1, uint8_t Target2) {
  for (int32_t g = 0; g < Count; g += 4) {
    const int32_t n = Count - g < 4 ? Count - g : 4;
    if (GroupClear(Mask0 + 2 * g, 2 * n) && GroupClear(Mask1 + 2 * g, 2 * n)) continue;
    for (int32_t j = g; j < g + n; ++j) {
      const uint32_t sum = Mask0[2 * j] + Mask0[2 * j + 1] + Mask1[2 * j] + Mask1[2 * j + 1];
      // Two of the 11 bits average the four masks and the other nine match the luma weight: 1020 *
      // 256 >> 11 is 127, giving 128 for full coverage.
      const int w1 = static_cast<int>((sum * Opacity) >> 11) + 1;
      Dst1[j] = Toward(Dst1[j], Target1, w1);
      Dst2[j] = Toward(Dst2[j], Target2, w1);
    }
  }
}

void MaskFillYUV420Planes(TMaskFillLumaRowFn* luma, TMaskFillChromaRowFn* chroma, uint32_t Opacity, uint32_t Color,
                          int32_t Rows, int32_t Width, const int32_t* Strides, uint8_t* const* Planes,
                          int32_t MaskStride, const uint8_t* Mask) {
  if (Rows <= 0 || Width <= 0) return;
  // Byte 1 of Color goes to plane 0, byte 3 to plane 1 and byte 2 to plane 2; byte 0 is not used.
  const auto y = static_cast<uint8_t>(Color >> 8);
  const auto c1 = static_cast<uint8_t>(Color >> 24);
  const auto c2 = static_cast<uint8_t>(Color >> 16);
  for (int32_t r = 0; r < Rows; ++r)
    luma(Planes[0] + ptrdiff_t{r} * Strides[0], Mask + ptrdiff_t{r} * MaskStride, Width, Opacity, y);
  // Halving rounds down, which keeps mask row 2r + 1 inside Rows. An odd last row or column gets
  // luma but no chroma: 5 rows fill 2 chroma rows.
  for (int32_t r = 0; r < Rows / 2; ++r)
    chroma(Planes[1] + ptrdiff_t{r} * Strides[1], Planes[2] + ptrdiff_t{r} * Strides[2],
           Mask + ptrdiff_t{2 * r} * MaskStride, Mask + ptrdiff_t{2 * r + 1} * MaskStride, Width / 2, Opacity, c1, c2);
}

// The mask fills of every tier: the row loop around the tier's kernels.
#define QEL_MASK_FILL(name, row)                                                                            \
  void name(uint32_t Opacity, uint32_t Color, int32_t Rows, int32_t Width, int32_t DstStride, uint8_t* Dst, \
            int32_t MaskStride, const uint8_t* Mask) {                                                      \
    MaskFillRows(row, Opacity, Color, Rows, Width, DstStride, Dst, MaskStride, Mask);                       \
  }
// Nothing here tests the processor, so the caller must pick a tier that it supports.
QEL_MASK_FILL(MaskFill32_C, MaskFill32Row_C)
QEL_MASK_FILL(MaskFill32_SSE2, MaskFill32Row_SSE2)
QEL_MASK_FILL(MaskFill32_SSE41, MaskFill32Row_SSE41)
QEL_MASK_FILL(MaskFillAlpha32_C, MaskFillAlpha32Row_C)
QEL_MASK_FILL(MaskFillAlpha32_SSE2, MaskFillAlpha32Row_SSE2)
QEL_MASK_FILL(MaskFillAlpha32_SSE41, MaskFillAlpha32Row_SSE41)
QEL_MASK_FILL(MaskFillAYUV_C, MaskFillAYUVRow_C)
QEL_MASK_FILL(MaskFillAYUV_SSE2, MaskFillAYUVRow_SSE2)
QEL_MASK_FILL(MaskFillAYUV_SSE41, MaskFillAYUVRow_SSE41)
#undef QEL_MASK_FILL

#define QEL_MASK_FILL_YUV420(name, luma, chroma)                                                        \
  void name(uint32_t Opacity, uint32_t Color, int32_t Rows, int32_t Width, const int32_t* Strides,      \
            uint8_t* const* Planes, int32_t MaskStride, const uint8_t* Mask) {                          \
    MaskFillYUV420Planes(luma, chroma, Opacity, Color, Rows, Width, Strides, Planes, MaskStride, Mask); \
  }
QEL_MASK_FILL_YUV420(MaskFillYUV420_C, MaskFillLumaRow_C, MaskFillChromaRow_C)
QEL_MASK_FILL_YUV420(MaskFillYUV420_SSE2, MaskFillLumaRow_SSE2, MaskFillChromaRow_SSE2)
QEL_MASK_FILL_YUV420(MaskFillYUV420_SSE41, MaskFillLumaRow_SSE41, MaskFillChromaRow_SSE41)
#undef QEL_MASK_FILL_YUV420

}  // namespace qel
