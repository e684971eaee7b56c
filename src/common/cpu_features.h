#pragma once
// The processor's features as one small value that routine selection reads.
//
// Every unit that picks routines by processor (fills, row routines, line
// loops, converters, the instruction-set level) does it with a pure function
// from a TCpuFeatureSet to a table of routines. The unit's start-up calls that
// function once with ActiveCpuFeatures(); tests call it with any synthetic set
// to see what another processor would get, and compare the routines of every
// tier the host can run against the plain one.
//
// ActiveCpuFeatures() is the detected set masked by the test mask. Only test
// mains set the mask (from QEL_CPU_FEATURES, see ParseCpuFeatureMask), before
// the units start; the program never does, so it always runs on everything the
// processor offers.
//
// Thread rules: the mask is written before the units start and only read
// afterwards; every function here is thread-safe after that.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/cpu.h"

namespace qel {

enum TCpuFeature : uint32_t {
  cfMmx = 1u << 0,
  cfExMmx = 1u << 1,  // AMD's MMX extensions
  cf3DNow = 1u << 2,
  cfEx3DNow = 1u << 3,
  cfCmov = 1u << 4,
  cfSse = 1u << 5,
  cfSse2 = 1u << 6,
  cfSse3 = 1u << 7,
  cfSsse3 = 1u << 8,
  cfSse41 = 1u << 9,
  cfSse42 = 1u << 10,
  cfSse4A = 1u << 11,
  cfXop = 1u << 12,
  cfAvx = 1u << 13,
  cfAvx2 = 1u << 14,
  cfFma3 = 1u << 15,
  cfBmi1 = 1u << 16,
  cfBmi2 = 1u << 17,
  cfCpuid = 1u << 18,  // the processor answers CPUID at all
  // AVX-512 Foundation and Byte/Word, with the system saving the mask and
  // 512-bit registers: what the 512-bit vector forms use.
  cfAvx512Bw = 1u << 19,
};

constexpr uint32_t kAllCpuFeatures = (1u << 20) - 1;

// What selection may depend on: the feature bits and the vendor (some
// selections treat a vendor's processors differently). Cache sizes stay in the
// CPU record; a selection that needs them takes them as a parameter of its own.
struct TCpuFeatureSet {
  uint32_t Flags = 0;
  uint8_t Vendor = VENDOR_UNKNOWN;  // VENDOR_* of cpu.h

  constexpr bool Has(TCpuFeature f) const { return (Flags & f) != 0; }
  constexpr bool HasAll(uint32_t fs) const { return (Flags & fs) == fs; }
  constexpr TCpuFeatureSet Masked(uint32_t mask) const { return {Flags & mask, Vendor}; }
  constexpr bool operator==(const TCpuFeatureSet&) const = default;
};

// The features a CPU record reports. The record keeps no AVX-512 bits: they
// come from EBX of leaf 7 (sub-leaf 0), given apart, and the record's XCR0.
TCpuFeatureSet CpuFeaturesOf(const TCpuIdentity& rec, uint32_t leaf7_ebx = 0);

// The features of this process's processor (CpuIdentity), unmasked.
TCpuFeatureSet DetectedCpuFeatures();

// The test mask: features outside it are treated as absent by
// ActiveCpuFeatures(). All features by default.
void SetCpuFeatureMask(uint32_t mask);
uint32_t CpuFeatureMask();

// DetectedCpuFeatures() masked by CpuFeatureMask(): what the units select from.
TCpuFeatureSet ActiveCpuFeatures();

// The mask a test run asks for: "all"; "none" (plain routines only); or a
// tier name, which keeps that tier and everything it implies: "mmx", "sse2",
// "ssse3", "sse41", "avx2", "avx512bw". Feature names may also be joined with '+'
// ("mmx+sse2"). Nothing for an unknown text.
std::optional<uint32_t> ParseCpuFeatureMask(std::string_view text);

// "mmx+sse+sse2..." in a fixed order; "none" for no feature.
std::string CpuFeatureText(uint32_t flags);

}  // namespace qel
