// The AVX2 form of 24- and 32-bit RGB to 4:2:0: sixteen pixel pairs of each
// line per step, then the plain routine for the last pairs.
//
// Its fixed point is a rounding multiply (TRgbYuvRoundFit): a contribution
// is one vpmulhrsw of the byte (plus a bias where the fit has one) by the
// position's K, and for a negative position one vpminsw with its clamp; the
// offsets are in the rows' constants. One vector holds colour positions 0
// and 2 of eight pixels ("outer"), another position 1 twice ("middle").
// Luma multiplies the outer lanes and the middle vector's even ones. Chroma
// pairs its products by lane so that a vector holds one contribution of U
// and one of V of each pixel: U's of position 0 with V's of position 2, V's
// of position 0 with U's of position 2 (a swap of each pair's words puts
// them in U, V order), and U's and V's of position 1 from the middle
// vector. A pixel's U and V are then the sums of three vectors, each pair
// of words one pixel. For the standards' signs (U positive at blue only, V
// at red only) the first vector is the positive one and needs no clamp.
#include <immintrin.h>

#include <cstdint>

#include "imagery/convert/rgb_to_yuv_lines.h"

namespace qel {

namespace {

inline __m256i Pair16(int lo, int hi) {
  return _mm256_set1_epi32(
      static_cast<int>(uint32_t{static_cast<uint16_t>(lo)} | uint32_t{static_cast<uint16_t>(hi)} << 16));
}

// The constants of the three rows by lane.
struct TConsts {
  __m256i YOuter, YMiddle;        // luma (position 1 in the even lanes)
  __m256i UVStraight, UVCrossed;  // chroma of the outer lanes: U0 V2, V0 U2
  __m256i UVMiddle;               // U1 V1
  __m256i StraightClamp, CrossedClamp, MiddleClamp;
  __m256i MiddleBias;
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
  // Whether the straight pairs need no clamp.
  static bool StraightUnclamped(const TRgbYuvRoundFit& f) {
    return f.Row[1].Clamp[0] == 32767 && f.Row[2].Clamp[2] == 32767;
  }
};

// The byte shuffles that take each pixel's colour bytes into 16-bit lanes:
// positions 0 and 2, and position 1 twice (-1 gives a zero byte). A 24-bit
// vector holds four pixels in each 128-bit lane, three bytes apart.
template <int kBytes, int kFirst>
inline __m256i LaneShuffle(bool middle) {
  alignas(32) int8_t c[32];
  for (int half = 0; half < 2; ++half)
    for (int q = 0; q < 4; ++q) {
      int8_t* at = c + 16 * half + 4 * q;
      const int base = kBytes * q + kFirst;
      at[0] = static_cast<int8_t>(base + (middle ? 1 : 0));
      at[1] = -1;
      at[2] = static_cast<int8_t>(base + (middle ? 1 : 2));
      at[3] = -1;
    }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
}

// Eight pixels at p: four in each 128-bit lane.
template <int kBytes>
inline __m256i Load8(const uint8_t* p) {
  if constexpr (kBytes == 3)
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
  else
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Contributions of a vector's lanes, before the offsets.
inline __m256i Products(__m256i lanes, __m256i k) { return _mm256_mulhrs_epi16(lanes, k); }
inline __m256i Clamped(__m256i lanes, __m256i k, __m256i clamp) {
  return _mm256_min_epi16(_mm256_mulhrs_epi16(lanes, k), clamp);
}

template <int kBytes, int kFirst, bool kBiased, bool kStraightClamped>
void Lines(const TRgbYuv420Lines& l) {
  const uint8_t *const s0 = l.S0, *const s1 = l.S1;
  uint8_t *const y0 = l.Y0, *const y1 = l.Y1, *const uo = l.U, *const vo = l.V;
  const TConsts c(l.Round);
  const __m256i outer_bytes = LaneShuffle<kBytes, kFirst>(false), middle_bytes = LaneShuffle<kBytes, kFirst>(true);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i swap_words = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4,
                                              5, 10, 11, 8, 9, 14, 15, 12, 13);
  const __m256i ybase = _mm256_set1_epi16(l.Round.Row[0].Base);
  // (sum + 4 x 128) >> 2 with each pixel's constant in the sum, for words
  // U, V, U, V, ...
  const __m256i cbias = Pair16(512 + 4 * l.Round.Row[1].Base, 512 + 4 * l.Round.Row[2].Base);
  // Luma bytes come out of the packs in 32-bit units 0, 4, 1, 5, ...
  const __m256i luma_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // The chroma bytes U V of blocks 0 4 1 5 8 12 9 13 in the low lane, 2 6 3
  // 7 10 14 11 15 in the high one: first each lane's U and V apart, in
  // order of their pairs of blocks.
  const __m256i chroma_bytes = _mm256_setr_epi8(0, 4, 2, 6, 8, 12, 10, 14, 1, 5, 3, 7, 9, 13, 11, 15, 0, 4, 2, 6, 8, 12,
                                                10, 14, 1, 5, 3, 7, 9, 13, 11, 15);
  // A 24-bit step's last load reads four bytes past its pixels.
  const int32_t last = l.Pairs - 16 - (kBytes == 3 ? 1 : 0);
  int32_t i = 0;
  for (; i <= last; i += 16) {
    __m256i luma[2][4], blocks[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const int64_t at = (2 * int64_t{i} + 8 * j) * kBytes;
      // Both lines' chroma contributions by vector.
      __m256i straight = _mm256_setzero_si256(), crossed = straight, middle2 = straight;
#pragma GCC unroll 2
      for (int line = 0; line < 2; ++line) {
        const __m256i px = Load8<kBytes>((line ? s1 : s0) + at);
        const __m256i outer = _mm256_shuffle_epi8(px, outer_bytes);
        __m256i middle = _mm256_shuffle_epi8(px, middle_bytes);
        if constexpr (kBiased) middle = _mm256_add_epi16(middle, c.MiddleBias);
        luma[line][j] =
            _mm256_madd_epi16(_mm256_add_epi16(Products(outer, c.YOuter), Products(middle, c.YMiddle)), ones);
        straight = _mm256_add_epi16(
            straight, kStraightClamped ? Clamped(outer, c.UVStraight, c.StraightClamp) : Products(outer, c.UVStraight));
        crossed = _mm256_add_epi16(crossed, Clamped(outer, c.UVCrossed, c.CrossedClamp));
        middle2 = _mm256_add_epi16(middle2, Clamped(middle, c.UVMiddle, c.MiddleClamp));
      }
      // U, V of each column, then of each pair of columns in the low words
      // of each 64-bit unit.
      const __m256i columns =
          _mm256_add_epi16(_mm256_add_epi16(straight, middle2), _mm256_shuffle_epi8(crossed, swap_words));
      blocks[j] = _mm256_add_epi16(columns, _mm256_srli_epi64(columns, 32));
    }
#pragma GCC unroll 2
    for (int line = 0; line < 2; ++line) {
      const __m256i a = _mm256_add_epi16(_mm256_packs_epi32(luma[line][0], luma[line][1]), ybase);
      const __m256i b = _mm256_add_epi16(_mm256_packs_epi32(luma[line][2], luma[line][3]), ybase);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>((line ? y1 : y0) + 2 * int64_t{i}),
                          _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), luma_order));
    }
    // Two vectors' blocks in one (each 64-bit unit: a block of the first,
    // one of the second), then the mean and 128, the bytes, and U and V
    // apart: U V pairs of blocks 0 4 1 5 | 2 6 3 7 from the first two
    // vectors, 8 12 9 13 | 10 14 11 15 from the others.
    const auto merge = [&](__m256i p, __m256i q) {
      const __m256i w = _mm256_blend_epi32(p, _mm256_slli_epi64(q, 32), 0xAA);
      return _mm256_srai_epi16(_mm256_add_epi16(w, cbias), 2);
    };
    const __m256i bytes = _mm256_shuffle_epi8(
        _mm256_packus_epi16(merge(blocks[0], blocks[1]), merge(blocks[2], blocks[3])), chroma_bytes);
    // Low lane: U of blocks 0 1 4 5 8 9 12 13, then V of them; high lane:
    // blocks 2 3 6 7 10 11 14 15. Interleaving the lanes' words gives each
    // row in order.
    const __m256i other = _mm256_permute4x64_epi64(bytes, 0x4E);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uo + i), _mm256_castsi256_si128(_mm256_unpacklo_epi16(bytes, other)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vo + i), _mm256_castsi256_si128(_mm256_unpackhi_epi16(bytes, other)));
  }
  RgbToYuv420Lines_C(l, i);
}

template <int kBytes, int kFirst>
void Run(const TRgbYuv420Lines& l) {
  const bool biased = l.Round.MiddleBias[0] != 0 || l.Round.MiddleBias[1] != 0;
  const bool straight_clamped = !TConsts::StraightUnclamped(l.Round);
  if (straight_clamped) return biased ? Lines<kBytes, kFirst, true, true>(l) : Lines<kBytes, kFirst, false, true>(l);
  return biased ? Lines<kBytes, kFirst, true, false>(l) : Lines<kBytes, kFirst, false, false>(l);
}

}  // namespace

void RgbToYuv420Lines_AVX2(const TRgbYuv420Lines& l) {
  if (l.Bytes == 3) return Run<3, 0>(l);
  if (l.First == 1) return Run<4, 1>(l);
  return Run<4, 0>(l);
}

}  // namespace qel
