#pragma once
// The line routines of 24- and 32-bit RGB to 4:2:0: one pair of source
// lines per call, in five forms that write the same bytes. The plain form
// (which the MMX level uses too: its sums are the same) reads the
// converter's contribution tables; the SSE2 form computes the contributions
// in the fixed point of TRgbYuvFit eight pixel pairs a step, the AVX2 and
// AVX-512 forms in that of TRgbYuvRoundFit sixteen and thirty-two.
// RgbToYuv420TierFor picks the form; a vector form serves only where the
// converter found its fixed point (rgb_to_yuv_fits.h).
//
// Thread rules: pure functions of their arguments.
#include <cstdint>

#include "common/cpu_features.h"
#include "imagery/convert/rgb_to_yuv_fits.h"

namespace qel {

// What the 4:2:0 line routines of 24- and 32-bit sources read: one pair of
// source lines and the lines they give.
struct TRgbYuv420Lines {
  const uint8_t* S0;
  const uint8_t* S1;
  uint8_t* Y0;
  uint8_t* Y1;
  uint8_t* U;
  uint8_t* V;
  int32_t Pairs;  // pixel pairs per line
  int32_t Bytes;  // 3 or 4 per source pixel
  int32_t First;  // byte offset of the first colour byte (1 after a leading alpha)
  // The contribution tables by (colour position, byte value), for the
  // plain routine and the vector forms' last pairs.
  const int16_t (*RGBY)[256];
  const int16_t (*RGBU)[256];
  const int16_t (*RGBV)[256];
  TRgbYuvFit Fit;         // the SSE2 form's
  TRgbYuvRoundFit Round;  // the AVX2 and AVX-512 forms'
};
// The plain routine: one chroma sample (a 2x2 block) per step, from pair
// `from` to the end of the lines (the vector forms' tails).
void RgbToYuv420Lines_C(const TRgbYuv420Lines& l, int32_t from);
// Eight pixel pairs of each line per step, then the plain routine.
void RgbToYuv420Lines_SSE2(const TRgbYuv420Lines& l);
// Sixteen pixel pairs of each line per step, then the plain routine.
void RgbToYuv420Lines_AVX2(const TRgbYuv420Lines& l);
// The AVX2 form's arithmetic on 512-bit vectors: thirty-two pixel pairs per
// step.
void RgbToYuv420Lines_AVX512BW(const TRgbYuv420Lines& l);

// The 4:2:0 form for an instruction-set level and a set of features: 0
// plain, 1 MMX, 2 SSE2, 3 SSE2 in its AVX2 form, 4 in its AVX-512 form, each
// vector form only with its exact fit (the AVX2 and AVX-512 forms share
// theirs and fall back to SSE2).
int RgbToYuv420TierFor(uint8_t level, TCpuFeatureSet features, bool exact_fit, bool exact_round_fit);

}  // namespace qel
