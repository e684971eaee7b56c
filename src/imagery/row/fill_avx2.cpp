// The AVX2 fills: the SSE2 forms' bytes. Byte and zero fills of up to 2 KiB
// are the C library's memset (below, why). The pattern fill: up to 16 bytes
// the same table of overlapping stores as the other forms; up to 32 two
// 16-byte stores, up to 128 two or four 32-byte stores overlapping from both
// ends, up to 256 four from each end at a 32-byte boundary and else an
// unaligned store at each end with aligned ones between. Beyond (and beyond
// 2 KiB for the byte and zero fills, short of their memset band), one
// unaligned 32-byte store at each end and aligned 32-byte stores between
// them, non-temporal above the threshold.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imagery/row/fill.h"

namespace qel::fast_fill {

namespace {

#include "imagery/row/fill_small.h"  // NOLINT: inside the anonymous namespace on purpose

struct TVector {
  using T = __m256i;
  static constexpr size_t kBytes = 32;
  static T Splat(uint32_t pattern) { return _mm256_set1_epi32(static_cast<int>(pattern)); }
  static void StoreU(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<T*>(p), v); }
  static void Store(T* p, T v) { _mm256_store_si256(p, v); }
  static void Stream(T* p, T v) { _mm256_stream_si256(p, v); }
};

#include "imagery/row/fill_blocks.h"  // NOLINT: inside the anonymous namespace on purpose

[[gnu::always_inline]] inline bool FillUpTo256(uint8_t* d, size_t count, uint32_t pattern) {
  if (count <= 16) {
    FillSmall(d, count, pattern);
    return true;
  }
  // Up to 32 bytes: 16-byte stores from both ends. They leave the upper
  // halves of the vector registers alone, so no vzeroupper is needed.
  if (count <= 32) {
    const __m128i head = _mm_set1_epi32(static_cast<int>(pattern));
    const __m128i tail = _mm_set1_epi32(static_cast<int>(Phase(pattern, count)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + count - 16), tail);
    return true;
  }
  // Up to 256 bytes: straight-line 32-byte stores, no loop (a loop over the
  // middle blocks measured half again slower). The stores from the end all
  // have the phase of count (they start at count minus multiples of 4).
  if (count <= 256) {
    const __m256i head = _mm256_set1_epi32(static_cast<int>(pattern));
    const __m256i tail = _mm256_set1_epi32(static_cast<int>(Phase(pattern, count)));
    const auto at = [d](size_t i) { return reinterpret_cast<__m256i*>(d + i); };
    // Up to 64 bytes one store from each end, up to 128 two, in ascending
    // order.
    _mm256_storeu_si256(at(0), head);
    if (count <= 64) {
      _mm256_storeu_si256(at(count - 32), tail);
      return true;
    }
    if (count <= 128) {
      _mm256_storeu_si256(at(32), head);
      _mm256_storeu_si256(at(count - 64), tail);
      _mm256_storeu_si256(at(count - 32), tail);
      return true;
    }
    // Beyond, from a 32-byte boundary: four stores from each end (the way
    // below would store one block twice).
    const size_t skew = reinterpret_cast<uintptr_t>(d) & 31;
    if (skew == 0) {
      _mm256_store_si256(at(32), head);
      _mm256_store_si256(at(64), head);
      _mm256_store_si256(at(96), head);
      _mm256_storeu_si256(at(count - 128), tail);
      _mm256_storeu_si256(at(count - 96), tail);
      _mm256_storeu_si256(at(count - 64), tail);
      _mm256_storeu_si256(at(count - 32), tail);
      return true;
    }
    // Off a boundary, one store at each end, and aligned stores over the
    // whole 32-byte blocks between the first boundary after the start and
    // the last one before the end, so that at most the two end stores cross
    // a cache line. Those are 3 to 7 blocks: the first three and the last
    // one always, the two before the last from 4 blocks on, the fourth at 7.
    const size_t first = 32 - skew;
    const size_t span =
        ((reinterpret_cast<uintptr_t>(d) + count) & ~uintptr_t{31}) - reinterpret_cast<uintptr_t>(d) - first;
    const __m256i mid = _mm256_set1_epi32(static_cast<int>(Phase(pattern, first)));
    _mm256_store_si256(at(first), mid);
    _mm256_store_si256(at(first + 32), mid);
    _mm256_store_si256(at(first + 64), mid);
    if (span > 192) _mm256_store_si256(at(first + 96), mid);
    if (span > 96) {
      _mm256_store_si256(at(first + span - 96), mid);
      _mm256_store_si256(at(first + span - 64), mid);
    }
    _mm256_store_si256(at(first + span - 32), mid);
    _mm256_storeu_si256(at(count - 32), tail);
    return true;
  }
  return false;
}

// Byte and zero fills up to this size go to the C library's memset. On the
// processors this tier runs on, its forms for them are the fastest measured
// (it stores 64 bytes at a time where the processor has AVX-512); beyond,
// it turns to `rep stosb`, which the aligned stores below outrun by 1.4x
// to 1.5x from 4 KiB to half the L2 cache (from LibraryFillFrom on, the
// other way round: fill.h).
constexpr size_t kLibraryFillLimit = 2048;

inline void FillUniform(void* dest, size_t count, uint8_t value) {
  if (count <= kLibraryFillLimit) {
    detail::LibraryMemset(dest, value, count);
    return;
  }
  if (count >= LibraryFillFrom && count <= FillThreshold) return FillBytesByLibrary(dest, count, value);
  FillLarge(static_cast<uint8_t*>(dest), count, value * 0x01010101u, FillThreshold);
}

}  // namespace

void FillBytes_AVX2(void* dest, size_t count, uint8_t value) { FillUniform(dest, count, value); }

void FillDWords_AVX2(void* dest, size_t count, uint32_t pattern) {
  FillDWordsThreshold_AVX2(dest, count, pattern, FillThreshold);
}

void FillZero_AVX2(void* dest, size_t count) { FillUniform(dest, count, 0); }

void FillDWordsThreshold_AVX2(void* dest, size_t count, uint32_t pattern, size_t threshold) {
  auto* d = static_cast<uint8_t*>(dest);
  if (!FillUpTo256(d, count, pattern)) FillLarge(d, count, pattern, threshold);
}

}  // namespace qel::fast_fill
