/*
 * Checks how CPU feature flags and a vendor become one instruction-set level. The flags come from
 * hand-made records, from simulated CPUID registers decoded by IdentifyCpu and CpuFeaturesOf, and
 * from the processor running the test. The rules differ by vendor, so the same flags can give
 * different levels: MMX with 3DNow! is 1 for Intel but 2 for VIA.
 */
#include "imagery/cpu_instruction_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace qel {
namespace {

TEST(InstructionSetLevel, ForSyntheticProcessors) {
  // Without this flag the level is 0 even with the other features set, as the second row shows, so
  // rows built from single features include it.
  constexpr uint32_t C = cfCpuid;
  struct Case {
    uint32_t flags;
    uint8_t vendor;
    uint8_t level;
  } cases[] = {
      {0, VENDOR_INTEL, 0},  // no CPUID
      {kAllCpuFeatures & ~cfCpuid, VENDOR_AMD, 0},
      {C | cfMmx | cfSse | cfSse2 | cfSse3, VENDOR_INTEL, 6},
      {C | cfMmx | cfSse | cfSse2 | cfSse3 | cfSsse3, VENDOR_INTEL, 7},
      {C | cfSse | cfSse2 | cfSse42, VENDOR_INTEL, 10},  // the order of the tests decides, not the maximum
      {C | cfMmx | cf3DNow, VENDOR_INTEL, 1},            // Intel has no 3DNow! test
      {C | cfMmx | cf3DNow | cfEx3DNow | cfSse, VENDOR_AMD, 4},
      {C | cfMmx | cf3DNow | cfEx3DNow, VENDOR_AMD, 3},
      {C | cfSse | cfSse2 | cfSse3 | cfSsse3 | cfSse41 | cfSse42 | cfSse4A, VENDOR_AMD, 8},
      {C | cfSse2 | cfXop, VENDOR_AMD, 11},
      {C | cfSse | cfSse2 | cfSse3 | cfSsse3 | cfSse41 | cfSse42, VENDOR_AMD, 6},  // AMD has no SSSE3 test
      {kAllCpuFeatures, VENDOR_CYRIX, 0},
      {C | cfMmx | cf3DNow | cfSse | cfSse2, VENDOR_VIA, 4},  // SSE2 is not tested for this vendor
      {C | cfMmx | cf3DNow, VENDOR_VIA, 2},
      {C | cfMmx | cfSse | cfSse2, VENDOR_TRANSMETA, 1},
      {kAllCpuFeatures, VENDOR_UNKNOWN, 0},
  };
  // The vendor is printed as int because a uint8_t would be streamed as a character.
  for (const auto& c : cases)
    EXPECT_EQ(InstructionSetLevelOf({c.flags, c.vendor}), c.level)
        << CpuFeatureText(c.flags) << " vendor " << int(c.vendor);
}

// Registers of a processor, leaf by leaf (sub-leaf 0 only).
class TRegisters final : public ICpuidSource {
 public:
  // The array type admits only literals of exactly 12 characters plus the terminator. CPUID
  // spreads them over EBX, EDX and ECX in that order: "Genu", "ineI", "ntel".
  TRegisters(const char (&vendor)[13], uint32_t edx1, uint32_t ecx1, uint32_t ext_edx = 0, uint32_t ext_ecx = 0) {
    TCpuidRegs v{1, 0, 0, 0};
    std::memcpy(&v.ebx, vendor, 4);
    std::memcpy(&v.edx, vendor + 4, 4);
    std::memcpy(&v.ecx, vendor + 8, 4);
    leaves_[0] = v;
    leaves_[1] = {0x600, 0, ecx1, edx1};
    // Without extended flags, leaf 0x80000000 stays absent and reads as zeros, which reports no
    // extended leaves.
    if (ext_edx || ext_ecx) {
      leaves_[0x80000000] = {0x80000001, 0, 0, 0};
      leaves_[0x80000001] = {0x600, 0, ext_ecx, ext_edx};
    }
  }
  bool CpuidAvailable() override { return true; }
  TCpuidRegs CpuIdLeaf(uint32_t leaf, uint32_t) override {
    const auto it = leaves_.find(leaf);
    return it == leaves_.end() ? TCpuidRegs{} : it->second;
  }
  // Zero means no extended register state is enabled; no case here sets a feature bit that depends
  // on it.
  uint64_t ReadXcr(uint32_t) override { return 0; }

 private:
  std::map<uint32_t, TCpuidRegs> leaves_;
};

// The unsigned 1 keeps the shift by 31 within range.
constexpr uint32_t Bit(int n) { return 1u << n; }

TEST(InstructionSetLevel, FromDecodedRegisters) {
  const uint32_t mmx = Bit(23), sse = Bit(25), sse2 = Bit(26);
  struct Case {
    const char* what;
    TRegisters regs;
    uint8_t level;
  } cases[] = {
      {"Centaur with SSE2", {"CentaurHauls", mmx | sse | sse2 | Bit(31), 0}, 4},
      {"Centaur with 3DNow! in leaf 1", {"CentaurHauls", mmx | Bit(31), 0}, 2},
      {"Intel SSE4.2 without SSE4.1", {"GenuineIntel", mmx | sse | sse2, Bit(0) | Bit(20)}, 10},
      {"AMD extended 3DNow! and SSE", {"AuthenticAMD", mmx | sse, 0, Bit(31) | Bit(30)}, 4},
      {"AMD SSE4a", {"AuthenticAMD", mmx | sse | sse2, Bit(0), Bit(31), Bit(6)}, 8},
      {"Cyrix", {"CyrixInstead", mmx | sse | sse2, 0}, 0},
      {"Transmeta", {"GenuineTMx86", mmx | sse, 0}, 1},
  };
  // Not const, because the register source's methods are not.
  for (auto& c : cases) {
    TCpuIdentity rec{};
    IdentifyCpu(c.regs, rec);
    EXPECT_EQ(InstructionSetLevelOf(CpuFeaturesOf(rec)), c.level) << c.what;
  }
}

// The level depends on the machine, so no fixed number is expected; the stored value is compared
// with one worked out from the active features and with a new detection.
TEST(InstructionSetLevel, TheUnitStoredTheRunsLevel) {
  EXPECT_EQ(CpuInstructionSetLevel, InstructionSetLevelOf(ActiveCpuFeatures()));
  EXPECT_EQ(DetectInstructionSetLevel(), CpuInstructionSetLevel);
}

}  // namespace
}  // namespace qel
