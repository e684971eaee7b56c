// The SSSE3 subsampler and pair split: byte shuffles, and horizontal sums by
// multiply-add of byte pairs and horizontal word adds. Compiled with -mssse3.
#include <tmmintrin.h>

#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store64(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Sums of neighbouring byte pairs of 16 bytes, as eight words.
inline __m128i PairSums(__m128i v) { return _mm_maddubs_epi16(v, _mm_set1_epi8(1)); }

}  // namespace

void SubSample_SSSE3(const uint8_t* Src, uint8_t* Dst, int32_t width, int32_t SrcStride, int32_t XShift,
                     int32_t YShift) {
  if (width <= 0) return;
  const ptrdiff_t s = SrcStride;
  const int kind = ((XShift & 3) << 2) | (YShift & 3);
  // Sixteen outputs a step, eight for the 4-wide boxes; the rest by the plain code.
  const int32_t step = (XShift & 3) == 2 ? 8 : 16;
  const int32_t main = width / step * step;
  switch (kind) {
    case 0x0:
      for (int32_t i = 0; i < main; i += 16) Store(Dst + i, Load(Src + i));
      break;
    case 0x1:
      // The truncating average: the rounding-up byte average less the odd bit.
      for (int32_t i = 0; i < main; i += 16) {
        const __m128i a = Load(Src + i), b = Load(Src + i + s);
        Store(Dst + i, _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1))));
      }
      break;
    case 0x4:
      for (int32_t i = 0; i < main; i += 16) {
        const uint8_t* p = Src + 2 * ptrdiff_t{i};
        Store(Dst + i,
              _mm_packus_epi16(_mm_srli_epi16(PairSums(Load(p)), 1), _mm_srli_epi16(PairSums(Load(p + 16)), 1)));
      }
      break;
    case 0x5:
      for (int32_t i = 0; i < main; i += 16) {
        const uint8_t* p = Src + 2 * ptrdiff_t{i};
        const __m128i lo = _mm_add_epi16(PairSums(Load(p)), PairSums(Load(p + s)));
        const __m128i hi = _mm_add_epi16(PairSums(Load(p + 16)), PairSums(Load(p + 16 + s)));
        Store(Dst + i, _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)));
      }
      break;
    case 0x8:
      for (int32_t i = 0; i < main; i += 8) {
        const uint8_t* p = Src + 4 * ptrdiff_t{i};
        const __m128i sums = _mm_hadd_epi16(PairSums(Load(p)), PairSums(Load(p + 16)));
        Store64(Dst + i, _mm_packus_epi16(_mm_srli_epi16(sums, 2), sums));
      }
      break;
    case 0xA:
      for (int32_t i = 0; i < main; i += 8) {
        const uint8_t* p = Src + 4 * ptrdiff_t{i};
        __m128i lo = PairSums(Load(p)), hi = PairSums(Load(p + 16));
        for (int r = 1; r < 4; ++r) {
          lo = _mm_add_epi16(lo, PairSums(Load(p + r * s)));
          hi = _mm_add_epi16(hi, PairSums(Load(p + r * s + 16)));
        }
        const __m128i sums = _mm_hadd_epi16(lo, hi);
        Store64(Dst + i, _mm_packus_epi16(_mm_srli_epi16(sums, 4), sums));
      }
      break;
    default:
      return;
  }
  SubSample_C(Src + (ptrdiff_t{main} << (XShift & 3)), Dst + main, width - main, SrcStride, XShift, YShift);
}

void SplitUV_SSSE3(const uint8_t* Src, uint8_t* DstU, uint8_t* DstV, uint32_t Count) {
  // The even bytes of sixteen, then the odd ones.
  const __m128i gather = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const uint32_t main = Count / 16 * 16;
  for (uint32_t i = 0; i < main; i += 16) {
    const __m128i a = _mm_shuffle_epi8(Load(Src + 2 * size_t{i}), gather);
    const __m128i b = _mm_shuffle_epi8(Load(Src + 2 * size_t{i} + 16), gather);
    Store(DstU + i, _mm_unpacklo_epi64(a, b));
    Store(DstV + i, _mm_unpackhi_epi64(a, b));
  }
  SplitUV_C(Src + 2 * size_t{main}, DstU + main, DstV + main, Count - main);
}

}  // namespace qel
