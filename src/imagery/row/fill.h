#pragma once
// Memory fills: bytes, a 32-bit pattern and zeros, each as a plain routine
// (the reference) and as SSE2 and AVX2 forms, and the selection of one set by
// processor.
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
// but the AVX2 byte and zero fills call it for counts of up to 2 KiB, where
// its forms are the fastest on the processors that tier runs on.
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

struct TFillRoutines {
  TFillBytesProc FillBytes = FillBytes_C;
  TFillDWordsProc FillDWords = FillDWords_C;
  TFillZeroProc FillZero = FillZero_C;
};

// The fills a processor with features f gets: AVX2 when the system saves the
// AVX state, else SSE2, else plain.
TFillRoutines SelectFillRoutines(TCpuFeatureSet f);

// Half of the larger of the two caches (sizes in KB), in bytes; 4 MiB when
// neither is known.
size_t FillThresholdFor(uint32_t l2_kb, uint32_t l3_kb);

// The selected routines (plain until the fill unit starts) and the limit
// above which the SSE2 and AVX2 forms store non-temporally.
extern TFillBytesProc FillBytesProc;
extern TFillDWordsProc FillDWordsProc;
extern TFillZeroProc FillZeroProc;
extern size_t FillThreshold;

namespace detail {
void StartFillUnit();  // fill.cpp
}  // namespace detail

}  // namespace qel::fast_fill
