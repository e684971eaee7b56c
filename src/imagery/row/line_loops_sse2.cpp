// The SSE2 tier of the line loops. Compiled with -msse2 and called only
// where the processor has it; every helper here has internal linkage so no
// other file can end up calling code built for this tier.
#include <emmintrin.h>

#include <cstring>

#include "imagery/row/line_loops_tiers.h"

namespace qel {

namespace {

inline int32_t ClampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline __m128i Broadcast(const TSplatEntry* splat, int32_t v) {
  const __m128i e = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(splat + v));
  return _mm_unpacklo_epi64(e, e);
}

inline __m128i LoadLow(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

inline __m128i Widen8(const uint8_t* p) { return _mm_unpacklo_epi8(LoadLow(p), _mm_setzero_si128()); }

inline void Widen16(const uint8_t* p, __m128i& lo, __m128i& hi) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  lo = _mm_unpacklo_epi8(b, _mm_setzero_si128());
  hi = _mm_unpackhi_epi8(b, _mm_setzero_si128());
}

#include "imagery/row/line_loops_vertical_simd.h"  // NOLINT: inside the anonymous namespace on purpose

// One pixel of C channels from lane `lane` of d, 32-bit sums (the pixels
// after the last full descriptor).
template <int C>
void PixelWide(const int16_t* src, uint8_t* dst, const TFilterDescriptor& d, int32_t lane, int32_t lo, int32_t hi) {
  const int32_t f = d.interleave;
  const int32_t* pw = d.pos_weight;
  int32_t s[C] = {};
  for (int32_t k = 0; k < d.max_tap; ++k)
    for (int ch = 0; ch < C; ++ch) s[ch] += src[pw[2 * f * k + lane] + ch] * pw[2 * f * k + f + lane];
  for (int ch = 0; ch < C; ++ch) dst[ch] = static_cast<uint8_t>(ClampTo(s[ch] >> 6, lo, hi));
}

void Planar8Horizontal(const int16_t* src, uint8_t* dst, int32_t width, const TFilterDescriptor* cluster, int32_t lo,
                       int32_t hi) {
  constexpr int32_t F = 8;
  const TSplatEntry* splat = SplatCenter();
  const __m128i vlo = Broadcast(splat, lo), vhi = Broadcast(splat, hi);
  int32_t x = 0;
  for (; x + F <= width; x += F) {
    const TFilterDescriptor& d = cluster[x / F];
    const int32_t* pw = d.pos_weight;
    __m128i acc = _mm_setzero_si128();
    for (int32_t k = 0; k < d.max_tap; ++k, pw += 2 * F) {
      __m128i s = _mm_cvtsi32_si128(static_cast<uint16_t>(src[pw[0]]));
      s = _mm_insert_epi16(s, src[pw[1]], 1);
      s = _mm_insert_epi16(s, src[pw[2]], 2);
      s = _mm_insert_epi16(s, src[pw[3]], 3);
      s = _mm_insert_epi16(s, src[pw[4]], 4);
      s = _mm_insert_epi16(s, src[pw[5]], 5);
      s = _mm_insert_epi16(s, src[pw[6]], 6);
      s = _mm_insert_epi16(s, src[pw[7]], 7);
      const __m128i w = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pw + F)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pw + F + 4)));
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(s, w));
    }
    const __m128i r = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(acc, 6), vlo), vhi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(r, r));
  }
  for (; x < width; ++x) PixelWide<1>(src, dst + x, cluster[x / F], x % F, lo, hi);
}

// Packed horizontal pass, two lanes a descriptor: one register holds the C
// channels of both pixels (lanes 0-3 and 4-7), weights broadcast per half.
template <int C>
inline __m128i LoadPixel(const int16_t* p) {
  if constexpr (C == 4) {
    return LoadLow(p);
  } else {
    int32_t two;
    std::memcpy(&two, p, 4);
    return _mm_insert_epi16(_mm_cvtsi32_si128(two), p[2], 2);
  }
}

template <int C>
void PackedHorizontal(const int16_t* src, uint8_t* dst, int32_t width, const TFilterDescriptor* cluster) {
  constexpr int32_t F = 2;
  const TSplatEntry* splat = SplatCenter();
  int32_t x = 0;
  for (; x + F <= width; x += F) {
    const TFilterDescriptor& d = cluster[x / F];
    const int32_t* pw = d.pos_weight;
    __m128i acc = _mm_setzero_si128();
    for (int32_t k = 0; k < d.max_tap; ++k, pw += 2 * F) {
      const __m128i v = _mm_unpacklo_epi64(LoadPixel<C>(src + pw[0]), LoadPixel<C>(src + pw[1]));
      const __m128i w = _mm_unpacklo_epi64(LoadLow(splat + pw[2]), LoadLow(splat + pw[3]));
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(v, w));
    }
    const __m128i r = _mm_srai_epi16(acc, 6);
    const __m128i bytes = _mm_packus_epi16(r, r);
    if constexpr (C == 4) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * x), bytes);
    } else {
      const auto u = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
      const uint64_t six = (u & 0xFFFFFFu) | (((u >> 32) & 0xFFFFFFu) << 24);
      std::memcpy(dst + 3 * x, &six, 6);
    }
  }
  if (x < width) PixelWide<C>(src, dst + C * x, cluster[x / F], 0, 0, 255);
}

void NoScale(const int16_t* src, uint8_t* dst, int32_t n, int32_t lo, int32_t hi) {
  const TSplatEntry* splat = SplatCenter();
  const __m128i vlo = Broadcast(splat, lo), vhi = Broadcast(splat, hi);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
    const __m128i ca = _mm_min_epi16(_mm_max_epi16(a, vlo), vhi);
    const __m128i cb = _mm_min_epi16(_mm_max_epi16(b, vlo), vhi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(ca, cb));
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>(ClampTo(src[i], lo, hi));
}

}  // namespace

void Planar8HLine_SSE2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<false>(Src, Dst, Width, ClusterH);
}
void Packed24HLine_SSE2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<false>(Src, Dst, 3 * Width, ClusterH);
}
void Packed32HLine_SSE2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<false>(Src, Dst, 4 * Width, ClusterH);
}

void Planar8VLine_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                       int32_t ClipL, int32_t ClipH) {
  Planar8Horizontal(Src, Dst, Width, ClusterW, ClipL, ClipH);
}
void Packed24VLine_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t,
                        int32_t) {
  PackedHorizontal<3>(Src, Dst, Width, ClusterW);
}
void Packed32VLine_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t,
                        int32_t) {
  PackedHorizontal<4>(Src, Dst, Width, ClusterW);
}

void Planar8VLineNoScale_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                              int32_t ClipH) {
  NoScale(Src, Dst, Width, ClipL, ClipH);
}
void Packed24VLineNoScale_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                               int32_t ClipH) {
  NoScale(Src, Dst, 3 * Width, ClipL, ClipH);
}
void Packed32VLineNoScale_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                               int32_t ClipH) {
  NoScale(Src, Dst, 4 * Width, ClipL, ClipH);
}

}  // namespace qel
