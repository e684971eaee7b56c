#include "imagery/row/fill.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qel::fast_fill {

TFillBytesProc FillBytesProc = FillBytes_C;
TFillDWordsProc FillDWordsProc = FillDWords_C;
TFillZeroProc FillZeroProc = FillZero_C;
size_t FillThreshold = 4u << 20;

namespace {

// The pattern as it must lie from byte offset `at` of the fill on.
inline uint32_t PhaseAt(uint32_t pattern, size_t at) { return std::rotr(pattern, static_cast<int>(8 * (at & 3))); }

inline void Store32(uint8_t* d, size_t at, uint32_t pattern) {
  const uint32_t v = PhaseAt(pattern, at);
  std::memcpy(d + at, &v, 4);
}

inline void Store8(uint8_t* d, size_t at, uint32_t pattern) { d[at] = static_cast<uint8_t>(PhaseAt(pattern, at)); }

}  // namespace

void FillDWords_C(void* dest, size_t count, uint32_t pattern) {
  auto* d = static_cast<uint8_t*>(dest);
  // Up to 16 bytes: one fixed set of overlapping stores per count, no loop.
  switch (count) {
    case 0:
      return;
    case 3:
      Store8(d, 2, pattern);
      [[fallthrough]];
    case 2:
      Store8(d, 1, pattern);
      [[fallthrough]];
    case 1:
      Store8(d, 0, pattern);
      return;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      Store32(d, 0, pattern);
      Store32(d, count - 4, pattern);
      return;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
      Store32(d, 0, pattern);
      Store32(d, 4, pattern);
      Store32(d, count - 8, pattern);
      Store32(d, count - 4, pattern);
      return;
    default:
      break;
  }
  // Single bytes up to a 4-byte boundary, whole 32-bit units, the last bytes.
  size_t at = 0;
  const size_t head = (4 - (reinterpret_cast<uintptr_t>(d) & 3)) & 3;
  for (; at < head; ++at) Store8(d, at, pattern);
  const uint32_t body = PhaseAt(pattern, at);
  for (; at + 4 <= count; at += 4) std::memcpy(d + at, &body, 4);
  for (; at < count; ++at) Store8(d, at, pattern);
}

void FillBytes_C(void* dest, size_t count, uint8_t value) { FillDWords_C(dest, count, value * 0x01010101u); }

void FillZero_C(void* dest, size_t count) { FillDWords_C(dest, count, 0); }

TFillRoutines SelectFillRoutines(TCpuFeatureSet f) {
  TFillRoutines t;
  if (f.Has(cfSse2)) t = {FillBytes_SSE2, FillDWords_SSE2, FillZero_SSE2};
  if (f.HasAll(cfAvx | cfAvx2)) t = {FillBytes_AVX2, FillDWords_AVX2, FillZero_AVX2};
  return t;
}

size_t FillThresholdFor(uint32_t l2_kb, uint32_t l3_kb) {
  const size_t largest = std::max(l2_kb, l3_kb);
  return largest == 0 ? size_t{4} << 20 : largest * 512;
}

namespace detail {

void StartFillUnit() {
  FillThreshold = FillThresholdFor(CpuIdentity.L2Size, CpuIdentity.L3Size);
  const TFillRoutines t = SelectFillRoutines(ActiveCpuFeatures());
  FillBytesProc = t.FillBytes;
  FillDWordsProc = t.FillDWords;
  FillZeroProc = t.FillZero;
}

}  // namespace detail

}  // namespace qel::fast_fill
