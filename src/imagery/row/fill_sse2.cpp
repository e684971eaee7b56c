// The SSE2 fills: a table of overlapping stores up to 16 bytes, overlapping
// unaligned 16-byte stores from both ends up to 64; beyond, one unaligned
// 16-byte store at each end and aligned 16-byte stores between them,
// non-temporal above the threshold.
#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imagery/row/fill.h"

namespace qel::fast_fill {

namespace {

#include "imagery/row/fill_small.h"  // NOLINT: inside the anonymous namespace on purpose

// One unaligned 16-byte store: bytes at .. at + 15.
inline void Put16(uint8_t* d, size_t at, uint32_t pattern) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), _mm_set1_epi32(static_cast<int>(Phase(pattern, at))));
}

void Fill(void* dest, size_t count, uint32_t pattern, size_t threshold) {
  auto* d = static_cast<uint8_t*>(dest);
  if (count <= 16) return FillSmall(d, count, pattern);
  Put16(d, 0, pattern);
  // Up to 64 bytes: overlapping 16-byte stores from both ends, no loop.
  if (count <= 64) {
    Put16(d, count - 16, pattern);
    if (count > 32) {
      Put16(d, 16, pattern);
      Put16(d, count - 32, pattern);
    }
    return;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(d);
  auto* a = reinterpret_cast<__m128i*>((start + 16) & ~uintptr_t{15});
  auto* const e = reinterpret_cast<__m128i*>((start + count) & ~uintptr_t{15});
  const __m128i v = _mm_set1_epi32(static_cast<int>(Phase(pattern, reinterpret_cast<uintptr_t>(a) - start)));
  if (count <= threshold) {
    for (; a + 4 <= e; a += 4) {
      _mm_store_si128(a, v);
      _mm_store_si128(a + 1, v);
      _mm_store_si128(a + 2, v);
      _mm_store_si128(a + 3, v);
    }
    for (; a < e; ++a) _mm_store_si128(a, v);
  } else {
    for (; a + 4 <= e; a += 4) {
      _mm_stream_si128(a, v);
      _mm_stream_si128(a + 1, v);
      _mm_stream_si128(a + 2, v);
      _mm_stream_si128(a + 3, v);
    }
    for (; a < e; ++a) _mm_stream_si128(a, v);
    _mm_sfence();  // the streamed stores are weakly ordered
  }
  Put16(d, count - 16, pattern);
}

}  // namespace

void FillBytes_SSE2(void* dest, size_t count, uint8_t value) { Fill(dest, count, value * 0x01010101u, FillThreshold); }

void FillDWords_SSE2(void* dest, size_t count, uint32_t pattern) { Fill(dest, count, pattern, FillThreshold); }

void FillZero_SSE2(void* dest, size_t count) { Fill(dest, count, 0, FillThreshold); }

void FillDWordsThreshold_SSE2(void* dest, size_t count, uint32_t pattern, size_t threshold) {
  Fill(dest, count, pattern, threshold);
}

}  // namespace qel::fast_fill
