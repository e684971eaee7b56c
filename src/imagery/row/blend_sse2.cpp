// The SSE2 blends and mask fills: four pixels or sixteen bytes a step in
// 16-bit lanes, (s w + d (256 - w)) >> 8 computed as ((s - d) w + 256 d) >> 8
// with no shortcut for 0 or 255. What does not fill a step goes to the MMX
// tier (the mask fills, which have none, to the plain code), so a row's tail
// follows that tier's arithmetic. Compiled with -msse2 alone.
#include <emmintrin.h>

#include <cstring>

#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i Lerp16(__m128i s, __m128i d, __m128i w) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, d), w), _mm_slli_epi16(d, 8)), 8);
}

// Four pixels s over d with the 16-bit weights of pixels 0, 1 (wlo) and 2, 3 (whi).
inline __m128i LerpPixels(__m128i s, __m128i d, __m128i wlo, __m128i whi) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = Lerp16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(d, z), wlo);
  const __m128i hi = Lerp16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(d, z), whi);
  return _mm_packus_epi16(lo, hi);
}

// Each pixel's alpha byte (word 3 or word 0 of its four) in all its words.
template <int kAlphaWord>
inline __m128i SpreadAlpha(__m128i px16) {
  constexpr int sel = kAlphaWord * 0x55;
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, sel), sel);
}

template <int kAlphaWord>
void Over32(const uint8_t* Src, uint8_t* Dst, uint32_t Count, TBlendFn* tail) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const uint32_t main = Count / 4 * 4;
  for (uint32_t i = 0; i < main; i += 4) {
    const __m128i s = Load(Src + 4 * size_t{i});
    const __m128i wlo = _mm_add_epi16(SpreadAlpha<kAlphaWord>(_mm_unpacklo_epi8(s, z)), one);
    const __m128i whi = _mm_add_epi16(SpreadAlpha<kAlphaWord>(_mm_unpackhi_epi8(s, z)), one);
    Store(Dst + 4 * size_t{i}, LerpPixels(s, Load(Dst + 4 * size_t{i}), wlo, whi));
  }
  tail(Src + 4 * size_t{main}, Dst + 4 * size_t{main}, Count - main);
}

template <int kAlphaWord>
void OverConst32(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master, TBlendConstFn* tail) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i m1 = _mm_set1_epi16(static_cast<short>(Master + 1));
  const uint32_t main = Count / 4 * 4;
  for (uint32_t i = 0; i < main; i += 4) {
    const __m128i s = Load(Src + 4 * size_t{i});
    const auto weight = [&](__m128i half) {
      const __m128i a = SpreadAlpha<kAlphaWord>(half);
      return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(a, m1), 8), one);
    };
    const __m128i wlo = weight(_mm_unpacklo_epi8(s, z));
    const __m128i whi = weight(_mm_unpackhi_epi8(s, z));
    Store(Dst + 4 * size_t{i}, LerpPixels(s, Load(Dst + 4 * size_t{i}), wlo, whi));
  }
  tail(Src + 4 * size_t{main}, Dst + 4 * size_t{main}, Count - main, Master);
}

// Sixteen bytes a step with the weights weight(i) gives for bytes i ... i + 15
// (low and high eight); returns the bytes done.
template <class TWeight>
uint32_t Blend8(const uint8_t* Src, uint8_t* Dst, uint32_t Count, TWeight weight) {
  const __m128i z = _mm_setzero_si128();
  const uint32_t main = Count / 16 * 16;
  for (uint32_t i = 0; i < main; i += 16) {
    const __m128i s = Load(Src + i), d = Load(Dst + i);
    __m128i wlo, whi;
    weight(i, wlo, whi);
    const __m128i lo = Lerp16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(d, z), wlo);
    const __m128i hi = Lerp16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(d, z), whi);
    Store(Dst + i, _mm_packus_epi16(lo, hi));
  }
  return main;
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
    if (m4 != 0)
      step(Dst + 4 * ptrdiff_t{i},
           _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(m4), _mm_setzero_si128()), opacity), 8));
  }
  return main;
}

// A row of the 32-bit mask fills: groups of four pixels whose mask bytes are
// all 0 are skipped; k = (Mask[i] Opacity) >> 8, w = k + 1; the painted byte
// 3 is k or the destination's own.
template <bool kPaintAlpha>
void MaskFillRow(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask,
                 TMaskFillRowFn* tail) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i color = _mm_set1_epi32(static_cast<int>(Color));
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const int32_t done = CoveredGroups(Opacity, Count, Dst, Mask, [&](uint8_t* p, __m128i k) {
    const __m128i w = _mm_add_epi16(_mm_unpacklo_epi16(k, k), one);  // k0 k0 k1 k1 k2 k2 k3 k3, + 1
    const __m128i d = Load(p);
    // k (below 256) into byte 3 of each pixel, or the destination's byte 3.
    const __m128i c = kPaintAlpha ? _mm_or_si128(_mm_slli_epi32(_mm_unpacklo_epi16(k, z), 24), color)
                                  : _mm_or_si128(_mm_and_si128(d, alpha), color);
    Store(p, LerpPixels(c, d, _mm_unpacklo_epi32(w, w), _mm_unpackhi_epi32(w, w)));
  });
  tail(Opacity, Color, Count - done, Dst + 4 * ptrdiff_t{done}, Mask + done);
}

// d + (((t - d) w1) >> 7) with an arithmetic shift, saturated, in 16-bit lanes.
inline __m128i Toward16(__m128i t, __m128i d, __m128i w1) {
  return _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(t, d), w1), 7));
}

// All-ones in every byte of a group of four whose 32-bit word is 0.
inline __m128i ClearGroups(__m128i m) { return _mm_cmpeq_epi32(m, _mm_setzero_si128()); }

// d where keep is set, else v.
inline __m128i Select(__m128i keep, __m128i d, __m128i v) {
  return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, v));
}

}  // namespace

void BlendOver32Msb_SSE2(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  Over32<3>(Src, Dst, Count, BlendOver32Msb_MMX);
}
void BlendOver32Lsb_SSE2(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  Over32<0>(Src, Dst, Count, BlendOver32Lsb_MMX);
}

void BlendOverConst32Msb_SSE2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  OverConst32<3>(Src, Dst, Count, Master, BlendOverConst32Msb_MMX);
}
void BlendOverConst32Lsb_SSE2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  OverConst32<0>(Src, Dst, Count, Master, BlendOverConst32Lsb_MMX);
}

void BlendConst32_SSE2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  const __m128i w = _mm_set1_epi16(static_cast<short>(Alpha + 1));
  const uint32_t main = Count / 4 * 4;
  for (uint32_t i = 0; i < main; i += 4)
    Store(Dst + 4 * size_t{i}, LerpPixels(Load(Src + 4 * size_t{i}), Load(Dst + 4 * size_t{i}), w, w));
  BlendConst32_MMX(Src + 4 * size_t{main}, Dst + 4 * size_t{main}, Count - main, Alpha);
}

void BlendMask8_SSE2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const uint32_t done = Blend8(Src, Dst, Count, [&](uint32_t i, __m128i& lo, __m128i& hi) {
    const __m128i m = Load(Mask + i);
    lo = _mm_add_epi16(_mm_unpacklo_epi8(m, z), one);
    hi = _mm_add_epi16(_mm_unpackhi_epi8(m, z), one);
  });
  BlendMask8_MMX(Src + done, Dst + done, Count - done, Mask + done);
}

void BlendConst8_SSE2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  const __m128i w = _mm_set1_epi16(static_cast<short>(Alpha + 1));
  const uint32_t done = Blend8(Src, Dst, Count, [&](uint32_t, __m128i& lo, __m128i& hi) { lo = hi = w; });
  BlendConst8_MMX(Src + done, Dst + done, Count - done, Alpha);
}

void BlendMaskConst8_SSE2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask, uint32_t Master) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i m1 = _mm_set1_epi16(static_cast<short>(Master + 1));
  const uint32_t done = Blend8(Src, Dst, Count, [&](uint32_t i, __m128i& lo, __m128i& hi) {
    const __m128i m = Load(Mask + i);
    lo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(m, z), m1), 8), one);
    hi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(m, z), m1), 8), one);
  });
  BlendMaskConst8_MMX(Src + done, Dst + done, Count - done, Mask + done, Master);
}

void MaskFill32Row_SSE2(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  MaskFillRow<false>(Opacity, Color, Count, Dst, Mask, MaskFill32Row_C);
}
void MaskFillAlpha32Row_SSE2(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  MaskFillRow<true>(Opacity, Color, Count, Dst, Mask, MaskFillAlpha32Row_C);
}

void MaskFillAYUVRow_SSE2(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i color = _mm_set1_epi32(static_cast<int>(Color));
  const int32_t done = CoveredGroups(Opacity, Count, Dst, Mask, [&](uint8_t* p, __m128i k) {
    const __m128i kk = _mm_unpacklo_epi16(k, k);
    const __m128i w1 = _mm_add_epi16(_mm_srli_epi16(kk, 1), one);
    const __m128i t = _mm_or_si128(color, _mm_slli_epi32(_mm_unpacklo_epi16(k, z), 24));
    const __m128i d = Load(p);
    const __m128i lo = Toward16(_mm_unpacklo_epi8(t, z), _mm_unpacklo_epi8(d, z), _mm_unpacklo_epi32(w1, w1));
    const __m128i hi = Toward16(_mm_unpackhi_epi8(t, z), _mm_unpackhi_epi8(d, z), _mm_unpackhi_epi32(w1, w1));
    Store(p, _mm_packus_epi16(lo, hi));
  });
  MaskFillAYUVRow_C(Opacity, Color, Count - done, Dst + 4 * ptrdiff_t{done}, Mask + done);
}

// Luma sixteen samples a step, w = (Mask[i] Opacity) >> 9.
void MaskFillLumaRow_SSE2(uint8_t* Dst, const uint8_t* Mask, int32_t Count, uint32_t Opacity, uint8_t Target) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i opacity = _mm_set1_epi16(static_cast<short>(Opacity));
  const __m128i t = _mm_set1_epi16(Target);
  const int32_t main = Count / 16 * 16;
  for (int32_t i = 0; i < main; i += 16) {
    const __m128i m = Load(Mask + i);
    const __m128i keep = ClearGroups(m);
    if (_mm_movemask_epi8(keep) == 0xFFFF) continue;
    const __m128i d = Load(Dst + i);
    const __m128i wlo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(m, z), opacity), 9), one);
    const __m128i whi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(m, z), opacity), 9), one);
    const __m128i v =
        _mm_packus_epi16(Toward16(t, _mm_unpacklo_epi8(d, z), wlo), Toward16(t, _mm_unpackhi_epi8(d, z), whi));
    Store(Dst + i, Select(keep, d, v));
  }
  MaskFillLumaRow_C(Dst + main, Mask + main, Count - main, Opacity, Target);
}

// Chroma eight samples a step from two mask rows of sixteen bytes each;
// w = (sum Opacity) >> 11 = ((sum << 5) Opacity) >> 16.
void MaskFillChromaRow_SSE2(uint8_t* Dst1, uint8_t* Dst2, const uint8_t* Mask0, const uint8_t* Mask1, int32_t Count,
                            uint32_t Opacity, uint8_t Target1, uint8_t Target2) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1), low = _mm_set1_epi16(0xFF);
  const __m128i opacity = _mm_set1_epi16(static_cast<short>(Opacity));
  const __m128i t1 = _mm_set1_epi16(Target1), t2 = _mm_set1_epi16(Target2);
  const int32_t main = Count / 8 * 8;
  for (int32_t j = 0; j < main; j += 8) {
    const __m128i a = Load(Mask0 + 2 * j), b = Load(Mask1 + 2 * j);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)),
                                      _mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)));
    // A group of four samples is four sums, 64 bits.
    const __m128i clear32 = _mm_cmpeq_epi32(sum, z);
    const __m128i clear64 = _mm_and_si128(clear32, _mm_shuffle_epi32(clear32, 0xB1));
    const __m128i keep = _mm_packs_epi16(clear64, clear64);
    if (_mm_movemask_epi8(keep) == 0xFFFF) continue;
    const __m128i w1 = _mm_add_epi16(_mm_mulhi_epu16(_mm_slli_epi16(sum, 5), opacity), one);
    const __m128i d1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Dst1 + j));
    const __m128i d2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Dst2 + j));
    const __m128i v1 = _mm_packus_epi16(Toward16(t1, _mm_unpacklo_epi8(d1, z), w1), z);
    const __m128i v2 = _mm_packus_epi16(Toward16(t2, _mm_unpacklo_epi8(d2, z), w1), z);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Dst1 + j), Select(keep, d1, v1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Dst2 + j), Select(keep, d2, v2));
  }
  MaskFillChromaRow_C(Dst1 + main, Dst2 + main, Mask0 + 2 * main, Mask1 + 2 * main, Count - main, Opacity, Target1,
                      Target2);
}

}  // namespace qel
