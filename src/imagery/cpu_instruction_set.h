#pragma once
// The instruction-set level: the processor's vector capabilities reduced to
// one number, which the table converters compare with fixed thresholds to
// choose between their plain, MMX and SSE2 line routines.
//
//   0 none (no CPUID, unknown vendor, Cyrix)   6 SSE3
//   1 MMX                                      7 SSSE3
//   2 3DNow!                                   8 SSE4a
//   3 extended 3DNow!                          9 SSE4.1
//   4 SSE                                     10 SSE4.2
//   5 SSE2                                    11 XOP
//
// Each vendor has its own list of tests, run in order; the last one that
// holds decides, so it is not simply the highest feature: Intel tests MMX,
// SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2; AMD MMX, 3DNow!, extended 3DNow!,
// SSE, SSE2, SSE3, SSE4a, XOP; VIA ("CentaurHauls") MMX, 3DNow!, SSE;
// Transmeta MMX.
//
// Thread rules: CpuInstructionSetLevel is written once by the unit's
// start-up, before any converter exists, and only read afterwards.
#include <cstdint>

#include "common/cpu_features.h"

namespace qel {

// The level of a processor with the features f (pure: tests ask for any).
uint8_t InstructionSetLevelOf(TCpuFeatureSet f);

// The level of this process's processor, masked as ActiveCpuFeatures().
uint8_t DetectInstructionSetLevel();

// The process-wide level (0 until the unit starts).
extern uint8_t CpuInstructionSetLevel;

namespace detail {
void StartInstructionSetUnit();  // cpu_instruction_set.cpp
}  // namespace detail

}  // namespace qel
