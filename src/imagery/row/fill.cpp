/*
 * Fills go through function pointers that hold the plain routines from program load, so a fill
 * made before StartFillUnit still works. StartFillUnit derives both size limits from the cache
 * sizes, then installs the set SelectFillRoutines picks. The plain byte and zero fills are
 * FillDWords_C with four equal bytes.
 */
#include "imagery/row/fill.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel::fast_fill {

TFillBytesProc FillBytesProc = FillBytes_C;
TFillDWordsProc FillDWordsProc = FillDWords_C;
TFillZeroProc FillZeroProc = FillZero_C;
size_t FillThreshold = 4u << 20;
size_t LibraryFillFrom = SIZE_MAX;
void* (*volatile detail::LibraryMemset)(void*, int, size_t) = ::memset;

namespace {

#include "imagery/row/fill_small.h"  // NOLINT: inside the anonymous namespace on purpose

}  // namespace

void FillBytesByLibrary(void* dest, size_t count, uint8_t value) {
  auto* d = static_cast<uint8_t*>(dest);
  // The strict comparison leaves a full last piece to the final call: 4 MiB goes as 2 and 2, 5 MiB
  // as 2, 2 and 1.
  for (; count > kLibraryFillPiece; count -= kLibraryFillPiece, d += kLibraryFillPiece)
    detail::LibraryMemset(d, value, kLibraryFillPiece);
  detail::LibraryMemset(d, value, count);
}

void FillDWords_C(void* dest, size_t count, uint32_t pattern) {
  auto* d = static_cast<uint8_t*>(dest);
  if (count <= 16) return FillSmall(d, count, pattern);
  // Single bytes up to a 4-byte boundary, whole 32-bit units, the last bytes.
  size_t at = 0;
  const size_t head = (4 - (reinterpret_cast<uintptr_t>(d) & 3)) & 3;
  for (; at < head; ++at) Put8(d, at, pattern);
  // One rotation serves every whole unit, since at advances by 4. If dest is one past a boundary,
  // head is 3 and body starts with pattern byte 3.
  const uint32_t body = Phase(pattern, at);
  for (; at + 4 <= count; at += 4) std::memcpy(d + at, &body, 4);
  for (; at < count; ++at) Put8(d, at, pattern);
}

void FillBytes_C(void* dest, size_t count, uint8_t value) { FillDWords_C(dest, count, value * 0x01010101u); }

void FillZero_C(void* dest, size_t count) { FillDWords_C(dest, count, 0); }

TFillRoutines SelectFillRoutines(TCpuFeatureSet f) {
  TFillRoutines t;
  // Later matches overwrite earlier ones, so the order must stay narrowest to widest.
  if (f.Has(cfSse2)) t = {FillBytes_SSE2, FillDWords_SSE2, FillZero_SSE2};
  if (f.HasAll(cfAvx | cfAvx2)) t = {FillBytes_AVX2, FillDWords_AVX2, FillZero_AVX2};
  if (f.HasAll(cfAvx | cfAvx2 | cfAvx512Bw)) t = {FillBytes_AVX512BW, FillDWords_AVX512BW, FillZero_AVX512BW};
  return t;
}

size_t FillThresholdFor(uint32_t l2_kb, uint32_t l3_kb) {
  const size_t largest = std::max(l2_kb, l3_kb);
  return largest == 0 ? size_t{4} << 20 : largest * 512;
}

// With 1024 KB of L2 and 8192 KB of L3 the library band is 768 KiB to 4 MiB; without L3 the
// threshold is 512 KiB and the band is empty.
size_t LibraryFillFromFor(uint32_t l2_kb) { return l2_kb == 0 ? SIZE_MAX : size_t{l2_kb} * 768; }

namespace detail {

void StartFillUnit() {
  FillThreshold = FillThresholdFor(CpuIdentity.L2Size, CpuIdentity.L3Size);
  LibraryFillFrom = LibraryFillFromFor(CpuIdentity.L2Size);
  const TFillRoutines t = SelectFillRoutines(ActiveCpuFeatures());
  FillBytesProc = t.FillBytes;
  FillDWordsProc = t.FillDWords;
  FillZeroProc = t.FillZero;
}

}  // namespace detail

}  // namespace qel::fast_fill
