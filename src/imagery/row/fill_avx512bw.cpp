// The AVX-512 fills: the other forms' bytes with 64-byte stores. Up to 64
// bytes one store under a byte mask (the masked-off bytes are neither
// written nor touched, so a fill may end at a page end); up to 256 two or
// four 64-byte stores overlapping from both ends; beyond, one unaligned
// store at each end and aligned 64-byte stores between them, four a step,
// non-temporal above the threshold. The byte and zero fills take the C
// library's memset from LibraryFillFrom up to the threshold (fill.h).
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
  using T = __m512i;
  static constexpr size_t kBytes = 64;
  static T Splat(uint32_t pattern) { return _mm512_set1_epi32(static_cast<int>(pattern)); }
  static void StoreU(uint8_t* p, T v) { _mm512_storeu_si512(p, v); }
  static void Store(T* p, T v) { _mm512_store_si512(p, v); }
  static void Stream(T* p, T v) { _mm512_stream_si512(p, v); }
};

#include "imagery/row/fill_blocks.h"  // NOLINT: inside the anonymous namespace on purpose

[[gnu::always_inline]] inline void Fill(uint8_t* d, size_t count, uint32_t pattern, size_t threshold) {
  if (count <= 64) {
    const __mmask64 m = _cvtu64_mask64(count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1);
    _mm512_mask_storeu_epi8(d, m, _mm512_set1_epi32(static_cast<int>(pattern)));
    return;
  }
  if (count <= 256) {
    PutVector(d, 0, pattern);
    if (count > 128) {
      PutVector(d, 64, pattern);
      PutVector(d, count - 128, pattern);
    }
    PutVector(d, count - 64, pattern);
    return;
  }
  FillLarge(d, count, pattern, threshold);
}

// The byte and zero fills: every store holds the same byte, so no store
// needs the pattern turned to its phase. Up to 512 bytes straight-line
// stores from both ends; beyond, four from each end and aligned stores four
// a step between them, which may overlap the last ones.
[[gnu::always_inline]] inline void FillUniform(uint8_t* d, size_t count, uint8_t value, size_t threshold) {
  const __m512i v = _mm512_set1_epi8(static_cast<char>(value));
  const auto put = [d, v](size_t at) { _mm512_storeu_si512(d + at, v); };
  if (count <= 64) {
    const __mmask64 m = _cvtu64_mask64(count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1);
    _mm512_mask_storeu_epi8(d, m, v);
    return;
  }
  put(0);
  put(count - 64);
  if (count <= 128) return;
  put(64);
  put(count - 128);
  if (count <= 256) return;
  if (count > threshold) return FillLarge(d, count, value * 0x01010101u, threshold);
  if (count >= LibraryFillFrom) return FillBytesByLibrary(d, count, value);
  put(128);
  put(192);
  put(count - 256);
  put(count - 192);
  if (count <= 512) return;
  auto* a = reinterpret_cast<__m512i*>((reinterpret_cast<uintptr_t>(d) + 256) & ~uintptr_t{63});
  // Rounded up, so that the loop meets the last four stores; its last step
  // ends at most 192 bytes beyond e, before the fill's last byte.
  auto* const e = reinterpret_cast<__m512i*>((reinterpret_cast<uintptr_t>(d) + count - 256 + 63) & ~uintptr_t{63});
  for (; a < e; a += 4) {
    _mm512_store_si512(a, v);
    _mm512_store_si512(a + 1, v);
    _mm512_store_si512(a + 2, v);
    _mm512_store_si512(a + 3, v);
  }
}

}  // namespace

void FillBytes_AVX512BW(void* dest, size_t count, uint8_t value) {
  FillUniform(static_cast<uint8_t*>(dest), count, value, FillThreshold);
}

void FillDWords_AVX512BW(void* dest, size_t count, uint32_t pattern) {
  Fill(static_cast<uint8_t*>(dest), count, pattern, FillThreshold);
}

void FillZero_AVX512BW(void* dest, size_t count) { FillUniform(static_cast<uint8_t*>(dest), count, 0, FillThreshold); }

void FillDWordsThreshold_AVX512BW(void* dest, size_t count, uint32_t pattern, size_t threshold) {
  Fill(static_cast<uint8_t*>(dest), count, pattern, threshold);
}

}  // namespace qel::fast_fill
