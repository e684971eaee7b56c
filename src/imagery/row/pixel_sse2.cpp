// The SSE2 pixel routines: sixteen bytes a register. Compiled with -msse2
// alone.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A prefetch address that may lie past the source's end (a prefetch never
// faults), formed without pointer arithmetic beyond the object.
inline const char* Ahead(const uint8_t* p, uintptr_t bytes) {
  return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + bytes);
}

}  // namespace

void Move_SSE2(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  // Aligned loads and non-temporal stores need both pointers on 16 bytes and
  // no overlap; anything else is the plain (overlap-safe) move, which callers
  // cannot tell from this one.
  const uintptr_t s = reinterpret_cast<uintptr_t>(Src), d = reinterpret_cast<uintptr_t>(Dst);
  if (((s | d) & 15) != 0 || (s < d + Count && d < s + Count)) return Move_C(Src, Dst, Count);
  uint32_t n = Count;
  if (n >= 128) {
    for (; n >= 128; n -= 128, Src += 128, Dst += 128) {
      _mm_prefetch(Ahead(Src, 512), _MM_HINT_NTA);
      _mm_prefetch(Ahead(Src, 576), _MM_HINT_NTA);
      for (int u = 0; u < 8; ++u)
        _mm_stream_si128(reinterpret_cast<__m128i*>(Dst) + u,
                         _mm_load_si128(reinterpret_cast<const __m128i*>(Src) + u));
    }
  }
  for (; n >= 16; n -= 16, Src += 16, Dst += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(Dst), _mm_load_si128(reinterpret_cast<const __m128i*>(Src)));
  // The streamed stores are weakly ordered: fence them before whatever the
  // caller publishes next.
  _mm_sfence();
  for (; n >= 4; n -= 4, Src += 4, Dst += 4) std::memcpy(Dst, Src, 4);
  if (n >= 2) {
    std::memcpy(Dst, Src, 2);
    n -= 2, Src += 2, Dst += 2;
  }
  if (n) *Dst = *Src;
}

void FillWords_SSE2(uint8_t* Dst, uint32_t Count, uint32_t Value) {
  const __m128i v = _mm_set1_epi32(static_cast<int>(Value));
  const uint32_t main = Count / 8 * 8;
  for (uint32_t i = 0; i < main; i += 8) Store(Dst + 2 * size_t{i}, v);
  for (uint32_t i = Count; i > main; --i) Store16(Dst + 2 * size_t{i - 1}, static_cast<uint16_t>(Value));
}

void FillTriples_SSE2(uint8_t* Dst, uint32_t Count, uint32_t Value) {
  // Sixteen pixels are three registers of a 48-byte pattern.
  alignas(16) uint8_t pattern[48];
  for (int i = 0; i < 48; ++i) pattern[i] = static_cast<uint8_t>(Value >> (8 * (i % 3)));
  const __m128i p0 = Load(pattern), p1 = Load(pattern + 16), p2 = Load(pattern + 32);
  for (uint32_t b = 0; b < Count / 16; ++b, Dst += 48) {
    Store(Dst, p0);
    Store(Dst + 16, p1);
    Store(Dst + 32, p2);
  }
  for (uint32_t i = 0; i < Count % 16; ++i, Dst += 3) {
    Store16(Dst, static_cast<uint16_t>(Value));
    Dst[2] = static_cast<uint8_t>(Value >> 16);
  }
}

void FillDWords_SSE2(uint8_t* Dst, uint32_t Count, uint32_t Value) {
  const __m128i v = _mm_set1_epi32(static_cast<int>(Value));
  const uint32_t main = Count / 4 * 4;
  for (uint32_t i = 0; i < main; i += 4) Store(Dst + 4 * size_t{i}, v);
  for (uint32_t i = Count; i > main; --i) Store32(Dst + 4 * size_t{i - 1}, Value);
}

void FillByteLane_SSE2(uint8_t* Dst, uint32_t Count, uint32_t Lane, uint32_t Value) {
  if (Count < 16) return FillByteLane_C(Dst, Count, Lane, Value);
  // Masked stores of four pixels each, sixteen pixels a step; they bypass the
  // cache, which keeps a large picture's other planes in it.
  const unsigned shift = 8 * (Lane & 3);
  const __m128i v = _mm_set1_epi32(static_cast<int>((Value & 0xFF) << shift));
  const __m128i select = _mm_set1_epi32(static_cast<int>(0x80u << shift));
  const uint32_t blocks = Count / 16;
  for (uint32_t b = 0; b < blocks; ++b)
    for (int u = 0; u < 4; ++u) _mm_maskmoveu_si128(v, select, reinterpret_cast<char*>(Dst + 64 * size_t{b} + 16 * u));
  _mm_sfence();
  FillByteLane_C(Dst + 64 * size_t{blocks}, Count % 16, Lane, Value);
}

void SplitUV_SSE2(const uint8_t* Src, uint8_t* DstU, uint8_t* DstV, uint32_t Count) {
  const __m128i low = _mm_set1_epi16(0xFF);
  const uint32_t main = Count / 16 * 16;
  for (uint32_t i = 0; i < main; i += 16) {
    const __m128i a = Load(Src + 2 * size_t{i}), b = Load(Src + 2 * size_t{i} + 16);
    Store(DstU + i, _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    Store(DstV + i, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
  SplitUV_C(Src + 2 * size_t{main}, DstU + main, DstV + main, Count - main);
}

void MergeUV_SSE2(uint8_t* Dst, const uint8_t* SrcU, const uint8_t* SrcV, uint32_t Count) {
  const uint32_t main = Count / 16 * 16;
  for (uint32_t i = 0; i < main; i += 16) {
    const __m128i u = Load(SrcU + i), v = Load(SrcV + i);
    Store(Dst + 2 * size_t{i}, _mm_unpacklo_epi8(u, v));
    Store(Dst + 2 * size_t{i} + 16, _mm_unpackhi_epi8(u, v));
  }
  MergeUV_C(Dst + 2 * size_t{main}, SrcU + main, SrcV + main, Count - main);
}

void DeinterlaceLine_SSE2(const uint8_t* Row0, const uint8_t* Row1, const uint8_t* Row2, const uint8_t* Row3,
                          const uint8_t* Row4, uint8_t* Dst, uint32_t Count, int32_t Low, int32_t High) {
  const __m128i z = _mm_setzero_si128(), four = _mm_set1_epi16(4);
  // 4 r1 + 2 r2 + 4 r3, less r0 and r4 saturating at 0, + 4, >> 3, packed to 0 ... 255.
  const auto half = [&](__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i r4) {
    __m128i t = _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(r1, r3), 2), _mm_slli_epi16(r2, 1));
    t = _mm_subs_epu16(_mm_subs_epu16(t, r0), r4);
    return _mm_srli_epi16(_mm_add_epi16(t, four), 3);
  };
  const uint32_t main = Count / 16 * 16;
  for (uint32_t i = 0; i < main; i += 16) {
    const __m128i r0 = Load(Row0 + i), r1 = Load(Row1 + i), r2 = Load(Row2 + i), r3 = Load(Row3 + i),
                  r4 = Load(Row4 + i);
    const __m128i lo = half(_mm_unpacklo_epi8(r0, z), _mm_unpacklo_epi8(r1, z), _mm_unpacklo_epi8(r2, z),
                            _mm_unpacklo_epi8(r3, z), _mm_unpacklo_epi8(r4, z));
    const __m128i hi = half(_mm_unpackhi_epi8(r0, z), _mm_unpackhi_epi8(r1, z), _mm_unpackhi_epi8(r2, z),
                            _mm_unpackhi_epi8(r3, z), _mm_unpackhi_epi8(r4, z));
    Store(Dst + i, _mm_packus_epi16(lo, hi));
  }
  DeinterlaceLine_MMX(Row0 + main, Row1 + main, Row2 + main, Row3 + main, Row4 + main, Dst + main, Count - main, Low,
                      High);
}

}  // namespace qel
