#pragma once
// The imaging library's row primitives: span fills, a block copy, row blends
// and mask fills, a 2:1 and 4:1 subsampler for alpha rows, splitting and
// merging of interleaved byte pairs and a five-row deinterlace filter.
//
// Callers always go through the routine variables below. Each holds its plain
// routine from the start; the low-level unit's start-up (imagery_row_units.h)
// replaces it once by the MMX, SSE2, SSSE3, SSE4.1 or AVX2 variant that
// SelectLowLevelRoutines picks for the processor, and nothing changes the
// choice afterwards. Every variant of a routine has the same contract; where
// their arithmetic differs the comments below say how and by how much (the
// bounds are measured over every input).
//
// Counts are unsigned 32-bit (pixels for the 32-bit routines, bytes for the
// 8-bit ones); alpha, master and opacity values are 0 ... 255; Src and Dst of
// one call never overlap unless a routine says so.
//
// Thread rules: the variables are written by the unit's start-up only, before
// other threads run; the routines are reentrant and keep no state.
#include <cstdint>

#include "common/cpu_features.h"

namespace qel {

// (Src, Dst, Count): copy Count bytes. The regions may overlap.
using TMoveFn = void(const uint8_t* Src, uint8_t* Dst, uint32_t Count);
// (Dst, Count, Value): FillWordsProc writes Count 16-bit units (Value holds
// the unit in both halves; with unequal halves the variants disagree),
// FillTriplesProc Count 3-byte pixels of bytes 0 ... 2 of Value,
// FillDWordsProc Count 32-bit units of Value.
using TFillFn = void(uint8_t* Dst, uint32_t Count, uint32_t Value);
// (Dst, Count, Lane, Value): byte (Lane and 3) of each of Count 4-byte pixels
// becomes the low byte of Value; the other bytes stay.
using TFillByteLaneFn = void(uint8_t* Dst, uint32_t Count, uint32_t Lane, uint32_t Value);

// (Src, Dst, Count): Count 4-byte Src pixels over Dst with their own alpha.
using TBlendFn = void(const uint8_t* Src, uint8_t* Dst, uint32_t Count);
// (Src, Dst, Count, Alpha or Master): with one weight for the whole row.
using TBlendConstFn = void(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha);
// (Src, Dst, Count, Mask): Count bytes, byte i with weight Mask[i].
using TBlendMaskFn = void(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask);
// (Src, Dst, Count, Mask, Master): weight Mask[i] scaled by Master.
using TBlendMaskConstFn = void(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask, uint32_t Master);
// (Opacity, Color, Rows, Width, DstStride, Dst, MaskStride, Mask): Color (bytes
// 0 ... 2; byte 3 is 0) through an 8-bit coverage mask into Rows x Width 4-byte
// pixels; Dst advances by DstStride and Mask by MaskStride after each row.
// Rows or Width 0 or below does nothing.
using TMaskFillFn = void(uint32_t Opacity, uint32_t Color, int32_t Rows, int32_t Width, int32_t DstStride, uint8_t* Dst,
                         int32_t MaskStride, const uint8_t* Mask);

// (Src, Dst, width, SrcStride, XShift, YShift): width output bytes, each the
// truncated box average of a 2^XShift x 2^YShift block of Src (Src steps
// 2^XShift bytes per output). The cases (XShift and 3, YShift and 3) are
// (0,0), (0,1), (1,0), (1,1), (2,0) and (2,2); any other leaves Dst untouched.
// Every variant gives exactly that average.
using TSubSampleFn = void(const uint8_t* Src, uint8_t* Dst, int32_t width, int32_t SrcStride, int32_t XShift,
                          int32_t YShift);
// (Src, DstU, DstV, Count): Count byte pairs of Src, the first byte to DstU,
// the second to DstV.
using TSplitUVFn = void(const uint8_t* Src, uint8_t* DstU, uint8_t* DstV, uint32_t Count);
// (Dst, SrcU, SrcV, Count): the inverse.
using TMergeUVFn = void(uint8_t* Dst, const uint8_t* SrcU, const uint8_t* SrcV, uint32_t Count);
// (Row0 ... Row4, Dst, Count, Low, High): output i =
//   max(Low, min(High, (-Row0[i] + 4 Row1[i] + 2 Row2[i] + 4 Row3[i] - Row4[i] + 4) >> 3))
// with an arithmetic shift, and then within 0 ... 255 (a byte holds nothing
// else). The SIMD variants clamp their blocks to 0 ... 255 instead of Low and
// High and use the bounds only for the last Count mod 8 outputs; all agree
// when Low is 0 and High 255.
using TDeinterlaceLineFn = void(const uint8_t* Row0, const uint8_t* Row1, const uint8_t* Row2, const uint8_t* Row3,
                                const uint8_t* Row4, uint8_t* Dst, uint32_t Count, int32_t Low, int32_t High);

// The routine variables' types.
using TMoveProc = TMoveFn*;
using TFillProc = TFillFn*;
using TFillByteLaneProc = TFillByteLaneFn*;
using TBlendProc = TBlendFn*;
using TBlendConstProc = TBlendConstFn*;
using TBlendMaskProc = TBlendMaskFn*;
using TBlendMaskConstProc = TBlendMaskConstFn*;
using TMaskFillProc = TMaskFillFn*;
using TSubSampleProc = TSubSampleFn*;
using TSplitUVProc = TSplitUVFn*;
using TMergeUVProc = TMergeUVFn*;
using TDeinterlaceLineProc = TDeinterlaceLineFn*;

// The routines of one processor. The blends' arithmetic:
//
// Plain variants (the reference; per byte, s source, d destination):
//   BlendOver32Msb/Lsb: a = the pixel's alpha (byte 3 / byte 0); a = 0 leaves
//     Dst, a = 255 copies Src, else ((s a + 128) >> 8) + ((d (255 - a) + 128) >> 8).
//   BlendOverConst32Msb/Lsb: k = (a (Master + 1)) >> 8; k = 0 leaves Dst,
//     k = 255 copies, else the same with k.
//   BlendConst32: m = Alpha + 1, the same with m; Alpha 255 copies Src.
//   BlendMask8: a = Mask[i]; 0 leaves, 255 copies, else (s (a + 1) + d (255 - a)) >> 8.
//   BlendConst8: Alpha 0 leaves the row, else ((s A + 128) >> 8) + ((d (255 - A) + 128) >> 8).
//   BlendMaskConst8: k = ((Mask[i] + 1) Master) >> 8; 0 leaves, 255 copies,
//     else (s (k + 1) + d (255 - k)) >> 8.
//   MaskFill32: k = (Mask[i] Opacity) >> 8; 0 leaves, else per colour byte
//     ((c k + 255) >> 8) + ((d (255 - k) + 255) >> 8); byte 3 keeps its value.
//   MaskFillAlpha32: the same, the painted byte 3 being k.
// SIMD variants: every byte is (s w + d (256 - w)) >> 8 with no shortcut for
// 0 or 255, so a weight of 1 still takes a white byte under black to 254:
//   BlendOver32*: w = a + 1.  BlendConst32, BlendConst8: w = Alpha + 1.
//   BlendOverConst32*: w = ((a (Master + 1)) >> 8) + 1, and in the MMX
//     variant (and so in the last Count mod 4 pixels of every SIMD row) that
//     without the + 1.
//   BlendMask8: w = Mask[i] + 1.  BlendMaskConst8: w = ((Mask[i] (Master + 1)) >> 8) + 1.
//   MaskFill32, MaskFillAlpha32: w = ((Mask[i] Opacity) >> 8) + 1; a group of
//     four pixels whose mask bytes are all 0 is skipped.
// Each SIMD variant hands the part of a row that does not fill a block to the
// next lower one: the last Count mod 4 pixels of the 32-bit blends follow the
// MMX arithmetic, the last Count mod 8 bytes of the 8-bit blends and the last
// Width mod 4 pixels of each mask-fill row the plain arithmetic.
//
// The largest difference of a SIMD result from the plain one, per byte, over
// every input: 1 for BlendOver32*, BlendOverConst32* (either weight),
// BlendConst32, BlendMask8 and BlendConst8; 2 for BlendMaskConst8 and for the
// colour bytes of MaskFill32 and of MaskFillAlpha32 (its byte 3 too). Byte 3
// of MaskFill32 is exact in every variant.
struct TLowLevelRoutines {
  TMoveProc MoveProc;
  TFillProc FillWordsProc;
  TFillProc FillTriplesProc;
  TFillProc FillDWordsProc;
  TFillByteLaneProc FillByteLaneProc;
  TBlendProc BlendOver32MsbProc;
  TBlendProc BlendOver32LsbProc;
  TBlendConstProc BlendOverConst32MsbProc;
  TBlendConstProc BlendOverConst32LsbProc;
  TBlendConstProc BlendConst32Proc;
  TBlendMaskProc BlendMask8Proc;
  TBlendConstProc BlendConst8Proc;
  TBlendMaskConstProc BlendMaskConst8Proc;
  TMaskFillProc MaskFill32Proc;
  TMaskFillProc MaskFillAlpha32Proc;
  TSubSampleProc SubSampleProc;
  TSplitUVProc SplitUVProc;
  TMergeUVProc MergeUVProc;
  TDeinterlaceLineProc DeinterlaceLineProc;
};

// Lists the routine variables for code that treats them alike: X(name) for each.
// clang-format off
#define QEL_LOW_LEVEL_ROUTINES(X) \
  X(MoveProc) \
  X(FillWordsProc) \
  X(FillTriplesProc) \
  X(FillDWordsProc) \
  X(FillByteLaneProc) \
  X(BlendOver32MsbProc) \
  X(BlendOver32LsbProc) \
  X(BlendOverConst32MsbProc) \
  X(BlendOverConst32LsbProc) \
  X(BlendConst32Proc) \
  X(BlendMask8Proc) \
  X(BlendConst8Proc) \
  X(BlendMaskConst8Proc) \
  X(MaskFill32Proc) \
  X(MaskFillAlpha32Proc) \
  X(SubSampleProc) \
  X(SplitUVProc) \
  X(MergeUVProc) \
  X(DeinterlaceLineProc)
// clang-format on

// Every routine's plain variant.
TLowLevelRoutines PlainLowLevelRoutines();

// What a processor with these features gets: the plain routines, then in
// this order (a later step overrides an earlier one; a routine without a
// variant for a step keeps the best earlier one)
//   MMX: the fills but MoveProc, the blends but the mask fills, SubSample,
//        SplitUV, MergeUV, DeinterlaceLine;
//   SSE2: MoveProc, the fills, every blend and mask fill, SplitUV, MergeUV,
//        DeinterlaceLine (SubSample keeps its MMX variant);
//   SSSE3: SubSample and SplitUV;
//   SSE4.1: the blends and mask fills, SubSample and DeinterlaceLine;
//   AVX2 (with AVX): the 32-bit and 8-bit blends, whose results are those of
//        the SSE4.1 variants bit for bit.
// A pure function: tests call it with any feature set.
TLowLevelRoutines SelectLowLevelRoutines(const TCpuFeatureSet& cpu);

// The routine variables.
extern TMoveProc MoveProc;
extern TFillProc FillWordsProc;
extern TFillProc FillTriplesProc;
extern TFillProc FillDWordsProc;
extern TFillByteLaneProc FillByteLaneProc;
extern TBlendProc BlendOver32MsbProc;
extern TBlendProc BlendOver32LsbProc;
extern TBlendConstProc BlendOverConst32MsbProc;
extern TBlendConstProc BlendOverConst32LsbProc;
extern TBlendConstProc BlendConst32Proc;
extern TBlendMaskProc BlendMask8Proc;
extern TBlendConstProc BlendConst8Proc;
extern TBlendMaskConstProc BlendMaskConst8Proc;
extern TMaskFillProc MaskFill32Proc;
extern TMaskFillProc MaskFillAlpha32Proc;
extern TSubSampleProc SubSampleProc;
extern TSplitUVProc SplitUVProc;
extern TMergeUVProc MergeUVProc;
extern TDeinterlaceLineProc DeinterlaceLineProc;

// The routine variables as one table (what the start-up set).
TLowLevelRoutines CurrentLowLevelRoutines();
// Sets every routine variable from the table; only the unit's start-up calls it.
void SetLowLevelRoutines(const TLowLevelRoutines& routines);

// For each of Rows rows: SplitUVProc(Src, DstU, DstV, Count), then each
// pointer advances by its stride (strides may be negative).
void DeinterleaveUVRows(const uint8_t* Src, int32_t SrcStride, uint8_t* DstU, int32_t DstUStride, uint8_t* DstV,
                        int32_t DstVStride, uint32_t Count, int32_t Rows);

// The YUV mask fills have no routine variable: each comes in an SSE2 and an
// SSE4.1 form with the same results (the caller picks one for its processor)
// and a plain one they are tested against. Per element k = (Mask[i] Opacity) >> 8,
// and out = d + (((t - d) (w + 1)) >> 7) with an arithmetic shift; groups of
// four elements of a row (counted from the row's start) whose coverage is all
// 0 are skipped, so nothing outside the mask changes.
//
// MaskFillAYUV: 4-byte pixels V, U, Y, A (bytes 0 ... 3) and Color in the same
// layout; w = k >> 1; the target is Color's bytes 0 ... 2 and, in byte 3, k or
// Color's byte 3.
TMaskFillFn MaskFillAYUV_C, MaskFillAYUV_SSE2, MaskFillAYUV_SSE41;

// MaskFillYUV420: Planes holds the Y plane and the two chroma planes, Strides
// their row pitches. Color holds Y in byte 1, plane 1's value in byte 3 and
// plane 2's in byte 2. The Y plane over Rows x Width with w = (Mask[i] Opacity) >> 9;
// then Rows >> 1 chroma rows of Width >> 1 samples, sample j of chroma row r
// weighted by the 2 x 2 mask block at rows 2r, 2r + 1 and columns 2j, 2j + 1:
// w = ((sum of the four) Opacity) >> 11.
using TMaskFillYUV420Fn = void(uint32_t Opacity, uint32_t Color, int32_t Rows, int32_t Width, const int32_t* Strides,
                               uint8_t* const* Planes, int32_t MaskStride, const uint8_t* Mask);
TMaskFillYUV420Fn MaskFillYUV420_C, MaskFillYUV420_SSE2, MaskFillYUV420_SSE41;

}  // namespace qel
