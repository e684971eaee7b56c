// The SSE2 tier of the line loops. Compiled with -msse2 and called only
// where the processor has it; every helper here has internal linkage so no
// other file can end up calling code built for this tier.
#include <emmintrin.h>

#include <cstring>

#include "imagery/row/line_loops_tiers.h"

namespace qel {

namespace {

// Unlike std::clamp, whose instantiation has external linkage, this can't be merged by the linker
// with a copy used by code built for another tier.
inline int32_t ClampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The table entry is addressed by the value itself, so v must lie within the table around its
// centre. Its 8 bytes serve as four 16-bit lanes and are doubled to fill all eight.
inline __m128i Broadcast(const TSplatEntry* splat, int32_t v) {
  const __m128i e = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(splat + v));
  return _mm_unpacklo_epi64(e, e);
}

// Needs no alignment, reads exactly 8 bytes and leaves the upper half of the register zero.
inline __m128i LoadLow(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

inline __m128i Widen8(const uint8_t* p) { return _mm_unpacklo_epi8(LoadLow(p), _mm_setzero_si128()); }

// Interleaving with zero makes unsigned 16-bit lanes: bytes 0-7 go to lo and 8-15 to hi, in order.
// All 16 bytes at p must be readable.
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
  // A tap takes 2 * f entries: f positions, then f weights. With f = 8, lane 2 of tap 1 has its
  // position at pw[18] and its weight at pw[26].
  const int32_t f = d.interleave;
  const int32_t* pw = d.pos_weight;
  int32_t s[C] = {};
  for (int32_t k = 0; k < d.max_tap; ++k)
    for (int ch = 0; ch < C; ++ch) s[ch] += src[pw[2 * f * k + lane] + ch] * pw[2 * f * k + f + lane];
  // The shift truncates, as in the vector loops, so leftover pixels round the same way as full
  // groups.
  for (int ch = 0; ch < C; ++ch) dst[ch] = static_cast<uint8_t>(ClampTo(s[ch] >> 6, lo, hi));
}

// Makes eight pixels a step from one descriptor of eight lanes. Products and sums wrap at 16 bits,
// which is harmless in between as long as the final sum fits a signed lane: full scale is 255 * 64
// = 16320, about half the range.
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
      // The eight positions are independent of each other, so the samples are collected one at a
      // time.
      __m128i s = _mm_cvtsi32_si128(static_cast<uint16_t>(src[pw[0]]));
      s = _mm_insert_epi16(s, src[pw[1]], 1);
      s = _mm_insert_epi16(s, src[pw[2]], 2);
      s = _mm_insert_epi16(s, src[pw[3]], 3);
      s = _mm_insert_epi16(s, src[pw[4]], 4);
      s = _mm_insert_epi16(s, src[pw[5]], 5);
      s = _mm_insert_epi16(s, src[pw[6]], 6);
      s = _mm_insert_epi16(s, src[pw[7]], 7);
      // Narrows the eight 32-bit weights to 16 bits, in lane order, to match the samples.
      const __m128i w = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pw + F)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pw + F + 4)));
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(s, w));
    }
    // The clamp comes before the pack and compares signed lanes, so negative sums end at lo.
    // Samples 100 and 200 with weights 16 and 48 give 11200, and 11200 >> 6 = 175.
    const __m128i r = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(acc, 6), vlo), vhi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(r, r));
  }
  // A partial group still needs its own descriptor: at width 11, pixels 8 to 10 use lanes 0 to 2
  // of cluster[1].
  for (; x < width; ++x) PixelWide<1>(src, dst + x, cluster[x / F], x % F, lo, hi);
}

// Packed horizontal pass, two lanes a descriptor: one register holds the C
// channels of both pixels (lanes 0-3 and 4-7), weights broadcast per half.
template <int C>
inline __m128i LoadPixel(const int16_t* p) {
  if constexpr (C == 4) {
    return LoadLow(p);
  } else {
    // Three-channel pixels load 4 bytes and then 2, so nothing is read past the third sample. The
    // fourth lane stays zero.
    int32_t two;
    std::memcpy(&two, p, 4);
    return _mm_insert_epi16(_mm_cvtsi32_si128(two), p[2], 2);
  }
}

// Both pixels of a pair share one accumulator but have their own position and weight in each tap.
// The result is limited to 0 ... 255 by the unsigned pack alone.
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
      // Weights index the splat table directly, so each must be within its range. One load then
      // gives the same weight to all channels of a pixel.
      const __m128i w = _mm_unpacklo_epi64(LoadLow(splat + pw[2]), LoadLow(splat + pw[3]));
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(v, w));
    }
    const __m128i r = _mm_srai_epi16(acc, 6);
    const __m128i bytes = _mm_packus_epi16(r, r);
    if constexpr (C == 4) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * x), bytes);
    } else {
      const auto u = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
      // Bytes 3 and 7 belong to the unused fourth lanes. Dropping them closes the gap, and copying
      // six bytes leaves whatever follows the pair untouched.
      const uint64_t six = (u & 0xFFFFFFu) | (((u >> 32) & 0xFFFFFFu) << 24);
      std::memcpy(dst + 3 * x, &six, 6);
    }
  }
  // At most one pixel is left, and x is even here, so it is lane 0 of the last descriptor.
  if (x < width) PixelWide<C>(src, dst + C * x, cluster[x / F], 0, 0, 255);
}

// ---- horizontal pass over tap runs --------------------------------------------

// The four partial sums of pixel x: one multiply-add of 8 neighbouring
// samples by the pixel's weights per block of 8 taps, in 32 bits. Taps > 0
// is a fixed count the compiler unrolls; 0 takes the runs' count.
template <int Taps>
inline __m128i RunSums(const int16_t* src, const TTapRuns& r, int32_t x) {
  // n is also the distance between the weight rows of neighbouring pixels, so a fixed Taps must
  // equal r.Taps.
  const int32_t n = Taps > 0 ? Taps : r.Taps;
  const int16_t* s = src + r.Start[x];
  // The aligned load below needs Weight on a 16-byte boundary and n a multiple of 8, which keeps
  // every row aligned.
  const int16_t* w = r.Weight + int64_t{x} * n;
  __m128i acc = _mm_setzero_si128();
  for (int32_t t = 0; t < n; t += 8)
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + t)),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(w + t))));
  return acc;
}

// The totals of four pixels' partial sums, in pixel order.
inline __m128i Totals4(__m128i a, __m128i b, __m128i c, __m128i d) {
  // Gives a0+a2, b0+b2, a1+a3, b1+b3; the 64-bit unpacks below then bring the two halves of each
  // pixel together.
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

inline int32_t Total(__m128i v) {
  // Adds the swapped halves, then the swapped neighbours: 1, 2, 3, 4 becomes 4, 6, 4, 6 and then
  // 10 in lane 0.
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// Eight pixels a step: their totals shifted, narrowed with saturation (a
// total beyond 16 bits clamps to the same bound as in 32), clamped, packed.
template <int Taps>
void RunsHorizontal(const int16_t* src, uint8_t* dst, int32_t width, const TTapRuns& r, int32_t lo, int32_t hi) {
  const __m128i vlo = _mm_set1_epi16(static_cast<int16_t>(lo)), vhi = _mm_set1_epi16(static_cast<int16_t>(hi));
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i a = Totals4(RunSums<Taps>(src, r, x), RunSums<Taps>(src, r, x + 1), RunSums<Taps>(src, r, x + 2),
                              RunSums<Taps>(src, r, x + 3));
    const __m128i b = Totals4(RunSums<Taps>(src, r, x + 4), RunSums<Taps>(src, r, x + 5), RunSums<Taps>(src, r, x + 6),
                              RunSums<Taps>(src, r, x + 7));
    // Saturation matters here: 3000000 >> 6 = 46875 becomes 32767 and clamps to hi, whereas
    // wrapping would make it negative and give lo.
    __m128i v = _mm_packs_epi32(_mm_srai_epi32(a, 6), _mm_srai_epi32(b, 6));
    v = _mm_min_epi16(_mm_max_epi16(v, vlo), vhi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(v, v));
  }
  for (; x < width; ++x) dst[x] = static_cast<uint8_t>(ClampTo(Total(RunSums<Taps>(src, r, x)) >> 6, lo, hi));
}

// Samples are clamped without weights or a shift. Bounds within 0 ... 255 keep both loops alike,
// since the pack saturates but the cast in the tail loop wraps.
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

// False truncates, while the SSE4.1 pass rounds: a sum of 100 gives 1 here and 2 there.
void Planar8HLine_SSE2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<false>(Src, Dst, Width, ClusterH);
}
// Channels are filtered as independent columns, hence three per pixel.
void Packed24HLine_SSE2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<false>(Src, Dst, 3 * Width, ClusterH);
}
// Truncates, unlike the MMX tier, which passes true for this format.
void Packed32HLine_SSE2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<false>(Src, Dst, 4 * Width, ClusterH);
}

// ClusterW must be built with eight lanes a descriptor; the packed passes below need two.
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

void Planar8VLineRuns_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TTapRuns& Runs, int32_t ClipL,
                           int32_t ClipH) {
  // The two fixed counts let the tap loop unroll; any other multiple of 8 takes the general
  // version.
  switch (Runs.Taps) {
    case 8:
      return RunsHorizontal<8>(Src, Dst, Width, Runs, ClipL, ClipH);
    case 16:
      return RunsHorizontal<16>(Src, Dst, Width, Runs, ClipL, ClipH);
    default:
      return RunsHorizontal<0>(Src, Dst, Width, Runs, ClipL, ClipH);
  }
}

void Planar8VLineNoScale_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                              int32_t ClipH) {
  NoScale(Src, Dst, Width, ClipL, ClipH);
}
// The clip bounds apply to every channel here, whereas the scaling pass of this format ignores
// them.
void Packed24VLineNoScale_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                               int32_t ClipH) {
  NoScale(Src, Dst, 3 * Width, ClipL, ClipH);
}
void Packed32VLineNoScale_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                               int32_t ClipH) {
  NoScale(Src, Dst, 4 * Width, ClipL, ClipH);
}

}  // namespace qel
