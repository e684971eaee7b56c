#pragma once
// Every variant of the row routines of pixel_routines.h by name, for the
// selection, the tests and the benchmarks. Callers of the library go through
// the routine variables instead.
//
// _C is the plain reference, _MMX our plain code that reproduces the MMX
// tier's arithmetic and its split into blocks and leftovers (64-bit code may
// not leave MMX state set), _SSE2, _SSSE3, _SSE41 and _AVX2 live in the files
// named for their instruction set and run only where the processor has it.
// Each SIMD variant finishes a row with the next lower variant, as
// pixel_routines.h describes.
#include <cstdint>

#include "imagery/row/pixel_routines.h"

namespace qel {

// ---- pixel routines (pixel_*.cpp)
TMoveFn Move_C;
TMoveFn Move_SSE2;  // the plain move when a pointer is not 16-byte aligned or the regions overlap

TFillFn FillWords_C, FillWords_MMX, FillWords_SSE2;
TFillFn FillTriples_C, FillTriples_MMX, FillTriples_SSE2;
TFillFn FillDWords_C, FillDWords_MMX, FillDWords_SSE2;
TFillByteLaneFn FillByteLane_C, FillByteLane_MMX, FillByteLane_SSE2;

TSubSampleFn SubSample_C, SubSample_MMX, SubSample_SSSE3, SubSample_SSE41;

TSplitUVFn SplitUV_C, SplitUV_MMX, SplitUV_SSE2, SplitUV_SSSE3;
TMergeUVFn MergeUV_C, MergeUV_MMX, MergeUV_SSE2;

TDeinterlaceLineFn DeinterlaceLine_C, DeinterlaceLine_MMX, DeinterlaceLine_SSE2, DeinterlaceLine_SSE41;

// ---- blends (blend_*.cpp)
TBlendFn BlendOver32Msb_C, BlendOver32Msb_MMX, BlendOver32Msb_SSE2, BlendOver32Msb_SSE41, BlendOver32Msb_AVX2;
TBlendFn BlendOver32Lsb_C, BlendOver32Lsb_MMX, BlendOver32Lsb_SSE2, BlendOver32Lsb_SSE41, BlendOver32Lsb_AVX2;
TBlendConstFn BlendOverConst32Msb_C, BlendOverConst32Msb_MMX, BlendOverConst32Msb_SSE2, BlendOverConst32Msb_SSE41,
    BlendOverConst32Msb_AVX2;
TBlendConstFn BlendOverConst32Lsb_C, BlendOverConst32Lsb_MMX, BlendOverConst32Lsb_SSE2, BlendOverConst32Lsb_SSE41,
    BlendOverConst32Lsb_AVX2;
TBlendConstFn BlendConst32_C, BlendConst32_MMX, BlendConst32_SSE2, BlendConst32_SSE41, BlendConst32_AVX2;
TBlendMaskFn BlendMask8_C, BlendMask8_MMX, BlendMask8_SSE2, BlendMask8_SSE41, BlendMask8_AVX2;
TBlendConstFn BlendConst8_C, BlendConst8_MMX, BlendConst8_SSE2, BlendConst8_SSE41, BlendConst8_AVX2;
TBlendMaskConstFn BlendMaskConst8_C, BlendMaskConst8_MMX, BlendMaskConst8_SSE2, BlendMaskConst8_SSE41,
    BlendMaskConst8_AVX2;

TMaskFillFn MaskFill32_C, MaskFill32_SSE2, MaskFill32_SSE41;
TMaskFillFn MaskFillAlpha32_C, MaskFillAlpha32_SSE2, MaskFillAlpha32_SSE41;

// ---- the mask fills' rows
// Every mask fill is one plain loop over the rows (MaskFillRows,
// MaskFillYUV420Planes) around a tier's row kernels; a SIMD kernel finishes
// its row with the plain kernel. Groups of four are counted from the
// pointers given.
using TMaskFillRowFn = void(uint32_t Opacity, uint32_t Color, int32_t Count, uint8_t* Dst, const uint8_t* Mask);
TMaskFillRowFn MaskFill32Row_C, MaskFill32Row_SSE2, MaskFill32Row_SSE41;
TMaskFillRowFn MaskFillAlpha32Row_C, MaskFillAlpha32Row_SSE2, MaskFillAlpha32Row_SSE41;
TMaskFillRowFn MaskFillAYUVRow_C, MaskFillAYUVRow_SSE2, MaskFillAYUVRow_SSE41;
void MaskFillRows(TMaskFillRowFn* row, uint32_t Opacity, uint32_t Color, int32_t Rows, int32_t Width, int32_t DstStride,
                  uint8_t* Dst, int32_t MaskStride, const uint8_t* Mask);

// Count samples of one plane towards Target, w = (Mask[i] Opacity) >> 9; and
// two chroma rows weighted by the 2 x 2 blocks of two mask rows,
// w = ((sum) Opacity) >> 11.
using TMaskFillLumaRowFn = void(uint8_t* Dst, const uint8_t* Mask, int32_t Count, uint32_t Opacity, uint8_t Target);
using TMaskFillChromaRowFn = void(uint8_t* Dst1, uint8_t* Dst2, const uint8_t* Mask0, const uint8_t* Mask1,
                                  int32_t Count, uint32_t Opacity, uint8_t Target1, uint8_t Target2);
TMaskFillLumaRowFn MaskFillLumaRow_C, MaskFillLumaRow_SSE2, MaskFillLumaRow_SSE41;
TMaskFillChromaRowFn MaskFillChromaRow_C, MaskFillChromaRow_SSE2, MaskFillChromaRow_SSE41;
void MaskFillYUV420Planes(TMaskFillLumaRowFn* luma, TMaskFillChromaRowFn* chroma, uint32_t Opacity, uint32_t Color,
                          int32_t Rows, int32_t Width, const int32_t* Strides, uint8_t* const* Planes,
                          int32_t MaskStride, const uint8_t* Mask);

}  // namespace qel
