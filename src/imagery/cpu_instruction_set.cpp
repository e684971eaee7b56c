/*
 * Reduces a CPU feature set to a single level by running the vendor's own test list from start to
 * end. Start-up detects the active processor's features once and stores the result in the
 * process-wide variable, so a reader that runs before then sees 0.
 */
#include "imagery/cpu_instruction_set.h"

namespace qel {

uint8_t CpuInstructionSetLevel = 0;

namespace {

struct TLevelTest {
  TCpuFeature Feature;
  uint8_t Level;
};

// Rows must stay in ascending level order, because a later match overwrites an earlier one.
constexpr TLevelTest kIntel[] = {{cfMmx, 1},   {cfSse, 4},   {cfSse2, 5},  {cfSse3, 6},
                                 {cfSsse3, 7}, {cfSse41, 9}, {cfSse42, 10}};
constexpr TLevelTest kAmd[] = {{cfMmx, 1},  {cf3DNow, 2}, {cfEx3DNow, 3}, {cfSse, 4},
                               {cfSse2, 5}, {cfSse3, 6},  {cfSse4A, 8},   {cfXop, 11}};
// VIA's processors report 3DNow! in bit 31 of the standard features, which
// the CPU record reads as Has3DNow for this vendor.
constexpr TLevelTest kVia[] = {{cfMmx, 1}, {cf3DNow, 2}, {cfSse, 4}};
constexpr TLevelTest kTransmeta[] = {{cfMmx, 1}};

// A failed test does not end the walk: on the AMD list, MMX, SSE and SSE2 without 3DNow! still
// give 5.
template <size_t N>
uint8_t LastThatHolds(TCpuFeatureSet f, const TLevelTest (&tests)[N]) {
  uint8_t level = 0;
  for (const TLevelTest& t : tests)
    if (f.Has(t.Feature)) level = t.Level;
  return level;
}

}  // namespace

uint8_t InstructionSetLevelOf(TCpuFeatureSet f) {
  if (!f.Has(cfCpuid)) return 0;
  switch (f.Vendor) {
    case VENDOR_INTEL:
      return LastThatHolds(f, kIntel);
    case VENDOR_AMD:
      return LastThatHolds(f, kAmd);
    case VENDOR_VIA:
      return LastThatHolds(f, kVia);
    case VENDOR_TRANSMETA:
      return LastThatHolds(f, kTransmeta);
    default:  // Cyrix and unknown vendors
      return 0;
  }
}

uint8_t DetectInstructionSetLevel() { return InstructionSetLevelOf(ActiveCpuFeatures()); }

namespace detail {
void StartInstructionSetUnit() { CpuInstructionSetLevel = DetectInstructionSetLevel(); }
}  // namespace detail

}  // namespace qel
