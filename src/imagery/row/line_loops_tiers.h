#pragma once
// Every tier of every line loop by name, for the selection and for the tests
// that run each tier the host can execute against the plain one. Callers that
// scale pictures use LineLoops() (line_loops.h) instead.
//
// Tiers: _C plain (the reference); _MMX and _Ex3DNow reproduce those tiers'
// arithmetic in portable code (16-bit lanes, their block split and rounding);
// _SSE2, _SSE41 and _AVX2 are compiled for their instruction set and may run
// only where the processor has it.
#include "imagery/row/line_loops.h"

namespace qel {

// Planar8 (and Packed24, Packed32 through their widths).
void Planar8HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Planar8HLine_MMX(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Planar8HLine_SSE2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Planar8HLine_SSE41(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
// The SSE4.1 pass 32 columns at a time: the same bytes (it rounds too).
void Planar8HLine_AVX2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Planar8VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                    int32_t ClipH);
void Planar8VLine_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                      int32_t ClipH);
void Planar8VLine_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                       int32_t ClipL, int32_t ClipH);
// The horizontal pass over tap runs (line_loops.h): the bytes of
// Planar8VLine_C over the bank the runs were built from.
void Planar8VLineRuns_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TTapRuns& Runs, int32_t ClipL,
                           int32_t ClipH);
void Planar8VLineRuns_AVX2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TTapRuns& Runs, int32_t ClipL,
                           int32_t ClipH);
void Planar8VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                           int32_t ClipL, int32_t ClipH);
void Planar8VLineNoScale_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                             int32_t ClipL, int32_t ClipH);
void Planar8VLineNoScale_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                              int32_t ClipL, int32_t ClipH);

// Packed24.
void Packed24HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Packed24HLine_MMX(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Packed24HLine_SSE2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Packed24VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                     int32_t ClipH);
void Packed24VLine_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                       int32_t ClipL, int32_t ClipH);
void Packed24VLine_Ex3DNow(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                           int32_t ClipL, int32_t ClipH);
void Packed24VLine_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                        int32_t ClipL, int32_t ClipH);
void Packed24VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                            int32_t ClipL, int32_t ClipH);
void Packed24VLineNoScale_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                              int32_t ClipL, int32_t ClipH);
void Packed24VLineNoScale_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                               int32_t ClipL, int32_t ClipH);

// Packed32.
void Packed32HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Packed32HLine_MMX(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Packed32HLine_SSE2(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Packed32HLine_SSE41(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Packed32VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                     int32_t ClipH);
void Packed32VLine_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                       int32_t ClipL, int32_t ClipH);
void Packed32VLine_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                        int32_t ClipL, int32_t ClipH);
void Packed32VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                            int32_t ClipL, int32_t ClipH);
void Packed32VLineNoScale_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                              int32_t ClipL, int32_t ClipH);
void Packed32VLineNoScale_SSE2(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                               int32_t ClipL, int32_t ClipH);

// Deep colour and 15-bit RGB: plain only, on every processor.
void Planar16HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Planar16VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                     int32_t ClipH);
void Planar16VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                            int32_t ClipL, int32_t ClipH);
// The same for big-endian words (the ...BE pixel formats).
void Planar16BEHLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Planar16BEVLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                       int32_t ClipL, int32_t ClipH);
void Planar16BEVLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                              int32_t ClipL, int32_t ClipH);
void Rgb15HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
void Rgb15VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                  int32_t ClipH);
void Rgb15VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                         int32_t ClipL, int32_t ClipH);

}  // namespace qel
