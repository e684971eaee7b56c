#pragma once
// The inner loops of the separable resampler. Every destination row is made
// in two passes over one intermediate line of signed 16-bit values:
//
//   vertical pass   (THLineProc): the source rows of one height-bank
//                   descriptor, column by column, into the intermediate line;
//   horizontal pass (TVLineProc): the intermediate line through the width
//                   bank into destination bytes, clamped to [ClipL, ClipH];
//   1:1 pass        (TVLineProc): the intermediate line back to bytes when
//                   the horizontal scale is 1 (ClusterW is not read).
//
// Weights have 6 fractional bits (they add up to 64 per lane) for the 8-bit
// groups and 15-bit RGB, 8 (adding up to 256) for Planar16. Positions come
// from the bank already multiplied by the stride and clamped to the source,
// so no loop tests a bound; Width >= 1 in every call, and a routine writes
// exactly its line and nothing after it.
//
// Intermediate samples per source pixel: 1 (Planar8), 3 (Packed24), 4
// (Packed32, one per byte of a 4-byte unit), 3 (Rgb15: the 5-bit channels of
// bits 10-14, 5-9, 0-4), and one signed 32-bit value per sample for Planar16
// (the full weighted sum, written through the 16-bit pointer).
//
// The routines of one pass give the same results on every tier except where
// a tier rounds (adds 32 before the shift) and the plain one truncates:
// Planar8 vertical on SSE4.1 (and on AVX2, which stands in for it), Packed32
// vertical on MMX, and the MMX and extended-3DNow! horizontal passes of the
// packed groups.
//
// Thread rules: the routines keep no state; the table is chosen once at
// start-up and only read afterwards.
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "common/cpu_features.h"
#include "imagery/row/filter_bank.h"

namespace qel {

using THLineProc = void (*)(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH);
using TVLineProc = void (*)(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                            int32_t ClipL, int32_t ClipH);

// A Planar8 width bank laid out once more for horizontal passes that read
// each pixel's taps as one run of neighbouring samples, so that a pixel
// costs one or two contiguous loads and multiply-adds instead of a gather
// per tap: pixel x is the sum over t < Taps of
//   Src[Start[x] + t] * Weight[x * Taps + t],
// shifted right by 6 and clamped, exactly as the plain horizontal pass
// computes it from the bank. Taps is a multiple of 8; a weight is the sum of
// the bank's weights at that position (0 where the bank has none), and the
// lanes of a one-tap descriptor weigh their sample 64, as the plain pass
// does. Every run lies inside the source line it was built for, and the sums
// of any 16-bit samples stay within 32 bits.
//
// Copies share the block. Thread rules: built once, then only read.
struct TTapRuns {
  int32_t Count = 0;  // destination pixels: the bank's descriptors x lanes
  int32_t Taps = 0;
  const int32_t* Start = nullptr;
  const int16_t* Weight = nullptr;  // 32-byte aligned, Taps per pixel

  bool Empty() const { return Count == 0; }

 private:
  friend bool BuildTapRuns(const TFilterBank&, int32_t, TTapRuns&);
  std::shared_ptr<void> block_;
};

// Lays out bank (Planar8, any interleave) for a source line of src_samples
// samples. False, with runs left empty, where the runs would not pay or not
// hold the bank: no block; a position outside the line; a lane whose taps
// spread over more than twice the bank's taps and one block of 8 (the loads
// would mostly read weights of 0); a source line shorter than a run; a
// weight or a lane's sum of magnitudes beyond 16 bits. The callers then keep
// the gathering horizontal pass.
bool BuildTapRuns(const TFilterBank& bank, int32_t src_samples, TTapRuns& runs);

// The horizontal pass over tap runs, with the contract of TVLineProc
// otherwise (Width <= Runs.Count; writes exactly Width bytes).
using TVLineRunsProc = void (*)(const int16_t* Src, uint8_t* Dst, int32_t Width, const TTapRuns& Runs, int32_t ClipL,
                                int32_t ClipH);

// One routine per pass and sample layout, and the lanes per descriptor that
// each group's horizontal routine expects (the width bank is built with it).
struct TLineLoopTable {
  THLineProc Planar8HLineProc;
  TVLineProc Planar8VLineProc;
  TVLineProc Planar8VLineNoScaleProc;
  THLineProc Planar16HLineProc;
  TVLineProc Planar16VLineProc;
  TVLineProc Planar16VLineNoScaleProc;
  THLineProc Rgb15HLineProc;
  TVLineProc Rgb15VLineProc;
  TVLineProc Rgb15VLineNoScaleProc;
  THLineProc Packed24HLineProc;
  TVLineProc Packed24VLineProc;
  TVLineProc Packed24VLineNoScaleProc;
  THLineProc Packed32HLineProc;
  TVLineProc Packed32VLineProc;
  TVLineProc Packed32VLineNoScaleProc;
  uint8_t Planar8Interleave;
  uint8_t Packed24Interleave;
  uint8_t Packed32Interleave;
  // The Planar8 horizontal pass over tap runs, where the processor has one
  // (else null): a caller that can build the runs of its width bank uses it
  // in place of Planar8VLineProc; the bytes are the same.
  TVLineRunsProc Planar8VLineRunsProc;
};

// The routines a processor with these features gets. Pure.
TLineLoopTable SelectLineLoops(TCpuFeatureSet features);

// The table in force: the plain routines until the line-loop unit starts,
// then SelectLineLoops(ActiveCpuFeatures()).
const TLineLoopTable& LineLoops();

// The line-loop unit's start-up (imagery_row_units.cpp): picks the table.
void StartLineLoops();
// Installs a table and returns the one in force before. Only the start-up
// and tests that compare tiers on whole pictures call it, while no picture
// is being scaled.
TLineLoopTable SetLineLoops(const TLineLoopTable& table);

// Whether the 16-bit lanes of the MMX, SSE2 and SSE4.1 tiers hold every sum
// of banks with 6 fractional bits over 8-bit samples: every weight within
// -256 ... 256 (the splat table's reach), every vertical sum, and every
// horizontal sum over the intermediate samples the vertical banks can give.
// The kernels' usual settings always fit; a kernel sharpened far beyond them
// does not, and its rows then need the plain loops, whose sums are 32-bit.
// Empty banks (no block) are skipped.
bool SixteenBitLanesHold(std::initializer_list<const TFilterBank*> vertical,
                         std::initializer_list<const TFilterBank*> horizontal);

// Whether vertical banks over 8-bit samples keep every sum, at 6 fractional
// bits and rounded, within the 16-bit intermediate samples each tier stores:
// 255 x a lane's positive weights and 255 x its negative ones. The kernels'
// usual settings stay far inside; a kernel sharpened to hundreds of times
// its usual lobes does not, and its sums would wrap (white to black).
bool IntermediateSamplesHold(std::initializer_list<const TFilterBank*> vertical);

// 513 entries of four copies of v, for v = -256 ... 256; SplatCenter()[v] is
// the entry of v. The SIMD loops broadcast weights and clip bounds from it.
struct TSplatEntry {
  int16_t v[4];
};
const TSplatEntry* SplatCenter();

}  // namespace qel
