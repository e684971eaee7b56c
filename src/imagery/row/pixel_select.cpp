// The routine variables of the row primitives and their selection by
// processor.
#include "imagery/row/pixel_variants.h"

namespace qel {

// Holds the dispatch pointers behind the row primitives and fills them in for one processor. The
// initialisers are addresses of functions, which are constants, so the pointers are already valid
// while other static objects are being constructed, and a call made before start-up simply runs
// the plain code. At start-up a complete table is built on the side, tier by tier, and then copied
// into these variables. Callers and DeinterleaveUVRows read them without any check, so none may
// ever become null.
TMoveProc MoveProc = Move_C;
TFillProc FillWordsProc = FillWords_C;
TFillProc FillTriplesProc = FillTriples_C;
TFillProc FillDWordsProc = FillDWords_C;
TFillByteLaneProc FillByteLaneProc = FillByteLane_C;
TBlendProc BlendOver32MsbProc = BlendOver32Msb_C;
TBlendProc BlendOver32LsbProc = BlendOver32Lsb_C;
TBlendConstProc BlendOverConst32MsbProc = BlendOverConst32Msb_C;
TBlendConstProc BlendOverConst32LsbProc = BlendOverConst32Lsb_C;
TBlendConstProc BlendConst32Proc = BlendConst32_C;
TBlendMaskProc BlendMask8Proc = BlendMask8_C;
TBlendConstProc BlendConst8Proc = BlendConst8_C;
TBlendMaskConstProc BlendMaskConst8Proc = BlendMaskConst8_C;
TMaskFillProc MaskFill32Proc = MaskFill32_C;
TMaskFillProc MaskFillAlpha32Proc = MaskFillAlpha32_C;
TSubSampleProc SubSampleProc = SubSample_C;
TSplitUVProc SplitUVProc = SplitUV_C;
TMergeUVProc MergeUVProc = MergeUV_C;
TDeinterlaceLineProc DeinterlaceLineProc = DeinterlaceLine_C;

// The initialiser is positional and must follow the field order of TLowLevelRoutines. Neighbours
// of the same type, such as the Msb and Lsb blends, would swap without a compile error, and an
// entry missing at the end would become a null pointer.
TLowLevelRoutines PlainLowLevelRoutines() {
  return {Move_C,
          FillWords_C,
          FillTriples_C,
          FillDWords_C,
          FillByteLane_C,
          BlendOver32Msb_C,
          BlendOver32Lsb_C,
          BlendOverConst32Msb_C,
          BlendOverConst32Lsb_C,
          BlendConst32_C,
          BlendMask8_C,
          BlendConst8_C,
          BlendMaskConst8_C,
          MaskFill32_C,
          MaskFillAlpha32_C,
          SubSample_C,
          SplitUV_C,
          MergeUV_C,
          DeinterlaceLine_C};
}

// Each feature is tested on its own, and no tier implies a lower one: a set with only cfSse41 gets
// the SSE4.1 blends but keeps Move_C and the plain fills. The steps must stay in ascending order
// because the last assignment wins.
TLowLevelRoutines SelectLowLevelRoutines(const TCpuFeatureSet& cpu) {
  TLowLevelRoutines r = PlainLowLevelRoutines();
  if (cpu.Has(cfMmx)) {
    r.FillWordsProc = FillWords_MMX;
    r.FillTriplesProc = FillTriples_MMX;
    r.FillDWordsProc = FillDWords_MMX;
    r.FillByteLaneProc = FillByteLane_MMX;
    r.BlendOver32MsbProc = BlendOver32Msb_MMX;
    r.BlendOver32LsbProc = BlendOver32Lsb_MMX;
    r.BlendOverConst32MsbProc = BlendOverConst32Msb_MMX;
    r.BlendOverConst32LsbProc = BlendOverConst32Lsb_MMX;
    r.BlendConst32Proc = BlendConst32_MMX;
    r.BlendMask8Proc = BlendMask8_MMX;
    r.BlendMaskConst8Proc = BlendMaskConst8_MMX;
    r.BlendConst8Proc = BlendConst8_MMX;
    r.SubSampleProc = SubSample_MMX;
    r.SplitUVProc = SplitUV_MMX;
    r.MergeUVProc = MergeUV_MMX;
    r.DeinterlaceLineProc = DeinterlaceLine_MMX;
  }
  if (cpu.Has(cfSse2)) {
    r.MoveProc = Move_SSE2;
    r.FillWordsProc = FillWords_SSE2;
    r.FillTriplesProc = FillTriples_SSE2;
    r.FillDWordsProc = FillDWords_SSE2;
    r.FillByteLaneProc = FillByteLane_SSE2;
    r.BlendOver32MsbProc = BlendOver32Msb_SSE2;
    r.BlendOver32LsbProc = BlendOver32Lsb_SSE2;
    r.BlendOverConst32MsbProc = BlendOverConst32Msb_SSE2;
    r.BlendOverConst32LsbProc = BlendOverConst32Lsb_SSE2;
    r.BlendConst32Proc = BlendConst32_SSE2;
    r.MaskFill32Proc = MaskFill32_SSE2;
    r.MaskFillAlpha32Proc = MaskFillAlpha32_SSE2;
    r.BlendMask8Proc = BlendMask8_SSE2;
    r.BlendMaskConst8Proc = BlendMaskConst8_SSE2;
    r.BlendConst8Proc = BlendConst8_SSE2;
    r.SplitUVProc = SplitUV_SSE2;
    r.MergeUVProc = MergeUV_SSE2;
    r.DeinterlaceLineProc = DeinterlaceLine_SSE2;
  }
  if (cpu.Has(cfSsse3)) {
    r.SubSampleProc = SubSample_SSSE3;
    r.SplitUVProc = SplitUV_SSSE3;
  }
  if (cpu.Has(cfSse41)) {
    r.BlendOver32MsbProc = BlendOver32Msb_SSE41;
    r.BlendOver32LsbProc = BlendOver32Lsb_SSE41;
    r.BlendOverConst32MsbProc = BlendOverConst32Msb_SSE41;
    r.BlendOverConst32LsbProc = BlendOverConst32Lsb_SSE41;
    r.BlendConst32Proc = BlendConst32_SSE41;
    r.MaskFill32Proc = MaskFill32_SSE41;
    r.MaskFillAlpha32Proc = MaskFillAlpha32_SSE41;
    r.BlendMask8Proc = BlendMask8_SSE41;
    r.BlendMaskConst8Proc = BlendMaskConst8_SSE41;
    r.BlendConst8Proc = BlendConst8_SSE41;
    // Replaces the SSSE3 choice made just above, so SubSample_SSSE3 remains only where SSE4.1 is
    // absent; SplitUV_SSSE3 stays in either case.
    r.SubSampleProc = SubSample_SSE41;
    r.DeinterlaceLineProc = DeinterlaceLine_SSE41;
  }
  // AVX2 needs the system to save the wide registers too (avx).
  if (cpu.HasAll(cfAvx | cfAvx2)) {
    r.BlendOver32MsbProc = BlendOver32Msb_AVX2;
    r.BlendOver32LsbProc = BlendOver32Lsb_AVX2;
    r.BlendOverConst32MsbProc = BlendOverConst32Msb_AVX2;
    r.BlendOverConst32LsbProc = BlendOverConst32Lsb_AVX2;
    r.BlendConst32Proc = BlendConst32_AVX2;
    r.BlendMask8Proc = BlendMask8_AVX2;
    r.BlendMaskConst8Proc = BlendMaskConst8_AVX2;
    r.BlendConst8Proc = BlendConst8_AVX2;
  }
  return r;
}

// The local table starts uninitialised, so a field left out of QEL_LOW_LEVEL_ROUTINES would be
// returned with an indeterminate value.
TLowLevelRoutines CurrentLowLevelRoutines() {
  TLowLevelRoutines r;
// Expands to, for example, r.MoveProc = MoveProc, where the right side is the namespace variable.
#define QEL_GET(name) r.name = name;
  QEL_LOW_LEVEL_ROUTINES(QEL_GET)
#undef QEL_GET
  return r;
}

// Writes the pointers one after another with no lock and no null check, so the table must be
// complete.
void SetLowLevelRoutines(const TLowLevelRoutines& r) {
#define QEL_SET(name) name = r.name;
  QEL_LOW_LEVEL_ROUTINES(QEL_SET)
#undef QEL_SET
}

void DeinterleaveUVRows(const uint8_t* Src, int32_t SrcStride, uint8_t* DstU, int32_t DstUStride, uint8_t* DstV,
                        int32_t DstVStride, uint32_t Count, int32_t Rows) {
  // The MMX tier is plain code here, so there is no MMX state to clear.
  const TSplitUVProc split = SplitUVProc;
  // Each row is addressed from the base pointers in ptrdiff_t, as a 32-bit product could overflow:
  // row 40000 at stride 65536 is 2621440000 bytes in. With a stride of -64, row 2 starts 128 bytes
  // before the base. Rows of 0 or below does nothing.
  for (int32_t r = 0; r < Rows; ++r)
    split(Src + ptrdiff_t{r} * SrcStride, DstU + ptrdiff_t{r} * DstUStride, DstV + ptrdiff_t{r} * DstVStride, Count);
}

namespace detail {
// The selection finishes before the first variable is written, and running it again with the same
// features stores the same pointers.
void StartLowLevelRoutinesUnit() { SetLowLevelRoutines(SelectLowLevelRoutines(ActiveCpuFeatures())); }
}  // namespace detail

}  // namespace qel
