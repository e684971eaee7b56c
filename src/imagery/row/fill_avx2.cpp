// The AVX2 fills: the SSE2 forms' bytes with 32-byte stores. Up to 16 bytes
// the same table of overlapping stores; up to 32 two 16-byte stores, up to
// 256 two, four or eight 32-byte stores, all overlapping from both ends;
// beyond, one unaligned 32-byte store at the start, aligned 32-byte stores
// and four unaligned ones at the end, non-temporal above the threshold.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "imagery/row/fill.h"

namespace qel::fast_fill {

namespace {

inline uint32_t Phase(uint32_t pattern, size_t at) { return std::rotr(pattern, static_cast<int>(8 * (at & 3))); }

inline void Put8(uint8_t* d, size_t at, uint32_t pattern) { d[at] = static_cast<uint8_t>(Phase(pattern, at)); }

inline void Put32(uint8_t* d, size_t at, uint32_t pattern) {
  const uint32_t v = Phase(pattern, at);
  std::memcpy(d + at, &v, 4);
}

inline void PutYmm(uint8_t* d, size_t at, uint32_t pattern) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + at), _mm256_set1_epi32(static_cast<int>(Phase(pattern, at))));
}

// Up to 16 bytes: one fixed set of overlapping stores per count.
void FillSmall(uint8_t* d, size_t count, uint32_t pattern) {
  switch (count) {
    case 0:
      return;
    case 3:
      Put8(d, 2, pattern);
      [[fallthrough]];
    case 2:
      Put8(d, 1, pattern);
      [[fallthrough]];
    case 1:
      Put8(d, 0, pattern);
      return;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      Put32(d, 0, pattern);
      Put32(d, count - 4, pattern);
      return;
    default:
      Put32(d, 0, pattern);
      Put32(d, 4, pattern);
      Put32(d, count - 8, pattern);
      Put32(d, count - 4, pattern);
      return;
  }
}

// 33 to 128 bytes: four overlapping 32-byte stores, at 0, 32 (or
// count - 32 when that is less), count - 64 (or 0 when that is more) and
// count - 32, which cover every such count (up to 64 bytes two of them
// repeat the others). The stores from the end have the phase of count
// (they start at count minus multiples of 4), in tail. With one vector for
// all (kUniform) the offsets are picked without a branch.
template <bool kUniform>
[[gnu::always_inline]] inline void Fill33To128(uint8_t* d, size_t count, __m256i head, __m256i tail) {
  const auto at = [d](size_t i) { return reinterpret_cast<__m256i*>(d + i); };
  _mm256_storeu_si256(at(0), head);
  _mm256_storeu_si256(at(count - 32), tail);
  if (kUniform) {
    _mm256_storeu_si256(at(std::min<size_t>(32, count - 32)), head);
    _mm256_storeu_si256(at(std::max<size_t>(64, count) - 64), head);
  } else if (count > 64) {
    _mm256_storeu_si256(at(32), head);
    _mm256_storeu_si256(at(count - 64), tail);
  }
}

// 129 to 256 bytes: eight overlapping 32-byte stores, four from each end.
[[gnu::always_inline]] inline void Fill129To256(uint8_t* d, size_t count, __m256i head, __m256i tail) {
  const auto at = [d](size_t i) { return reinterpret_cast<__m256i*>(d + i); };
  _mm256_storeu_si256(at(0), head);
  _mm256_storeu_si256(at(32), head);
  _mm256_storeu_si256(at(64), head);
  _mm256_storeu_si256(at(96), head);
  _mm256_storeu_si256(at(count - 128), tail);
  _mm256_storeu_si256(at(count - 96), tail);
  _mm256_storeu_si256(at(count - 64), tail);
  _mm256_storeu_si256(at(count - 32), tail);
}

// 17 to 32 bytes: two 16-byte stores from both ends. They leave the upper
// halves of the vector registers alone, so no vzeroupper is needed.
inline void Fill17To32(uint8_t* d, size_t count, uint32_t head, uint32_t tail) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_set1_epi32(static_cast<int>(head)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + count - 16), _mm_set1_epi32(static_cast<int>(tail)));
}

// Beyond 256 bytes: one unaligned store at the start, aligned blocks of 128
// bytes, and the last 128 bytes as four unaligned stores from the end. Out of
// line, so that the short fills above stay short.
[[gnu::noinline]] void FillLarge(uint8_t* d, size_t count, uint32_t pattern, size_t threshold) {
  PutYmm(d, 0, pattern);
  const uintptr_t start = reinterpret_cast<uintptr_t>(d);
  auto* a = reinterpret_cast<__m256i*>((start + 32) & ~uintptr_t{31});
  // Blocks start below the last 128 bytes, so each ends inside the fill and
  // the last one reaches at least where the four stores from the end begin.
  const uintptr_t limit = start + count - 128;
  const __m256i v = _mm256_set1_epi32(static_cast<int>(Phase(pattern, reinterpret_cast<uintptr_t>(a) - start)));
  if (count <= threshold) {
    for (; reinterpret_cast<uintptr_t>(a) < limit; a += 4) {
      _mm256_store_si256(a, v);
      _mm256_store_si256(a + 1, v);
      _mm256_store_si256(a + 2, v);
      _mm256_store_si256(a + 3, v);
    }
  } else {
    for (; reinterpret_cast<uintptr_t>(a) < limit; a += 4) {
      _mm256_stream_si256(a, v);
      _mm256_stream_si256(a + 1, v);
      _mm256_stream_si256(a + 2, v);
      _mm256_stream_si256(a + 3, v);
    }
    _mm_sfence();  // the streamed stores are weakly ordered
  }
  const __m256i tail = _mm256_set1_epi32(static_cast<int>(Phase(pattern, count)));
  for (size_t back = 128; back > 0; back -= 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + count - back), tail);
}


// Up to 32 bytes and beyond 256, out of line so that the sizes most fills
// have (33 to 256 bytes) take one or two compares before their stores.
template <bool kUniform>
[[gnu::noinline]] void FillOther(uint8_t* d, size_t count, uint32_t pattern, size_t threshold) {
  if (count > 256) return FillLarge(d, count, pattern, threshold);
  if (count > 16) return Fill17To32(d, count, pattern, kUniform ? pattern : Phase(pattern, count));
  FillSmall(d, count, pattern);
}

template <bool kUniform>
[[gnu::always_inline]] inline void Fill(uint8_t* d, size_t count, __m256i head, __m256i tail, uint32_t pattern,
                                        size_t threshold) {
  if (count - 33 < 96) return Fill33To128<kUniform>(d, count, head, tail);
  if (count - 129 < 128) return Fill129To256(d, count, head, tail);
  FillOther<kUniform>(d, count, pattern, threshold);
}

}  // namespace

void FillBytes_AVX2(void* dest, size_t count, uint8_t value) {
  const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
  Fill<true>(static_cast<uint8_t*>(dest), count, v, v, value * 0x01010101u, FillThreshold);
}

void FillDWords_AVX2(void* dest, size_t count, uint32_t pattern) {
  FillDWordsThreshold_AVX2(dest, count, pattern, FillThreshold);
}

void FillZero_AVX2(void* dest, size_t count) {
  Fill<true>(static_cast<uint8_t*>(dest), count, _mm256_setzero_si256(), _mm256_setzero_si256(), 0, FillThreshold);
}

void FillDWordsThreshold_AVX2(void* dest, size_t count, uint32_t pattern, size_t threshold) {
  Fill<false>(static_cast<uint8_t*>(dest), count, _mm256_set1_epi32(static_cast<int>(pattern)),
              _mm256_set1_epi32(static_cast<int>(Phase(pattern, count))), pattern, threshold);
}

}  // namespace qel::fast_fill
