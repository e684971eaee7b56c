// The SSE4.1 tier of the line loops: the vertical passes of Planar8 (which
// rounds) and Packed32 (which truncates) with zero-extending loads. Compiled
// with -msse4.1 and called only where the processor has it; every helper
// here has internal linkage.
#include <smmintrin.h>

#include "imagery/row/line_loops_tiers.h"

namespace qel {

namespace {

inline __m128i Broadcast(const TSplatEntry* splat, int32_t v) {
  const __m128i e = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(splat + v));
  return _mm_unpacklo_epi64(e, e);
}

inline __m128i Widen8(const uint8_t* p) {
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

inline void Widen16(const uint8_t* p, __m128i& lo, __m128i& hi) {
  lo = Widen8(p);
  hi = Widen8(p + 8);
}

#include "imagery/row/line_loops_vertical_simd.h"  // NOLINT: inside the anonymous namespace on purpose

}  // namespace

void Planar8HLine_SSE41(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<true>(Src, Dst, Width, ClusterH);
}
void Packed32HLine_SSE41(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<false>(Src, Dst, 4 * Width, ClusterH);
}

}  // namespace qel
