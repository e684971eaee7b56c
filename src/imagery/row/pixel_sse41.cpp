// The SSE4.1 subsampler and deinterlace filter. Compiled with -msse4.1.
#include <smmintrin.h>

#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Sums of neighbouring byte pairs of 16 bytes, as eight words.
inline __m128i PairSums(__m128i v) { return _mm_maddubs_epi16(v, _mm_set1_epi8(1)); }

// Sixteen outputs of the 4 x kRows box: the rows' pair sums in words (at
// most 8 * 255), pairs of pairs by word multiply-add into 32-bit sums, and the
// unsigned 32-to-16 pack. Returns the outputs done.
template <int kRows, int kShift>
int32_t QuadBoxes(const uint8_t* Src, uint8_t* Dst, int32_t width, ptrdiff_t stride) {
  const __m128i ones = _mm_set1_epi16(1);
  const int32_t main = width / 16 * 16;
  for (int32_t i = 0; i < main; i += 16) {
    const uint8_t* p = Src + 4 * ptrdiff_t{i};
    __m128i q0 = PairSums(Load(p)), q1 = PairSums(Load(p + 16)), q2 = PairSums(Load(p + 32)),
            q3 = PairSums(Load(p + 48));
    for (int r = 1; r < kRows; ++r) {
      const uint8_t* row = p + r * stride;
      q0 = _mm_add_epi16(q0, PairSums(Load(row)));
      q1 = _mm_add_epi16(q1, PairSums(Load(row + 16)));
      q2 = _mm_add_epi16(q2, PairSums(Load(row + 32)));
      q3 = _mm_add_epi16(q3, PairSums(Load(row + 48)));
    }
    const __m128i lo = _mm_packus_epi32(_mm_madd_epi16(q0, ones), _mm_madd_epi16(q1, ones));
    const __m128i hi = _mm_packus_epi32(_mm_madd_epi16(q2, ones), _mm_madd_epi16(q3, ones));
    Store(Dst + i, _mm_packus_epi16(_mm_srli_epi16(lo, kShift), _mm_srli_epi16(hi, kShift)));
  }
  return main;
}

}  // namespace

void SubSample_SSE41(const uint8_t* Src, uint8_t* Dst, int32_t width, int32_t SrcStride, int32_t XShift,
                     int32_t YShift) {
  // The 4-wide boxes sixteen outputs a step (QuadBoxes); the 1- and 2-wide
  // boxes have nothing to gain from SSE4.1 over the SSSE3 code.
  const int kind = ((XShift & 3) << 2) | (YShift & 3);
  if (kind != 0x8 && kind != 0xA) return SubSample_SSSE3(Src, Dst, width, SrcStride, XShift, YShift);
  if (width <= 0) return;
  const int32_t done =
      kind == 0xA ? QuadBoxes<4, 4>(Src, Dst, width, SrcStride) : QuadBoxes<1, 2>(Src, Dst, width, SrcStride);
  SubSample_C(Src + 4 * ptrdiff_t{done}, Dst + done, width - done, SrcStride, XShift, YShift);
}

void DeinterlaceLine_SSE41(const uint8_t* Row0, const uint8_t* Row1, const uint8_t* Row2, const uint8_t* Row3,
                           const uint8_t* Row4, uint8_t* Dst, uint32_t Count, int32_t Low, int32_t High) {
  // The SSE2 arithmetic on zero-extended loads, 32 outputs a step where the
  // row allows; the last Count mod 16 go to the MMX tier as the SSE2 ones do.
  const __m128i four = _mm_set1_epi16(4);
  const auto eight = [&](const uint32_t i) {
    const auto at = [i](const uint8_t* r) {
      return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + i)));
    };
    __m128i t = _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(at(Row1), at(Row3)), 2), _mm_slli_epi16(at(Row2), 1));
    t = _mm_subs_epu16(_mm_subs_epu16(t, at(Row0)), at(Row4));
    return _mm_srli_epi16(_mm_add_epi16(t, four), 3);
  };
  const uint32_t main = Count / 16 * 16;
  uint32_t i = 0;
  for (; i + 32 <= main; i += 32) {
    Store(Dst + i, _mm_packus_epi16(eight(i), eight(i + 8)));
    Store(Dst + i + 16, _mm_packus_epi16(eight(i + 16), eight(i + 24)));
  }
  if (i < main) Store(Dst + i, _mm_packus_epi16(eight(i), eight(i + 8)));
  DeinterlaceLine_MMX(Row0 + main, Row1 + main, Row2 + main, Row3 + main, Row4 + main, Dst + main, Count - main, Low,
                      High);
}

}  // namespace qel
