// The AVX-512 (F and BW) form of 24- and 32-bit RGB to 4:2:0: thirty-two
// pixel pairs of each line per step, then the plain routine for the last
// pairs.
//
// The AVX2 form's arithmetic and lane layout (TRgbYuvRoundFit, see
// rgb_to_yuv_avx2.cpp) on 512-bit vectors: sixteen pixels a vector, four in
// each 128-bit lane. Only the orders in which the packs leave the results
// differ; one permute of 32-bit units puts the luma bytes in order, one
// permute of words the chroma ones.
#include <immintrin.h>

#include <cstdint>

#include "imagery/convert/rgb_to_yuv_lines.h"

namespace qel {

namespace {

inline __m512i Pair16(int lo, int hi) {
  return _mm512_set1_epi32(
      static_cast<int>(uint32_t{static_cast<uint16_t>(lo)} | uint32_t{static_cast<uint16_t>(hi)} << 16));
}

// The constants of the three rows by lane (the AVX2 form's TConsts).
struct TConsts {
  __m512i YOuter, YMiddle;
  __m512i UVStraight, UVCrossed, UVMiddle;
  __m512i StraightClamp, CrossedClamp, MiddleClamp;
  __m512i MiddleBias;
  explicit TConsts(const TRgbYuvRoundFit& f) {
    const TRgbYuvRoundRow &y = f.Row[0], &u = f.Row[1], &v = f.Row[2];
    YOuter = Pair16(y.K[0], y.K[2]);
    YMiddle = Pair16(y.K[1], 0);
    UVStraight = Pair16(u.K[0], v.K[2]);
    UVCrossed = Pair16(v.K[0], u.K[2]);
    UVMiddle = Pair16(u.K[1], v.K[1]);
    StraightClamp = Pair16(u.Clamp[0], v.Clamp[2]);
    CrossedClamp = Pair16(v.Clamp[0], u.Clamp[2]);
    MiddleClamp = Pair16(u.Clamp[1], v.Clamp[1]);
    MiddleBias = Pair16(f.MiddleBias[0], f.MiddleBias[1]);
  }
};

// The same bytes in every 128-bit lane of a vector. (The zero-masked forms
// of the intrinsics here and below say what the unmasked ones leave
// undefined, of which GCC 12 warns.)
inline __m512i EachLane(const int8_t (&c)[16]) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}

// The byte shuffle that takes each pixel's colour positions 0 and 2, or
// position 1 twice, into 16-bit lanes (-1 gives a zero byte).
template <int kBytes, int kFirst>
inline __m512i LaneShuffle(bool middle) {
  int8_t c[16];
  for (int q = 0; q < 4; ++q) {
    const int base = kBytes * q + kFirst;
    c[4 * q] = static_cast<int8_t>(base + (middle ? 1 : 0));
    c[4 * q + 1] = -1;
    c[4 * q + 2] = static_cast<int8_t>(base + (middle ? 1 : 2));
    c[4 * q + 3] = -1;
  }
  return EachLane(c);
}

// Sixteen pixels at p: four in each 128-bit lane.
template <int kBytes>
inline __m512i Load16(const uint8_t* p) {
  if constexpr (kBytes == 3) {
    const auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12 * k)); };
    const __m512i lo = _mm512_inserti32x4(_mm512_castsi128_si512(at(0)), at(1), 1);
    return _mm512_inserti32x4(_mm512_inserti32x4(lo, at(2), 2), at(3), 3);
  } else {
    return _mm512_loadu_si512(p);
  }
}

inline __m512i Products(__m512i lanes, __m512i k) { return _mm512_mulhrs_epi16(lanes, k); }
inline __m512i Clamped(__m512i lanes, __m512i k, __m512i clamp) {
  return _mm512_min_epi16(_mm512_mulhrs_epi16(lanes, k), clamp);
}

template <int kBytes, int kFirst, bool kBiased, bool kStraightClamped>
void Lines(const TRgbYuv420Lines& l) {
  const uint8_t *const s0 = l.S0, *const s1 = l.S1;
  uint8_t *const y0 = l.Y0, *const y1 = l.Y1, *const uo = l.U, *const vo = l.V;
  const TConsts c(l.Round);
  const __m512i outer_bytes = LaneShuffle<kBytes, kFirst>(false), middle_bytes = LaneShuffle<kBytes, kFirst>(true);
  const __m512i ones = _mm512_set1_epi16(1);
  static constexpr int8_t kSwapWords[16] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
  const __m512i swap_words = EachLane(kSwapWords);
  const __m512i ybase = _mm512_set1_epi16(l.Round.Row[0].Base);
  const __m512i cbias = Pair16(512 + 4 * l.Round.Row[1].Base, 512 + 4 * l.Round.Row[2].Base);
  // Luma: the packs leave pixels 16m + 4L .. +3 in 32-bit unit 4L + m.
  const __m512i luma_order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  // Chroma: within each lane first U, then V bytes of the blocks 2L, 2L + 1,
  // 8 + 2L, 9 + 2L, 16 + 2L, ... (as in the AVX2 form); then word w of lane
  // L (a pair of blocks) holds blocks 8w + 2L, +1 of U (w < 4) or V.
  static constexpr int8_t kChromaBytes[16] = {0, 4, 2, 6, 8, 12, 10, 14, 1, 5, 3, 7, 9, 13, 11, 15};
  const __m512i chroma_bytes = EachLane(kChromaBytes);
  alignas(64) int16_t order[32];
  for (int q = 0; q < 16; ++q) {
    order[q] = static_cast<int16_t>(8 * (q % 4) + q / 4);
    order[16 + q] = static_cast<int16_t>(8 * (q % 4) + 4 + q / 4);
  }
  const __m512i chroma_order = _mm512_load_si512(order);
  // A 24-bit step's last load reads four bytes past its pixels.
  const int32_t last = l.Pairs - 32 - (kBytes == 3 ? 1 : 0);
  int32_t i = 0;
  for (; i <= last; i += 32) {
    __m512i luma[2][4], blocks[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const int64_t at = (2 * int64_t{i} + 16 * j) * kBytes;
      __m512i straight = _mm512_setzero_si512(), crossed = straight, middle2 = straight;
#pragma GCC unroll 2
      for (int line = 0; line < 2; ++line) {
        const __m512i px = Load16<kBytes>((line ? s1 : s0) + at);
        const __m512i outer = _mm512_shuffle_epi8(px, outer_bytes);
        __m512i middle = _mm512_shuffle_epi8(px, middle_bytes);
        if constexpr (kBiased) middle = _mm512_add_epi16(middle, c.MiddleBias);
        luma[line][j] =
            _mm512_madd_epi16(_mm512_add_epi16(Products(outer, c.YOuter), Products(middle, c.YMiddle)), ones);
        straight = _mm512_add_epi16(
            straight, kStraightClamped ? Clamped(outer, c.UVStraight, c.StraightClamp) : Products(outer, c.UVStraight));
        crossed = _mm512_add_epi16(crossed, Clamped(outer, c.UVCrossed, c.CrossedClamp));
        middle2 = _mm512_add_epi16(middle2, Clamped(middle, c.UVMiddle, c.MiddleClamp));
      }
      const __m512i columns =
          _mm512_add_epi16(_mm512_add_epi16(straight, middle2), _mm512_shuffle_epi8(crossed, swap_words));
      blocks[j] = _mm512_add_epi16(columns, _mm512_maskz_srli_epi64(0xFF, columns, 32));
    }
#pragma GCC unroll 2
    for (int line = 0; line < 2; ++line) {
      const __m512i a = _mm512_add_epi16(_mm512_packs_epi32(luma[line][0], luma[line][1]), ybase);
      const __m512i b = _mm512_add_epi16(_mm512_packs_epi32(luma[line][2], luma[line][3]), ybase);
      _mm512_storeu_si512((line ? y1 : y0) + 2 * int64_t{i},
                          _mm512_maskz_permutexvar_epi32(0xFFFF, luma_order, _mm512_packus_epi16(a, b)));
    }
    const auto merge = [&](__m512i p, __m512i q) {
      const __m512i w = _mm512_mask_blend_epi32(0xAAAA, p, _mm512_maskz_slli_epi64(0xFF, q, 32));
      return _mm512_srai_epi16(_mm512_add_epi16(w, cbias), 2);
    };
    const __m512i bytes = _mm512_shuffle_epi8(
        _mm512_packus_epi16(merge(blocks[0], blocks[1]), merge(blocks[2], blocks[3])), chroma_bytes);
    const __m512i rows = _mm512_maskz_permutexvar_epi16(0xFFFFFFFF, chroma_order, bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uo + i), _mm512_maskz_extracti64x4_epi64(0xF, rows, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(vo + i), _mm512_maskz_extracti64x4_epi64(0xF, rows, 1));
  }
  RgbToYuv420Lines_C(l, i);
}

template <int kBytes, int kFirst>
void Run(const TRgbYuv420Lines& l) {
  const bool biased = l.Round.MiddleBias[0] != 0 || l.Round.MiddleBias[1] != 0;
  const bool straight_clamped = l.Round.Row[1].Clamp[0] != 32767 || l.Round.Row[2].Clamp[2] != 32767;
  if (straight_clamped) return biased ? Lines<kBytes, kFirst, true, true>(l) : Lines<kBytes, kFirst, false, true>(l);
  return biased ? Lines<kBytes, kFirst, true, false>(l) : Lines<kBytes, kFirst, false, false>(l);
}

}  // namespace

void RgbToYuv420Lines_AVX512BW(const TRgbYuv420Lines& l) {
  if (l.Bytes == 3) return Run<3, 0>(l);
  if (l.First == 1) return Run<4, 1>(l);
  return Run<4, 0>(l);
}

}  // namespace qel
