#pragma once
// Memory fills: bytes, a 32-bit pattern and zeros, each as a plain routine
// (the reference) and as SSE2, AVX2 and AVX-512 forms, and the selection of
// one set by processor.
//
// Every fill takes its count in bytes and writes exactly [dest, dest + count):
// nothing for 0, never a byte before or after. The pattern fill lays its four
// bytes out from dest onwards (byte i of the fill is byte i mod 4 of the
// little-endian pattern), whatever dest's alignment; its forms rotate the
// pattern for their aligned blocks so that an unaligned start keeps the phase.
//
// Large fills (more than FillThreshold bytes) write their aligned blocks with
// non-temporal stores, which bypass the caches: a fill bigger than half the
// largest cache would only evict everything else. The *Threshold forms take
// the limit as a parameter so that tests reach that path with small buffers.
//
// The library fills memory through the routine references below; the C
// run-time's memset is left alone (nothing patches code on this platform),
// but the AVX2 byte and zero fills call it for counts of up to 2 KiB, and
// the AVX2 and AVX-512 ones from LibraryFillFrom up to FillThreshold bytes
// (FillBytesByLibrary): there its forms are the fastest measured on the
// processors those tiers run on.
// The names live in qel::fast_fill: the row primitives (pixel_routines.h)
// have a FillDWordsProc of their own, which counts 32-bit units.
//
// Thread rules: the references and FillThreshold are set by the fill unit's
// start-up (imagery_row_units.h) before other threads run, and only read
// afterwards; the routines themselves are thread-safe.
#include <cstddef>
#include <cstdint>

#include "common/cpu_features.h"

namespace qel::fast_fill {

using TFillBytesProc = void (*)(void* dest, size_t count, uint8_t value);
using TFillDWordsProc = void (*)(void* dest, size_t count, uint32_t pattern);
using TFillZeroProc = void (*)(void* dest, size_t count);

// ---- plain forms ----------------------------------------------------------------
void FillBytes_C(void* dest, size_t count, uint8_t value);
void FillDWords_C(void* dest, size_t count, uint32_t pattern);
void FillZero_C(void* dest, size_t count);

// ---- SSE2 forms (fill_sse2.cpp) -------------------------------------------------
void FillBytes_SSE2(void* dest, size_t count, uint8_t value);
void FillDWords_SSE2(void* dest, size_t count, uint32_t pattern);
void FillZero_SSE2(void* dest, size_t count);
void FillDWordsThreshold_SSE2(void* dest, size_t count, uint32_t pattern, size_t threshold);

// ---- AVX2 forms (fill_avx2.cpp): the same bytes as the SSE2 forms -----------------
void FillBytes_AVX2(void* dest, size_t count, uint8_t value);
void FillDWords_AVX2(void* dest, size_t count, uint32_t pattern);
void FillZero_AVX2(void* dest, size_t count);
void FillDWordsThreshold_AVX2(void* dest, size_t count, uint32_t pattern, size_t threshold);

// ---- AVX-512 forms (fill_avx512bw.cpp): the same bytes, 64-byte stores ------------
void FillBytes_AVX512BW(void* dest, size_t count, uint8_t value);
void FillDWords_AVX512BW(void* dest, size_t count, uint32_t pattern);
void FillZero_AVX512BW(void* dest, size_t count);
void FillDWordsThreshold_AVX512BW(void* dest, size_t count, uint32_t pattern, size_t threshold);

struct TFillRoutines {
  TFillBytesProc FillBytes = FillBytes_C;
  TFillDWordsProc FillDWords = FillDWords_C;
  TFillZeroProc FillZero = FillZero_C;
};

// The fills a processor with features f gets: AVX-512 where it has AVX-512
// BW and the AVX2 tier, AVX2 when the system saves the AVX state, else SSE2,
// else plain.
TFillRoutines SelectFillRoutines(TCpuFeatureSet f);

// Half of the larger of the two caches (sizes in KB), in bytes; 4 MiB when
// neither is known.
size_t FillThresholdFor(uint32_t l2_kb, uint32_t l3_kb);

// Three quarters of the L2 cache (size in KB), in bytes; SIZE_MAX (never)
// when its size is unknown.
size_t LibraryFillFromFor(uint32_t l2_kb);

// memset(dest, value, count) in pieces of at most kLibraryFillPiece bytes.
// From about the L2's size on, the C library fills with `rep stosb`, which
// writes whole cache lines without reading them first and measured 1.1x to
// 1.2x faster than vector stores up to 4 MiB; from a size of its own on (4
// MiB on the processor measured) the processor turns that instruction to
// stores that bypass the caches, half as fast again for a fill that fits in
// them. Pieces below that size keep the fast form at every count.
inline constexpr size_t kLibraryFillPiece = size_t{2} << 20;
void FillBytesByLibrary(void* dest, size_t count, uint8_t value);

// The selected routines (plain until the fill unit starts), the limit above
// which the vector forms store non-temporally and the size from which the
// AVX2 and AVX-512 byte and zero fills call FillBytesByLibrary.
extern TFillBytesProc FillBytesProc;
extern TFillDWordsProc FillDWordsProc;
extern TFillZeroProc FillZeroProc;
extern size_t FillThreshold;
extern size_t LibraryFillFrom;

namespace detail {
void StartFillUnit();  // fill.cpp
// memset as the dynamic linker resolved it: one indirect jump, where a call
// by name would take two more through the linkage table; a variable, so that
// the compiler keeps the call (it knows memset and could inline its own).
extern void* (*volatile LibraryMemset)(void*, int, size_t);
}  // namespace detail

}  // namespace qel::fast_fill
