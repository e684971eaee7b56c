// The SSE2 form of 24- and 32-bit RGB to 4:2:0: eight pixel pairs of each
// line per step, then the plain routine for the last pairs.
//
// A pixel's colour bytes go into 16-bit lanes, doubled: one vector holds
// colour positions 0 and 2 of four pixels ("lo"), another position 1 and a
// zero ("hi"). A row's contribution of a lane is then the fixed-point form
// of TRgbYuvFit: an unsigned high multiply by the lane's K, an average with
// zero (the + 1 >> 1), and for a negative position a saturating subtraction
// of one. The horizontal multiply-adds give the contributions their signs
// while they add them up, a pixel's for luma and a 2x2 block's for chroma
// (the two lines' lanes are added first). Luma has no negative position.
#include <emmintrin.h>

#include <cstdint>

#include "imagery/convert/rgb_to_yuv_lines.h"

namespace qel {

namespace {

// Two 16-bit values in every 32-bit unit.
inline __m128i Pair16(int lo, int hi) {
  return _mm_set1_epi32(
      static_cast<int>(uint32_t{static_cast<uint16_t>(lo)} | uint32_t{static_cast<uint16_t>(hi)} << 16));
}

// A row's constants by lane of the "lo" and "hi" vectors.
struct TRowConsts {
  __m128i KLo, KHi;        // the multipliers
  __m128i NegLo, NegHi;    // 1 in the lanes of negative positions
  __m128i SignLo, SignHi;  // each lane's sign, 0 for the empty lane
};

TRowConsts RowConsts(const TRgbYuvRowFit& r) {
  const auto sign = [&r](int k) { return r.Negative[k] ? -1 : 1; };
  return {Pair16(r.K[0], r.K[2]),   Pair16(r.K[1], 0),        Pair16(r.Negative[0], r.Negative[2]),
          Pair16(r.Negative[1], 0), Pair16(sign(0), sign(2)), Pair16(sign(1), 0)};
}

// Four pixels at p as 32-bit units whose bytes 0, 1, 2 are colour
// positions 0, 1, 2 (byte 3 is whatever follows: its lanes multiply by 0).
template <int kBytes, int kFirst>
inline __m128i Pixels4(const uint8_t* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (kBytes == 3) {
    const __m128i a = _mm_unpacklo_epi32(x, _mm_srli_si128(x, 3));
    const __m128i b = _mm_unpacklo_epi32(_mm_srli_si128(x, 6), _mm_srli_si128(x, 9));
    return _mm_unpacklo_epi64(a, b);
  } else if constexpr (kFirst == 1) {
    return _mm_srli_epi32(x, 8);
  } else {
    return x;
  }
}

// The magnitudes of one row's contributions of a vector's lanes.
template <bool kSigned>
inline __m128i Magnitudes(__m128i lanes, __m128i k, __m128i neg) {
  const __m128i m = _mm_avg_epu16(_mm_mulhi_epu16(lanes, k), _mm_setzero_si128());
  return kSigned ? _mm_subs_epu16(m, neg) : m;
}

template <int kBytes, int kFirst>
void Lines(const TRgbYuv420Lines& l) {
  const uint8_t *const s0 = l.S0, *const s1 = l.S1;
  uint8_t *const y0 = l.Y0, *const y1 = l.Y1, *const uo = l.U, *const vo = l.V;
  const TRowConsts cy = RowConsts(l.Fit.Row[0]), cu = RowConsts(l.Fit.Row[1]), cv = RowConsts(l.Fit.Row[2]);
  const __m128i doubled = _mm_set1_epi16(0x01FE);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i ybase = _mm_set1_epi16(l.Fit.Row[0].Base);
  // (sum + 4 x 128) >> 2 with each pixel's black contribution in the sum,
  // for the lanes U U V V U U V V.
  const int16_t bu = static_cast<int16_t>(512 + 4 * l.Fit.Row[1].Base);
  const int16_t bv = static_cast<int16_t>(512 + 4 * l.Fit.Row[2].Base);
  const __m128i cbias = _mm_setr_epi16(bu, bu, bv, bv, bu, bu, bv, bv);
  // A 24-bit step's last load reads four bytes past its pixels.
  const int32_t last = l.Pairs - 8 - (kBytes == 3 ? 1 : 0);
  int32_t i = 0;
  for (; i <= last; i += 8) {
    __m128i luma[2][4], blocks[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const int64_t at = (2 * int64_t{i} + 4 * j) * kBytes;
      __m128i lo[2], hi[2];
#pragma GCC unroll 2
      for (int line = 0; line < 2; ++line) {
        const __m128i px = Pixels4<kBytes, kFirst>((line ? s1 : s0) + at);
        lo[line] = _mm_and_si128(_mm_slli_epi16(px, 1), doubled);
        hi[line] = _mm_and_si128(_mm_srli_epi16(px, 7), doubled);
        const __m128i ysum =
            _mm_add_epi16(Magnitudes<false>(lo[line], cy.KLo, cy.NegLo), Magnitudes<false>(hi[line], cy.KHi, cy.NegHi));
        luma[line][j] = _mm_madd_epi16(ysum, ones);
      }
      const auto chroma = [&](const TRowConsts& c) {
        const __m128i mlo =
            _mm_add_epi16(Magnitudes<true>(lo[0], c.KLo, c.NegLo), Magnitudes<true>(lo[1], c.KLo, c.NegLo));
        const __m128i mhi =
            _mm_add_epi16(Magnitudes<true>(hi[0], c.KHi, c.NegHi), Magnitudes<true>(hi[1], c.KHi, c.NegHi));
        return _mm_add_epi32(_mm_madd_epi16(mlo, c.SignLo), _mm_madd_epi16(mhi, c.SignHi));  // by column
      };
      // The column sums of U and V side by side, then each pair of columns:
      // U, U, V, V of this vector's two blocks.
      blocks[j] = _mm_madd_epi16(_mm_packs_epi32(chroma(cu), chroma(cv)), ones);
    }
#pragma GCC unroll 2
    for (int line = 0; line < 2; ++line) {
      const __m128i a = _mm_add_epi16(_mm_packs_epi32(luma[line][0], luma[line][1]), ybase);
      const __m128i b = _mm_add_epi16(_mm_packs_epi32(luma[line][2], luma[line][3]), ybase);
      _mm_storeu_si128(reinterpret_cast<__m128i*>((line ? y1 : y0) + 2 * int64_t{i}), _mm_packus_epi16(a, b));
    }
    const __m128i a = _mm_srai_epi16(_mm_add_epi16(_mm_packs_epi32(blocks[0], blocks[1]), cbias), 2);
    const __m128i b = _mm_srai_epi16(_mm_add_epi16(_mm_packs_epi32(blocks[2], blocks[3]), cbias), 2);
    // Bytes U0 U1 V0 V1 U2 U3 V2 V3 ...: the U pairs to the low half, the V
    // pairs to the high half.
    __m128i uv = _mm_packus_epi16(a, b);
    uv = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, 0xD8), 0xD8), 0xD8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(uo + i), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(vo + i), _mm_srli_si128(uv, 8));
  }
  RgbToYuv420Lines_C(l, i);
}

}  // namespace

void RgbToYuv420Lines_SSE2(const TRgbYuv420Lines& l) {
  if (l.Bytes == 3) return Lines<3, 0>(l);
  if (l.First == 1) return Lines<4, 1>(l);
  return Lines<4, 0>(l);
}

}  // namespace qel
