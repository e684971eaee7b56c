#include "common/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qel {
namespace {

// A selection shaped like the imaging units': a pure function from a feature
// set to a table of routines, the best tier the set allows winning.
using TRowProc = const char* (*)();
const char* plain_row() { return "plain"; }
const char* mmx_row() { return "mmx"; }
const char* sse2_row() { return "sse2"; }
const char* sse41_row() { return "sse41"; }

struct TRowTable {
  TRowProc Fill = plain_row;
  TRowProc Blend = plain_row;  // no MMX variant
};

TRowTable SelectRows(TCpuFeatureSet f) {
  TRowTable t;
  if (f.Has(cfMmx)) t.Fill = mmx_row;
  if (f.Has(cfSse2)) t.Fill = t.Blend = sse2_row;
  if (f.Has(cfSse41)) t.Blend = sse41_row;
  return t;
}

TEST(CpuFeatures, SelectionForSyntheticProcessors) {
  struct Case {
    uint32_t flags;
    const char* fill;
    const char* blend;
  } cases[] = {
      {0, "plain", "plain"},
      {cfMmx, "mmx", "plain"},
      {cfMmx | cfSse | cfSse2, "sse2", "sse2"},
      {cfSse41, "plain", "sse41"},  // each test stands alone: no SSE2, no fill variant
      {kAllCpuFeatures, "sse2", "sse41"},
  };
  for (const auto& c : cases) {
    const TRowTable t = SelectRows({c.flags, VENDOR_INTEL});
    EXPECT_STREQ(t.Fill(), c.fill) << CpuFeatureText(c.flags);
    EXPECT_STREQ(t.Blend(), c.blend) << CpuFeatureText(c.flags);
  }
}

TEST(CpuFeatures, TheMaskHidesFeaturesFromTheActiveSet) {
  const uint32_t saved = CpuFeatureMask();
  const TCpuFeatureSet detected = DetectedCpuFeatures();
  SetCpuFeatureMask(0);
  EXPECT_EQ(ActiveCpuFeatures().Flags, 0u);
  EXPECT_STREQ(SelectRows(ActiveCpuFeatures()).Blend(), "plain");
  SetCpuFeatureMask(*ParseCpuFeatureMask("sse2"));
  EXPECT_EQ(ActiveCpuFeatures().Flags, detected.Flags & *ParseCpuFeatureMask("sse2"));
  EXPECT_FALSE(ActiveCpuFeatures().Has(cfSse41));
  EXPECT_EQ(ActiveCpuFeatures().Vendor, detected.Vendor);
  SetCpuFeatureMask(saved);
  EXPECT_EQ(ActiveCpuFeatures(), detected.Masked(saved));
}

// Runs in every test run; under QEL_CPU_FEATURES (the build runs this suite
// once more with "sse2") the host's active set keeps to the asked tier.
TEST(CpuFeatures, TheRunsMaskComesFromTheEnvironment) {
  const char* text = std::getenv("QEL_CPU_FEATURES");
  const uint32_t expected = text ? *ParseCpuFeatureMask(text) : kAllCpuFeatures;
  EXPECT_EQ(CpuFeatureMask(), expected);
  EXPECT_EQ(ActiveCpuFeatures().Flags & ~expected, 0u);
  // x86-64 always has SSE2; the masked host still has it unless the run hides it.
  EXPECT_EQ(ActiveCpuFeatures().Has(cfSse2), (expected & cfSse2) != 0);
}

TEST(CpuFeatures, RecordFlagsBecomeFeatures) {
  TCpuIdentity r{};
  EXPECT_EQ(CpuFeaturesOf(r).Flags, 0u);  // no CPUID: nothing at all
  r.HasCpuid = true;
  r.VendorCode = VENDOR_AMD;
  r.HasMmx = r.Has3DNow = r.HasEx3DNow = true;
  r.SseSet = TSseFeature::sse | TSseFeature::sse2 | TSseFeature::sse4A;
  const TCpuFeatureSet f = CpuFeaturesOf(r);
  EXPECT_EQ(f.Flags, cfCpuid | cfMmx | cf3DNow | cfEx3DNow | cfSse | cfSse2 | cfSse4A) << CpuFeatureText(f.Flags);
  EXPECT_EQ(f.Vendor, VENDOR_AMD);
}

// AVX-512 F and BW come from leaf 7 with the record's XCR0: both bits, the
// system saving the mask and 512-bit registers, and AVX2 (which already
// needs the AVX state saved).
TEST(CpuFeatures, Avx512FromLeafSevenAndTheSavedRegisters) {
  TCpuIdentity r{};
  r.HasCpuid = true;
  r.SseSet = TSseFeature::sse | TSseFeature::sse2 | TSseFeature::avx | TSseFeature::avx2;
  r.Xcr0 = 0xE7;
  constexpr uint32_t kF = 1u << 16, kBw = 1u << 30;
  EXPECT_TRUE(CpuFeaturesOf(r, kF | kBw).Has(cfAvx512Bw));
  EXPECT_FALSE(CpuFeaturesOf(r, kF).Has(cfAvx512Bw));
  EXPECT_FALSE(CpuFeaturesOf(r, kBw).Has(cfAvx512Bw));
  EXPECT_FALSE(CpuFeaturesOf(r).Has(cfAvx512Bw));
  r.Xcr0 = 0x67;  // the upper sixteen registers not saved
  EXPECT_FALSE(CpuFeaturesOf(r, kF | kBw).Has(cfAvx512Bw));
  r.Xcr0 = 0xE7;
  r.SseSet = TSseFeature::sse | TSseFeature::sse2 | TSseFeature::avx;
  EXPECT_FALSE(CpuFeaturesOf(r, kF | kBw).Has(cfAvx512Bw));
}

TEST(CpuFeatures, MaskTexts) {
  struct Case {
    const char* text;
    bool known;
    uint32_t mask;
  } cases[] = {
      {"all", true, kAllCpuFeatures},
      {"none", true, 0},
      {"mmx", true, cfCpuid | cfMmx | cfCmov},
      {"sse2", true, cfCpuid | cfMmx | cfCmov | cfSse | cfSse2},
      {"sse41", true, cfCpuid | cfMmx | cfCmov | cfSse | cfSse2 | cfSse3 | cfSsse3 | cfSse41},
      {"avx512bw", true, *ParseCpuFeatureMask("avx2") | cfAvx512Bw},
      {"mmx+sse2", true, cfMmx | cfSse2},
      {"sse2+", false, 0},
      {"", false, 0},
      {"avx512", false, 0},
  };
  for (const auto& c : cases) {
    const auto m = ParseCpuFeatureMask(c.text);
    ASSERT_EQ(m.has_value(), c.known) << c.text;
    if (c.known) {
      EXPECT_EQ(*m, c.mask) << c.text;
    }
  }
  EXPECT_EQ(CpuFeatureText(cfMmx | cfSse2), "mmx+sse2");
  EXPECT_EQ(CpuFeatureText(0), "none");
  EXPECT_EQ(ParseCpuFeatureMask(CpuFeatureText(kAllCpuFeatures)), kAllCpuFeatures);
}

}  // namespace
}  // namespace qel
