// The AVX2 tier of the line loops: the Planar8 vertical pass 32 columns at a
// time (rounding, as the SSE4.1 pass it stands in for) and the Planar8
// horizontal pass over tap runs two pixels to a register. Compiled with
// -mavx2 and called only where the processor and the system have it; every
// helper here has internal linkage.
#include <immintrin.h>

#include "imagery/row/line_loops_tiers.h"

namespace qel {

namespace {

inline int32_t ClampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// ---- vertical pass ---------------------------------------------------------------

// Columns [i, i + 32) of the rows' weighted sum in 16-bit lanes (products
// keep their low 16 bits, as the 8-bit samples' sums need no more), plus 32,
// shifted right by 6. Taps > 0 is a fixed count the compiler unrolls.
template <int Taps>
inline void Vertical32(const uint8_t* const* rows, const __m256i* w, int32_t taps, int32_t i, int16_t* dst) {
  const int32_t n = Taps > 0 ? Taps : taps;
  __m256i lo = _mm256_set1_epi16(32), hi = lo;
  for (int32_t k = 0; k < n; ++k) {
    lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(Load128(rows[k] + i)), w[k]));
    hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(Load128(rows[k] + i + 16)), w[k]));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_srai_epi16(lo, 6));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 16), _mm256_srai_epi16(hi, 6));
}

// The columns after the last 32: 16, then 8 in 16-bit lanes, then one at a
// time with 32-bit sums.
void VerticalRest(const uint8_t* const* rows, const __m256i* w, const int32_t* pw, int32_t taps, int32_t i,
                  int16_t* dst, int32_t n) {
  if (i + 16 <= n) {
    __m256i acc = _mm256_set1_epi16(32);
    for (int32_t k = 0; k < taps; ++k)
      acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(Load128(rows[k] + i)), w[k]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_srai_epi16(acc, 6));
    i += 16;
  }
  if (i + 8 <= n) {
    __m128i acc = _mm_set1_epi16(32);
    for (int32_t k = 0; k < taps; ++k) {
      const __m128i b = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + i)));
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(b, _mm256_castsi256_si128(w[k])));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_srai_epi16(acc, 6));
    i += 8;
  }
  for (; i < n; ++i) {
    int32_t s = 32;
    for (int32_t k = 0; k < taps; ++k) s += rows[k][i] * pw[2 * k + 1];
    dst[i] = static_cast<int16_t>(s >> 6);
  }
}

template <int Taps>
void VerticalBody(const uint8_t* const* rows, const __m256i* w, const int32_t* pw, int32_t taps, int16_t* dst,
                  int32_t n) {
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) Vertical32<Taps>(rows, w, taps, i, dst);
  VerticalRest(rows, w, pw, taps, i, dst, n);
}

void Planar8Vertical(const uint8_t* src, int16_t* dst, int32_t n, const TFilterDescriptor* c) {
  const int32_t taps = c->max_tap;
  const int32_t* pw = c->pos_weight;
  if (taps <= 0) return;
  if (taps == 1) {
    const uint8_t* row = src + pw[0];
    int32_t i = 0;
    for (; i + 16 <= n; i += 16)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_cvtepu8_epi16(Load128(row + i)));
    for (; i < n; ++i) dst[i] = row[i];
    return;
  }
  // The rows and broadcast weights of up to 32 taps are gathered once per
  // line; longer filters (strong reductions) go through them in chunks of
  // 32 taps, summed in 16-bit lanes as one chain would.
  constexpr int32_t kChunk = 32;
  if (taps <= kChunk) {
    const uint8_t* rows[kChunk];
    __m256i w[kChunk];
    for (int32_t k = 0; k < taps; ++k) {
      rows[k] = src + pw[2 * k];
      w[k] = _mm256_set1_epi16(static_cast<int16_t>(pw[2 * k + 1]));
    }
    switch (taps) {
      case 2:
        return VerticalBody<2>(rows, w, pw, taps, dst, n);
      case 3:
        return VerticalBody<3>(rows, w, pw, taps, dst, n);
      case 4:
        return VerticalBody<4>(rows, w, pw, taps, dst, n);
      case 5:
        return VerticalBody<5>(rows, w, pw, taps, dst, n);
      case 6:
        return VerticalBody<6>(rows, w, pw, taps, dst, n);
      case 7:
        return VerticalBody<7>(rows, w, pw, taps, dst, n);
      case 8:
        return VerticalBody<8>(rows, w, pw, taps, dst, n);
      default:
        return VerticalBody<0>(rows, w, pw, taps, dst, n);
    }
  }
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i acc = _mm256_set1_epi16(32);
    for (int32_t k = 0; k < taps; ++k) {
      const __m256i b = _mm256_cvtepu8_epi16(Load128(src + pw[2 * k] + i));
      acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(b, _mm256_set1_epi16(static_cast<int16_t>(pw[2 * k + 1]))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_srai_epi16(acc, 6));
  }
  for (; i < n; ++i) {
    int32_t s = 32;
    for (int32_t k = 0; k < taps; ++k) s += src[pw[2 * k] + i] * pw[2 * k + 1];
    dst[i] = static_cast<int16_t>(s >> 6);
  }
}

// ---- horizontal pass over tap runs ---------------------------------------------

// The four partial sums of pixel x over any multiple of 8 taps, in 32 bits.
inline __m128i RunSums(const int16_t* src, const TTapRuns& r, int32_t x) {
  const int32_t n = r.Taps;
  const int16_t* s = src + r.Start[x];
  const int16_t* w = r.Weight + int64_t{x} * n;
  __m256i acc = _mm256_setzero_si256();
  int32_t t = 0;
  for (; t + 16 <= n; t += 16) acc = _mm256_add_epi32(acc, _mm256_madd_epi16(Load256(s + t), Load256(w + t)));
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  if (t < n) sum = _mm_add_epi32(sum, _mm_madd_epi16(Load128(s + t), Load128(w + t)));
  return sum;
}

// The totals of four pixels' partial sums, in pixel order.
inline __m128i Totals4(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_hadd_epi32(_mm_hadd_epi32(a, b), _mm_hadd_epi32(c, d));
}

inline int32_t Total(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// Eight totals (pixels x ... x + 7) shifted, narrowed with saturation (a
// total beyond 16 bits clamps to the same bound as in 32), clamped, packed.
inline void Put8(uint8_t* dst, __m128i a, __m128i b, __m128i vlo, __m128i vhi) {
  __m128i v = _mm_packs_epi32(_mm_srai_epi32(a, 6), _mm_srai_epi32(b, 6));
  v = _mm_min_epi16(_mm_max_epi16(v, vlo), vhi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
}

// 8 taps: pixels x and x + 1 share a register (their weights lie next to each
// other); three horizontal adds leave the sums of pixels x ... x + 7 as the
// even pixels in the low half and the odd ones in the high half.
inline __m256i Runs8Pair(const int16_t* src, const int32_t* start, const int16_t* weight) {
  const __m256i s =
      _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(src + start[0])), Load128(src + start[1]), 1);
  return _mm256_madd_epi16(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(weight)));
}

inline __m256i Runs8Sums8(const int16_t* src, const int32_t* start, const int16_t* weight) {
  const __m256i v0 = Runs8Pair(src, start, weight), v1 = Runs8Pair(src, start + 2, weight + 16);
  const __m256i v2 = Runs8Pair(src, start + 4, weight + 32), v3 = Runs8Pair(src, start + 6, weight + 48);
  return _mm256_srai_epi32(_mm256_hadd_epi32(_mm256_hadd_epi32(v0, v1), _mm256_hadd_epi32(v2, v3)), 6);
}

// Sixteen pixels a step: two groups of eight narrowed together, then the
// even and odd pixels of each group put back in order.
void Runs8Horizontal(const int16_t* src, uint8_t* dst, int32_t width, const int32_t* start, const int16_t* weight,
                     int32_t lo, int32_t hi, int32_t& done) {
  const __m256i vlo = _mm256_set1_epi16(static_cast<int16_t>(lo)), vhi = _mm256_set1_epi16(static_cast<int16_t>(hi));
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i a = Runs8Sums8(src, start + x, weight + int64_t{x} * 8);
    const __m256i b = Runs8Sums8(src, start + x + 8, weight + int64_t{x} * 8 + 64);
    // Low half: the even pixels of a, then of b; high half: the odd ones.
    const __m256i p = _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(a, b), vlo), vhi);
    const __m256i bytes = _mm256_packus_epi16(p, p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                     _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
  }
  done = x;
}

// 16 taps: one pixel a register; the halves add up after the horizontal adds.
inline __m256i Runs16One(const int16_t* src, const int32_t* start, const int16_t* weight) {
  return _mm256_madd_epi16(Load256(src + start[0]), _mm256_load_si256(reinterpret_cast<const __m256i*>(weight)));
}

inline __m128i Runs16Totals4(const int16_t* src, const TTapRuns& r, int32_t x) {
  const int32_t* start = r.Start + x;
  const int16_t* weight = r.Weight + int64_t{x} * 16;
  const __m256i v0 = Runs16One(src, start, weight), v1 = Runs16One(src, start + 1, weight + 16);
  const __m256i v2 = Runs16One(src, start + 2, weight + 32), v3 = Runs16One(src, start + 3, weight + 48);
  const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(v0, v1), _mm256_hadd_epi32(v2, v3));
  return _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

void RunsHorizontal(const int16_t* src, uint8_t* dst, int32_t width, const TTapRuns& r, int32_t lo, int32_t hi) {
  const __m128i vlo = _mm_set1_epi16(static_cast<int16_t>(lo)), vhi = _mm_set1_epi16(static_cast<int16_t>(hi));
  int32_t x = 0;
  if (r.Taps == 8) {
    Runs8Horizontal(src, dst, width, r.Start, r.Weight, lo, hi, x);
  } else if (r.Taps == 16) {
    for (; x + 8 <= width; x += 8) Put8(dst + x, Runs16Totals4(src, r, x), Runs16Totals4(src, r, x + 4), vlo, vhi);
  } else {
    for (; x + 8 <= width; x += 8)
      Put8(dst + x, Totals4(RunSums(src, r, x), RunSums(src, r, x + 1), RunSums(src, r, x + 2), RunSums(src, r, x + 3)),
           Totals4(RunSums(src, r, x + 4), RunSums(src, r, x + 5), RunSums(src, r, x + 6), RunSums(src, r, x + 7)), vlo,
           vhi);
  }
  for (; x < width; ++x) dst[x] = static_cast<uint8_t>(ClampTo(Total(RunSums(src, r, x)) >> 6, lo, hi));
}

}  // namespace

void Planar8HLine_AVX2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  Planar8Vertical(Src, Dst, Width, ClusterH);
}

void Planar8VLineRuns_AVX2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TTapRuns& Runs, int32_t ClipL,
                           int32_t ClipH) {
  RunsHorizontal(Src, Dst, Width, Runs, ClipL, ClipH);
}

}  // namespace qel
