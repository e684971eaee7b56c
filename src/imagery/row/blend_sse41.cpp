// The SSE4.1 blends and mask fills: the SSE2 tier's arithmetic and blocks
// (four pixels or sixteen bytes, the rest to the MMX tier or, for the mask
// fills, the plain code), with byte shuffles for the weights, zero-extending
// loads, and the lane blend as one high multiply:
//   (s w + d (256 - w)) >> 8 = d + (((s - d) << 7) (w << 1)) >> 16,
// exact since both factors fit signed 16 bits. Compiled with -msse4.1.
#include <smmintrin.h>

#include <cstring>

#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load64(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store64(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Eight lanes s over d with twice the weight.
inline __m128i Lerp16(__m128i s, __m128i d, __m128i w2) {
  return _mm_add_epi16(d, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(s, d), 7), w2));
}

inline __m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// Sixteen bytes s over d with twice the weights of bytes 0 ... 7 and 8 ... 15.
inline __m128i LerpBytes(__m128i s, __m128i d, __m128i w2lo, __m128i w2hi) {
  return _mm_packus_epi16(Lerp16(_mm_cvtepu8_epi16(s), _mm_cvtepu8_epi16(d), w2lo), Lerp16(Hi16(s), Hi16(d), w2hi));
}

// Byte shuffles that put the alpha byte (3 or 0) of pixels 0, 1 (and 2, 3)
// zero-extended into all four words of the pixel.
template <int kAlphaByte>
inline __m128i AlphaLow() {
  constexpr char a = kAlphaByte, b = kAlphaByte + 4, z = -128;
  return _mm_setr_epi8(a, z, a, z, a, z, a, z, b, z, b, z, b, z, b, z);
}
template <int kAlphaByte>
inline __m128i AlphaHigh() {
  constexpr char a = kAlphaByte + 8, b = kAlphaByte + 12, z = -128;
  return _mm_setr_epi8(a, z, a, z, a, z, a, z, b, z, b, z, b, z, b, z);
}

// Four pixels with their own alpha; weight(a16) maps alpha words to twice the weight.
template <int kAlphaByte, class TWeight2>
inline void OverStep(const uint8_t* Src, uint8_t* Dst, TWeight2 weight2) {
  const __m128i s = Load(Src), d = Load(Dst);
  const __m128i wlo = weight2(_mm_shuffle_epi8(s, AlphaLow<kAlphaByte>()));
  const __m128i whi = weight2(_mm_shuffle_epi8(s, AlphaHigh<kAlphaByte>()));
  Store(Dst, LerpBytes(s, d, wlo, whi));
}

template <int kAlphaByte, class TWeight2>
uint32_t Over32(const uint8_t* Src, uint8_t* Dst, uint32_t Count, TWeight2 weight2) {
  const uint32_t main = Count / 4 * 4;
  uint32_t i = 0;
  for (; i + 8 <= main; i += 8) {
    OverStep<kAlphaByte>(Src + 4 * size_t{i}, Dst + 4 * size_t{i}, weight2);
    OverStep<kAlphaByte>(Src + 4 * size_t{i} + 16, Dst + 4 * size_t{i} + 16, weight2);
  }
  if (i < main) OverStep<kAlphaByte>(Src + 4 * size_t{i}, Dst + 4 * size_t{i}, weight2);
  return main;
}

// w = a + 1, doubled.
inline __m128i OwnWeight2(__m128i a) { return _mm_slli_epi16(_mm_add_epi16(a, _mm_set1_epi16(1)), 1); }

// w = ((a (Master + 1)) >> 8) + 1, doubled.
struct TScaledWeight2 {
  __m128i m1;
  __m128i operator()(__m128i a) const {
    return _mm_slli_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(a, m1), 8), _mm_set1_epi16(1)), 1);
  }
};

// Sixteen bytes a step; weight2(i, lo, hi) gives twice the weights of bytes
// i ... i + 15. Returns the bytes done.
template <class TWeight2>
uint32_t Blend8(const uint8_t* Src, uint8_t* Dst, uint32_t Count, TWeight2 weight2) {
  const uint32_t main = Count / 16 * 16;
  for (uint32_t i = 0; i < main; i += 16) {
    __m128i wlo, whi;
    weight2(i, wlo, whi);
    Store(Dst + i, LerpBytes(Load(Src + i), Load(Dst + i), wlo, whi));
  }
  return main;
}

// k of four pixels (mask bytes times Opacity, >> 8) in words 0 ... 3.
inline __m128i Coverage4(int32_t m4, __m128i opacity) {
  return _mm_srli_epi16(_mm_mullo_epi16(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(m4)), opacity), 8);
}

// Words 0 ... 3 each spread over the four words of its pixel (low and high pairs).
inline __m128i SpreadLow(__m128i k) {
  return _mm_shuffle_epi8(k, _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3));
}
inline __m128i SpreadHigh(__m128i k) {
  return _mm_shuffle_epi8(k, _mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7));
}

// Runs step(p, k) for each group of four pixels of a row whose mask bytes are
// not all 0: p the group's first pixel, k = (Mask[i] Opacity) >> 8 of the four
// in words 0 ... 3. Returns the pixels the groups cover.
template <class TStep>
int32_t CoveredGroups(uint32_t Opacity, int32_t Count, uint8_t* Dst, const uint8_t* Mask, TStep step) {
  const __m128i opacity = _mm_set1_epi16(static_cast<short>(Opacity));
  const int32_t main = Count / 4 * 4;
  for (int32_t i = 0; i < main; i += 4) {
    int32_t m4;
    std::memcpy(&m4, Mask + i, 4);
    if (m4 != 0) step(Dst + 4 * ptrdiff_t{i}, Coverage4(m4, opacity));
  }
  return main;
}

template <bool kPaintAlpha>
void MaskFillRow(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask,
                 TMaskFillRowFn* tail) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i color = _mm_set1_epi32(static_cast<int>(Color));
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const int32_t done = CoveredGroups(Opacity, Count, Dst, Mask, [&](uint8_t* p, __m128i k) {
    const __m128i w2 = _mm_slli_epi16(_mm_add_epi16(k, one), 1);
    const __m128i d = Load(p);
    const __m128i c = kPaintAlpha ? _mm_or_si128(_mm_slli_epi32(_mm_cvtepu16_epi32(k), 24), color)
                                  : _mm_or_si128(_mm_and_si128(d, alpha), color);
    Store(p, LerpBytes(c, d, SpreadLow(w2), SpreadHigh(w2)));
  });
  tail(Opacity, Color, Count - done, Dst + 4 * ptrdiff_t{done}, Mask + done);
}

// d + (((t - d) w1) >> 7) with an arithmetic shift, in 16-bit lanes.
inline __m128i Toward16(__m128i t, __m128i d, __m128i w1) {
  return _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(t, d), w1), 7));
}

}  // namespace

void BlendOver32Msb_SSE41(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  const uint32_t done = Over32<3>(Src, Dst, Count, OwnWeight2);
  BlendOver32Msb_MMX(Src + 4 * size_t{done}, Dst + 4 * size_t{done}, Count - done);
}
void BlendOver32Lsb_SSE41(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  const uint32_t done = Over32<0>(Src, Dst, Count, OwnWeight2);
  BlendOver32Lsb_MMX(Src + 4 * size_t{done}, Dst + 4 * size_t{done}, Count - done);
}

void BlendOverConst32Msb_SSE41(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  const TScaledWeight2 weight2{_mm_set1_epi16(static_cast<short>(Master + 1))};
  const uint32_t done = Over32<3>(Src, Dst, Count, weight2);
  BlendOverConst32Msb_MMX(Src + 4 * size_t{done}, Dst + 4 * size_t{done}, Count - done, Master);
}
void BlendOverConst32Lsb_SSE41(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  const TScaledWeight2 weight2{_mm_set1_epi16(static_cast<short>(Master + 1))};
  const uint32_t done = Over32<0>(Src, Dst, Count, weight2);
  BlendOverConst32Lsb_MMX(Src + 4 * size_t{done}, Dst + 4 * size_t{done}, Count - done, Master);
}

void BlendConst32_SSE41(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  const __m128i w2 = _mm_set1_epi16(static_cast<short>(2 * (Alpha + 1)));
  const uint32_t main = Count / 4 * 4;
  for (uint32_t i = 0; i < main; i += 4)
    Store(Dst + 4 * size_t{i}, LerpBytes(Load(Src + 4 * size_t{i}), Load(Dst + 4 * size_t{i}), w2, w2));
  BlendConst32_MMX(Src + 4 * size_t{main}, Dst + 4 * size_t{main}, Count - main, Alpha);
}

void BlendMask8_SSE41(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask) {
  const uint32_t done = Blend8(Src, Dst, Count, [Mask](uint32_t i, __m128i& lo, __m128i& hi) {
    const __m128i m = Load(Mask + i);
    lo = OwnWeight2(_mm_cvtepu8_epi16(m));
    hi = OwnWeight2(Hi16(m));
  });
  BlendMask8_MMX(Src + done, Dst + done, Count - done, Mask + done);
}

void BlendConst8_SSE41(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  const __m128i w2 = _mm_set1_epi16(static_cast<short>(2 * (Alpha + 1)));
  const uint32_t done = Blend8(Src, Dst, Count, [w2](uint32_t, __m128i& lo, __m128i& hi) { lo = hi = w2; });
  BlendConst8_MMX(Src + done, Dst + done, Count - done, Alpha);
}

void BlendMaskConst8_SSE41(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask, uint32_t Master) {
  const TScaledWeight2 weight2{_mm_set1_epi16(static_cast<short>(Master + 1))};
  const uint32_t done = Blend8(Src, Dst, Count, [Mask, weight2](uint32_t i, __m128i& lo, __m128i& hi) {
    const __m128i m = Load(Mask + i);
    lo = weight2(_mm_cvtepu8_epi16(m));
    hi = weight2(Hi16(m));
  });
  BlendMaskConst8_MMX(Src + done, Dst + done, Count - done, Mask + done, Master);
}

void MaskFill32Row_SSE41(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  MaskFillRow<false>(Opacity, Color, Count, Dst, Mask, MaskFill32Row_C);
}
void MaskFillAlpha32Row_SSE41(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  MaskFillRow<true>(Opacity, Color, Count, Dst, Mask, MaskFillAlpha32Row_C);
}

void MaskFillAYUVRow_SSE41(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i color = _mm_set1_epi32(static_cast<int>(Color));
  const int32_t done = CoveredGroups(Opacity, Count, Dst, Mask, [&](uint8_t* p, __m128i k) {
    const __m128i w1 = _mm_add_epi16(_mm_srli_epi16(k, 1), one);
    const __m128i t = _mm_or_si128(color, _mm_slli_epi32(_mm_cvtepu16_epi32(k), 24));
    const __m128i d = Load(p);
    const __m128i lo = Toward16(_mm_cvtepu8_epi16(t), _mm_cvtepu8_epi16(d), SpreadLow(w1));
    const __m128i hi = Toward16(Hi16(t), Hi16(d), SpreadHigh(w1));
    Store(p, _mm_packus_epi16(lo, hi));
  });
  MaskFillAYUVRow_C(Opacity, Color, Count - done, Dst + 4 * ptrdiff_t{done}, Mask + done);
}

void MaskFillLumaRow_SSE41(uint8_t* Dst, const uint8_t* Mask, int32_t Count, uint32_t Opacity, uint8_t Target) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i opacity = _mm_set1_epi16(static_cast<short>(Opacity));
  const __m128i t = _mm_set1_epi16(Target);
  const int32_t main = Count / 16 * 16;
  for (int32_t i = 0; i < main; i += 16) {
    const __m128i m = Load(Mask + i);
    if (_mm_testz_si128(m, m)) continue;
    const __m128i keep = _mm_cmpeq_epi32(m, z);
    const __m128i d = Load(Dst + i);
    const __m128i wlo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_cvtepu8_epi16(m), opacity), 9), one);
    const __m128i whi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(Hi16(m), opacity), 9), one);
    const __m128i v = _mm_packus_epi16(Toward16(t, _mm_cvtepu8_epi16(d), wlo), Toward16(t, Hi16(d), whi));
    Store(Dst + i, _mm_blendv_epi8(v, d, keep));
  }
  MaskFillLumaRow_C(Dst + main, Mask + main, Count - main, Opacity, Target);
}

// Eight samples a step; pair sums by multiply-add with ones, and a group of
// four samples (four sums) is one 64-bit lane.
void MaskFillChromaRow_SSE41(uint8_t* Dst1, uint8_t* Dst2, const uint8_t* Mask0, const uint8_t* Mask1, int32_t Count,
                             uint32_t Opacity, uint8_t Target1, uint8_t Target2) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1), ones8 = _mm_set1_epi8(1);
  const __m128i opacity = _mm_set1_epi16(static_cast<short>(Opacity));
  const __m128i t1 = _mm_set1_epi16(Target1), t2 = _mm_set1_epi16(Target2);
  const int32_t main = Count / 8 * 8;
  for (int32_t j = 0; j < main; j += 8) {
    const __m128i sum =
        _mm_add_epi16(_mm_maddubs_epi16(Load(Mask0 + 2 * j), ones8), _mm_maddubs_epi16(Load(Mask1 + 2 * j), ones8));
    if (_mm_testz_si128(sum, sum)) continue;
    const __m128i clear = _mm_cmpeq_epi64(sum, z);
    const __m128i keep = _mm_packs_epi16(clear, clear);
    const __m128i w1 = _mm_add_epi16(_mm_mulhi_epu16(_mm_slli_epi16(sum, 5), opacity), one);
    const __m128i d1 = Load64(Dst1 + j), d2 = Load64(Dst2 + j);
    const __m128i v1 = _mm_packus_epi16(Toward16(t1, _mm_cvtepu8_epi16(d1), w1), z);
    const __m128i v2 = _mm_packus_epi16(Toward16(t2, _mm_cvtepu8_epi16(d2), w1), z);
    Store64(Dst1 + j, _mm_blendv_epi8(v1, d1, keep));
    Store64(Dst2 + j, _mm_blendv_epi8(v2, d2, keep));
  }
  MaskFillChromaRow_C(Dst1 + main, Dst2 + main, Mask0 + 2 * main, Mask1 + 2 * main, Count - main, Opacity, Target1,
                      Target2);
}

}  // namespace qel
