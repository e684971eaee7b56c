// The AVX2 blends: the SSE4.1 arithmetic on eight pixels or 32 bytes a step,
// the rest handed to the SSE4.1 variants, so every result is the SSE4.1
// tier's bit for bit (the blocks of four and sixteen fall where they fell
// there). Compiled with -mavx2.
#include <immintrin.h>

#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// d + (((s - d) << 7) (w << 1)) >> 16 = (s w + d (256 - w)) >> 8.
inline __m256i Lerp16(__m256i s, __m256i d, __m256i w2) {
  return _mm256_add_epi16(d, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s, d), 7), w2));
}

// 32 bytes s over d; the 16-bit unpacks work within each 128-bit half, and
// the pack puts the halves back where they came from.
inline __m256i LerpBytes(__m256i s, __m256i d, __m256i w2lo, __m256i w2hi) {
  const __m256i z = _mm256_setzero_si256();
  return _mm256_packus_epi16(Lerp16(_mm256_unpacklo_epi8(s, z), _mm256_unpacklo_epi8(d, z), w2lo),
                             Lerp16(_mm256_unpackhi_epi8(s, z), _mm256_unpackhi_epi8(d, z), w2hi));
}

// The alpha byte of each pixel zero-extended into its four words, matching
// the unpacks: within each half, pixels 0, 1 (low) and 2, 3 (high).
template <int kAlphaByte>
inline __m256i AlphaLow() {
  constexpr char a = kAlphaByte, b = kAlphaByte + 4, z = -128;
  return _mm256_setr_epi8(a, z, a, z, a, z, a, z, b, z, b, z, b, z, b, z, a, z, a, z, a, z, a, z, b, z, b, z, b, z, b,
                          z);
}
template <int kAlphaByte>
inline __m256i AlphaHigh() {
  constexpr char a = kAlphaByte + 8, b = kAlphaByte + 12, z = -128;
  return _mm256_setr_epi8(a, z, a, z, a, z, a, z, b, z, b, z, b, z, b, z, a, z, a, z, a, z, a, z, b, z, b, z, b, z, b,
                          z);
}

inline __m256i OwnWeight2(__m256i a) { return _mm256_slli_epi16(_mm256_add_epi16(a, _mm256_set1_epi16(1)), 1); }

struct TScaledWeight2 {
  __m256i m1;
  __m256i operator()(__m256i a) const {
    return _mm256_slli_epi16(_mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(a, m1), 8), _mm256_set1_epi16(1)),
                             1);
  }
};

// Eight pixels a step with their own alpha; returns the pixels done.
template <int kAlphaByte, class TWeight2>
uint32_t Over32(const uint8_t* Src, uint8_t* Dst, uint32_t Count, TWeight2 weight2) {
  const uint32_t main = Count / 8 * 8;
  for (uint32_t i = 0; i < main; i += 8) {
    const __m256i s = Load(Src + 4 * size_t{i}), d = Load(Dst + 4 * size_t{i});
    const __m256i wlo = weight2(_mm256_shuffle_epi8(s, AlphaLow<kAlphaByte>()));
    const __m256i whi = weight2(_mm256_shuffle_epi8(s, AlphaHigh<kAlphaByte>()));
    Store(Dst + 4 * size_t{i}, LerpBytes(s, d, wlo, whi));
  }
  return main;
}

// 32 bytes a step; weight2(i, lo, hi) gives twice the weights in the unpacks'
// order. Returns the bytes done.
template <class TWeight2>
uint32_t Blend8(const uint8_t* Src, uint8_t* Dst, uint32_t Count, TWeight2 weight2) {
  const uint32_t main = Count / 32 * 32;
  for (uint32_t i = 0; i < main; i += 32) {
    __m256i wlo, whi;
    weight2(i, wlo, whi);
    Store(Dst + i, LerpBytes(Load(Src + i), Load(Dst + i), wlo, whi));
  }
  return main;
}

inline __m256i Lo16(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline __m256i Hi16(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }

}  // namespace

void BlendOver32Msb_AVX2(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  const uint32_t done = Over32<3>(Src, Dst, Count, OwnWeight2);
  BlendOver32Msb_SSE41(Src + 4 * size_t{done}, Dst + 4 * size_t{done}, Count - done);
}
void BlendOver32Lsb_AVX2(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  const uint32_t done = Over32<0>(Src, Dst, Count, OwnWeight2);
  BlendOver32Lsb_SSE41(Src + 4 * size_t{done}, Dst + 4 * size_t{done}, Count - done);
}

void BlendOverConst32Msb_AVX2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  const TScaledWeight2 weight2{_mm256_set1_epi16(static_cast<short>(Master + 1))};
  const uint32_t done = Over32<3>(Src, Dst, Count, weight2);
  BlendOverConst32Msb_SSE41(Src + 4 * size_t{done}, Dst + 4 * size_t{done}, Count - done, Master);
}
void BlendOverConst32Lsb_AVX2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  const TScaledWeight2 weight2{_mm256_set1_epi16(static_cast<short>(Master + 1))};
  const uint32_t done = Over32<0>(Src, Dst, Count, weight2);
  BlendOverConst32Lsb_SSE41(Src + 4 * size_t{done}, Dst + 4 * size_t{done}, Count - done, Master);
}

void BlendConst32_AVX2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  const __m256i w2 = _mm256_set1_epi16(static_cast<short>(2 * (Alpha + 1)));
  const uint32_t main = Count / 8 * 8;
  for (uint32_t i = 0; i < main; i += 8)
    Store(Dst + 4 * size_t{i}, LerpBytes(Load(Src + 4 * size_t{i}), Load(Dst + 4 * size_t{i}), w2, w2));
  BlendConst32_SSE41(Src + 4 * size_t{main}, Dst + 4 * size_t{main}, Count - main, Alpha);
}

void BlendMask8_AVX2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask) {
  const uint32_t done = Blend8(Src, Dst, Count, [Mask](uint32_t i, __m256i& lo, __m256i& hi) {
    const __m256i m = Load(Mask + i);
    lo = OwnWeight2(Lo16(m));
    hi = OwnWeight2(Hi16(m));
  });
  BlendMask8_SSE41(Src + done, Dst + done, Count - done, Mask + done);
}

void BlendConst8_AVX2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  const __m256i w2 = _mm256_set1_epi16(static_cast<short>(2 * (Alpha + 1)));
  const uint32_t done = Blend8(Src, Dst, Count, [w2](uint32_t, __m256i& lo, __m256i& hi) { lo = hi = w2; });
  BlendConst8_SSE41(Src + done, Dst + done, Count - done, Alpha);
}

void BlendMaskConst8_AVX2(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask, uint32_t Master) {
  const TScaledWeight2 weight2{_mm256_set1_epi16(static_cast<short>(Master + 1))};
  const uint32_t done = Blend8(Src, Dst, Count, [Mask, weight2](uint32_t i, __m256i& lo, __m256i& hi) {
    const __m256i m = Load(Mask + i);
    lo = weight2(Lo16(m));
    hi = weight2(Hi16(m));
  });
  BlendMaskConst8_SSE41(Src + done, Dst + done, Count - done, Mask + done, Master);
}

}  // namespace qel
